// File family: the file service (uploads into the job or file directory, downloads pulled
// chunk by chunk) and, on the command service, the job-file and configuration-file listings.
// Transfers are kept per connection of the file service (file_transfers.h) and end with it.
#include <map>
#include <memory>
#include <optional>

#include "sim/dispatch.h"
#include "sim/file_store.h"
#include "sim/file_transfers.h"
#include "sim/job_store.h"

namespace qor::sim {

namespace {

// Command service.
constexpr unsigned kJobFileList = 0x5532;
constexpr unsigned kJobFileCountReply = 0x5533;
constexpr unsigned kJobFileNamesReply = 0x5534;
constexpr unsigned kJobFileListEnd = 0x5535;
constexpr unsigned kConfigFileList = 0x5507;
constexpr unsigned kConfigFileListReply = 0x5508;
// File service.
constexpr unsigned kUploadRequest = 0x5501;
constexpr unsigned kUploadReply = 0x5502;
constexpr unsigned kUploadChunk = 0x5511;
constexpr unsigned kUploadOver = 0x5512;
constexpr unsigned kUploadOverReply = 0x5513;
constexpr unsigned kDownloadRequest = 0x5504;
constexpr unsigned kDownloadReply = 0x5505;
constexpr unsigned kDownloadNext = 0x5524;
constexpr unsigned kDownloadData = 0x5521;
constexpr unsigned kDownloadFinish = 0x5522;
constexpr unsigned kDownloadOver = 0x5523;

constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";
// File bytes per download chunk; each chunk carries two bytes in front (the chunk's length,
// big-endian) and one trailing byte that the receiver drops.
constexpr std::size_t kDownloadChunkBytes = 1024;
constexpr int kNamesPerMessage = 16;

// Owns the file store and the transfer table that every file-service handler reaches through one
// shared instance; an empty directory argument falls back to the default job or file directory.
class FileService {
public:
    FileService(const std::string& jobDirectory, const std::string& fileDirectory, FileTransfers::Settle settle)
        : store_(jobDirectory.empty() ? defaultJobDirectory() : jobDirectory,
                 fileDirectory.empty() ? defaultFileDirectory() : fileDirectory),
          transfers_(std::make_shared<FileTransfers>(std::move(settle))) {}

    /// The store, with its standard files in place.
    const FileStore& store() {
        // The standard files are seeded once, on the first call to store(), not when the service
        // is built.
        if (!seeded_) {
            store_.seed();
            seeded_ = true;
        }
        return store_;
    }
    FileTransfers& transfers() { return *transfers_; }
    // Hands out a second owner of the same transfer table; registerFileHandlers stores it in
    // tables.transfers.
    std::shared_ptr<FileTransfers> sharedTransfers() const { return transfers_; }

private:
    FileStore store_;
    bool seeded_ = false;
    std::shared_ptr<FileTransfers> transfers_;
};

Json::Value answer(bool accepted) { return member("answer", accepted ? kYes : kNo); }

// A missing or non-integral size, such as 12.5 or the text "12", is rejected as malformed; no
// range is checked here.
long long sizeArg(const Json::Value& request) {
    const Json::Value& size = request["size"];
    if (!size.isIntegral()) throw RequestError(notice::kMalformedRequest, "\"size\" is not an integer");
    return size.asInt64();
}

void uploadRequest(FileService& files, const Json::Value& r, Outbox& out) {
    const std::string name = textArg(r, "name");
    const long long size = sizeArg(r);
    // The answer is yes only when beginUpload accepts the current session, the resolved path and
    // the size.
    out.reply(kUploadReply, answer(files.transfers().beginUpload(currentSession(), files.store().resolve(name), size)));
}

// The chunk arrives as raw bytes, not JSON; data for a session with no accepted upload raises
// kRefused instead of being dropped.
void uploadChunk(FileService& files, const std::string& payload, Outbox&) {
    if (!files.transfers().uploadData(currentSession(), payload)) {
        throw RequestError(notice::kRefused, "file data without an accepted upload");
    }
}

void uploadOver(FileService& files, const Json::Value&, Outbox& out) {
    out.reply(kUploadOverReply, member("finish", files.transfers().finishUpload(currentSession())));
}

void downloadRequest(FileService& files, const Json::Value& r, Outbox& out) {
    const std::string name = textArg(r, "name");
    // With no value the download was refused, and the reply still carries "size" as 0.
    const std::optional<long long> size = files.transfers().beginDownload(currentSession(), files.store().resolve(name));
    Json::Value reply = answer(size.has_value());
    reply["size"] = static_cast<Json::Int64>(size.value_or(0));
    out.reply(kDownloadReply, reply);
}

// Each call pulls at most kDownloadChunkBytes; once nextChunk yields nothing, the finish message
// is sent instead of data.
void downloadNext(FileService& files, const Json::Value&, Outbox& out) {
    const std::optional<std::string> bytes = files.transfers().nextChunk(currentSession(), kDownloadChunkBytes);
    if (!bytes) {
        out.reply(kDownloadFinish, member("finish", true));
        return;
    }
    const std::size_t count = bytes->size();
    std::string payload;
    payload.reserve(count + 3);
    // The length counts only the file bytes: a 300-byte chunk goes out as 0x01, 0x2C, the 300
    // bytes and '\n', 303 bytes in all, which is why three bytes are reserved on top of the count.
    payload += static_cast<char>((count >> 8) & 0xFF);
    payload += static_cast<char>(count & 0xFF);
    payload += *bytes;
    payload += '\n';
    out.rawReply(kDownloadData, std::move(payload));
}

// Ends the session's download without any reply.
void downloadOver(FileService& files, const Json::Value&, Outbox&) { files.transfers().endDownload(currentSession()); }

// First the total count over all robots, then each robot's names in batches of kNamesPerMessage,
// then the end message; a robot with 40 files sends batches of 16, 16 and 8, and a robot with none
// sends no batch.
void jobFileList(FileService& files, Controller& c, const Json::Value&, Outbox& out) {
    std::map<int, std::vector<std::string>> names;
    int total = 0;
    for (int robot = 1; robot <= c.robotCount(); ++robot) {
        names[robot] = files.store().jobFiles(robot);
        total += static_cast<int>(names[robot].size());
    }
    out.reply(kJobFileCountReply, member("jobfilenum", total));
    // The map keeps the robots in ascending number order.
    for (const auto& [robot, list] : names) {
        for (std::size_t first = 0; first < list.size(); first += kNamesPerMessage) {
            Json::Value entries(Json::arrayValue);
            for (std::size_t i = first; i < list.size() && i < first + kNamesPerMessage; ++i) {
                entries.append(member("name", list[i]));
            }
            Json::Value message(Json::objectValue);
            message["robot"] = robot;
            // "listnum" is the size of this batch, not the robot's total.
            message["listnum"] = entries.size();
            message["jobfilelist"] = entries;
            out.reply(kJobFileNamesReply, message);
        }
    }
    out.reply(kJobFileListEnd, member("finish", true));
}

void configFileList(FileService& files, const Json::Value&, Outbox& out) {
    Json::Value list(Json::arrayValue);
    for (const std::string& name : files.store().configFiles()) list.append(name);
    Json::Value reply(Json::objectValue);
    // "filenum" matches the length of "filelist".
    reply["filenum"] = list.size();
    reply["filelist"] = list;
    out.reply(kConfigFileListReply, reply);
}

}  // namespace

void registerFileHandlers(HandlerTables& tables, const std::string& jobDirectory, const std::string& fileDirectory) {
    // A job file with edits still in memory is written before a transfer reads or replaces it.
    FileTransfers::Settle settle;
    // Settle stays empty when no job programs are registered.
    if (const std::shared_ptr<JobPrograms> jobs = tables.jobs) {
        settle = [jobs](const std::string& path) { jobs->settle(path); };
    }
    const auto files = std::make_shared<FileService>(jobDirectory, fileDirectory, std::move(settle));
    tables.transfers = files->sharedTransfers();
    // When a file-service session ends, its transfers are dropped through the same service.
    tables.sessionEnded.push_back([files](int session) { files->transfers().end(session); });
    using FileHandler = void (*)(FileService&, const Json::Value&, Outbox&);
    const std::pair<unsigned, FileHandler> service[] = {
        {kUploadRequest, uploadRequest},     {kUploadOver, uploadOver},     {kDownloadRequest, downloadRequest},
        {kDownloadNext, downloadNext},       {kDownloadOver, downloadOver},
    };
    for (const auto& [code, handler] : service) {
        // The init-capture copies the handler because a structured binding cannot be captured
        // directly in C++17.
        tables.files.add(code, [files, handler = handler](Controller&, const Json::Value& r, Outbox& out) {
            handler(*files, r, out);
        });
    }
    // Registered raw so the chunk's payload reaches uploadChunk as bytes rather than parsed JSON.
    tables.files.addRaw(kUploadChunk, [files](Controller&, const std::string& payload, Outbox& out) {
        uploadChunk(*files, payload, out);
    });
    // The listings answer on the command table but read the same store as the file service.
    tables.command.add(kJobFileList, [files](Controller& c, const Json::Value& r, Outbox& out) {
        jobFileList(*files, c, r, out);
    });
    tables.command.add(kConfigFileList, [files](Controller&, const Json::Value& r, Outbox& out) {
        configFileList(*files, r, out);
    });
}

}  // namespace qor::sim
