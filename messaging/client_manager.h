// Process-wide registry of connections: hands out handles 1..1000 (first in, first out),
// maps them to backends and keeps four host motion queues per handle (robots 1 to 4).
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "messaging/queue_motion.h"
#include "transport/communication_backend.h"

class ClientManager {
public:
    static constexpr int kMaxHandles = 1000;
    static constexpr int kRobots = 4;

    static ClientManager& getInstance();

    /// Connects and registers a backend; the new handle or -1.
    int addClient(const std::string& ip, const std::string& port);
    /// Closes and forgets the connection and its queues; unknown handles are ignored.
    /// Threads inside the connection are woken; the backend and each queue are destroyed when
    /// the last of them has let go of it. Callable from the connection's own callbacks.
    void removeClient(int handle);
    /// Takes the next free handle number, or -1 when all are in use.
    int getNextSocketID();

    /// The backend of `handle` while it is connected; null when unknown or broken. The
    /// reference keeps the backend alive while the caller uses it, even across a disconnect.
    static std::shared_ptr<CommunicationBackendBase> getClient(int handle);
    /// The motion queue of `robot` (1..4) of `handle`, or null. The reference keeps the queue
    /// alive while the caller uses it, even across a disconnect.
    static std::shared_ptr<QueueMotion> getQueueMotion(int handle, int robot);

private:
    ClientManager();

    static std::unordered_map<int, std::shared_ptr<CommunicationBackendBase>> clients_;
    static std::array<std::unordered_map<int, std::shared_ptr<QueueMotion>>, kRobots> queueMotion_;
    static std::mutex mutex_;
    std::deque<int> freeHandles_;
};
