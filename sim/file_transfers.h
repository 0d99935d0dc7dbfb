// The transfers of qor-sim's file service, kept per connection: at most one upload and one
// download each. Neither holds a file in memory: an upload's bytes go to a temporary file beside
// its target as they arrive and take the target's place only when all announced bytes came; a
// download reads its chunks from the open file. A connection's transfers end with the
// connection: its temporary file is removed and its file closed. What uploads in progress may
// announce together is bounded (kMaxUploadBytesInProgress); an upload beyond it is refused.
//
// Used on the server's one I/O thread; the counts are also read from other threads (tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/file_store.h"

namespace qor::sim {

/// Bytes that the uploads in progress may announce together: four files of the largest size.
constexpr long long kMaxUploadBytesInProgress = 4 * kMaxServedFileBytes;
/// Connections whose transfers are kept; a further one ends those of the oldest.
constexpr std::size_t kMaxTransferSessions = 64;

class FileTransfers {
public:
    /// Called with a file's path before a transfer reads or replaces it (the job programs
    /// write their edits of it first).
    using Settle = std::function<void(const std::string& path)>;

    explicit FileTransfers(Settle settle = {});
    ~FileTransfers();
    FileTransfers(const FileTransfers&) = delete;
    FileTransfers& operator=(const FileTransfers&) = delete;

    /// Starts the upload of `size` bytes into `path` for `session`, ending any upload it had.
    /// False (refused) when there is no path, the size is not 1..kMaxServedFileBytes, or the
    /// uploads in progress would announce more than kMaxUploadBytesInProgress.
    bool beginUpload(int session, const std::optional<std::string>& path, long long size);
    /// Bytes of the upload of `session`; false when it has none. Bytes beyond the announced
    /// size spoil the upload.
    bool uploadData(int session, const std::string& bytes);
    /// Ends the upload of `session`: true when all its announced bytes arrived and now are the
    /// target file.
    bool finishUpload(int session);

    /// Starts the download of `path` for `session`, ending any download it had: the file's
    /// size, or none when it is missing, no regular file, unreadable or larger than
    /// kMaxServedFileBytes.
    std::optional<long long> beginDownload(int session, const std::optional<std::string>& path);
    /// The next at most `count` bytes of the download of `session`; none when it has none or
    /// it is complete (it ends then).
    std::optional<std::string> nextChunk(int session, std::size_t count);
    void endDownload(int session);

    /// Ends everything `session` held: its connection closed.
    void end(int session);

    /// Uploads and downloads in progress.
    std::size_t inProgress() const { return inProgress_.load(); }
    /// Bytes the uploads in progress announced.
    long long uploadBytesAnnounced() const { return announced_.load(); }

private:
    class Upload;
    class Download;
    struct Session {
        std::unique_ptr<Upload> upload;
        std::unique_ptr<Download> download;
    };

    /// The transfers of `session`, made when missing (the oldest session gives way at the bound).
    Session& session(int id);
    Session* find(int id);
    void dropUpload(Session& s);
    void dropDownload(Session& s);

    Settle settle_;
    std::map<int, Session> sessions_;
    std::atomic<std::size_t> inProgress_{0};
    std::atomic<long long> announced_{0};
};

}  // namespace qor::sim
