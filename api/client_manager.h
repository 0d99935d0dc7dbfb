// Process-wide registry of sessions: hands out handles 1..1000 (first in, first out) and maps
// them to the sessions that own everything a handle has (its link, callbacks, queues and
// settings).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api/session.h"

class ClientManager {
public:
    static constexpr int kMaxHandles = 1000;
    static constexpr int kRobots = qor::api::Session::kRobots;

    static ClientManager& getInstance();

    /// Connects and registers a session for `role`; the new handle or -1.
    int addClient(const std::string& ip, const std::string& port, ConnectionRole role);
    /// As above, the role named by the port: "7000" streaming, any other a command connection.
    int addClient(const std::string& ip, const std::string& port);
    /// Closes and forgets the session; unknown handles are ignored. Threads inside the
    /// connection are woken; the session, its link and its queues go when the last of them has
    /// let go. Callable from the connection's own callbacks.
    void removeClient(int handle);
    /// Takes the next free handle number, or -1 when all are in use.
    int getNextSocketID();

    /// The session of `handle`, or null. The reference keeps it alive while the caller uses it.
    static std::shared_ptr<qor::api::Session> getSession(int handle);
    /// The link of `handle` while it is connected; null when unknown or not connected. The
    /// reference keeps the link alive while the caller uses it, even across a disconnect.
    static std::shared_ptr<CommunicationBackendBase> getClient(int handle);
    /// The motion queue of `robot` (1..4) of `handle`, or null. The reference keeps the queue
    /// alive while the caller uses it, even across a disconnect.
    static std::shared_ptr<QueueMotion> getQueueMotion(int handle, int robot);

private:
    ClientManager();

    static std::unordered_map<int, std::shared_ptr<qor::api::Session>> sessions_;
    static std::mutex mutex_;
    std::deque<int> freeHandles_;
};
