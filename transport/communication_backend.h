// One connection to a controller port, as the rest of the library sees it.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "qor_host/timeouts.h"
#include "qor_host/types.h"
#include "transport/gone_signal.h"

class MessageBaseStrategy;
class ReceiveSystemMessage;

/// What a connection is for; given by whoever opens it, never read from its port.
enum class ConnectionRole {
    Command,     ///< requests, replies and notifications; raw frames reach the receive callback
    Streaming,   ///< servo targets; no raw receive callback
    FileService  ///< file transfers; breaks are not reported on the console
};

class CommunicationBackendBase;

/// Told of what happens to a connection that nobody asked for. Called on the connection's
/// I/O thread (or on the thread of a send that failed), with no lock of the connection held.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    /// The connection broke (not closed by the caller): `reason` is the system's error text,
    /// "closed by peer" or "no reply to heartbeat". Once per opened connection.
    virtual void connectionEnded(CommunicationBackendBase& connection, const std::string& reason) = 0;
    /// Nothing arrived for the heartbeat time: send a request that the peer answers.
    virtual void sendHeartbeat(CommunicationBackendBase& connection) = 0;
};

/// What became of a frame handed to sendFrame.
enum class SendResult {
    Sent,     ///< every byte was written
    Refused,  ///< not sent at all: the frame cannot be built (payload over 65535 bytes)
    Failed    ///< the connection was closed, broke, or did not take the frame in time
};

/// Backends are shared: the registry holds one reference and every operation in flight holds
/// another, so a backend closed by one thread stays alive until the others have left it.
class CommunicationBackendBase : public std::enable_shared_from_this<CommunicationBackendBase> {
public:
    virtual ~CommunicationBackendBase() = default;
    /// Opens the connection and starts the I/O thread. True on success.
    virtual bool connect() = 0;
    /// Closes the connection: threads waiting for a reply return at once as failed, a blocked
    /// sender is woken, the I/O thread is stopped. False when the socket was not open.
    /// Called from the connection's own I/O thread (a callback), it returns without joining
    /// that thread, which ends once the callback has returned.
    virtual bool closeConnection() = 0;
    virtual bool getConnectState() const = 0;
    virtual std::string getIp() const = 0;
    virtual std::string getPort() const = 0;
    /// Frames `payload` under `code` and writes the whole frame; false on any failure.
    /// Safe to call from several threads: frames never interleave.
    virtual bool sendData(unsigned int code, const std::string& payload) = 0;
    /// As sendData, telling a frame that was refused before sending from a failed send.
    /// A send that fails once bytes may have left (or that takes longer than the send
    /// timeout) leaves the connection broken.
    virtual SendResult sendFrame(unsigned int code, const std::string& payload) = 0;
    /// Waits for and consumes a delivery to the strategy of `code`; null when none is
    /// registered, the time ran out or the connection went. Prefer waitingMessageText, which
    /// copies the text safely.
    virtual MessageBaseStrategy* waitingMessage(unsigned int code, int timeoutMs) = 0;
    /// As waitingMessage, and copies the delivered text into `text` under the strategy's lock.
    virtual MessageBaseStrategy* waitingMessageText(unsigned int code, int timeoutMs, std::string& text) = 0;
    /// As waitingMessageText for whichever of `codes` is delivered first (the earlier code of
    /// the list when several are there): one wait, woken by a delivery to any of them and by
    /// the connection going. `timeoutMs` as for waitingMessage.
    virtual MessageBaseStrategy* waitingAnyText(std::initializer_list<unsigned> codes, int timeoutMs,
                                                std::string& text) = 0;
    /// The strategy registered for `code`, or null; does not wait.
    virtual MessageBaseStrategy* getMessageByStrategy(unsigned int code) = 0;
    virtual void setCallbackWhenRecv(ReceiveCallback callback) = 0;
    /// Makes `callback` the error and warning callback of `strategy`, one of this connection's
    /// two notification strategies.
    virtual void setNotificationCallback(ReceiveSystemMessage& strategy, ErrorWarningCallback callback) = 0;

    /// The waits of this connection (the process-wide defaults when it was created).
    Timeouts timeouts() const {
        std::lock_guard<std::mutex> lock(timeoutsMutex_);
        return timeouts_;
    }
    void setTimeouts(const Timeouts& timeouts) {
        {
            std::lock_guard<std::mutex> lock(timeoutsMutex_);
            timeouts_ = timeouts;
        }
        timeoutsChanged();
    }
    /// The caller-facing handle of this connection (-1 for connections without one).
    int handle() const { return handle_; }
    void setHandle(int handle) { handle_ = handle; }

    /// True once the connection was closed or broke (false again after a new connect()).
    bool gone() const { return gone_.isSet(); }
    /// Pauses for `pause`, or until the connection goes if that comes first: the pause of a
    /// loop that polls the controller. True when the connection is gone (then at once).
    bool waitGone(std::chrono::milliseconds pause) const {
        return gone_.waitUntil(std::chrono::steady_clock::now() + pause);
    }

protected:
    /// The waits changed (a heartbeat switched on, say).
    virtual void timeoutsChanged() {}
    /// Set by the implementation when the connection closes or breaks, reset when it opens.
    qor::transport::GoneSignal& goneSignal() { return gone_; }

private:
    mutable std::mutex timeoutsMutex_;
    Timeouts timeouts_;
    int handle_ = -1;
    qor::transport::GoneSignal gone_;
};
