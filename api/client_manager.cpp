// The registry and the caller-facing operations on connections.
#include "api/client_manager.h"

#include "api/request.h"
#include "qor_host/connection.h"

namespace {
// Port texts that name a role when the caller does not: the controller's streaming service.
constexpr const char* kStreamingPort = "7000";
}  // namespace

// sessions_ and mutex_ are static, so getSession, getClient and getQueueMotion work without
// getInstance; the same mutex_ also guards the instance's freeHandles_ queue.
std::unordered_map<int, std::shared_ptr<qor::api::Session>> ClientManager::sessions_;
std::mutex ClientManager::mutex_;

ClientManager::ClientManager() {
    // The queue starts as 1, 2, …, 1000, so the first handle issued is 1. No handle is ever 0 or
    // negative, which leaves -1 free to mean failure.
    for (int h = 1; h <= kMaxHandles; ++h) freeHandles_.push_back(h);
}

ClientManager& ClientManager::getInstance() {
    static ClientManager instance;
    return instance;
}

// Handles come from the front and freed ones go to the back. After taking 1 and 2 and then
// removing 1, the queue is 3..1000 followed by 1, so the next handle issued is 3, not 1.
int ClientManager::getNextSocketID() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (freeHandles_.empty()) return -1;
    const int handle = freeHandles_.front();
    freeHandles_.pop_front();
    return handle;
}

int ClientManager::addClient(const std::string& ip, const std::string& port) {
    // The role is chosen by exact text comparison. "7000" gives a streaming connection, while
    // "07000" or "7000 " give a command connection.
    return addClient(ip, port, port == kStreamingPort ? ConnectionRole::Streaming : ConnectionRole::Command);
}

int ClientManager::addClient(const std::string& ip, const std::string& port, ConnectionRole role) {
    // The handle is taken before connecting, so a full table returns -1 at once, with no
    // connection attempt.
    const int handle = getNextSocketID();
    if (handle < 0) return -1;
    auto session = std::make_shared<qor::api::Session>(handle, ip, port, role, qor::api::defaultTimeouts(),
                                                       qor::api::defaultFileServicePort());
    // The connection attempt runs without the lock so a slow peer blocks no other handle.
    const bool opened = session->open();
    // The session becomes visible to getSession only below, after open succeeded; lookups of the
    // handle return null during the attempt. On failure the number goes to the back of the free
    // queue.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened) {
        freeHandles_.push_back(handle);
        return -1;
    }
    sessions_[handle] = std::move(session);
    return handle;
}

void ClientManager::removeClient(int handle) {
    std::shared_ptr<qor::api::Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(handle);
        if (it == sessions_.end()) return;
        // The number is back on the free queue before close runs, so lookups of this handle
        // already return null while the session is closing.
        session = std::move(it->second);
        sessions_.erase(it);
        freeHandles_.push_back(handle);
    }
    // Closed after the lock is released: closing joins threads whose callbacks may still look
    // handles up. The session itself goes when the last operation using it lets go of it.
    session->close();
}

std::shared_ptr<qor::api::Session> ClientManager::getSession(int handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<CommunicationBackendBase> ClientManager::getClient(int handle) {
    const auto session = getSession(handle);
    // Null both when the handle is unknown and when its session reports no connected link.
    return session ? session->connectedLink() : nullptr;
}

std::shared_ptr<QueueMotion> ClientManager::getQueueMotion(int handle, int robot) {
    const auto session = getSession(handle);
    return session ? session->queue(robot) : nullptr;
}

SOCKETFD connect_robot(const std::string& ip, const std::string& port) {
    return ClientManager::getInstance().addClient(ip, port);
}

SOCKETFD connect_robot_streaming(const std::string& ip, const std::string& port) {
    return ClientManager::getInstance().addClient(ip, port, ConnectionRole::Streaming);
}

int disconnect_robot(SOCKETFD socketFd) {
    // Always reports SUCCESS, also for an unknown or already removed handle.
    ClientManager::getInstance().removeClient(socketFd);
    return SUCCESS;
}

int reconnect_robot(SOCKETFD socketFd) {
    const auto session = ClientManager::getSession(socketFd);
    return session ? session->reconnect() : DISCONNECT;
}

int get_connection_status(SOCKETFD socketFd) {
    // Reports only whether a link is connected right now, so a known handle whose link is down
    // reads DISCONNECT.
    return ClientManager::getClient(socketFd) ? SUCCESS : DISCONNECT;
}

int get_connection_state(SOCKETFD socketFd) {
    const auto session = ClientManager::getSession(socketFd);
    // An unknown handle reads as CLOSED rather than as an error code.
    return session ? session->state() : CLOSED;
}

int set_connection_state_callback(SOCKETFD socketFd, ConnectionStateCallback callback) {
    // The argument is checked before the handle, so an empty callback on an unknown handle gives
    // PARAM_ERR, not DISCONNECT; set_file_service_port checks in the same order.
    if (!callback) return PARAM_ERR;
    const auto session = ClientManager::getSession(socketFd);
    if (!session) return DISCONNECT;
    session->setStateCallback(callback);
    return SUCCESS;
}

int set_file_service_port(SOCKETFD socketFd, const std::string& port) {
    if (!qor::api::isPortText(port)) return PARAM_ERR;
    const auto session = ClientManager::getSession(socketFd);
    if (!session) return DISCONNECT;
    session->setFileServicePort(port);
    return SUCCESS;
}

int get_file_service_port(SOCKETFD socketFd, std::string& port) {
    const auto session = ClientManager::getSession(socketFd);
    if (!session) return DISCONNECT;
    // The output is left unchanged when the handle is unknown.
    port = session->fileServicePort();
    return SUCCESS;
}
