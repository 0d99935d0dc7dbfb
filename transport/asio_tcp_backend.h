// TCP client connection built on standalone asio: connect (with an optional deadline) and
// bounded sends on the caller's thread; on the connection's own I/O thread, bytes read in large
// pieces, split into frames and replies delivered at once, and the heartbeat of a command
// connection. User callbacks run on the callback thread of a dispatcher (shared with the
// session that opened the connection, or the connection's own), so that a slow callback never
// holds up the reading of replies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "messaging/message_manager.h"
#include "transport/callback_dispatcher.h"
#include "transport/communication_backend.h"
#include "transport/deadline_mutex.h"
#include "transport/frame_splitter.h"

class AsioTCPBackend : public CommunicationBackendBase {
public:
    using CallbackDispatcher = qor::transport::CallbackDispatcher;

    /// A connection for `role` to `ip`:`port`. Callbacks run on `dispatcher` (a dispatcher of
    /// the connection's own when null); breaks and heartbeats go to `events` when it is given.
    AsioTCPBackend(const std::string& ip, const std::string& port, ConnectionRole role = ConnectionRole::Command,
                   std::shared_ptr<CallbackDispatcher> dispatcher = nullptr,
                   std::weak_ptr<ConnectionEvents> events = {});
    ~AsioTCPBackend() override;
    AsioTCPBackend(const AsioTCPBackend&) = delete;
    AsioTCPBackend& operator=(const AsioTCPBackend&) = delete;

    bool connect() override;
    bool closeConnection() override;
    bool getConnectState() const override { return connected_.load(); }
    std::string getIp() const override { return ip_; }
    std::string getPort() const override { return port_; }
    ConnectionRole role() const { return role_; }
    bool sendData(unsigned int code, const std::string& payload) override;
    SendResult sendFrame(unsigned int code, const std::string& payload) override;
    MessageBaseStrategy* waitingMessage(unsigned int code, int timeoutMs) override;
    MessageBaseStrategy* waitingMessageText(unsigned int code, int timeoutMs, std::string& text) override;
    MessageBaseStrategy* waitingAnyText(std::initializer_list<unsigned> codes, int timeoutMs,
                                        std::string& text) override;
    MessageBaseStrategy* getMessageByStrategy(unsigned int code) override { return messages_.find(code); }
    void setCallbackWhenRecv(ReceiveCallback callback) override { dispatcher_->setReceiveCallback(callback); }
    void setNotificationCallback(ReceiveSystemMessage& strategy, ErrorWarningCallback callback) override;

    static constexpr std::size_t kMaxQueuedCallbacks = CallbackDispatcher::kMaxQueuedCallbacks;
    static constexpr std::size_t kMaxQueuedCallbackBytes = CallbackDispatcher::kMaxQueuedCallbackBytes;
    static constexpr int kReplyHoldMs = CallbackDispatcher::kReplyHoldMs;
    /// Frames not passed to the callbacks because too many were waiting for them.
    std::uint64_t droppedCallbackFrames() const { return dispatcher_->droppedFrames(); }

    /// The handle of the connection whose callback the calling thread runs; -1 on any thread
    /// that is not running one.
    static int currentCallbackHandle();

protected:
    void timeoutsChanged() override;

private:
    void receiveData();
    void handleBytesRead(std::size_t count);
    /// Hands every complete frame read so far on; false once the connection stopped reading
    /// (also when the stream lost its frame boundaries: then the connection counts as broken).
    bool splitFrames();
    void handleFrame(unsigned code, const char* payload, unsigned length);
    void handleReadMessageError(const std::string& reason);
    /// Called by a notification strategy on the I/O thread: queues the error/warning callback.
    static void queueNotification(int kind, const char* data, int code);
    /// Resolves and connects within `connectMs` (0: the operating system's own bound).
    asio::error_code connectSocket(int connectMs);
    /// TCP keepalive with the given idle time and interval (0: off).
    void applyKeepalive(int keepaliveMs);
    /// The I/O thread's loop: runs the I/O context, and carries on after anything a handler
    /// let escape.
    void runIo();
    /// Writes the whole frame before `deadline`; the send mutex is held.
    asio::error_code writeFrame(const std::string& frame, std::chrono::steady_clock::time_point deadline);
    /// The connection closed or broke: the connect state false, every wait on it ended.
    void markGone();
    /// Marks the connection broken and wakes everything waiting on it; shuts the socket down
    /// (the read cycle then ends) and reports the break once.
    void breakConnection(const std::string& reason);
    /// Tells the events sink of the break.
    void reportEnd(const std::string& reason);
    /// I/O thread: starts the heartbeat ticks when the waits ask for them.
    void armHeartbeat();
    void heartbeatTick(const asio::error_code& ec);
    bool onIoThread() const { return std::this_thread::get_id() == ioThreadId_; }

    MessageManager messages_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer heartbeat_;
    const std::string ip_;
    const std::string port_;
    const ConnectionRole role_;
    const bool ownsDispatcher_;
    const std::shared_ptr<CallbackDispatcher> dispatcher_;
    const std::weak_ptr<ConnectionEvents> events_;
    qor::frame::FrameSplitter frames_;  // I/O thread only
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};  // closed by the caller: a failing read is not a break
    std::atomic<bool> endReported_{false};
    bool readPending_ = false;           // I/O thread only: a read of the cycle is queued
    // Heartbeat, I/O thread only.
    bool heartbeatArmed_ = false;
    bool probing_ = false;
    std::chrono::steady_clock::time_point lastReceived_{};
    std::chrono::steady_clock::time_point probeSentAt_{};
    std::thread ioThread_;
    std::thread::id ioThreadId_;
    // Set when the I/O thread closes its own connection: keeps the backend alive until that
    // thread has left the I/O context.
    std::shared_ptr<CommunicationBackendBase> keepAlive_;
    std::mutex connectMutex_;
    qor::transport::DeadlineMutex sendMutex_;  // held while the socket's descriptor is written or closed
};
