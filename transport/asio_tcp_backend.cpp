#include "transport/asio_tcp_backend.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#include <mstcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include "transport/console.h"
#include "transport/frame_codec.h"

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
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

}  // namespace

int AsioTCPBackend::currentCallbackHandle() { return CallbackDispatcher::currentHandle(); }

AsioTCPBackend::AsioTCPBackend(const std::string& ip, const std::string& port, ConnectionRole role,
                               std::shared_ptr<CallbackDispatcher> dispatcher, std::weak_ptr<ConnectionEvents> events)
    : socket_(io_),
      heartbeat_(io_),
      ip_(ip),
      port_(port),
      role_(role),
      ownsDispatcher_(dispatcher == nullptr),
      dispatcher_(dispatcher ? std::move(dispatcher) : std::make_shared<CallbackDispatcher>("Service IP = " + ip)),
      events_(std::move(events)) {
    // Notifications are parsed in frame order on the I/O thread and queued for the callback
    // thread, which calls whatever callback is registered by then.
    for (unsigned code : {qor::reply::kWarningMessage, qor::reply::kErrorMessage}) {
        if (auto* strategy = dynamic_cast<ReceiveSystemMessage*>(messages_.find(code))) {
            strategy->setCallback(&AsioTCPBackend::queueNotification);
        }
    }
}

AsioTCPBackend::~AsioTCPBackend() {
    try {
        closeConnection();
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Exception: ") + e.what());
    }
    if (ownsDispatcher_) dispatcher_->finish();
    // The last reference may be dropped by the I/O thread itself, after a handler closed the
    // connection: it cannot join itself.
    if (ioThread_.joinable()) {
        if (ioThread_.get_id() == std::this_thread::get_id()) {
            ioThread_.detach();
        } else {
            ioThread_.join();
        }
    }
}

bool AsioTCPBackend::connect() {
    std::lock_guard<std::mutex> lock(connectMutex_);
    if (socket_.is_open()) throw asio::system_error(asio::error::already_open);
    // The thread of an earlier connection that was closed from its own I/O thread.
    if (ioThread_.joinable()) {
        if (ioThread_.get_id() == std::this_thread::get_id()) {
            ioThread_.detach();
        } else {
            ioThread_.join();
        }
    }
    closing_ = false;
    endReported_ = false;
    messages_.resumeWaits();
    goneSignal().reset();
    frames_.clear();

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
    applyKeepalive(timeouts().keepaliveMs);
    connected_ = true;
    io_.restart();
    lastReceived_ = Clock::now();
    probing_ = false;
    heartbeatArmed_ = false;
    armHeartbeat();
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

void AsioTCPBackend::applyKeepalive(int keepaliveMs) {
    if (keepaliveMs <= 0) return;
    asio::error_code ignored;
    socket_.set_option(asio::socket_base::keep_alive(true), ignored);
#if defined(_WIN32)
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(keepaliveMs);
    values.keepaliveinterval = static_cast<ULONG>(keepaliveMs);
    DWORD returned = 0;
    WSAIoctl(socket_.native_handle(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
#else
    const int seconds = std::max(1, (keepaliveMs + 999) / 1000);
    const int probes = 3;
    const int fd = socket_.native_handle();
#if defined(TCP_KEEPIDLE)
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
#elif defined(TCP_KEEPALIVE)
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &seconds, sizeof seconds);
#endif
#if defined(TCP_KEEPINTVL)
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
#endif
#if defined(TCP_KEEPCNT)
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
    (void)probes;
#endif
}

void AsioTCPBackend::timeoutsChanged() {
    if (!connected_) return;
    // The heartbeat's state belongs to the I/O thread.
    asio::post(io_, [this] { armHeartbeat(); });
}

void AsioTCPBackend::armHeartbeat() {
    if (heartbeatArmed_ || !connected_ || role_ != ConnectionRole::Command || events_.expired()) return;
    const int heartbeatMs = timeouts().heartbeatMs;
    if (heartbeatMs <= 0) return;
    heartbeatArmed_ = true;
    heartbeat_.expires_after(std::chrono::milliseconds(heartbeatMs));
    heartbeat_.async_wait([this](const asio::error_code& ec) { heartbeatTick(ec); });
}

void AsioTCPBackend::heartbeatTick(const asio::error_code& ec) {
    heartbeatArmed_ = false;
    if (ec || !connected_ || closing_) return;
    const Timeouts t = timeouts();
    if (t.heartbeatMs <= 0) return;
    const auto now = Clock::now();
    if (probing_ && lastReceived_ >= probeSentAt_) probing_ = false;  // the link answered
    if (probing_ && now - probeSentAt_ >= std::chrono::milliseconds(t.replyMs)) {
        breakConnection("no reply to heartbeat");
        return;
    }
    if (!probing_ && now - lastReceived_ >= std::chrono::milliseconds(t.heartbeatMs)) {
        probing_ = true;
        probeSentAt_ = now;
        if (auto events = events_.lock()) events->sendHeartbeat(*this);
        if (!connected_) return;
    }
    const auto next = probing_ ? probeSentAt_ + std::chrono::milliseconds(t.replyMs)
                               : lastReceived_ + std::chrono::milliseconds(t.heartbeatMs);
    heartbeatArmed_ = true;
    heartbeat_.expires_at(std::max(next, now + std::chrono::milliseconds(1)));
    heartbeat_.async_wait([this](const asio::error_code& e) { heartbeatTick(e); });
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
    // A dispatcher of the connection's own ends here: no callback of this connection starts
    // from now on, and one that runs goes on to its end. A shared one belongs to the session,
    // which ends it when the handle is closed; frames that came before a link was replaced
    // are still passed on, in order, before the events that follow them.
    if (ownsDispatcher_) dispatcher_->finish();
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
    {
        std::unique_lock<qor::transport::DeadlineMutex> lock(sendMutex_, std::defer_lock);
        if (!lock.try_lock_until(deadline)) {
            ec = asio::error::timed_out;  // another sender is stuck on this connection
        } else if (!socket_.is_open() || closing_) {
            ec = asio::error::bad_descriptor;
        } else {
            ec = writeFrame(frame, deadline);
        }
    }
    if (!ec) return SendResult::Sent;
    qor::console::errorLine("Error sending message to " + ip_ + ":" + port_ + ". Exception: " +
                            asio::system_error(ec, "write").what());
    // A frame cut short leaves the stream unusable, a peer that takes nothing in time is as
    // good as gone, and a socket that refuses a write (reset, broken pipe) is gone: the link
    // counts as lost at once, not only when the reader comes to see the end.
    breakConnection(ec.message());
    return SendResult::Failed;
}

asio::error_code AsioTCPBackend::writeFrame(const std::string& frame, Clock::time_point deadline) {
    std::size_t written = 0;
    while (written < frame.size()) {
        asio::error_code ec;
        written += socket_.write_some(asio::buffer(frame.data() + written, frame.size() - written), ec);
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

void AsioTCPBackend::breakConnection(const std::string& reason) {
    if (closing_) return;
    const bool first = !endReported_.exchange(true);
    // The break line comes first, so that it is out when the waiters below return.
    if (first && role_ != ConnectionRole::FileService) {
        qor::console::errorLine("Service IP = " + ip_ + ". Connect break.");
    }
    markGone();
    {
        // The read cycle sees the shut-down socket and ends.
        asio::error_code ignored;
        std::lock_guard<qor::transport::DeadlineMutex> sending(sendMutex_);
        if (socket_.is_open()) socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }
    if (first) reportEnd(reason);
}

void AsioTCPBackend::reportEnd(const std::string& reason) {
    if (auto events = events_.lock()) events->connectionEnded(*this, reason);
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
                                    handleReadMessageError(ec == asio::error::eof ? std::string("closed by peer")
                                                                                  : ec.message());
                                } else {
                                    handleBytesRead(count);
                                }
                            });
}

void AsioTCPBackend::handleBytesRead(std::size_t count) {
    if (!connected_ || !socket_.is_open()) return;
    frames_.commit(count);
    lastReceived_ = Clock::now();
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
        handleReadMessageError("the stream lost its frame boundaries");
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
                if (dispatcher_->full()) return;
                const ScopedValue<AsioTCPBackend*> scope(deliveringBackend, this);
                const ScopedValue<unsigned> codeScope(deliveringCode, code);
                strategy->processingData(text);
            } else {
                dispatcher_->holdForCallbacks();
                strategy->processingData(text);
            }
        }
        if (role_ == ConnectionRole::Command && dispatcher_->receiveCallback()) {
            dispatcher_->queueFrame(code, std::move(text));
        }
    } catch (const std::exception& e) {
        qor::console::errorLine("Exception while handling frame " + qor::console::hexCode(code) + ": " + e.what());
    } catch (...) {
        qor::console::errorLine("Exception while handling frame " + qor::console::hexCode(code) + ": unknown exception");
    }
}

void AsioTCPBackend::handleReadMessageError(const std::string& reason) {
    if (closing_ || endReported_.exchange(true)) {
        markGone();
        return;
    }
    // The line comes first, so that it is out when the waiters below return.
    if (role_ != ConnectionRole::FileService) qor::console::errorLine("Service IP = " + ip_ + ". Connect break.");
    // Waiters of a broken connection fail at once instead of waiting out their time.
    markGone();
    reportEnd(reason);
}

void AsioTCPBackend::setNotificationCallback(ReceiveSystemMessage& strategy, ErrorWarningCallback callback) {
    dispatcher_->setNotificationCallback(callback);
    strategy.setCallback(&AsioTCPBackend::queueNotification);
}

void AsioTCPBackend::queueNotification(int kind, const char* data, int code) {
    AsioTCPBackend* backend = deliveringBackend;
    if (!backend || !backend->dispatcher_->notificationCallback()) return;
    backend->dispatcher_->queueNotification(deliveringCode, kind, data, code);
}
