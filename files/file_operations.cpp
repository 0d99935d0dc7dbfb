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
constexpr unsigned kJobFileListRequest = 0x5532;
constexpr unsigned kConfigFileListRequest = 0x5507;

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
    std::unique_ptr<CommunicationBackendBase> connection = connectToFileServer(handle);
    if (!connection) {
        qor::console::errorLine("Failed to connect to file server");
        return unreachable;
    }
    const Outcome outcome = transfers(connection.get());
    if (outcome.graceful) closeGracefully(std::move(connection));
    return outcome.result;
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
        MessageBaseStrategy* end = connection.waitingMessageText(
            RecvAllJobFileNameFinsh::kCode, static_cast<int>(std::min<long long>(replyMs, left)), ignored);
        if (end) return isReply<RecvAllJobFileNameFinsh>(end);
        // No end yet: go on waiting only while name messages keep coming.
        bool progress = false;
        while (connection.waitingMessageText(RecvAllJobFileName::kCode, -1, ignored)) progress = true;
        if (!progress) return false;
    }
}

// The configuration-file list; false when no list came.
bool configFileList(CommunicationBackendBase& connection, std::vector<std::string>& names) {
    std::string text;
    discardPending(connection, RecvConfigFileList::kCode);
    if (!connection.sendData(kConfigFileListRequest, qor::json::write(obj({{"isExport", true}})))) return false;
    MessageBaseStrategy* reply =
        connection.waitingMessageText(RecvConfigFileList::kCode, connection.timeouts().replyMs, text);
    if (!reply || !isReply<RecvConfigFileList>(reply)) return false;
    std::vector<std::string> listed;
    const int rc = guarded([&] {
        return readReply(text, [&](const Json::Value& r) {
            if (!r.isObject() || !r["filelist"].isArray()) return;
            const Json::Value& list = r["filelist"];
            // "filenum" is the controller's count; never read past the list it sent.
            const int count = std::min(r["filenum"].asInt(), static_cast<int>(list.size()));
            for (int i = 0; i < count; ++i) {
                if (list[i].isString()) listed.push_back(list[i].asString());
            }
        });
    });
    if (rc != SUCCESS) return true;  // a list came, but could not be read: nothing is appended
    names.insert(names.end(), listed.begin(), listed.end());
    return true;
}

using Answer = DownloadAnswer;
constexpr Answer kSilent = DownloadAnswer::NoReply;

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
    if (!store) return ended ? SUCCESS : RECEIVE_FAILED;
    store->stopCollecting();
    NameLists taken = store->takeJobFileNames();
    for (std::size_t i = 0; i < names.size() && i < taken.size(); ++i) names[i] = std::move(taken[i]);
    return ended ? SUCCESS : RECEIVE_FAILED;
}

int backup_get_all_file_list(int handle, std::vector<std::string>& names) {
    auto backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    configFileList(*backend, names);
    return SUCCESS;
}

int job_upload_by_file(int handle, const std::string& path) {
    return withFileServer(handle, DISCONNECT, [&](CommunicationBackendBase* connection) -> Outcome {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!isValidFileExtension(name.c_str())) {
            qor::console::errorLine("Wrong file name suffix.");
            return {PARAM_ERR, false};
        }
        return {upload_single_file_to_path(connection, path, kUploadDirectory + name)};
    });
}

int job_upload_by_directory(int handle, const std::string& directory) {
    return withFileServer(handle, EXCEPTION, [&](CommunicationBackendBase* connection) -> Outcome {
        qor::files::DirectorySearch search;
        if (!search.open(directory)) {
            qor::console::errorLine("Invalid file handle. Error is " + std::to_string(search.error()));
            return {EXCEPTION, false};
        }
        qor::files::DirectoryEntry entry;
        while (search.next(entry)) {
            if (entry.directory || !isValidFileExtension(entry.name.c_str())) continue;
            // Single uploads that fail do not stop the walk.
            upload_single_file_to_path(connection, directory + qor::files::kSeparator + entry.name,
                                       kUploadDirectory + entry.name);
        }
        if (search.error() != 0) {
            qor::console::errorLine("FindNextFile error. Error is " + std::to_string(search.error()));
            return {EXCEPTION, false};
        }
        return {SUCCESS};
    });
}

int job_download_by_directory(int handle, const std::string& directory) {
    return withFileServer(handle, DISCONNECT, [&](CommunicationBackendBase* connection) -> Outcome {
        NameLists names(kRobots);
        const int listed = job_get_controller_all_fileNumAndName(handle, names);
        for (int robot = 1; robot <= kRobots; ++robot) {
            for (const std::string& name : names[robot - 1]) {
                if (!usableName(name)) continue;
                const Answer answer = request_download(connection, "job/R" + std::to_string(robot) + "/" + name);
                if (answer == kSilent) return {RECEIVE_FAILED};
                if (answer == Answer::Refused) continue;
                download_single_file_to_path(connection, directory + "/" + name);
                send_download_file_over(connection);
            }
        }
        return {listed};
    });
}

int log_download(int handle, int count, const std::string& directory) {
    return withFileServer(handle, DISCONNECT, [&](CommunicationBackendBase* connection) -> Outcome {
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i);
            const Answer answer = request_download(connection, kLogPrefix + number);
            if (answer == kSilent) return {RECEIVE_FAILED};
            if (answer == Answer::Refused) continue;
            download_single_file_to_path(connection, directory + "/" + kLogName + number);
            send_download_file_over(connection);
        }
        return {SUCCESS};
    });
}

int backup_systems(int handle) {
    return withFileServer(handle, DISCONNECT, [&](CommunicationBackendBase* connection) -> Outcome {
        for (const char* path : kBackupTree) {
            if (qor::files::pathAccess(path) == -1) qor::files::makeDirectory(path);
        }
        // The program and the job files are pulled whatever the answer (a refused file is
        // written empty); a file service that stopped answering ends the backup.
        if (request_download(connection, kProgramFile) == kSilent) return {RECEIVE_FAILED};
        download_single_file_to_path(connection, kBackupProgram);

        NameLists names(kRobots);
        int result = job_get_controller_all_fileNumAndName(handle, names);
        for (int robot = 1; robot <= kRobots; ++robot) {
            for (const std::string& name : names[robot - 1]) {
                if (!usableName(name)) continue;
                const std::string number = std::to_string(robot);
                if (request_download(connection, "job/R" + number + "/" + name) == kSilent) {
                    return {RECEIVE_FAILED};
                }
                download_single_file_to_path(connection, kBackupJobDirectory + number + "/" + name);
            }
        }

        std::vector<std::string> configNames;
        auto backend = ClientManager::getClient(handle);
        if (!backend || !configFileList(*backend, configNames)) result = RECEIVE_FAILED;
        for (const std::string& name : configNames) {
            if (!usableName(name)) continue;
            const Answer answer = request_download(connection, name);
            if (answer == kSilent) return {RECEIVE_FAILED};
            if (answer == Answer::Accepted) download_single_file_to_path(connection, kBackupConfigDirectory + name);
        }
        return {result};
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
