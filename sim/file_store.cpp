/*
 * Maps remote file-service paths onto two local directory trees, lists job and configuration
 * files, and reads and writes whole files. resolve first splits a path with components, which
 * refuses anything that could climb out of its directory. It then picks the job directory for
 * "job/R<n>/<name>", the config subdirectory for a single name, and the file directory for
 * anything else. Listings go through regularFiles with a name filter. seed creates the missing
 * standard files through write, which writes a pid-tagged temporary file and renames it over the
 * target; read and write are static and share no state with a store.
 */
#include "sim/file_store.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qor::sim {

namespace fs = std::filesystem;

namespace {

// Subdirectory of the file directory that holds configuration files; resolve uses it for single
// names and configFiles lists it.
constexpr const char* kConfigDirectory = "config";
constexpr const char* kJobSuffixes[] = {".JBR", ".JBP", ".JBPG"};
// Size of the generated controller program image, in bytes.
constexpr std::size_t kProgramBytes = 40000;
constexpr int kSeededLogs = 3;

// Byte-wise, case-sensitive suffix test; the size check keeps the compare offset from
// underflowing.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A path component that names an entry inside its directory.
bool plainComponent(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

// The components of a relative remote path; none when it could leave its directory.
std::optional<std::vector<std::string>> components(std::string path) {
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    // Leading "./" prefixes are removed first, so "./robot/qor2.out" gives ["robot", "qor2.out"].
    // The explicit length 3 keeps the NUL in the set of refused characters, and an absolute path
    // or one holding a backslash or ':' is refused whole.
    if (path.empty() || path.front() == '/' || path.find_first_of(std::string("\\:\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::stringstream stream(path);
    // Splitting on '/' yields an empty part for "a//b", which plainComponent refuses along with
    // "." and "..".
    for (std::string part; std::getline(stream, part, '/');) {
        if (!plainComponent(part)) return std::nullopt;
        parts.push_back(part);
    }
    // getline yields no final empty part for "a/", so a trailing slash has to be checked here.
    if (parts.empty() || path.back() == '/') return std::nullopt;
    return parts;
}

// A missing or unreadable directory gives an empty list, because the first iterator error ends the
// loop. Entries whose type cannot be read are skipped, and names are sorted bytewise.
std::vector<std::string> regularFiles(const fs::path& directory, bool (*keep)(const std::string&)) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(typeError) && keep(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Suffixes match case-sensitively, and the name must be longer than its suffix, so a file called
// just ".JBR" is not listed.
bool isJobFile(const std::string& name) {
    return std::any_of(std::begin(kJobSuffixes), std::end(kJobSuffixes),
                       [&](const char* suffix) { return endsWith(name, suffix) && name.size() > std::string(suffix).size(); });
}

// Files being written are named "<name>.tmp<pid>"; they are nobody's configuration.
bool isConfigFile(const std::string& name) { return name.find(".tmp") == std::string::npos; }

}  // namespace

std::string defaultFileDirectory() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // Falls back to /tmp when the system temporary directory cannot be determined.
    return ((ec ? fs::path("/tmp") : temp) / "qor-sim-files").string();
}

FileStore::FileStore(std::string jobDirectory, std::string fileDirectory)
    : jobDirectory_(std::move(jobDirectory)), fileDirectory_(std::move(fileDirectory)) {}

// Traces: "job/R12/A.JBP" gives jobDirectory/R12/A.JBP. "job/R123/A.JBP" is refused because the
// robot has more than two digits, and "job/R/A" or "job/x" are refused because any other path
// starting with "job" is. "robot.cfg" gives fileDirectory/config/robot.cfg, and "log/logInfo.0"
// gives fileDirectory/log/logInfo.0.
std::optional<std::string> FileStore::resolve(const std::string& remotePath) const {
    const auto parts = components(remotePath);
    if (!parts) return std::nullopt;
    // "job/R<robot>/<name>": a job file of one robot.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (parts->size() == 3 && (*parts)[0] == "job" && (*parts)[1].size() > 1 && (*parts)[1][0] == 'R') {
        const std::string robot = (*parts)[1].substr(1);
        if (robot.size() > 2 || !std::all_of(robot.begin(), robot.end(), isDigit)) return std::nullopt;
        return (fs::path(jobDirectory_) / ("R" + robot) / (*parts)[2]).string();
    }
    if (parts->front() == "job") return std::nullopt;
    // A plain name is a configuration file, as the controller lists them.
    if (parts->size() == 1) return (fs::path(fileDirectory_) / kConfigDirectory / parts->front()).string();
    fs::path path(fileDirectory_);
    for (const std::string& part : *parts) path /= part;
    return path.string();
}

// Returns names only, not paths; a robot without a directory gives an empty list.
std::vector<std::string> FileStore::jobFiles(int robot) const {
    return regularFiles(fs::path(jobDirectory_) / ("R" + std::to_string(robot)), isJobFile);
}

std::vector<std::string> FileStore::configFiles() const {
    return regularFiles(fs::path(fileDirectory_) / kConfigDirectory, isConfigFile);
}

// Existing files are left untouched, so edits survive restarts. An existence check that fails
// counts as missing, and write failures are ignored.
void FileStore::seed() const {
    const fs::path root(fileDirectory_);
    std::vector<std::pair<fs::path, std::string>> files = {
        {root / "robot" / "qor2.out", programImage()},
        {root / kConfigDirectory / "robot.cfg", "[robot]\ntype=1\naxes=6\n"},
        {root / kConfigDirectory / "io.cfg", "[io]\ndigital_inputs=16\ndigital_outputs=16\n"},
    };
    for (int i = 0; i < kSeededLogs; ++i) {
        files.push_back({root / "log" / ("logInfo." + std::to_string(i)),
                         "qor-sim log " + std::to_string(i) + "\nservo ready\njob programs idle\n"});
    }
    for (const auto& [path, bytes] : files) {
        std::error_code ec;
        if (!fs::exists(path, ec)) write(path.string(), bytes);
    }
}

std::optional<std::string> FileStore::read(const std::string& path) {
    std::error_code ec;
    // Also refuses directories; the size is checked before any byte is read.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > static_cast<std::uintmax_t>(kMaxServedFileBytes)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

bool FileStore::write(const std::string& path, const std::string& bytes) {
    const fs::path file(path);
    std::error_code ec;
    // Parent directories are created first so the temporary file can be opened.
    fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    // Simulators sharing a directory must not write into each other's temporary file.
    const fs::path temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // close flushes the stream, so checking it afterwards catches failed writes as well as a
        // failed open.
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    // The rename replaces an existing target in one step; on failure the temporary file is removed
    // and the target stays as it was.
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

std::string FileStore::programImage() {
    // Every byte value, in an order that repeats only after the whole image.
    std::string bytes(kProgramBytes, '\0');
    // Each byte is the low eight bits of a 32-bit xorshift state stepped with shifts 13, 17 and 5
    // from a fixed seed, so every call returns the same image.
    unsigned state = 0x2545F491u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

}  // namespace qor::sim
