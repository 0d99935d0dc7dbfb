// The few file-system calls the file transfers need, in the shape of the C runtime and
// directory-search calls they replace, on std::filesystem so that they work on every
// platform the library builds for.
#pragma once

#include <filesystem>
#include <string>

namespace qor::files {

/// The platform's directory separator ('\\' on Windows, '/' elsewhere).
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

/// 0 when `path` names an existing file or directory, -1 otherwise (as _access(path, 0)).
int pathAccess(const std::string& path);
/// Creates the directory `path` (its parent must exist): 0, or -1 when it cannot be created
/// (as _mkdir).
int makeDirectory(const std::string& path);

/// One entry of a directory listing.
struct DirectoryEntry {
    std::string name;        ///< file name only, without the directory
    bool directory = false;  ///< a directory (or a link to one)
};

/// Walks the entries of one directory one at a time (the first-entry / next-entry search).
/// The entries "." and ".." are not listed. Error numbers are the system's error codes of the
/// failure (errno values on POSIX systems, system error codes on Windows); the normal end of
/// the listing is not an error.
class DirectorySearch {
public:
    /// Starts the listing of `directory`. False when it cannot be read; error() tells why.
    bool open(const std::string& directory);
    /// The next entry into `entry`. False at the end of the listing (error() is 0) or when
    /// the listing failed (error() is the system's error code).
    bool next(DirectoryEntry& entry);
    /// The error code of the last failure; 0 when there was none.
    int error() const { return error_; }

private:
    std::filesystem::directory_iterator it_;
    bool started_ = false;
    int error_ = 0;
};

}  // namespace qor::files
