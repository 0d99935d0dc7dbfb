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
/// Bytes in front of the file data of every download chunk; skipped, never interpreted.
constexpr std::size_t kDownloadChunkPrefix = 2;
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

/// Announces an upload (0x5501) and waits for its answer: true only for the answer "yes".
QOR_API bool send_upload_file_request(CommunicationBackendBase* connection, std::string remoteName, long size);
/// Uploads one local file in 256-byte chunks and confirms it: 0; -1 refused or not
/// confirmed; -5 local file unusable (nothing sent when it cannot be opened or is empty).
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
QOR_API DownloadAnswer request_download(CommunicationBackendBase* connection, const std::string& remoteName);
/// Pulls the chunks of the accepted download and writes them to `localPath`.
QOR_API void download_single_file_to_path(CommunicationBackendBase* connection, std::string localPath);
/// Ends a download (0x5523 {"finish": true}); nothing is awaited.
QOR_API void send_download_file_over(CommunicationBackendBase* connection);

/// Job-file names of robots 1 to 4 from the command connection of `handle`, copied into the
/// first (at most four) lists of `names`. 0; -1 when the listing did not end in time (the
/// names received until then are copied); -2 unknown handle.
QOR_API int job_get_controller_all_fileNumAndName(int handle, std::vector<std::vector<std::string>>& names);
/// Configuration-file names from the command connection of `handle`, appended to `names`.
/// 0, also when no list came; -2 unknown handle.
QOR_API int backup_get_all_file_list(int handle, std::vector<std::string>& names);

/// The operations behind the caller-facing functions (no lock taken).
QOR_API int job_upload_by_file(int handle, const std::string& path);
QOR_API int job_upload_by_directory(int handle, const std::string& directory);
QOR_API int job_download_by_directory(int handle, const std::string& directory);
QOR_API int log_download(int handle, int count, const std::string& directory);
QOR_API int backup_systems(int handle);

}  // namespace fileoperation
