// TCP client connection built on standalone asio: connect (with an optional deadline) and
// bounded sends on the caller's thread; on the connection's own I/O thread, bytes read in large
// pieces, split into frames and replies delivered at once. User callbacks run on a second
// thread of the connection, started with the first frame one of them is to see, so that a slow
// callback never holds up the reading of replies.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "messaging/message_manager.h"
#include "transport/communication_backend.h"
#include "transport/deadline_mutex.h"
#include "transport/frame_splitter.h"

class AsioTCPBackend : public CommunicationBackendBase {
public:
    /// Port texts with a role of their own.
    static constexpr const char* kFileServicePort = "5000";
    static constexpr const char* kServoStreamPort = "7000";

    AsioTCPBackend(const std::string& ip, const std::string& port);
    ~AsioTCPBackend() override;
    AsioTCPBackend(const AsioTCPBackend&) = delete;
    AsioTCPBackend& operator=(const AsioTCPBackend&) = delete;

    bool connect() override;
    bool closeConnection() override;
    bool getConnectState() const override { return connected_.load(); }
    std::string getIp() const override { return ip_; }
    std::string getPort() const override { return port_; }
    bool sendData(unsigned int code, const std::string& payload) override;
    SendResult sendFrame(unsigned int code, const std::string& payload) override;
    MessageBaseStrategy* waitingMessage(unsigned int code, int timeoutMs) override;
    MessageBaseStrategy* waitingMessageText(unsigned int code, int timeoutMs, std::string& text) override;
    MessageBaseStrategy* waitingAnyText(std::initializer_list<unsigned> codes, int timeoutMs,
                                        std::string& text) override;
    MessageBaseStrategy* getMessageByStrategy(unsigned int code) override { return messages_.find(code); }
    void setCallbackWhenRecv(ReceiveCallback callback) override { callback_.store(callback); }
    void setNotificationCallback(ReceiveSystemMessage& strategy, ErrorWarningCallback callback) override;

    /// Frames waiting for the callbacks at most, and their bytes at most: a peer that sends
    /// faster than the callbacks take frames loses the frames beyond this (counted, and
    /// reported on the console), never the replies, and never the memory.
    static constexpr std::size_t kMaxQueuedCallbacks = 10000;
    static constexpr std::size_t kMaxQueuedCallbackBytes = std::size_t{16} << 20;
    /// How long a reply waits at most for the callbacks of the frames that came before it.
    /// Callbacks that keep up see every frame before a waiting query returns with the reply
    /// that followed it; a slow one delays one reply by this much, and later replies not at
    /// all until the callbacks have caught up.
    static constexpr int kReplyHoldMs = 100;
    /// Frames not passed to the callbacks because too many were waiting for them.
    std::uint64_t droppedCallbackFrames() const { return droppedCallbacks_.load(); }

    /// The handle of the connection whose frame the calling thread is delivering; -1 on any
    /// thread that is not delivering one.
    static int currentCallbackHandle();

private:
    /// One call of a user callback, waiting for the callback thread.
    struct CallbackCall {
        unsigned frameCode = 0;
        bool notification = false;  // error/warning callback, else the raw receive callback
        int kind = 0;
        int code = 0;
        std::string text;
    };

    void receiveData();
    void handleBytesRead(std::size_t count);
    /// Hands every complete frame read so far on; false once the connection stopped reading
    /// (also when the stream lost its frame boundaries: then the connection counts as broken).
    bool splitFrames();
    void handleFrame(unsigned code, const char* payload, unsigned length);
    void handleReadMessageError();
    /// I/O thread: queues a callback call, or drops and counts it when too many wait.
    void queueCallback(CallbackCall&& call);
    /// I/O thread: before a reply is delivered, lets the callbacks of the frames before it run
    /// (for kReplyHoldMs at most).
    void holdForCallbacks();
    /// I/O thread: true (and the frame counted as dropped) when no further call fits.
    bool callbackQueueFull();
    void runCallbacks();
    void callOne(const CallbackCall& call);
    /// Stops the callback thread: calls still queued are dropped; joins it unless called on it.
    void stopCallbacks();
    /// Called by a notification strategy on the I/O thread: queues the error/warning callback.
    static void queueNotification(int kind, const char* data, int code);
    /// Resolves and connects within `connectMs` (0: the operating system's own bound).
    asio::error_code connectSocket(int connectMs);
    /// The I/O thread's loop: runs the I/O context, and carries on after anything a handler
    /// let escape.
    void runIo();
    /// Writes the whole frame before `deadline`; the send mutex is held.
    asio::error_code writeFrame(const std::string& frame, std::chrono::steady_clock::time_point deadline,
                                bool& partial);
    /// The connection closed or broke: the connect state false, every wait on it ended.
    void markGone();
    /// Marks the connection broken after a failed send and wakes everything waiting on it.
    void breakConnection();
    bool onIoThread() const { return std::this_thread::get_id() == ioThreadId_; }
    bool onCallbackThread() const { return std::this_thread::get_id() == callbackThreadId_; }

    MessageManager messages_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    const std::string ip_;
    const std::string port_;
    const bool fileService_;
    const bool servoStream_;
    qor::frame::FrameSplitter frames_;  // I/O thread only
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};  // closed by the caller: a failing read is not a break
    bool readPending_ = false;           // I/O thread only: a read of the cycle is queued
    std::thread ioThread_;
    std::thread::id ioThreadId_;
    // Set when the I/O thread closes its own connection: keeps the backend alive until that
    // thread has left the I/O context.
    std::shared_ptr<CommunicationBackendBase> keepAlive_;
    // The same for the callback thread, when a callback closes its own connection.
    std::shared_ptr<CommunicationBackendBase> callbackKeepAlive_;
    std::mutex connectMutex_;
    qor::transport::DeadlineMutex sendMutex_;  // held while the socket's descriptor is written or closed
    std::atomic<ReceiveCallback> callback_{nullptr};
    std::atomic<ErrorWarningCallback> notificationCallback_{nullptr};

    // The callback thread and its queue, under callbackMutex_.
    std::mutex callbackMutex_;
    std::condition_variable callbackQueued_;  // a call was queued, or the thread is to stop
    std::condition_variable callbackDone_;    // a call returned, or the thread is to stop
    std::deque<CallbackCall> callbackQueue_;
    std::size_t callbackQueueBytes_ = 0;
    std::uint64_t callbacksQueued_ = 0;  // calls queued since the connection was opened
    std::uint64_t callbacksDone_ = 0;    // calls of those that returned (or were dropped at stop)
    std::uint64_t droppedUnreported_ = 0;
    bool callbacksStopped_ = false;
    bool callbacksBehind_ = false;
    bool holding_ = false;  // the I/O thread waits in holdForCallbacks  // a reply's hold ran out; no holds until the queue empties
    std::thread callbackThread_;
    std::thread::id callbackThreadId_;
    std::atomic<std::uint64_t> droppedCallbacks_{0};
};
