// TCP client connection built on standalone asio: connect (with an optional deadline) and
// bounded sends on the caller's thread, frames read one at a time on the connection's own I/O
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "messaging/message_manager.h"
#include "transport/communication_backend.h"
#include "transport/deadline_mutex.h"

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
    MessageBaseStrategy* getMessageByStrategy(unsigned int code) override { return messages_.find(code); }
    void setCallbackWhenRecv(ReceiveCallback callback) override { callback_.store(callback); }

    /// The handle of the connection whose frame the calling thread is delivering; -1 on any
    /// thread that is not delivering one.
    static int currentCallbackHandle();

private:
    void receiveData();
    void handleHeaderRead();
    void handleBodyRead(unsigned code, unsigned length);
    void handleReadMessageError();
    bool readableBytesOk();
    /// Resolves and connects within `connectMs` (0: the operating system's own bound).
    asio::error_code connectSocket(int connectMs);
    /// The I/O thread's loop: runs the I/O context, and carries on after anything a handler
    /// let escape.
    void runIo();
    /// Writes the whole frame before `deadline`; the send mutex is held.
    asio::error_code writeFrame(const std::string& frame, std::chrono::steady_clock::time_point deadline,
                                bool& partial);
    /// Marks the connection broken after a failed send and wakes everything waiting on it.
    void breakConnection();
    bool onIoThread() const { return std::this_thread::get_id() == ioThreadId_; }

    MessageManager messages_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    const std::string ip_;
    const std::string port_;
    const bool fileService_;
    const bool servoStream_;
    std::vector<char> header_;
    std::vector<char> body_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};  // closed by the caller: a failing read is not a break
    bool readPending_ = false;           // I/O thread only: a read of the cycle is queued
    std::thread ioThread_;
    std::thread::id ioThreadId_;
    // Set when the I/O thread closes its own connection: keeps the backend alive until that
    // thread has left the I/O context.
    std::shared_ptr<CommunicationBackendBase> keepAlive_;
    std::mutex connectMutex_;
    qor::transport::DeadlineMutex sendMutex_;  // held while the socket's descriptor is written or closed
    std::atomic<ReceiveCallback> callback_{nullptr};
};
