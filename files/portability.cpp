#include "files/portability.h"

#include <cerrno>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qor::files {

namespace fs = std::filesystem;

namespace {

std::string systemText(int error) { return std::generic_category().message(error); }

// The error of the C runtime call that just failed; EIO when it left none.
std::string lastError() { return systemText(errno != 0 ? errno : EIO); }

// Random text for temporary names: two processes downloading into one directory never pick
// the same name, and a name that is taken all the same is simply not used.
std::string randomHex() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::uint64_t bits = generator();
    std::string text(16, '0');
    for (char& c : text) {
        c = digits[bits & 0xF];
        bits >>= 4;
    }
    return text;
}

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 16;

// A file created anew for writing in byte mode, or null (errno tells why; EEXIST when the name
// is taken): never an existing file, nor where a link points.
std::FILE* createNewFile(const fs::path& path) {
#ifdef _WIN32
    // The C runtime of MinGW programs (msvcrt) has no "x" mode; _O_EXCL is the same thing.
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) ::_close(fd);
    return file;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace

int pathAccess(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec) ? 0 : -1;
}

int makeDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::create_directory(fs::path(path), ec) && !ec ? 0 : -1;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

bool DirectorySearch::open(const std::string& directory) {
    error_ = 0;
    started_ = false;
    std::error_code ec;
    // An empty text would list the current directory; the search of "" finds nothing.
    if (directory.empty()) {
        error_ = ENOENT;
        return false;
    }
    it_ = fs::directory_iterator(fs::path(directory), ec);
    if (ec) {
        error_ = ec.value() != 0 ? ec.value() : EIO;
        return false;
    }
    return true;
}

bool DirectorySearch::next(DirectoryEntry& entry) {
    std::error_code ec;
    if (started_) it_.increment(ec);
    started_ = true;
    if (ec) {
        error_ = ec.value() != 0 ? ec.value() : EIO;
        return false;
    }
    if (it_ == fs::directory_iterator()) return false;
    entry.name = it_->path().filename().string();
    entry.directory = it_->is_directory(ec);
    entry.regular = it_->is_regular_file(ec);
    return true;
}

RegularFileReader::~RegularFileReader() {
    if (file_) std::fclose(file_);
}

bool RegularFileReader::open(const std::string& path) {
    notRegular_ = false;
#ifdef _WIN32
    // Pipes and devices have names of their own on Windows (\\.\pipe\..., CON, COM1): none of
    // them is a regular file.
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(path), ec);
    if (ec) return false;
    if (!fs::is_regular_file(status)) {
        notRegular_ = true;
        return false;
    }
    size_ = fs::file_size(fs::path(path), ec);
    if (ec) return false;
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
#else
    // Opened without blocking (a FIFO would wait for a writer), then checked on the open file
    // itself, so that nothing can be put under the name between the check and the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        notRegular_ = true;
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    file_ = ::fdopen(fd, "rb");
    if (!file_) ::close(fd);
    return file_ != nullptr;
#endif
}

bool RegularFileReader::read(char* data, std::size_t count) {
    return file_ && std::fread(data, 1, count, file_) == count;
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::fail(const std::string& reason) {
    reason_ = reason;
    discard();
    return false;
}

bool ReplacingFile::finalNameReplaceable() {
    std::error_code ec;
    // The link itself, not what it points to: a link is replaced, never followed.
    const fs::file_status status = fs::symlink_status(final_, ec);
    if (ec || !fs::exists(status)) return true;
    if (fs::is_directory(status)) return fail("is a directory");
    // A file its owner made read-only is not replaced behind the owner's back (a rename would
    // do it on most systems, whatever the file's permissions).
    if (fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        return fail("is read-only");
    }
    return true;
}

bool ReplacingFile::open(const std::string& finalPath) {
    discard();
    reason_.clear();
    final_ = fs::path(finalPath);
    if (!finalNameReplaceable()) return false;
    fs::path directory = final_.parent_path();
    if (directory.empty()) directory = ".";
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return fail("no such directory");
    for (int attempt = 0; attempt < kNameAttempts && !file_; ++attempt) {
        temporary_ = directory / (".qor-" + randomHex() + ".part");
        errno = 0;
        // Created anew or not at all, so an existing file or link is never written through.
        file_ = createNewFile(temporary_);
        if (!file_ && errno != EEXIST) break;
    }
    if (!file_) {
        const std::string why = lastError();
        temporary_.clear();
        return fail(why);
    }
    return true;
}

bool ReplacingFile::write(const char* data, std::size_t size) {
    if (!file_) return fail("not open");
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) return fail(lastError());
    return true;
}

bool ReplacingFile::commit() {
    if (!file_) return fail("not open");
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(lastError());
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) return fail(lastError());
    // The final name may have changed while the file came.
    if (!finalNameReplaceable()) return false;
    // A file that is replaced keeps the permissions its owner gave it.
    std::error_code ignored;
    const fs::file_status previous = fs::symlink_status(final_, ignored);
    if (fs::is_regular_file(previous)) fs::permissions(temporary_, previous.permissions(), ignored);
    std::error_code ec;
    fs::rename(temporary_, final_, ec);
    if (ec) return fail(ec.message());
    temporary_.clear();
    return true;
}

void ReplacingFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        temporary_.clear();
    }
}

}  // namespace qor::files
