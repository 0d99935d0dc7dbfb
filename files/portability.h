// The few file-system calls the file transfers need, in the shape of the C runtime and
// directory-search calls they replace, on std::filesystem and the C runtime so that they work
// on every platform the library builds for.
#pragma once

#include <cstdint>
#include <cstdio>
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
/// True when `path` names an existing directory (or a link to one).
bool isDirectory(const std::string& path);

/// One entry of a directory listing.
struct DirectoryEntry {
    std::string name;        ///< file name only, without the directory
    bool directory = false;  ///< a directory (or a link to one)
    bool regular = false;    ///< a regular file (or a link to one)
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

/// A local file opened for reading, in byte mode, only when it is a regular file (or a link
/// to one). A FIFO, a device or a socket is refused without being waited on: opening one for
/// reading can block until some other process opens its other end.
class RegularFileReader {
public:
    RegularFileReader() = default;
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    /// Opens `path`. False when it cannot be opened (notRegular() false) or is not a regular
    /// file (notRegular() true).
    bool open(const std::string& path);
    bool notRegular() const { return notRegular_; }
    /// The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    /// Reads exactly `count` bytes; false when fewer could be read.
    bool read(char* data, std::size_t count);

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool notRegular_ = false;
};

/// A file written under a temporary name in the directory of its final name and put in place
/// by a rename on commit, so that the final name holds either what it held before or the
/// whole new file, never a part of it. The temporary file is always created anew (never an
/// existing file or link), and the rename replaces a symbolic link under the final name
/// instead of writing where it points. Every write, the flush, the close and the rename are
/// checked; an uncommitted file is removed.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Creates the temporary file for `finalPath`. False (with reason()) when the final name
    /// is held by a directory or a read-only file, or the temporary file cannot be created.
    bool open(const std::string& finalPath);
    /// Appends `size` bytes; false (with reason()) when they could not all be written.
    bool write(const char* data, std::size_t size);
    /// Flushes and closes the temporary file and renames it to the final name. False (with
    /// reason()) when any step fails; the temporary file is then removed and the final name
    /// keeps what it held.
    bool commit();
    /// Removes the temporary file; the final name keeps what it held.
    void discard();
    /// Why the last step failed, in the system's words.
    const std::string& reason() const { return reason_; }

private:
    bool fail(const std::string& reason);
    /// False (with reason()) when the final name cannot be replaced by a file of ours.
    bool finalNameReplaceable();

    std::FILE* file_ = nullptr;
    std::filesystem::path final_;
    std::filesystem::path temporary_;
    std::string reason_;
};

}  // namespace qor::files
