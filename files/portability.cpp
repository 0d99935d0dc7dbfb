#include "files/portability.h"

#include <cerrno>
#include <system_error>

namespace qor::files {

namespace fs = std::filesystem;

int pathAccess(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec) ? 0 : -1;
}

int makeDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::create_directory(fs::path(path), ec) && !ec ? 0 : -1;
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
    return true;
}

}  // namespace qor::files
