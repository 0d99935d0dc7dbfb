#include "messaging/client_manager.h"

#include <memory>
#include <vector>

#include "api/request.h"
#include "qor_host/connection.h"
#include "transport/asio_tcp_backend.h"

std::unordered_map<int, std::shared_ptr<CommunicationBackendBase>> ClientManager::clients_;
std::array<std::unordered_map<int, std::shared_ptr<QueueMotion>>, ClientManager::kRobots> ClientManager::queueMotion_;
std::mutex ClientManager::mutex_;

ClientManager::ClientManager() {
    for (int h = 1; h <= kMaxHandles; ++h) freeHandles_.push_back(h);
}

ClientManager& ClientManager::getInstance() {
    static ClientManager instance;
    return instance;
}

int ClientManager::getNextSocketID() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (freeHandles_.empty()) return -1;
    const int handle = freeHandles_.front();
    freeHandles_.pop_front();
    return handle;
}

int ClientManager::addClient(const std::string& ip, const std::string& port) {
    const int handle = getNextSocketID();
    if (handle < 0) return -1;
    auto backend = std::make_shared<AsioTCPBackend>(ip, port);
    backend->setHandle(handle);
    backend->setTimeouts(qor::api::defaultTimeouts());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_[handle] = backend;
    }
    // The connection attempt runs without the lock so a slow peer blocks no other handle.
    bool connected = false;
    try {
        connected = backend->connect();
    } catch (const std::exception&) {
        connected = false;
    }
    if (connected) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& queues : queueMotion_) queues[handle] = std::make_shared<QueueMotion>();
        return handle;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.erase(handle);
        freeHandles_.push_back(handle);
    }
    return -1;
}

void ClientManager::removeClient(int handle) {
    std::shared_ptr<CommunicationBackendBase> backend;
    std::vector<std::shared_ptr<QueueMotion>> queues;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = clients_.find(handle);
        if (it != clients_.end()) {
            backend = std::move(it->second);
            clients_.erase(it);
            freeHandles_.push_back(handle);
        }
        for (auto& map : queueMotion_) {
            const auto q = map.find(handle);
            if (q == map.end()) continue;
            queues.push_back(std::move(q->second));
            map.erase(q);
        }
    }
    // Closed after the lock is released: closing joins the I/O thread, whose callbacks may
    // still look handles up. Closing wakes every thread inside the connection; the backend
    // itself goes when the last of them lets go of it, and so does each queue (with the
    // instructions still in it) when the last operation using it ends.
    if (backend) {
        try {
            backend->closeConnection();
        } catch (const std::exception& e) {
            qor::api::reportException(e.what());
        }
    }
    backend.reset();
    queues.clear();
}

std::shared_ptr<CommunicationBackendBase> ClientManager::getClient(int handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = clients_.find(handle);
    if (it == clients_.end() || !it->second->getConnectState()) return nullptr;
    return it->second;
}

std::shared_ptr<QueueMotion> ClientManager::getQueueMotion(int handle, int robot) {
    if (robot < 1 || robot > kRobots) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& map = queueMotion_[robot - 1];
    const auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second;
}

SOCKETFD connect_robot(const std::string& ip, const std::string& port) {
    return ClientManager::getInstance().addClient(ip, port);
}

int disconnect_robot(SOCKETFD socketFd) {
    ClientManager::getInstance().removeClient(socketFd);
    return 0;
}

int get_connection_status(SOCKETFD socketFd) {
    return ClientManager::getClient(socketFd) ? SUCCESS : DISCONNECT;
}
