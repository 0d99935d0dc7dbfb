/*
 * Keeps per-connection upload and download state for the file service in a map of sessions keyed
 * by connection id, each with at most one Upload and one Download. An upload streams into a
 * uniquely named temporary file, and finishUpload renames it over its target only when exactly the
 * announced byte count arrived. A download keeps its file open and hands out chunks up to the size
 * read when it began. inProgress_ and announced_ change only in the two begin methods and the two
 * drop helpers, so every path that ends a transfer goes through those helpers. The Settle callback
 * runs before a file is replaced or measured.
 */
#include "sim/file_transfers.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace qor::sim {

namespace fs = std::filesystem;

// An upload's bytes on their way: a file beside the target, removed unless it took the
// target's place.
class FileTransfers::Upload {
public:
    Upload(std::string path, long long size) : path_(std::move(path)), size_(size) {
        // Told apart by process and by upload: simulators sharing a directory, and two
        // connections uploading the same file, never write into the same temporary file.
        static std::atomic<unsigned> next{0};
        // The counter makes two uploads of one path within one process differ, e.g.
        // "a.JBR.tmp4711-u0" and "a.JBR.tmp4711-u1". The ".tmp" in the name also keeps these files
        // out of configFiles listings.
        temp_ = path_ + ".tmp" + std::to_string(::getpid()) + "-u" + std::to_string(next++);
        std::error_code ec;
        // Directory errors are not checked here; if the open fails, the upload is marked failed
        // and store refuses it.
        fs::create_directories(fs::path(path_).parent_path(), ec);
        out_.open(temp_, std::ios::binary | std::ios::trunc);
        failed_ = !out_;
    }
    ~Upload() {
        // After a successful rename the temporary name no longer exists, so there is nothing to
        // remove.
        if (stored_) return;
        out_.close();
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    long long size() const { return size_; }
    const std::string& path() const { return path_; }

    void append(const std::string& bytes) {
        // An oversized chunk is rejected whole and not counted, but the failed flag makes store
        // refuse the upload anyway.
        if (received_ + static_cast<long long>(bytes.size()) > size_) {
            failed_ = true;  // more bytes than were announced
            return;
        }
        received_ += static_cast<long long>(bytes.size());
        // Once the upload has failed, bytes are still counted but no longer written.
        if (!failed_ && !out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) failed_ = true;
    }

    /// True when all announced bytes arrived and now are the target file.
    bool store() {
        out_.close();
        // Example: an announced size of 10 with chunks of 4 and 6 is stored. Chunks of 4 and 4
        // leave received_ at 8, so the rename is skipped.
        if (failed_ || !out_ || received_ != size_) return false;
        std::error_code ec;
        fs::rename(temp_, path_, ec);
        stored_ = !ec;
        return stored_;
    }

private:
    std::string path_;
    std::string temp_;
    std::ofstream out_;
    long long size_;
    long long received_ = 0;
    bool failed_ = false;
    bool stored_ = false;
};

// A download read from its open file chunk by chunk: a file replaced meanwhile is still sent
// as it was when the download began.
class FileTransfers::Download {
public:
    Download(const std::string& path, long long size) : in_(path, std::ios::binary), size_(size) {}
    bool opened() const { return static_cast<bool>(in_); }
    long long size() const { return size_; }

    std::optional<std::string> next(std::size_t count) {
        // Example: size 10 read with count 4 gives 4, 4 and 2 bytes, then none.
        const long long left = size_ - offset_;
        if (left <= 0 || !in_) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(count))), '\0');
        in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in_.gcount()));
        // The size stays the one read at begin, so a file that grows afterwards is cut at that
        // size.
        if (bytes.empty()) return std::nullopt;  // the file became shorter
        offset_ += static_cast<long long>(bytes.size());
        return bytes;
    }

private:
    std::ifstream in_;
    long long size_;
    long long offset_ = 0;
};

FileTransfers::FileTransfers(Settle settle) : settle_(std::move(settle)) {}

FileTransfers::~FileTransfers() = default;

FileTransfers::Session* FileTransfers::find(int id) {
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

FileTransfers::Session& FileTransfers::session(int id) {
    // std::map orders sessions by id, so at the bound the session with the lowest id is ended,
    // which need not be the one opened first.
    if (!sessions_.count(id) && sessions_.size() >= kMaxTransferSessions) end(sessions_.begin()->first);
    return sessions_[id];
}

void FileTransfers::dropUpload(Session& s) {
    if (!s.upload) return;
    announced_ -= s.upload->size();
    --inProgress_;
    s.upload.reset();
}

void FileTransfers::dropDownload(Session& s) {
    if (!s.download) return;
    --inProgress_;
    s.download.reset();
}

bool FileTransfers::beginUpload(int id, const std::optional<std::string>& path, long long size) {
    Session& s = session(id);
    // The previous upload is dropped before the checks, so its announced bytes do not count
    // against the new one. A refused begin therefore still leaves the session without an upload.
    dropUpload(s);
    // Example: three 64 MiB uploads in progress announce 192 MiB. A fourth of 64 MiB reaches
    // exactly the 256 MiB bound and is allowed; a fifth of any size is refused.
    if (!path || size <= 0 || size > kMaxServedFileBytes || announced_ + size > kMaxUploadBytesInProgress) return false;
    s.upload = std::make_unique<Upload>(*path, size);
    announced_ += size;
    ++inProgress_;
    return true;
}

bool FileTransfers::uploadData(int id, const std::string& bytes) {
    Session* s = find(id);
    if (!s || !s->upload) return false;
    s->upload->append(bytes);
    return true;
}

bool FileTransfers::finishUpload(int id) {
    Session* s = find(id);
    if (!s || !s->upload) return false;
    // Settling first lets pending edits reach the file before the upload replaces it, so they
    // cannot overwrite it afterwards.
    if (settle_) settle_(s->upload->path());
    const bool stored = s->upload->store();
    // Dropping destroys the Upload, whose destructor removes the temporary file when store failed.
    dropUpload(*s);
    return stored;
}

std::optional<long long> FileTransfers::beginDownload(int id, const std::optional<std::string>& path) {
    Session& s = session(id);
    dropDownload(s);
    if (!path) return std::nullopt;
    // The file is settled before its size is read, so both the size and the bytes sent include the
    // pending edits.
    if (settle_) settle_(*path);
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return std::nullopt;
    const auto size = fs::file_size(*path, ec);
    if (ec || size > static_cast<std::uintmax_t>(kMaxServedFileBytes)) return std::nullopt;
    auto download = std::make_unique<Download>(*path, static_cast<long long>(size));
    if (!download->opened()) return std::nullopt;
    s.download = std::move(download);
    ++inProgress_;
    return s.download->size();
}

std::optional<std::string> FileTransfers::nextChunk(int id, std::size_t count) {
    Session* s = find(id);
    if (!s || !s->download) return std::nullopt;
    auto bytes = s->download->next(count);
    // A finished or shortened download ends here, so later calls answer none and inProgress no
    // longer counts it.
    if (!bytes) dropDownload(*s);
    return bytes;
}

void FileTransfers::endDownload(int id) {
    if (Session* s = find(id)) dropDownload(*s);
}

// Upload and download counts are released before the session is erased.
void FileTransfers::end(int id) {
    Session* s = find(id);
    if (!s) return;
    dropUpload(*s);
    dropDownload(*s);
    sessions_.erase(id);
}

}  // namespace qor::sim
