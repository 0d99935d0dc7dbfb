// TCP client connection built on standalone asio: synchronous connect and send on the
// caller's thread, frames read one at a time on the connection's own I/O thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "messaging/message_manager.h"
#include "transport/communication_backend.h"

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
    std::thread ioThread_;
    std::mutex connectMutex_;
    std::mutex sendMutex_;
    std::atomic<ReceiveCallback> callback_{nullptr};
};
