// Everything one handle has, in one owner: the link to the controller (replaced by a new one
// on reconnect), the callback dispatcher shared by all its links, the four motion queues, and
// the handle's settings (waits, file-service port, state callback). The registry holds one
// reference and every operation in flight another, so a disconnect on any thread never frees
// what an operation uses.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "messaging/queue_motion.h"
#include "qor_host/timeouts.h"
#include "qor_host/types.h"
#include "transport/callback_dispatcher.h"
#include "transport/communication_backend.h"

namespace qor::api {

class Session : public ConnectionEvents, public std::enable_shared_from_this<Session> {
public:
    static constexpr int kRobots = 4;

    Session(int handle, std::string ip, std::string port, ConnectionRole role, const Timeouts& timeouts,
            std::string fileServicePort);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int handle() const { return handle_; }
    ConnectionRole role() const { return role_; }
    const std::string& ip() const { return ip_; }
    const std::string& port() const { return port_; }

    /// Opens the first link; false when it could not be opened.
    bool open();
    /// Opens a new link to the same address and replaces the current one with it: SUCCESS, or
    /// DISCONNECT when it could not be opened or the session is closed.
    int reconnect();
    /// Closes the session for good: the reconnect attempts end, the link closes, the state
    /// callback hears CLOSED, and the callback thread ends (joined unless called on it).
    void close();

    /// The current link, connected or not (null once closed).
    std::shared_ptr<CommunicationBackendBase> link() const;
    /// The current link while it is connected, else null.
    std::shared_ptr<CommunicationBackendBase> connectedLink() const;
    /// The motion queue of `robot` (1..4), or null.
    std::shared_ptr<QueueMotion> queue(int robot) const;

    int state() const;
    void setStateCallback(ConnectionStateCallback callback) { dispatcher_->setStateCallback(callback); }

    Timeouts timeouts() const;
    /// The waits of this session and of its current and later links.
    void setTimeouts(const Timeouts& timeouts);
    std::string fileServicePort() const;
    void setFileServicePort(const std::string& port);

    // ConnectionEvents
    void connectionEnded(CommunicationBackendBase& connection, const std::string& reason) override;
    void sendHeartbeat(CommunicationBackendBase& connection) override;

private:
    /// A new link, connected, or null (with the connect error on the console).
    std::shared_ptr<CommunicationBackendBase> openLink();
    /// Puts `fresh` in place of the current link: CONNECTED, with the event when that is a
    /// change. The old link is returned for closing (outside every lock).
    std::shared_ptr<CommunicationBackendBase> install(std::shared_ptr<CommunicationBackendBase> fresh);
    /// Sets the state and queues its event when it changed; the caller holds mutex_.
    void changeStateLocked(int state, const std::string& reason);
    void startReconnectingLocked();
    void reconnectLoop();

    const int handle_;
    const std::string ip_;
    const std::string port_;
    const ConnectionRole role_;
    const std::shared_ptr<qor::transport::CallbackDispatcher> dispatcher_;
    std::array<std::shared_ptr<QueueMotion>, kRobots> queues_;

    std::mutex openMutex_;  // one open, reconnect or close at a time
    mutable std::mutex mutex_;
    std::condition_variable stopReconnecting_;
    std::shared_ptr<CommunicationBackendBase> link_;
    Timeouts timeouts_;
    std::string fileServicePort_;
    int state_;
    bool closed_ = false;
    bool reconnecting_ = false;
    std::thread reconnector_;
};

/// The process-wide default file-service port ("5000" at start).
std::string defaultFileServicePort();
/// True when `port` is a decimal port number 1..65535.
bool isPortText(const std::string& port);

}  // namespace qor::api
