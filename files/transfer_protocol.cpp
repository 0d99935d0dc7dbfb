// The file service's transfer protocol: the connection, one upload (announce, 256-byte
// chunks, confirm) and one download (ask, pull chunk by chunk, finish).
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "api/request.h"
#include "files/file_transfers.h"
#include "files/portability.h"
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
using namespace qor::code::files;

// The answer that accepts an upload or a download.
constexpr const char* kAccepted = "yes";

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

// Announces an upload (0x5501); true when an answer came, its text in `text`.
bool announceUpload(CommunicationBackendBase* connection, const std::string& remoteName, long long size,
                    std::string& text) {
    const std::string request =
        qor::json::write(obj({{"name", remoteName}, {"size", static_cast<Json::Int64>(size)}}));
    return exchange<RecvUploadRespond>(connection, kUploadRequest, request, text);
}

bool finishIsTrue(const std::string& text) {
    return replyAccepts(text, [](const Json::Value& r) {
        return r.isObject() && r["finish"].isBool() && r["finish"].asBool();
    });
}

// The size a download answer announces: 0 to INT_MAX (files on the controller have 32-bit
// sizes), or -1 when it has none that can be used.
long long sizeAnnounced(const std::string& text) {
    long long size = -1;
    replyAccepts(text, [&](const Json::Value& r) {
        const Json::Value& announced = r.isObject() ? r["size"] : Json::Value::nullSingleton();
        if (announced.isInt64() && announced.asInt64() >= 0 && announced.asInt64() <= INT_MAX) {
            size = announced.asInt64();
        }
        return true;
    });
    return size;
}

// A request that got no answer: the connection broke, or the service did not answer in time.
TransferEnd unanswered(CommunicationBackendBase* connection) {
    return connection->getConnectState() ? TransferEnd::NoAnswer : TransferEnd::OutOfStep;
}

void discardChunkReplies(CommunicationBackendBase* connection) {
    std::string stale;
    while (takePending(connection, RecvDownloadFileData::kCode, stale) ||
           takePending(connection, RecvDownloadFinish::kCode, stale)) {
    }
}

// One download held to what its answer announced.
struct Download {
    const std::string& localPath;
    long long announced;
    long long received = 0;
    int emptyChunks = 0;

    bool complete() const { return received == announced; }

    std::string progress() const {
        return std::to_string(received) + " of " + std::to_string(announced) + " bytes";
    }

    TransferEnd fail(const std::string& why) const {
        qor::console::errorLine("Download failed: " + localPath + ": " + why +
                                (announced >= 0 ? " (" + progress() + ")" : std::string()));
        return TransferEnd::Failed;
    }

    TransferEnd broken() const {
        fail("the connection broke");
        return TransferEnd::OutOfStep;
    }

    // Checks one chunk against its own count and the announced size, and writes its data.
    TransferEnd take(const std::string& chunk, qor::files::ReplacingFile& file) {
        if (chunk.size() <= kDownloadChunkPrefix) {
            if (++emptyChunks > kEmptyChunkAllowance) return fail("chunks without data keep coming");
            return TransferEnd::Done;
        }
        const std::size_t said = (static_cast<unsigned char>(chunk[0]) << 8) | static_cast<unsigned char>(chunk[1]);
        const std::size_t carried = chunk.size() - kDownloadChunkPrefix;
        if (carried > said) {
            return fail("a chunk carries " + std::to_string(carried) + " bytes but says " + std::to_string(said));
        }
        if (static_cast<long long>(carried) > announced - received) return fail("more bytes came than were announced");
        if (!file.write(chunk.data() + kDownloadChunkPrefix, carried)) {
            qor::console::errorLine("Error writing file: " + localPath + ": " + file.reason());
            return TransferEnd::LocalError;
        }
        received += static_cast<long long>(carried);
        return TransferEnd::Done;
    }
};

enum class ChunkReply { Data, Finish, None };

// After a chunk request the controller answers with a chunk or with the finish reply: takes
// whichever comes first, within the reply time.
ChunkReply awaitChunk(CommunicationBackendBase* connection, std::string& text) {
    // One wait for either: it also ends the moment the connection goes.
    MessageBaseStrategy* reply = connection->waitingAnyText({RecvDownloadFileData::kCode, RecvDownloadFinish::kCode},
                                                            replyTimeoutMs(connection), text);
    if (!reply) return ChunkReply::None;
    if (isReply<RecvDownloadFileData>(reply)) return ChunkReply::Data;
    return isReply<RecvDownloadFinish>(reply) ? ChunkReply::Finish : ChunkReply::None;
}

}  // namespace

std::unique_ptr<CommunicationBackendBase> connectToFileServer(int handle) {
    // Only while the command connection is up: a lost handle transfers nothing.
    auto session = ClientManager::getSession(handle);
    if (!session || !session->connectedLink()) return nullptr;
    auto connection = std::make_unique<AsioTCPBackend>(session->ip(), session->fileServicePort(),
                                                       ConnectionRole::FileService);
    connection->setTimeouts(session->timeouts());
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

int resultOf(TransferEnd end) {
    switch (end) {
        case TransferEnd::Done:
            return SUCCESS;
        case TransferEnd::LocalError:
            return EXCEPTION;
        default:
            return RECEIVE_FAILED;
    }
}

bool send_upload_file_request(CommunicationBackendBase* connection, std::string remoteName, long size) {
    std::string text;
    return announceUpload(connection, remoteName, size, text) && answerIsYes(text);
}

bool send_upload_file_over(CommunicationBackendBase* connection) {
    std::string text;
    return exchange<RecvUploadSuccess>(connection, kUploadOver, std::string(), text) && finishIsTrue(text);
}

TransferEnd upload_file(CommunicationBackendBase* connection, const std::string& localPath,
                        const std::string& remotePath) {
    qor::files::RegularFileReader file;
    if (!file.open(localPath)) {
        qor::console::errorLine((file.notRegular() ? "Not a regular file: " : "Unable to open file: ") + localPath);
        return TransferEnd::LocalError;
    }
    // The announced size is a 32-bit count on the controller: a larger file is refused here
    // rather than announced with a wrapped size.
    const std::uint64_t size = file.size();
    if (size == 0 || size > static_cast<std::uint64_t>(INT_MAX)) {
        qor::console::errorLine("Invalid file size: " + localPath);
        return TransferEnd::LocalError;
    }
    std::string text;
    if (!announceUpload(connection, remotePath, static_cast<long long>(size), text)) return unanswered(connection);
    if (!answerIsYes(text)) return TransferEnd::Refused;
    char chunk[kUploadChunkBytes];
    for (std::uint64_t left = size; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kUploadChunkBytes));
        if (!file.read(chunk, want)) {
            // The file shrank or failed while being read: the controller would get less than
            // announced, so the upload is not confirmed.
            qor::console::errorLine("Unable to read file: " + localPath);
            return TransferEnd::LocalError;
        }
        // The first send that fails ends the upload: the connection has said why on the
        // console, and every further chunk would fail the same way.
        if (!connection->sendData(kUploadChunk, std::string(chunk, want))) return TransferEnd::OutOfStep;
        left -= want;
    }
    if (!exchange<RecvUploadSuccess>(connection, kUploadOver, std::string(), text)) return unanswered(connection);
    return finishIsTrue(text) ? TransferEnd::Done : TransferEnd::Failed;
}

int upload_single_file_to_path(CommunicationBackendBase* connection, const std::string& localPath,
                               const std::string& remotePath) {
    return resultOf(upload_file(connection, localPath, remotePath));
}

DownloadAnswer request_download(CommunicationBackendBase* connection, const std::string& remoteName,
                                long long* announcedSize) {
    // A chunk or finish reply that came too late for an earlier request must not be taken as
    // a reply to this one.
    discardChunkReplies(connection);
    std::string text;
    const bool answered = exchange<RecvDownloadRespond>(connection, kDownloadRequest,
                                                        qor::json::write(obj({{"name", remoteName}})), text);
    // Replies come in the order of their requests: whatever an earlier request still had
    // coming has come before this answer.
    discardChunkReplies(connection);
    if (!answered) return DownloadAnswer::NoReply;
    if (announcedSize) *announcedSize = sizeAnnounced(text);
    return answerIsYes(text) ? DownloadAnswer::Accepted : DownloadAnswer::Refused;
}

bool send_download_file_request(CommunicationBackendBase* connection, std::string remoteName) {
    return request_download(connection, remoteName) == DownloadAnswer::Accepted;
}

TransferEnd download_file_data(CommunicationBackendBase* connection, const std::string& localPath,
                               long long announcedSize) {
    if (announcedSize == kLastAnnouncedSize) {
        MessageBaseStrategy* answer = connection->getMessageByStrategy(RecvDownloadRespond::kCode);
        announcedSize = answer ? sizeAnnounced(answer->storedText()) : -1;
    }
    Download download{localPath, announcedSize};
    if (announcedSize < 0) return download.fail("the controller announced no usable size");
    qor::files::ReplacingFile file;
    if (!file.open(localPath)) {
        qor::console::outputLine("Error opening file: " + localPath + ": " + file.reason());
        return TransferEnd::LocalError;
    }
    std::string text;
    for (;;) {
        // A failed send has its own console line; the download says which file it ended.
        if (!connection->sendData(kDownloadNextChunk, std::string())) return download.broken();
        const ChunkReply reply = awaitChunk(connection, text);
        if (reply == ChunkReply::None) {
            if (!connection->getConnectState()) return download.broken();
            // A controller may end a download by not answering once every byte has come.
            if (download.complete()) break;
            download.fail("no chunk within the reply time");
            return TransferEnd::OutOfStep;
        }
        if (reply == ChunkReply::Finish) {
            if (download.complete()) break;
            return download.fail("the controller finished early");
        }
        const TransferEnd taken = download.take(text, file);
        if (taken != TransferEnd::Done) return taken;
    }
    if (!file.commit()) {
        qor::console::errorLine("Error writing file: " + localPath + ": " + file.reason());
        return TransferEnd::LocalError;
    }
    return TransferEnd::Done;
}

int download_single_file_to_path(CommunicationBackendBase* connection, std::string localPath,
                                 long long announcedSize) {
    return resultOf(download_file_data(connection, localPath, announcedSize));
}

void send_download_file_over(CommunicationBackendBase* connection) {
    connection->sendData(kDownloadOver, qor::json::write(obj({{"finish", true}})));
}

TransferEnd download_file(CommunicationBackendBase* connection, const std::string& remoteName,
                          const std::string& localPath, bool endWithOver) {
    long long size = -1;
    const DownloadAnswer answer = request_download(connection, remoteName, &size);
    if (answer == DownloadAnswer::NoReply) return unanswered(connection);
    if (answer == DownloadAnswer::Refused) return TransferEnd::Refused;
    const TransferEnd end = download_file_data(connection, localPath, size);
    // A broken connection takes no end message (its send would only add a console line).
    if (endWithOver && connection->getConnectState()) send_download_file_over(connection);
    return end;
}

}  // namespace fileoperation
