/*
 * Runs a scriptable TCP server for tests on an asio io_context, which a dedicated thread drives.
 * Each accepted connection becomes a Session, and the accept loop and the read loops run only as
 * handlers on that thread. A read loop takes a header, then the body and CRC, records the frame,
 * and answers it from the once queue first and otherwise from the always map. Calls from the test
 * thread reach sessions_ only through runOnIo. Recorded state sits under mutex_, and changed_
 * wakes the waiters. UnansweredListener keeps connecting to a backlog-0 listener until one connect
 * gets no answer.
 */
#include "tests/support/fake_controller.h"

#include <future>
#include <stdexcept>

#include "transport/frame_codec.h"

namespace qor::test {

using asio::ip::tcp;

// Held through a shared_ptr by sessions_ and by every pending read or timer handler, so its
// buffers live as long as any operation uses them. The header buffer is reused for each frame, and
// the body buffer is resized for each frame.
struct FakeController::Session {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::vector<char> header = std::vector<char>(frame::kHeaderSize);
    std::vector<char> body;
};

// Builds frames with the transport codec's assemblySendMessage, casting the numeric code to its
// Strategy type.
std::string frameBytes(unsigned code, const std::string& payload) {
    return assemblySendMessage(static_cast<Strategy>(code), payload);
}

// nested(3, "x") is "[[[x]]]", and with depth 0 the result is `inner` unchanged.
std::string nested(std::size_t depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

UnansweredListener::UnansweredListener(const std::string& address) : address_(address) {
    tcp::endpoint at;
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(address), 0);
        listener_.open(endpoint.protocol());
        listener_.bind(endpoint);
        // A backlog of 0 asks for the smallest accept queue the system allows, so few fillers are
        // needed to fill it.
        listener_.listen(0);
        at = listener_.local_endpoint();
    } catch (const std::exception&) {
        throw std::runtime_error("cannot listen on " + address);
    }
    // The port comes from the bound socket, because the endpoint asked for port 0.
    port_ = at.port();
    // Connections that complete fill the accept queue; the first one left unanswered shows
    // that the system now drops attempts. Its connect stays pending until the destructor.
    constexpr std::size_t kFillers = 16;
    fillers_.reserve(kFillers);  // a socket with a connect pending is never moved
    // Stops at the first connect that does not complete within 300 ms, or after 16 attempts, which
    // is at most about 4.8 s. If every attempt is answered, saturated_ stays false.
    for (std::size_t i = 0; i < kFillers && !saturated_; ++i) {
        fillers_.emplace_back(io_);
        // The flag is shared because a handler left pending can still run during a later run_for,
        // after this iteration's locals are gone.
        auto answered = std::make_shared<bool>(false);
        fillers_.back().async_connect(at, [answered](const asio::error_code&) { *answered = true; });
        // run_for leaves the context stopped once it runs out of work, so it must be restarted
        // before each run.
        io_.restart();
        io_.run_for(300ms);
        saturated_ = !*answered;
    }
}

UnansweredListener::~UnansweredListener() {
    asio::error_code ignored;
    for (auto& filler : fillers_) filler.close(ignored);
    listener_.close(ignored);
}

FakeController::FakeController(const std::string& address, unsigned short port)
    : acceptor_(io_), address_(address) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    // The pending accept gives io_.run work, so the thread does not return at once.
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

FakeController::~FakeController() {
    // sessions_ is touched only on the I/O thread, so the closing is done there. Closing the
    // acceptor ends the accept loop with an error. stop() then abandons pending reads and timers
    // before the join.
    runOnIo([this] {
        asio::error_code ec;
        acceptor_.close(ec);
        for (auto& session : sessions_) session->socket.close(ec);
    });
    io_.stop();
    thread_.join();
}

template <class F>
void FakeController::runOnIo(F&& f) {
    std::promise<void> done;
    asio::post(io_, [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

void FakeController::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        // An error, such as the acceptor being closed, ends the loop without re-arming it.
        if (ec) return;
        auto session = std::make_shared<Session>(std::move(socket));
        sessions_.push_back(session);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
        }
        changed_.notify_all();
        // A connection accepted while reading_ is false is never read.
        if (reading_) readHeader(session);
        accept();
    });
}

void FakeController::readHeader(const std::shared_ptr<Session>& session) {
    asio::async_read(session->socket, asio::buffer(session->header),
                     [this, session](const asio::error_code& ec, std::size_t) {
                         if (ec) return;
                         countBytes(frame::kHeaderSize);
                         // The payload length sits at offset 2 and the code at offset 4, each read
                         // as 16 bits.
                         const unsigned length = frame::readU16(session->header.data() + 2);
                         const unsigned code = frame::readU16(session->header.data() + 4);
                         readBody(session, code, length);
                     });
}

void FakeController::readBody(const std::shared_ptr<Session>& session, unsigned code, unsigned length) {
    // With length 10, the read takes 10 payload bytes plus the CRC. Only the first 10 bytes go
    // into the Frame, and the CRC is counted but not kept.
    session->body.resize(length + frame::kCrcSize);
    asio::async_read(session->socket, asio::buffer(session->body),
                     [this, session, code, length](const asio::error_code& ec, std::size_t) {
                         if (ec) return;
                         countBytes(session->body.size());
                         handleFrame(session, Frame{code, std::string(session->body.data(), length)});
                         // reading_ is checked after each frame, so setReading(false) lets a frame
                         // already begun finish.
                         if (reading_) readHeader(session);
                     });
}

void FakeController::handleFrame(const std::shared_ptr<Session>& session, Frame frame) {
    // The responder is picked under the lock but called outside it. The frame is recorded and
    // waiters are woken even when no script matches. An emptied once queue falls through to
    // always.
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(frame);
        auto queued = once_.find(frame.code);
        if (queued != once_.end() && !queued->second.empty()) {
            responder = std::move(queued->second.front());
            queued->second.pop_front();
        } else if (auto it = always_.find(frame.code); it != always_.end()) {
            responder = it->second;
        }
    }
    changed_.notify_all();
    if (!responder) return;
    // Delayed frames each get their own timer, measured from the request, and do not hold up later
    // frames. Immediate frames are written in order. A close stops the remaining immediate frames,
    // but timers already started still fire and find the socket closed.
    for (const Frame& out : responder(frame)) {
        if (out.delay > std::chrono::milliseconds(0)) {
            auto timer = std::make_shared<asio::steady_timer>(io_, out.delay);
            // The timer captures itself, so it stays alive until its handler runs.
            timer->async_wait([this, session, timer, out](const asio::error_code& ec) {
                if (!ec) answer(session, out);
            });
            continue;
        }
        if (!answer(session, out)) break;
    }
}

bool FakeController::answer(const std::shared_ptr<Session>& session, const Frame& out) {
    asio::error_code ec;
    // kCloseConnection is never written. Shutdown and close errors are ignored.
    if (out.code == kCloseConnection) {
        session->socket.shutdown(tcp::socket::shutdown_both, ec);
        session->socket.close(ec);
        return false;
    }
    // This is a blocking write on the I/O thread, and its errors are ignored. A closed socket gets
    // nothing, yet true is still returned.
    if (session->socket.is_open()) asio::write(session->socket, asio::buffer(frameBytes(out.code, out.payload)), ec);
    return true;
}

void FakeController::always(unsigned code, Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier responder for the code.
    always_[code] = std::move(responder);
}

void FakeController::reply(unsigned code, unsigned replyCode, const std::string& json) {
    always(code, [replyCode, json](const Frame&) { return std::vector<Frame>{{replyCode, replyPayload(json)}}; });
}

void FakeController::once(unsigned code, Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Appends to a per-code FIFO, so repeated once scripts answer successive requests in order.
    once_[code].push_back(std::move(responder));
}

std::size_t FakeController::unconsumed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    // Counts across all codes. Codes whose queues are emptied remain as keys with size 0.
    for (const auto& entry : once_) n += entry.second.size();
    return n;
}

void FakeController::send(unsigned code, const std::string& payload) { sendRaw(frameBytes(code, payload)); }

void FakeController::sendRaw(const std::string& bytes) {
    // Writes in acceptance order and skips closed sessions. sessions_ never shrinks.
    runOnIo([this, &bytes] {
        for (auto& session : sessions_) {
            if (!session->socket.is_open()) continue;
            asio::error_code ec;
            asio::write(session->socket, asio::buffer(bytes), ec);
        }
    });
}

void FakeController::dropConnections() {
    // The acceptor stays open, so the client can connect again. The pending reads then end with an
    // error.
    runOnIo([this] {
        for (auto& session : sessions_) {
            asio::error_code ec;
            session->socket.shutdown(tcp::socket::shutdown_both, ec);
            session->socket.close(ec);
        }
    });
}

void FakeController::countBytes(std::size_t count) {
    // Called for each completed read, with the header and the body including its CRC.
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ += count;
}

std::size_t FakeController::bytesReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::vector<Frame> FakeController::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool FakeController::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false on timeout, and returns at once if the count is already reached.
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::optional<Frame> FakeController::waitForCode(unsigned code, std::size_t skip,
                                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Frame> found;
    changed_.wait_for(lock, timeout, [&] {
        // Rescans from `skip` on each wakeup. For codes [A,B,A] with skip 1, A yields the third
        // frame. Returns nullopt on timeout.
        for (std::size_t i = skip; i < received_.size(); ++i) {
            if (received_[i].code == code) {
                found = received_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool FakeController::waitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // accepted_ counts every connection ever accepted, not the ones still open.
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

std::size_t FakeController::acceptedConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

}  // namespace qor::test
