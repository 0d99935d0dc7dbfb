#include "transport/asio_tcp_backend.h"

#include <exception>

#include "transport/console.h"
#include "transport/frame_codec.h"

using asio::ip::tcp;

namespace {
// Set while the I/O thread delivers one frame, so that callbacks can tell their connection.
thread_local int deliveringHandle = -1;

struct DeliveringScope {
    explicit DeliveringScope(int handle) { deliveringHandle = handle; }
    ~DeliveringScope() { deliveringHandle = -1; }
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;
};
}  // namespace

int AsioTCPBackend::currentCallbackHandle() { return deliveringHandle; }

AsioTCPBackend::AsioTCPBackend(const std::string& ip, const std::string& port)
    : socket_(io_),
      ip_(ip),
      port_(port),
      fileService_(port == kFileServicePort),
      servoStream_(port == kServoStreamPort),
      header_(qor::frame::kHeaderSize, 0),
      body_(1, 0) {}

AsioTCPBackend::~AsioTCPBackend() {
    try {
        closeConnection();
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Exception: ") + e.what());
    }
}

bool AsioTCPBackend::connect() {
    std::lock_guard<std::mutex> lock(connectMutex_);
    if (socket_.is_open()) throw asio::system_error(asio::error::already_open);

    asio::error_code ec;
    tcp::resolver resolver(io_);
    // An ip or port text that does not resolve is a failed connection like any other.
    const auto endpoints = resolver.resolve(tcp::v4(), ip_, port_, ec);
    if (!ec) asio::connect(socket_, endpoints, ec);
    if (ec) {
        connected_ = false;
        asio::error_code ignored;
        socket_.close(ignored);
        qor::console::errorLine("Connect error: " + ec.message());
        return false;
    }
    // Non-blocking mode is set here, before the I/O thread exists, so that the reads of that
    // thread and the synchronous writes of caller threads never change the socket's flags
    // concurrently; a blocked write waits for the socket to become writable.
    socket_.native_non_blocking(true, ec);
    socket_.set_option(tcp::no_delay(true), ec);
    connected_ = true;
    io_.restart();
    receiveData();
    ioThread_ = std::thread([this] { io_.run(); });
    return true;
}

bool AsioTCPBackend::closeConnection() {
    std::lock_guard<std::mutex> lock(connectMutex_);
    if (!socket_.is_open()) return false;
    connected_ = false;
    // Stop and join first, so that the socket is closed while no handler can touch it.
    io_.stop();
    if (ioThread_.joinable()) ioThread_.join();
    socket_.cancel();
    socket_.close();
    // Drain: the aborted reads complete here, on this thread; with the connect state false
    // they deliver nothing. No handler of this connection runs after this loop.
    io_.restart();
    while (io_.poll() > 0) {
    }
    io_.restart();
    return true;
}

bool AsioTCPBackend::sendData(unsigned int code, const std::string& payload) {
    try {
        const std::string frame = assemblySendMessage(static_cast<Strategy>(code), payload);
        std::lock_guard<std::mutex> lock(sendMutex_);
        asio::write(socket_, asio::buffer(frame));
        return true;
    } catch (const asio::system_error& e) {
        qor::console::errorLine("Error sending message to " + ip_ + ":" + port_ + ". Exception: " + e.what());
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Error sending message: ") + e.what());
    }
    return false;
}

MessageBaseStrategy* AsioTCPBackend::waitingMessage(unsigned int code, int timeoutMs) {
    MessageBaseStrategy* strategy = messages_.find(code);
    if (!strategy || !strategy->waitForDelivery(timeoutMs, nullptr)) return nullptr;
    return strategy;
}

MessageBaseStrategy* AsioTCPBackend::waitingMessageText(unsigned int code, int timeoutMs, std::string& text) {
    MessageBaseStrategy* strategy = messages_.find(code);
    if (!strategy || !strategy->waitForDelivery(timeoutMs, &text)) return nullptr;
    return strategy;
}

bool AsioTCPBackend::readableBytesOk() {
    asio::error_code ec;
    socket_.available(ec);
    if (!ec) return true;
    qor::console::errorLine("Exception in available(): " + ec.message());
    return false;
}

void AsioTCPBackend::receiveData() {
    if (!connected_ || !socket_.is_open() || !readableBytesOk()) return;
    asio::async_read(socket_, asio::buffer(header_), [this](const asio::error_code& ec, std::size_t) {
        if (ec) {
            handleReadMessageError();
        } else {
            handleHeaderRead();
        }
    });
}

void AsioTCPBackend::handleHeaderRead() {
    if (!connected_ || !socket_.is_open()) return;
    const unsigned length = qor::frame::readU16(header_.data() + 2);
    const unsigned code = qor::frame::readU16(header_.data() + 4);
    body_.resize(length + qor::frame::kCrcSize);
    if (!readableBytesOk()) return;
    asio::async_read(socket_, asio::buffer(body_), [this, code, length](const asio::error_code& ec, std::size_t) {
        if (ec) {
            handleReadMessageError();
        } else {
            handleBodyRead(code, length);
        }
    });
}

void AsioTCPBackend::handleBodyRead(unsigned code, unsigned length) {
    if (!connected_ || !socket_.is_open()) return;
    if (verifyReceiveMessage(header_, body_, length) == 0) {
        const DeliveringScope scope(handle());
        const std::string text = qor::frame::payloadText(body_.data(), length);
        if (MessageBaseStrategy* strategy = messages_.find(code)) strategy->processingData(text);
        const ReceiveCallback callback = callback_.load();
        if (callback && !fileService_ && !servoStream_) callback(static_cast<int>(code), text.c_str());
    }
    receiveData();
}

void AsioTCPBackend::handleReadMessageError() {
    connected_ = false;
    if (fileService_) return;
    qor::console::errorLine("Service IP = " + ip_ + ". Connect break.");
}
