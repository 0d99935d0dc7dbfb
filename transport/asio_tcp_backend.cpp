#include "transport/asio_tcp_backend.h"

#include <cerrno>
#include <exception>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "transport/console.h"
#include "transport/frame_codec.h"

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
// Set while the callback thread calls a callback, so that callbacks can tell their connection.
thread_local int deliveringHandle = -1;
// Set while the I/O thread hands a frame to its strategy, so that a notification strategy's
// callback can queue its call on the right connection.
thread_local AsioTCPBackend* deliveringBackend = nullptr;
thread_local unsigned deliveringCode = 0;

template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, T value) : variable_(variable), previous_(std::exchange(variable, value)) {}
    ~ScopedValue() { variable_ = previous_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T previous_;
};

// Waits until `socket` can take more bytes, at most `timeoutMs`. The descriptor is in
// non-blocking mode, so this is the only place a sender waits.
asio::error_code waitWritable(tcp::socket::native_handle_type socket, int timeoutMs) {
#if defined(_WIN32)
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = POLLWRNORM;
    const int ready = WSAPoll(&entry, 1, timeoutMs);
    if (ready < 0) return asio::error_code(WSAGetLastError(), asio::system_category());
#else
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLOUT;
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno != EINTR) return asio::error_code(errno, asio::system_category());
#endif
    // Readiness, a hang-up or an error: the next write tells which.
    return {};
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

std::string hexCode(unsigned code) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(code >> shift) & 0xF];
    return text;
}
}  // namespace

int AsioTCPBackend::currentCallbackHandle() { return deliveringHandle; }

AsioTCPBackend::AsioTCPBackend(const std::string& ip, const std::string& port)
    : socket_(io_),
      ip_(ip),
      port_(port),
      fileService_(port == kFileServicePort),
      servoStream_(port == kServoStreamPort) {}

AsioTCPBackend::~AsioTCPBackend() {
    try {
        closeConnection();
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Exception: ") + e.what());
    }
    // The last reference may be dropped by the callback thread itself, after its last call
    // (a connection closed from its own callback): it cannot join itself.
    for (std::thread* thread : {&ioThread_, &callbackThread_}) {
        if (!thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach();
        } else {
            thread->join();
        }
    }
}

bool AsioTCPBackend::connect() {
    std::lock_guard<std::mutex> lock(connectMutex_);
    if (socket_.is_open()) throw asio::system_error(asio::error::already_open);
    // The threads of an earlier connection that was closed from its own callback.
    for (std::thread* thread : {&ioThread_, &callbackThread_}) {
        if (!thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach();
        } else {
            thread->join();
        }
    }
    closing_ = false;
    messages_.resumeWaits();
    goneSignal().reset();
    frames_.clear();
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callbacksStopped_ = false;
        callbackQueue_.clear();
        callbackQueueBytes_ = 0;
        callbacksQueued_ = callbacksDone_ = 0;
        callbacksBehind_ = false;
    }

    const asio::error_code ec = connectSocket(timeouts().connectMs);
    if (ec) {
        connected_ = false;
        asio::error_code ignored;
        socket_.close(ignored);
        qor::console::errorLine("Connect error: " + ec.message() + " (" + ip_ + ":" + port_ + ")");
        return false;
    }
    // Non-blocking mode is set here, before the I/O thread exists, so that the reads of that
    // thread and the writes of caller threads never change the socket's flags concurrently.
    // Writes then never block in the kernel: a sender waits in poll, with a deadline.
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
    socket_.set_option(tcp::no_delay(true), ignored);
    connected_ = true;
    io_.restart();
    receiveData();
    ioThread_ = std::thread([this] {
        runIo();
        // Dropped last, after the I/O context is left: when this was the last reference the
        // backend is destroyed here, on its own thread.
        std::shared_ptr<CommunicationBackendBase> keep = std::move(keepAlive_);
    });
    ioThreadId_ = ioThread_.get_id();
    return true;
}

asio::error_code AsioTCPBackend::connectSocket(int connectMs) {
    asio::error_code ec;
    tcp::resolver resolver(io_);
    // Both address families: "::1" and host names with IPv6 addresses connect too. A text
    // that does not resolve is a failed connection like any other.
    const auto endpoints = resolver.resolve(ip_, port_, ec);
    if (ec) return ec;
    // The attempt runs on this thread's own run of the I/O context, which the I/O thread does
    // not run yet; with a bound, an attempt still pending when it expires is aborted.
    asio::error_code result = asio::error::would_block;
    asio::async_connect(socket_, endpoints,
                        [&result](const asio::error_code& e, const tcp::endpoint&) { result = e; });
    io_.restart();
    if (connectMs > 0) {
        io_.run_for(std::chrono::milliseconds(connectMs));
    } else {
        io_.run();
    }
    if (result == asio::error::would_block) {
        asio::error_code ignored;
        socket_.close(ignored);
        io_.restart();
        io_.run();  // the aborted attempt completes here
        result = asio::error::timed_out;
    }
    io_.restart();
    return result;
}

void AsioTCPBackend::runIo() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            qor::console::errorLine(std::string("Exception: ") + e.what());
        } catch (...) {
            qor::console::errorLine("Exception: unknown exception");
        }
        // The handler that threw may have left no read queued: carry on with the frames
        // already read, then start the cycle again.
        if (!readPending_ && splitFrames()) receiveData();
    }
}

bool AsioTCPBackend::closeConnection() {
    std::lock_guard<std::mutex> lock(connectMutex_);
    if (!socket_.is_open()) return false;
    closing_ = true;
    asio::error_code ignored;
    // Wakes everything inside the connection: waiters fail at once, a sender blocked on a
    // peer that does not read sees the shut-down socket, the pending read ends.
    markGone();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    io_.stop();
    // No callback of this connection starts from now on; one that runs goes on to its end.
    stopCallbacks();
    const bool fromIoThread = onIoThread();
    if (fromIoThread) {
        // Called by a callback: the thread ends once the callback has returned, and until then
        // it keeps the backend alive, whoever else lets go of it.
        keepAlive_ = weak_from_this().lock();
    } else if (ioThread_.joinable()) {
        ioThread_.join();
        ioThreadId_ = {};
    }
    {
        // The descriptor is closed only under the send mutex, so no sender can write to a
        // descriptor that the system has meanwhile handed to another socket.
        std::lock_guard<qor::transport::DeadlineMutex> sending(sendMutex_);
        socket_.cancel(ignored);
        socket_.close(ignored);
    }
    if (!fromIoThread) {
        // Drain: the aborted reads complete here, on this thread; with the connect state false
        // they deliver nothing. No handler of this connection runs after this loop.
        io_.restart();
        while (io_.poll() > 0) {
        }
        io_.restart();
    }
    return true;
}

bool AsioTCPBackend::sendData(unsigned int code, const std::string& payload) {
    return sendFrame(code, payload) == SendResult::Sent;
}

SendResult AsioTCPBackend::sendFrame(unsigned int code, const std::string& payload) {
    // Each sending thread reuses its own frame buffer: a hot request allocates nothing here.
    thread_local std::string frame;
    try {
        assembleFrameInto(frame, static_cast<Strategy>(code), payload);
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Error sending message: ") + e.what());
        return SendResult::Refused;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts().sendMs);
    asio::error_code ec;
    bool partial = false;
    {
        std::unique_lock<qor::transport::DeadlineMutex> lock(sendMutex_, std::defer_lock);
        if (!lock.try_lock_until(deadline)) {
            ec = asio::error::timed_out;  // another sender is stuck on this connection
        } else if (!socket_.is_open() || closing_) {
            ec = asio::error::bad_descriptor;
        } else {
            ec = writeFrame(frame, deadline, partial);
        }
    }
    if (!ec) return SendResult::Sent;
    qor::console::errorLine("Error sending message to " + ip_ + ":" + port_ + ". Exception: " +
                            asio::system_error(ec, "write").what());
    // A frame cut short leaves the stream unusable; a peer that takes nothing in time is as
    // good as gone.
    if (partial || ec == asio::error::timed_out) breakConnection();
    return SendResult::Failed;
}

asio::error_code AsioTCPBackend::writeFrame(const std::string& frame, Clock::time_point deadline, bool& partial) {
    std::size_t written = 0;
    while (written < frame.size()) {
        asio::error_code ec;
        written += socket_.write_some(asio::buffer(frame.data() + written, frame.size() - written), ec);
        partial = written > 0;
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            const int left = remainingMs(deadline);
            if (left == 0) return asio::error::timed_out;
            ec = waitWritable(socket_.native_handle(), left);
        }
        if (ec) return ec;  // a socket shut down by a close fails here
    }
    return {};
}

void AsioTCPBackend::markGone() {
    connected_ = false;
    goneSignal().set();
    messages_.abortWaits();
}

void AsioTCPBackend::breakConnection() {
    markGone();
    // The read cycle sees the shut-down socket and ends with the usual break line.
    asio::error_code ignored;
    std::lock_guard<qor::transport::DeadlineMutex> sending(sendMutex_);
    if (socket_.is_open()) socket_.shutdown(tcp::socket::shutdown_both, ignored);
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

MessageBaseStrategy* AsioTCPBackend::waitingAnyText(std::initializer_list<unsigned> codes, int timeoutMs,
                                                    std::string& text) {
    return messages_.waitAny(codes, timeoutMs, text);
}

void AsioTCPBackend::receiveData() {
    if (!connected_ || !socket_.is_open()) return;
    readPending_ = true;
    char* space = frames_.space();  // first: it makes the room spaceSize() reports
    socket_.async_read_some(asio::buffer(space, frames_.spaceSize()),
                            [this](const asio::error_code& ec, std::size_t count) {
                                readPending_ = false;
                                if (ec) {
                                    handleReadMessageError();
                                } else {
                                    handleBytesRead(count);
                                }
                            });
}

void AsioTCPBackend::handleBytesRead(std::size_t count) {
    if (!connected_ || !socket_.is_open()) return;
    frames_.commit(count);
    if (splitFrames()) receiveData();
}

bool AsioTCPBackend::splitFrames() {
    bool reading = true;
    frames_.split(
        [this, &reading](unsigned code, const char* payload, unsigned length) {
            handleFrame(code, payload, length);
            reading = connected_ && socket_.is_open();
            return reading;
        },
        [this](unsigned code) {
            // A reply that came, unreadable: it answers nothing, but it is not owed any more.
            if (MessageBaseStrategy* strategy = messages_.find(code)) strategy->damagedDelivery();
        });
    if (reading && frames_.lost()) {
        // No frame boundary to be found: whatever comes next cannot be read as frames, so the
        // connection is as good as broken, and is reported like a break. Shutting it down
        // tells the peer, and ends a send blocked on a peer that does not read.
        handleReadMessageError();
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        return false;
    }
    return reading;
}

void AsioTCPBackend::handleFrame(unsigned code, const char* payload, unsigned length) {
    std::string text = qor::frame::payloadText(payload, length);
    // Whatever the peer sent, the connection reads on: a frame whose handling throws (text
    // nested too deeply to parse) is dropped with one line.
    try {
        if (MessageBaseStrategy* strategy = messages_.find(code)) {
            if (dynamic_cast<ReceiveSystemMessage*>(strategy)) {
                // Parsed here, in frame order; the callback itself is queued. While the queue
                // is full the frame would be dropped after parsing: it is dropped at once.
                if (callbackQueueFull()) return;
                const ScopedValue<AsioTCPBackend*> scope(deliveringBackend, this);
                const ScopedValue<unsigned> codeScope(deliveringCode, code);
                strategy->processingData(text);
            } else {
                holdForCallbacks();
                strategy->processingData(text);
            }
        }
        if (callback_.load() && !fileService_ && !servoStream_) {
            CallbackCall call;
            call.frameCode = code;
            call.text = std::move(text);
            queueCallback(std::move(call));
        }
    } catch (const std::exception& e) {
        qor::console::errorLine("Exception while handling frame " + hexCode(code) + ": " + e.what());
    } catch (...) {
        qor::console::errorLine("Exception while handling frame " + hexCode(code) + ": unknown exception");
    }
}

void AsioTCPBackend::handleReadMessageError() {
    // The line comes first, so that it is out when the waiters below return.
    if (!fileService_ && !closing_) qor::console::errorLine("Service IP = " + ip_ + ". Connect break.");
    // Waiters of a broken connection fail at once instead of waiting out their time.
    markGone();
}

void AsioTCPBackend::setNotificationCallback(ReceiveSystemMessage& strategy, ErrorWarningCallback callback) {
    notificationCallback_.store(callback);
    strategy.setCallback(&AsioTCPBackend::queueNotification);
}

void AsioTCPBackend::queueNotification(int kind, const char* data, int code) {
    AsioTCPBackend* backend = deliveringBackend;
    if (!backend) return;
    CallbackCall call;
    call.frameCode = deliveringCode;
    call.notification = true;
    call.kind = kind;
    call.code = code;
    call.text = data;
    backend->queueCallback(std::move(call));
}

void AsioTCPBackend::queueCallback(CallbackCall&& call) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (callbacksStopped_) return;
        if (callbackQueue_.size() >= kMaxQueuedCallbacks ||
            callbackQueueBytes_ + call.text.size() > kMaxQueuedCallbackBytes) {
            ++droppedUnreported_;
            droppedCallbacks_.fetch_add(1);
            return;
        }
        // The callback thread sleeps only on an empty queue: only then does it need waking.
        wake = callbackQueue_.empty();
        callbackQueueBytes_ += call.text.size();
        callbackQueue_.push_back(std::move(call));
        ++callbacksQueued_;
        if (!callbackThread_.joinable()) {
            callbackThread_ = std::thread([this] {
                runCallbacks();
                // Dropped last: when this was the last reference, the backend goes here.
                std::shared_ptr<CommunicationBackendBase> keep = std::move(callbackKeepAlive_);
            });
            callbackThreadId_ = callbackThread_.get_id();
        }
    }
    if (wake) callbackQueued_.notify_one();
}

bool AsioTCPBackend::callbackQueueFull() {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callbackQueue_.size() < kMaxQueuedCallbacks) return false;
    ++droppedUnreported_;
    droppedCallbacks_.fetch_add(1);
    return true;
}

void AsioTCPBackend::holdForCallbacks() {
    std::unique_lock<std::mutex> lock(callbackMutex_);
    const std::uint64_t before = callbacksQueued_;
    if (callbacksDone_ >= before || callbacksBehind_) return;
    holding_ = true;
    // Once the callbacks fell behind, replies no longer wait for them until they caught up:
    // a stuck callback costs one hold, not one per reply.
    callbacksBehind_ = !callbackDone_.wait_for(lock, std::chrono::milliseconds(kReplyHoldMs),
                                               [&] { return callbacksDone_ >= before || callbacksStopped_; });
    holding_ = false;
}

void AsioTCPBackend::runCallbacks() {
    std::unique_lock<std::mutex> lock(callbackMutex_);
    for (;;) {
        callbackQueued_.wait(lock, [this] { return callbacksStopped_ || !callbackQueue_.empty(); });
        if (callbacksStopped_) return;
        CallbackCall call = std::move(callbackQueue_.front());
        callbackQueue_.pop_front();
        callbackQueueBytes_ -= call.text.size();
        lock.unlock();
        callOne(call);
        lock.lock();
        ++callbacksDone_;
        std::uint64_t dropped = 0;
        if (callbackQueue_.empty()) {
            callbacksBehind_ = false;
            dropped = std::exchange(droppedUnreported_, 0);
        }
        if (holding_) callbackDone_.notify_all();
        if (dropped > 0) {
            lock.unlock();
            qor::console::errorLine("Service IP = " + ip_ + ". " + std::to_string(dropped) +
                                    " frames not passed to the callbacks: they did not keep up.");
            lock.lock();
        }
    }
}

void AsioTCPBackend::callOne(const CallbackCall& call) {
    const ScopedValue<int> scope(deliveringHandle, handle());
    // A callback that throws costs only its own call.
    try {
        if (call.notification) {
            if (const ErrorWarningCallback callback = notificationCallback_.load()) {
                callback(call.kind, call.text.c_str(), call.code);
            }
        } else if (const ReceiveCallback callback = callback_.load()) {
            callback(static_cast<int>(call.frameCode), call.text.c_str());
        }
    } catch (const std::exception& e) {
        qor::console::errorLine("Exception while handling frame " + hexCode(call.frameCode) + ": " + e.what());
    } catch (...) {
        qor::console::errorLine("Exception while handling frame " + hexCode(call.frameCode) + ": unknown exception");
    }
}

void AsioTCPBackend::stopCallbacks() {
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        callbacksStopped_ = true;
        callbackQueue_.clear();
        callbackQueueBytes_ = 0;
    }
    callbackQueued_.notify_all();
    callbackDone_.notify_all();
    if (onCallbackThread()) {
        // Called by a callback: the thread ends once the callback has returned, and until then
        // it keeps the backend alive, whoever else lets go of it.
        callbackKeepAlive_ = weak_from_this().lock();
    } else if (callbackThread_.joinable()) {
        callbackThread_.join();
        callbackThreadId_ = {};
    }
}
