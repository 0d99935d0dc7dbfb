// The files qor-sim serves over its file service: job files of every robot from the job
// directory (remote path "job/R<robot>/<name>"), and everything else from the file
// directory: the controller program ("./robot/qor2.out"), logs ("./log/logInfo.<n>") and
// configuration files, which the controller lists and serves by plain name (DIR/config/NAME).
//
// A remote path is only ever resolved to a file inside one of the two directories: absolute
// paths, "..", backslashes, ':' and NUL are refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qor::sim {

/// The file directory used without --file-dir: "qor-sim-files" in the system's temporary directory.
std::string defaultFileDirectory();

/// Largest file the file service sends or accepts, in bytes.
constexpr long long kMaxServedFileBytes = 64LL * 1024 * 1024;

class FileStore {
public:
    FileStore(std::string jobDirectory, std::string fileDirectory);

    /// The local file a remote path names; none when the path is refused.
    std::optional<std::string> resolve(const std::string& remotePath) const;
    /// Names of the job files (".JBR", ".JBP", ".JBPG") of `robot`, sorted.
    std::vector<std::string> jobFiles(int robot) const;
    /// Names of the configuration files, sorted.
    std::vector<std::string> configFiles() const;

    /// Creates the standard files (program, three logs, two configuration files) that are
    /// missing. Each is written beside its place and renamed, so a simulator sharing the
    /// directory never reads half a file.
    void seed() const;

    /// The whole file; none when it is missing, unreadable or larger than kMaxServedFileBytes.
    static std::optional<std::string> read(const std::string& path);
    /// Replaces `path` with `bytes` (written beside it, then renamed); false on failure.
    static bool write(const std::string& path, const std::string& bytes);

    /// The bytes of the simulated controller program.
    static std::string programImage();

private:
    std::string jobDirectory_;
    std::string fileDirectory_;
};

}  // namespace qor::sim
