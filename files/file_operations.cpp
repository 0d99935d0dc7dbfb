// The caller-facing file operations: job uploads (one file, a whole directory), job and log
// downloads, the system backup, and the two listings they ask of the command connection.
#include <chrono>
#include <thread>

#include "api/request.h"
#include "files/file_transfers.h"
#include "files/portability.h"
#include "qor_host/file_transfer.h"
#include "transport/console.h"

namespace fileoperation {

std::mutex gFileOperateMutex_;

namespace {

using qor::api::guarded;
using qor::api::isReply;
using qor::api::obj;
using qor::api::readReply;
using Clock = std::chrono::steady_clock;

// Request codes on the command connection.
using namespace qor::code::files;

// Remote paths on the file service.
constexpr const char* kUploadDirectory = "job/R1/";
constexpr const char* kLogPrefix = "./log/logInfo.";
constexpr const char* kLogName = "logInfo.";
constexpr const char* kProgramFile = "./robot/qor2.out";

// The local backup tree, created in this order.
constexpr const char* kBackupTree[] = {
    "./SystemBackUp",
    "./SystemBackUp/robotJob",
    "./SystemBackUp/robotJob/R1",
    "./SystemBackUp/robotJob/R2",
    "./SystemBackUp/robotJob/R3",
    "./SystemBackUp/robotJob/R4",
    "./SystemBackUp/configFile",
};
constexpr const char* kBackupProgram = "./SystemBackUp/qor2.out";
constexpr const char* kBackupJobDirectory = "./SystemBackUp/robotJob/R";
constexpr const char* kBackupConfigDirectory = "./SystemBackUp/configFile/";

// Closing a file-service connection: a pause before (the last request reaches the
// controller), and one after, before the next file operation may connect.
constexpr auto kBeforeClose = std::chrono::milliseconds(100);
constexpr auto kAfterClose = std::chrono::milliseconds(400);

constexpr int kRobots = RecvAllJobFileName::kRobots;

using NameLists = std::vector<std::vector<std::string>>;

void closeGracefully(std::unique_ptr<CommunicationBackendBase> connection) {
    std::this_thread::sleep_for(kBeforeClose);
    connection->closeConnection();
    std::this_thread::sleep_for(kAfterClose);
}

// The file-service connection of one operation. A transfer that leaves it out of step (a
// request unanswered, the connection broken) has it replaced by a fresh one before the next
// file: a reply that comes late on the old connection can never be taken for a reply about
// another file.
class FileService {
public:
    explicit FileService(int handle) : handle_(handle) {}
    ~FileService() { close(false); }
    FileService(const FileService&) = delete;
    FileService& operator=(const FileService&) = delete;

    /// Connects; false (with the console line) when the file service cannot be reached.
    bool open() {
        connection_ = connectToFileServer(handle_);
        if (!connection_) qor::console::errorLine("Failed to connect to file server");
        return connection_ != nullptr;
    }
    CommunicationBackendBase* get() const { return connection_.get(); }
    /// True while the command connection of the handle is up: without it, the controller is
    /// gone, and so is every reason to go on.
    bool commandUp() const { return ClientManager::getClient(handle_) != nullptr; }
    /// True when the controller went away during the operation: the command connection or
    /// the file-service connection broke (or could not be opened again).
    bool lost() const { return !commandUp() || !connection_ || connection_->gone(); }
    /// Closes with the closing pauses, then connects anew.
    bool renew() {
        close(true);
        return open();
    }
    /// With the closing pauses when `graceful`, else at once.
    void close(bool graceful) {
        if (!connection_) return;
        if (graceful) {
            closeGracefully(std::move(connection_));
        } else {
            connection_.reset();
        }
    }

private:
    int handle_;
    std::unique_ptr<CommunicationBackendBase> connection_;
};

// What one operation's transfers report: its result, and whether the connection is closed
// with the closing pauses (the early error returns of the uploads destroy it at once).
struct Outcome {
    int result;
    bool graceful = true;
};

// Opens the file-service connection of `handle`, runs `transfers` on it and closes it.
// `unreachable` is the result when it cannot be opened.
template <class Transfers>
int withFileServer(int handle, int unreachable, Transfers&& transfers) {
    FileService service(handle);
    // A handle never opened (or closed) is as unreachable as a file service that does not
    // answer; a handle whose connection went is DISCONNECT, as every wait of a lost link.
    if (!service.open()) return service.commandUp() || !ClientManager::getSession(handle) ? unreachable : DISCONNECT;
    const Outcome outcome = transfers(service);
    // A connection that went ends the operation at once, and says so.
    if (outcome.result != SUCCESS && outcome.result != PARAM_ERR && service.lost()) {
        service.close(false);
        return DISCONNECT;
    }
    service.close(outcome.graceful);
    return outcome.result;
}

// The result of an operation over many files: RECEIVE_FAILED when any file failed on the
// controller's side or on the way (or a listing did not come), else the first other failure
// (EXCEPTION: a local file, or a listing that could not be read), else SUCCESS.
class Results {
public:
    void add(int result) {
        if (result != SUCCESS && (result_ == SUCCESS || result == RECEIVE_FAILED)) result_ = result;
    }
    int result() const { return result_; }

private:
    int result_ = SUCCESS;
};

enum class Direction { Upload, Download };

// Why a transfer that ended so failed, for the ends that have no console line of their own.
const char* silentFailure(Direction direction, TransferEnd end) {
    switch (end) {
        case TransferEnd::Refused:
            return "refused by the controller";
        case TransferEnd::NoAnswer:
            return "no answer from the file server";
        case TransferEnd::Failed:
            return direction == Direction::Upload ? "not confirmed by the controller" : nullptr;
        case TransferEnd::OutOfStep:
            return direction == Direction::Upload ? "the connection broke" : nullptr;
        default:
            return nullptr;
    }
}

// After one file of a multi-file operation: counts its failure, names the file on the console
// (when the transfer did not), and renews a connection the transfer left out of step. False
// when the operation cannot go on: the file service stopped answering, or cannot be reached
// again. `refusalFails`: whether a file the controller refuses is a failure or just absent.
bool carryOn(FileService& service, Direction direction, TransferEnd end, const std::string& path, Results& results,
             bool refusalFails = true) {
    if (end == TransferEnd::Done || (end == TransferEnd::Refused && !refusalFails)) return true;
    results.add(resultOf(end));
    if (const char* why = silentFailure(direction, end)) {
        qor::console::errorLine((direction == Direction::Upload ? "Upload failed: " : "Download failed: ") + path +
                                ": " + why);
    }
    if (end == TransferEnd::NoAnswer || !service.commandUp()) return false;
    return end != TransferEnd::OutOfStep || service.renew();
}

// A local target directory that is not there fails the operation before anything is asked of
// the controller.
bool targetDirectoryExists(const std::string& directory) {
    if (qor::files::isDirectory(directory)) return true;
    qor::console::outputLine("Error opening file: " + directory + ": not a directory");
    return false;
}

// A name from the controller is used only when it names a file directly inside the local
// target directory; anything else could write elsewhere.
bool usableName(const std::string& name) {
    if (isPlainFileName(name)) return true;
    qor::console::errorLine("Skipped unsafe file name: " + name);
    return false;
}

// Consumes deliveries of `code` that are already there.
void discardPending(CommunicationBackendBase& connection, unsigned code) {
    std::string ignored;
    while (connection.waitingMessageText(code, -1, ignored)) {
    }
}

// Waits for the end-of-list message. Each name message restarts the wait; the listing fails
// when the controller is silent for the reply time, or when it has not ended within the
// listing limit.
bool awaitListEnd(CommunicationBackendBase& connection, int replyMs) {
    const auto limit = Clock::now() + std::chrono::milliseconds(kListingLimitMs);
    std::string ignored;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        if (left <= 0) return false;
        // One wait for the end or a name message (the end first when both are there); it ends
        // the moment the connection goes.
        MessageBaseStrategy* reply =
            connection.waitingAnyText({RecvAllJobFileNameFinsh::kCode, RecvAllJobFileName::kCode},
                                      static_cast<int>(std::min<long long>(replyMs, left)), ignored);
        if (!reply) return false;
        if (reply == connection.getMessageByStrategy(RecvAllJobFileNameFinsh::kCode)) {
            return isReply<RecvAllJobFileNameFinsh>(reply);
        }
        // A name message: the controller is still listing, so the wait starts again.
    }
}

// The configuration-file list: 0 with the names appended; -1 no list came; -5 the list could
// not be read (nothing appended).
int configFileList(CommunicationBackendBase& connection, std::vector<std::string>& names) {
    std::string text;
    discardPending(connection, RecvConfigFileList::kCode);
    const std::string request = qor::json::write(obj({{"isExport", true}}));
    if (!connection.sendData(kConfigFileListRequest, request)) return RECEIVE_FAILED;
    MessageBaseStrategy* reply =
        connection.waitingMessageText(RecvConfigFileList::kCode, connection.timeouts().replyMs, text);
    if (!reply || !isReply<RecvConfigFileList>(reply)) return RECEIVE_FAILED;
    std::vector<std::string> listed;
    bool readable = false;
    const int rc = guarded([&] {
        Json::Value r;
        if (!qor::json::parse(text, r) || !r.isObject() || !r["filenum"].isInt() || !r["filelist"].isArray()) {
            return static_cast<int>(SUCCESS);
        }
        const Json::Value& list = r["filelist"];
        // "filenum" is the controller's count; never read past the list it sent.
        const int count = std::min(r["filenum"].asInt(), static_cast<int>(list.size()));
        for (int i = 0; i < count; ++i) {
            if (!list[i].isString()) return static_cast<int>(SUCCESS);
            listed.push_back(list[i].asString());
        }
        readable = true;
        return static_cast<int>(SUCCESS);
    });
    if (rc != SUCCESS || !readable) return EXCEPTION;
    names.insert(names.end(), listed.begin(), listed.end());
    return SUCCESS;
}

}  // namespace

int job_get_controller_all_fileNumAndName(int handle, NameLists& names) {
    auto backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    auto* store = dynamic_cast<RecvAllJobFileName*>(backend->getMessageByStrategy(RecvAllJobFileName::kCode));
    // The listing collects from here: names and end messages that arrived before belong to no
    // listing of ours.
    if (store) store->startCollecting();
    for (unsigned code : {RecvAllJobFileNum::kCode, RecvAllJobFileName::kCode, RecvAllJobFileNameFinsh::kCode}) {
        discardPending(*backend, code);
    }
    const int replyMs = backend->timeouts().replyMs;
    std::string ignored;
    const bool sent = backend->sendData(kJobFileListRequest, std::string());
    if (sent) backend->waitingMessageText(RecvAllJobFileNum::kCode, replyMs, ignored);
    const bool ended = sent && awaitListEnd(*backend, replyMs);
    // ... and stops collecting here.
    if (!ended && backend->gone()) {
        if (store) store->stopCollecting();
        return DISCONNECT;  // the connection went during the listing
    }
    if (!store) return ended ? SUCCESS : RECEIVE_FAILED;
    store->stopCollecting();
    const bool unreadable = store->messagesNotKept() > 0;
    NameLists taken = store->takeJobFileNames();
    for (std::size_t i = 0; i < names.size() && i < taken.size(); ++i) names[i] = std::move(taken[i]);
    if (!ended) return RECEIVE_FAILED;
    return unreadable ? EXCEPTION : SUCCESS;
}

int backup_get_all_file_list(int handle, std::vector<std::string>& names) {
    auto backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    const int rc = configFileList(*backend, names);
    return rc == RECEIVE_FAILED && backend->gone() ? DISCONNECT : rc;
}

int job_upload_by_file(int handle, const std::string& path) {
    return withFileServer(handle, DISCONNECT, [&](FileService& service) -> Outcome {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!isValidFileExtension(name.c_str())) {
            qor::console::errorLine("Wrong file name suffix.");
            return {PARAM_ERR, false};
        }
        return {upload_single_file_to_path(service.get(), path, kUploadDirectory + name)};
    });
}

int job_upload_by_directory(int handle, const std::string& directory) {
    return withFileServer(handle, EXCEPTION, [&](FileService& service) -> Outcome {
        qor::files::DirectorySearch search;
        if (!search.open(directory)) {
            qor::console::errorLine("Invalid file handle. Error is " + std::to_string(search.error()));
            return {EXCEPTION, false};
        }
        Results results;
        qor::files::DirectoryEntry entry;
        while (search.next(entry)) {
            if (entry.directory || !isValidFileExtension(entry.name.c_str())) continue;
            const std::string path = directory + qor::files::kSeparator + entry.name;
            // A FIFO or device named like a job is not uploaded: reading it could wait for ever.
            if (!entry.regular) {
                qor::console::errorLine("Skipped non-regular file: " + path);
                continue;
            }
            const TransferEnd end = upload_file(service.get(), path, kUploadDirectory + entry.name);
            if (!carryOn(service, Direction::Upload, end, path, results)) return {results.result()};
        }
        if (search.error() != 0) {
            qor::console::errorLine("FindNextFile error. Error is " + std::to_string(search.error()));
            return {EXCEPTION, false};
        }
        return {results.result()};
    });
}

int job_download_by_directory(int handle, const std::string& directory) {
    if (!targetDirectoryExists(directory)) return EXCEPTION;
    return withFileServer(handle, DISCONNECT, [&](FileService& service) -> Outcome {
        NameLists names(kRobots);
        Results results;
        results.add(job_get_controller_all_fileNumAndName(handle, names));
        for (int robot = 1; robot <= kRobots; ++robot) {
            for (const std::string& name : names[robot - 1]) {
                if (!usableName(name)) continue;
                const std::string local = directory + "/" + name;
                const TransferEnd end =
                    download_file(service.get(), "job/R" + std::to_string(robot) + "/" + name, local, true);
                if (!carryOn(service, Direction::Download, end, local, results)) return {results.result()};
            }
        }
        return {results.result()};
    });
}

int log_download(int handle, int count, const std::string& directory) {
    if (count > 0 && !targetDirectoryExists(directory)) return EXCEPTION;
    return withFileServer(handle, DISCONNECT, [&](FileService& service) -> Outcome {
        Results results;
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            const std::string local = directory + "/" + kLogName + number;
            const TransferEnd end = download_file(service.get(), kLogPrefix + number, local, true);
            // The caller cannot know how many logs there are: a log the controller refuses is
            // one it does not have.
            if (!carryOn(service, Direction::Download, end, local, results, false)) return {results.result()};
        }
        return {results.result()};
    });
}

int backup_systems(int handle) {
    return withFileServer(handle, DISCONNECT, [&](FileService& service) -> Outcome {
        for (const char* path : kBackupTree) {
            if (qor::files::pathAccess(path) == -1) qor::files::makeDirectory(path);
        }
        for (const char* path : kBackupTree) {
            if (!targetDirectoryExists(path)) return {EXCEPTION};
        }
        // Every file the backup asks for is one the controller has (its program, or a file it
        // listed): a refusal is a failure, and nothing is written in its place.
        Results results;
        TransferEnd end = download_file(service.get(), kProgramFile, kBackupProgram, false);
        if (!carryOn(service, Direction::Download, end, kBackupProgram, results)) return {results.result()};

        NameLists names(kRobots);
        results.add(job_get_controller_all_fileNumAndName(handle, names));
        for (int robot = 1; robot <= kRobots; ++robot) {
            for (const std::string& name : names[robot - 1]) {
                if (!usableName(name)) continue;
                const std::string number = std::to_string(robot);
                const std::string local = kBackupJobDirectory + number + "/" + name;
                end = download_file(service.get(), "job/R" + number + "/" + name, local, false);
                if (!carryOn(service, Direction::Download, end, local, results)) return {results.result()};
            }
        }

        std::vector<std::string> configNames;
        auto backend = ClientManager::getClient(handle);
        results.add(backend ? configFileList(*backend, configNames) : RECEIVE_FAILED);
        for (const std::string& name : configNames) {
            if (!usableName(name)) continue;
            const std::string local = kBackupConfigDirectory + name;
            end = download_file(service.get(), name, local, false);
            if (!carryOn(service, Direction::Download, end, local, results)) return {results.result()};
        }
        return {results.result()};
    });
}

}  // namespace fileoperation

namespace {
// Runs one file operation under the process-wide file-operation lock; nothing escapes it.
template <class Operation>
int serialised(Operation&& operation) {
    std::lock_guard<std::mutex> lock(fileoperation::gFileOperateMutex_);
    return qor::api::guarded(std::forward<Operation>(operation));
}
}  // namespace

int job_upload_by_file(SOCKETFD socketFd, const std::string& path) {
    return serialised([&] { return fileoperation::job_upload_by_file(socketFd, path); });
}

int job_upload_by_directory(SOCKETFD socketFd, const std::string& directory) {
    return serialised([&] { return fileoperation::job_upload_by_directory(socketFd, directory); });
}

int job_download_by_directory(SOCKETFD socketFd, const std::string& directory, bool /*reserved*/) {
    return serialised([&] { return fileoperation::job_download_by_directory(socketFd, directory); });
}

int log_download_by_quantity(SOCKETFD socketFd, int count, const std::string& directory) {
    return serialised([&] { return fileoperation::log_download(socketFd, count, directory); });
}

int backup_system(SOCKETFD socketFd) {
    return serialised([&] { return fileoperation::backup_systems(socketFd); });
}
