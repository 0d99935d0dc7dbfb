// Building blocks of the file transfers: the file-service connection, one upload and one
// download with the file service's messages, the job-file name rule, the listings asked of
// the command connection, and the operations behind the caller-facing functions of
// qor_host/file_transfer.h. None of these takes the file-operation lock; the caller-facing
// functions do.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor_host/types.h"
#include "transport/communication_backend.h"

namespace fileoperation {

/// Serialises the caller-facing file operations of the process for their whole run.
QOR_API extern std::mutex gFileOperateMutex_;

/// Bytes of file data in one upload chunk.
constexpr std::size_t kUploadChunkBytes = 256;
/// Bytes in front of the file data of every download chunk: the most file bytes the chunk may
/// carry, big-endian. A chunk carrying more is refused; one carrying fewer is taken.
constexpr std::size_t kDownloadChunkPrefix = 2;
/// Chunks without file data that one download takes before it counts as endless.
constexpr int kEmptyChunkAllowance = 16;
/// Longest a job-file listing may take in all, however many name messages keep it going.
constexpr int kListingLimitMs = 60000;

/// Opens a file-service connection to port "5000" of the address of `handle`'s connection,
/// with that connection's waits. Null when the handle is unknown or the service cannot be
/// reached. The caller owns the result.
QOR_API std::unique_ptr<CommunicationBackendBase> connectToFileServer(int handle);

/// True when `name` ends in ".JBR", ".JBP" or ".JBPG" (upper case, byte for byte). A null
/// name is not valid.
QOR_API bool isValidFileExtension(const char* name);

/// True when `name`, as the controller sent it, can only name a file directly inside a
/// local directory: not empty, not "." or "..", and without '/', '\\', ':' or NUL.
QOR_API bool isPlainFileName(const std::string& name);

/// How one file transfer ended, for the operations that go on with the next file.
enum class TransferEnd {
    Done,        ///< the file arrived whole: uploaded and confirmed, or downloaded and in place
    Refused,     ///< the controller refused the file; nothing was transferred
    Failed,      ///< the transfer failed part-way; every request was answered
    LocalError,  ///< a local file could not be opened, read or written
    OutOfStep,   ///< a request went unanswered or the connection broke: a late reply may
                 ///< still come, so a further transfer needs a fresh connection
    NoAnswer,    ///< the request for the file was not answered: the service stopped answering
};
/// The result code of a single transfer that ended so: SUCCESS (Done), EXCEPTION
/// (LocalError) or RECEIVE_FAILED (any other end).
QOR_API int resultOf(TransferEnd end);

/// Announces an upload (0x5501) and waits for its answer: true only for the answer "yes".
QOR_API bool send_upload_file_request(CommunicationBackendBase* connection, std::string remoteName, long size);
/// Uploads one local regular file in 256-byte chunks and confirms it. Stops at the first send
/// that fails (the connection's one console line says why). Local trouble is reported on the
/// console with the path: "Unable to open file: ", "Not a regular file: " (a FIFO or device
/// is never opened for long), "Invalid file size: " (nothing sent) or "Unable to read file: ".
QOR_API TransferEnd upload_file(CommunicationBackendBase* connection, const std::string& localPath,
                                const std::string& remotePath);
/// upload_file as a result code: 0; -1 refused, not confirmed, or the connection failed;
/// -5 local file unusable.
QOR_API int upload_single_file_to_path(CommunicationBackendBase* connection, const std::string& localPath,
                                       const std::string& remotePath);
/// Ends an upload (0x5512): true only when the controller confirms it stored the file.
QOR_API bool send_upload_file_over(CommunicationBackendBase* connection);
/// Asks for a download (0x5504): true only for the answer "yes". Replies left over from an
/// earlier download are discarded first.
QOR_API bool send_download_file_request(CommunicationBackendBase* connection, std::string remoteName);
/// The answer to a download request: accepted, refused (any other answer, or a reply that
/// cannot be read), or no reply within the reply time.
enum class DownloadAnswer { Accepted, Refused, NoReply };
/// As send_download_file_request, telling a refusal from a file service that does not answer.
/// `announcedSize`, when given, receives the size the answer announces: a count of bytes from
/// 0 to INT_MAX, or -1 when the answer carries none. Chunks and finish replies that belong to
/// earlier requests are discarded, before the request and again once its answer is there
/// (replies come in order, so whatever came late for an earlier request is there by then).
QOR_API DownloadAnswer request_download(CommunicationBackendBase* connection, const std::string& remoteName,
                                        long long* announcedSize = nullptr);
/// For download_single_file_to_path: the size announced by the last answer to a download
/// request on the connection.
constexpr long long kLastAnnouncedSize = -2;
/// Pulls the chunks of the accepted download and puts them in place under `localPath`, held to
/// `announcedSize` bytes: a chunk that carries more than its two leading bytes say (read as a
/// big-endian count) or more than the announced size, a chunk that does not come within the
/// reply time, a broken connection, or a finish before the announced size make the download
/// fail. The bytes go to a temporary file in the target directory that is renamed to
/// `localPath` only when the download is whole: a failed download leaves under `localPath`
/// what was there before. One console line names the file when it fails.
QOR_API TransferEnd download_file_data(CommunicationBackendBase* connection, const std::string& localPath,
                                       long long announcedSize);
/// download_file_data as a result code: 0; -1 the file did not arrive whole; -5 the local
/// file could not be created or written ("Error opening file: " and the path on standard
/// output when it cannot be created).
QOR_API int download_single_file_to_path(CommunicationBackendBase* connection, std::string localPath,
                                         long long announcedSize = kLastAnnouncedSize);
/// Ends a download (0x5523 {"finish": true}); nothing is awaited.
QOR_API void send_download_file_over(CommunicationBackendBase* connection);
/// Requests `remoteName` and downloads it to `localPath` (download_file_data); sends the
/// download end (0x5523) afterwards when `endWithOver`. Refused: nothing is written.
QOR_API TransferEnd download_file(CommunicationBackendBase* connection, const std::string& remoteName,
                                  const std::string& localPath, bool endWithOver);

/// Job-file names of robots 1 to 4 from the command connection of `handle`, copied into the
/// first (at most four) lists of `names`. 0; -1 when the listing did not end in time; -2
/// unknown handle; -5 when a name message could not be read (not JSON, or not of the listing's
/// shape) or its names could not all be kept. On -1 and -5 the names received are copied all
/// the same.
QOR_API int job_get_controller_all_fileNumAndName(int handle, std::vector<std::vector<std::string>>& names);
/// Configuration-file names from the command connection of `handle`, appended to `names`.
/// 0; -1 no list came within the reply time; -2 unknown handle; -5 the list could not be read
/// (not JSON, or not {"filenum": integer, "filelist": [texts]}). Nothing is appended unless 0.
QOR_API int backup_get_all_file_list(int handle, std::vector<std::string>& names);

/// The operations behind the caller-facing functions (no lock taken).
QOR_API int job_upload_by_file(int handle, const std::string& path);
QOR_API int job_upload_by_directory(int handle, const std::string& directory);
QOR_API int job_download_by_directory(int handle, const std::string& directory);
QOR_API int log_download(int handle, int count, const std::string& directory);
QOR_API int backup_systems(int handle);

}  // namespace fileoperation
