// File family: the file service (uploads into the job or file directory, downloads pulled
// chunk by chunk) and, on the command service, the job-file and configuration-file listings.
// Transfers are kept per connection of the file service.
#include <map>
#include <memory>
#include <optional>

#include "sim/dispatch.h"
#include "sim/file_store.h"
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
// Connections whose transfers are kept; the oldest is forgotten first.
constexpr std::size_t kMaxSessions = 64;

struct Upload {
    std::string path;
    long long size = 0;
    std::string bytes;
    bool overflow = false;  // more bytes came than were announced
};

struct Download {
    std::string bytes;
    std::size_t offset = 0;
};

struct Transfers {
    std::optional<Upload> upload;
    std::optional<Download> download;
};

class FileService {
public:
    FileService(const std::string& jobDirectory, const std::string& fileDirectory)
        : store_(jobDirectory.empty() ? defaultJobDirectory() : jobDirectory,
                 fileDirectory.empty() ? defaultFileDirectory() : fileDirectory) {}

    /// The store, with its standard files in place.
    const FileStore& store() {
        if (!seeded_) {
            store_.seed();
            seeded_ = true;
        }
        return store_;
    }

    /// The transfers of the connection whose request is being handled.
    Transfers& transfers() {
        const int session = currentSession();
        if (!sessions_.count(session) && sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
        return sessions_[session];
    }

private:
    FileStore store_;
    bool seeded_ = false;
    std::map<int, Transfers> sessions_;
};

Json::Value answer(bool accepted) { return member("answer", accepted ? kYes : kNo); }

long long sizeArg(const Json::Value& request) {
    const Json::Value& size = request["size"];
    if (!size.isIntegral()) throw RequestError(notice::kMalformedRequest, "\"size\" is not an integer");
    return size.asInt64();
}

void uploadRequest(FileService& files, const Json::Value& r, Outbox& out) {
    const std::string name = textArg(r, "name");
    const long long size = sizeArg(r);
    Transfers& t = files.transfers();
    t.upload.reset();
    const auto path = files.store().resolve(name);
    const bool accepted = path && size > 0 && size <= kMaxServedFileBytes;
    if (accepted) t.upload = Upload{*path, size, std::string(), false};
    out.reply(kUploadReply, answer(accepted));
}

void uploadChunk(FileService& files, const std::string& payload, Outbox&) {
    Transfers& t = files.transfers();
    if (!t.upload) throw RequestError(notice::kRefused, "file data without an accepted upload");
    Upload& u = *t.upload;
    if (static_cast<long long>(u.bytes.size() + payload.size()) > u.size) {
        u.overflow = true;
        return;
    }
    u.bytes += payload;
}

void uploadOver(FileService& files, const Json::Value&, Outbox& out) {
    Transfers& t = files.transfers();
    const bool stored = t.upload && !t.upload->overflow &&
                        static_cast<long long>(t.upload->bytes.size()) == t.upload->size &&
                        FileStore::write(t.upload->path, t.upload->bytes);
    t.upload.reset();
    out.reply(kUploadOverReply, member("finish", stored));
}

void downloadRequest(FileService& files, const Json::Value& r, Outbox& out) {
    const std::string name = textArg(r, "name");
    Transfers& t = files.transfers();
    t.download.reset();
    std::optional<std::string> bytes;
    if (const auto path = files.store().resolve(name)) bytes = FileStore::read(*path);
    Json::Value reply = answer(bytes.has_value());
    reply["size"] = static_cast<Json::Int64>(bytes ? bytes->size() : 0);
    if (bytes) t.download = Download{std::move(*bytes), 0};
    out.reply(kDownloadReply, reply);
}

void downloadNext(FileService& files, const Json::Value&, Outbox& out) {
    Transfers& t = files.transfers();
    if (!t.download || t.download->offset >= t.download->bytes.size()) {
        t.download.reset();
        out.reply(kDownloadFinish, member("finish", true));
        return;
    }
    Download& d = *t.download;
    const std::size_t count = std::min(kDownloadChunkBytes, d.bytes.size() - d.offset);
    std::string payload;
    payload.reserve(count + 3);
    payload += static_cast<char>((count >> 8) & 0xFF);
    payload += static_cast<char>(count & 0xFF);
    payload.append(d.bytes, d.offset, count);
    payload += '\n';
    d.offset += count;
    out.rawReply(kDownloadData, std::move(payload));
}

void downloadOver(FileService& files, const Json::Value&, Outbox&) { files.transfers().download.reset(); }

void jobFileList(FileService& files, Controller& c, const Json::Value&, Outbox& out) {
    std::map<int, std::vector<std::string>> names;
    int total = 0;
    for (int robot = 1; robot <= c.robotCount(); ++robot) {
        names[robot] = files.store().jobFiles(robot);
        total += static_cast<int>(names[robot].size());
    }
    out.reply(kJobFileCountReply, member("jobfilenum", total));
    for (const auto& [robot, list] : names) {
        for (std::size_t first = 0; first < list.size(); first += kNamesPerMessage) {
            Json::Value entries(Json::arrayValue);
            for (std::size_t i = first; i < list.size() && i < first + kNamesPerMessage; ++i) {
                entries.append(member("name", list[i]));
            }
            Json::Value message(Json::objectValue);
            message["robot"] = robot;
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
    reply["filenum"] = list.size();
    reply["filelist"] = list;
    out.reply(kConfigFileListReply, reply);
}

}  // namespace

void registerFileHandlers(HandlerTables& tables, const std::string& jobDirectory, const std::string& fileDirectory) {
    const auto files = std::make_shared<FileService>(jobDirectory, fileDirectory);
    using FileHandler = void (*)(FileService&, const Json::Value&, Outbox&);
    const std::pair<unsigned, FileHandler> service[] = {
        {kUploadRequest, uploadRequest},     {kUploadOver, uploadOver},     {kDownloadRequest, downloadRequest},
        {kDownloadNext, downloadNext},       {kDownloadOver, downloadOver},
    };
    for (const auto& [code, handler] : service) {
        tables.files.add(code, [files, handler = handler](Controller&, const Json::Value& r, Outbox& out) {
            handler(*files, r, out);
        });
    }
    tables.files.addRaw(kUploadChunk, [files](Controller&, const std::string& payload, Outbox& out) {
        uploadChunk(*files, payload, out);
    });
    tables.command.add(kJobFileList, [files](Controller& c, const Json::Value& r, Outbox& out) {
        jobFileList(*files, c, r, out);
    });
    tables.command.add(kConfigFileList, [files](Controller&, const Json::Value& r, Outbox& out) {
        configFileList(*files, r, out);
    });
}

}  // namespace qor::sim
