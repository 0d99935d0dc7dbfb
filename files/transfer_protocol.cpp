// The file service's transfer protocol: the connection, one upload (announce, 256-byte
// chunks, confirm) and one download (ask, pull chunk by chunk, finish).
#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "api/request.h"
#include "files/file_transfers.h"
#include "transport/asio_tcp_backend.h"
#include "transport/console.h"

namespace fileoperation {

namespace {

using qor::api::guarded;
using qor::api::isReply;
using qor::api::obj;
using qor::api::readReply;
using Clock = std::chrono::steady_clock;

// Request codes of the file service.
constexpr unsigned kUploadRequest = 0x5501;
constexpr unsigned kUploadChunk = 0x5511;
constexpr unsigned kUploadOver = 0x5512;
constexpr unsigned kDownloadRequest = 0x5504;
constexpr unsigned kDownloadNextChunk = 0x5524;
constexpr unsigned kDownloadOver = 0x5523;

// The answer that accepts an upload or a download.
constexpr const char* kAccepted = "yes";

// While a chunk is awaited, how often the finish reply (kept in a store of its own) is
// looked at. A chunk wakes the wait at once; only the end of a file costs up to this.
constexpr auto kFinishCheck = std::chrono::milliseconds(1);

int replyTimeoutMs(CommunicationBackendBase* connection) { return connection->timeouts().replyMs; }

// Consumes a delivery of `code` that is already there, without waiting.
bool takePending(CommunicationBackendBase* connection, unsigned code, std::string& text) {
    return connection->waitingMessageText(code, -1, text) != nullptr;
}

// Sends and waits for the reply of class Reply; its text in `text`. False when none came. A
// reply left over from an earlier request (one that came too late) is discarded first, so it
// is never taken as the answer to this one.
template <class Reply>
bool exchange(CommunicationBackendBase* connection, unsigned code, const std::string& payload, std::string& text) {
    while (takePending(connection, Reply::kCode, text)) {
    }
    if (!connection->sendData(code, payload)) return false;
    MessageBaseStrategy* reply = connection->waitingMessageText(Reply::kCode, replyTimeoutMs(connection), text);
    return reply && isReply<Reply>(reply);
}

// True when the reply parses and `accepts` holds for it. A malformed or wrongly typed reply
// (or one nested too deeply to parse) is a refusal, never an escaping exception.
template <class Accepts>
bool replyAccepts(const std::string& text, Accepts&& accepts) {
    bool accepted = false;
    const int rc = guarded([&] { return readReply(text, [&](const Json::Value& r) { accepted = accepts(r); }); });
    return rc == SUCCESS && accepted;
}

bool answerIsYes(const std::string& text) {
    return replyAccepts(text, [](const Json::Value& r) {
        return r.isObject() && r["answer"].isString() && r["answer"].asString() == kAccepted;
    });
}

enum class ChunkReply { Data, Finish, None };

// After a chunk request the controller answers with a chunk or with the finish reply: takes
// whichever comes first, within the reply time.
ChunkReply awaitChunk(CommunicationBackendBase* connection, std::string& text) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs(connection));
    std::string ignored;
    for (;;) {
        if (MessageBaseStrategy* data = connection->waitingMessageText(RecvDownloadFileData::kCode, -1, text)) {
            return isReply<RecvDownloadFileData>(data) ? ChunkReply::Data : ChunkReply::None;
        }
        if (MessageBaseStrategy* finish = connection->waitingMessageText(RecvDownloadFinish::kCode, -1, ignored)) {
            return isReply<RecvDownloadFinish>(finish) ? ChunkReply::Finish : ChunkReply::None;
        }
        const auto now = Clock::now();
        if (now >= deadline) return ChunkReply::None;
        const auto slice = std::min<Clock::duration>(deadline - now, kFinishCheck);
        const int sliceMs = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
        if (MessageBaseStrategy* data = connection->waitingMessageText(RecvDownloadFileData::kCode, sliceMs, text)) {
            return isReply<RecvDownloadFileData>(data) ? ChunkReply::Data : ChunkReply::None;
        }
    }
}

}  // namespace

std::unique_ptr<CommunicationBackendBase> connectToFileServer(int handle) {
    auto command = ClientManager::getClient(handle);
    if (!command) return nullptr;
    auto connection = std::make_unique<AsioTCPBackend>(command->getIp(), AsioTCPBackend::kFileServicePort);
    connection->setTimeouts(command->timeouts());
    bool connected = false;
    try {
        connected = connection->connect();
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Connect error: ") + e.what());
    }
    if (!connected) return nullptr;
    return connection;
}

bool isValidFileExtension(const char* name) {
    if (!name) return false;
    const std::string text(name);
    const auto endsWith = [&](const std::string& suffix) {
        return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return text.size() >= 4 && (endsWith(".JBR") || endsWith(".JBP") || endsWith(".JBPG"));
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool send_upload_file_request(CommunicationBackendBase* connection, std::string remoteName, long size) {
    std::string text;
    const std::string request =
        qor::json::write(obj({{"name", remoteName}, {"size", static_cast<Json::Int64>(size)}}));
    return exchange<RecvUploadRespond>(connection, kUploadRequest, request, text) && answerIsYes(text);
}

bool send_upload_file_over(CommunicationBackendBase* connection) {
    std::string text;
    return exchange<RecvUploadSuccess>(connection, kUploadOver, std::string(), text) &&
           replyAccepts(text, [](const Json::Value& r) { return r.isObject() && r["finish"].isBool() && r["finish"].asBool(); });
}

int upload_single_file_to_path(CommunicationBackendBase* connection, const std::string& localPath,
                               const std::string& remotePath) {
    std::ifstream file(localPath, std::ios::binary);
    if (!file) {
        qor::console::errorLine("Unable to open file: " + localPath);
        return EXCEPTION;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // The announced size is a 32-bit count on the controller: a larger file is refused here
    // rather than announced with a wrapped size.
    if (!file || size <= 0 || size > INT_MAX) {
        qor::console::errorLine("Invalid file size: " + localPath);
        return EXCEPTION;
    }
    if (!send_upload_file_request(connection, remotePath, static_cast<long>(size))) return RECEIVE_FAILED;
    char chunk[kUploadChunkBytes];
    for (std::streamoff left = size; left > 0;) {
        const auto want = static_cast<std::streamsize>(std::min<std::streamoff>(left, kUploadChunkBytes));
        file.read(chunk, want);
        if (file.gcount() != want) {
            // The file shrank or failed while being read: the controller would get less than
            // announced, so the upload is not confirmed.
            qor::console::errorLine("Unable to read file: " + localPath);
            return EXCEPTION;
        }
        connection->sendData(kUploadChunk, std::string(chunk, static_cast<std::size_t>(want)));
        left -= want;
    }
    file.close();
    return send_upload_file_over(connection) ? SUCCESS : RECEIVE_FAILED;
}

DownloadAnswer request_download(CommunicationBackendBase* connection, const std::string& remoteName) {
    // A chunk or finish reply that came too late for an earlier file must not be taken as
    // the first reply of this one.
    std::string stale;
    while (takePending(connection, RecvDownloadFileData::kCode, stale) ||
           takePending(connection, RecvDownloadFinish::kCode, stale)) {
    }
    std::string text;
    if (!exchange<RecvDownloadRespond>(connection, kDownloadRequest, qor::json::write(obj({{"name", remoteName}})),
                                       text)) {
        return DownloadAnswer::NoReply;
    }
    return answerIsYes(text) ? DownloadAnswer::Accepted : DownloadAnswer::Refused;
}

bool send_download_file_request(CommunicationBackendBase* connection, std::string remoteName) {
    return request_download(connection, remoteName) == DownloadAnswer::Accepted;
}

void download_single_file_to_path(CommunicationBackendBase* connection, std::string localPath) {
    std::ofstream file(localPath, std::ios::binary | std::ios::trunc);
    if (!file) {
        qor::console::outputLine("Error opening file");
        return;
    }
    std::string text;
    // Files on the controller have 32-bit sizes: a peer that keeps sending past that is cut off.
    long long written = 0;
    while (written <= INT_MAX) {
        if (!connection->sendData(kDownloadNextChunk, std::string())) break;
        if (awaitChunk(connection, text) != ChunkReply::Data) break;
        if (text.size() > kDownloadChunkPrefix) {
            const auto bytes = static_cast<std::streamsize>(text.size() - kDownloadChunkPrefix);
            file.write(text.data() + kDownloadChunkPrefix, bytes);
            written += bytes;
        }
    }
}

void send_download_file_over(CommunicationBackendBase* connection) {
    connection->sendData(kDownloadOver, qor::json::write(obj({{"finish", true}})));
}

}  // namespace fileoperation
