#include "sim/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "messaging/json_text.h"
#include "sim/listen.h"
#include "transport/frame_codec.h"

namespace qor::sim {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The payload as one trace line: one trailing line feed dropped, control bytes escaped.
std::string traceText(const std::string& payload) {
    std::string text;
    const std::size_t size = !payload.empty() && payload.back() == '\n' ? payload.size() - 1 : payload.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(payload[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// Every member of a reply wrapped in an object, so that a client reading a number, text or
// array there meets a value of the wrong JSON type.
Json::Value withWrongTypes(const Json::Value& body) {
    if (!body.isObject()) return member("value", body);
    Json::Value wrapped(Json::objectValue);
    for (const std::string& name : body.getMemberNames()) wrapped[name] = member("value", body[name]);
    return wrapped;
}

}  // namespace

const char* serviceName(Service service) {
    switch (service) {
        case Service::Command: return "command";
        case Service::Streaming: return "servo";
        case Service::Files: return "file";
    }
    return "?";
}

namespace {

// The received frame's CRC checked directly: the library's check prints a line for every
// mismatch, synchronously, which a client sending bad frames must not be able to cause.
bool crcMatches(const std::vector<char>& header, const std::vector<char>& body, unsigned length) {
    if (length == 0) return true;  // as the client library: an empty frame carries no checked payload
    const std::uint32_t received = frame::readU32(body.data() + length);
    return received == calculateCRC32(body.data(), length, calculateCRC32(header.data() + 2, 4));
}

}  // namespace

struct Server::Listener {
    Listener(asio::io_context& io, Service s, const HandlerTable& t) : service(s), table(t), acceptor(io), retry(io) {}
    Service service;
    const HandlerTable& table;
    tcp::acceptor acceptor;
    asio::steady_timer retry;  ///< the pause after a failed accept
    bool failing = false;      ///< the last accept failed (reported once per run of failures)
    unsigned short port = 0;
};

class Server::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, const Listener& listener, tcp::socket socket, int id)
        : server_(server),
          listener_(listener),
          socket_(std::move(socket)),
          timer_(server.io_),
          id_(id),
          label_(std::string("[") + serviceName(listener.service) + "#" + std::to_string(id) + "] ") {}

    Service service() const { return listener_.service; }
    int id() const { return id_; }
    bool tracing() const { return server_.options_.trace; }
    void trace(const std::string& line) { server_.traceLine(label_ + line); }

    void start() {
        if (tracing()) {
            asio::error_code ec;
            const tcp::endpoint peer = socket_.remote_endpoint(ec);
            trace("connected from " +
                  (ec ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port())));
        }
        readHeader();
    }

    /// Frames `frame`, applies the send-side faults and queues it. A frame that cannot be
    /// framed is dropped with a line on standard error; a client whose queue would pass
    /// kDropClientBytes is closed. Never closes at once: callers may be walking the sessions.
    void send(const Outgoing& frame) {
        if (closed_ || dropping_ || muted()) return;
        const Faults& faults = server_.options_.faults;
        Pending pending;
        pending.code = frame.code;
        // Compact JSON and a line feed, dropped by the receiver; file data goes out as it is.
        const std::string text = frame.raw ? frame.bytes : qor::json::write(frame.body);
        if (text.size() > frame::kMaxPayload) {
            server_.errorLine(label_ + "frame " + hexCode(frame.code) + " of " + std::to_string(text.size()) +
                              " bytes exceeds the 65535-byte frame limit; not sent");
            return;
        }
        pending.bytes = assemblySendMessage(static_cast<Strategy>(frame.code), text);
        if (tracing()) pending.text = text;
        server_.observe({service(), id_, true, frame.code, text});
        if (queuedBytes_ + pending.bytes.size() > kDropClientBytes) {
            server_.errorLine(label_ + "closed: " + std::to_string(queuedBytes_) +
                              " bytes of frames queued and not read by the client");
            dropping_ = true;
            asio::post(server_.io_, [self = shared_from_this()] { self->close(); });
            return;
        }
        ++sent_;
        if (faults.badCrcEvery > 0 && sent_ % faults.badCrcEvery == 0) {
            pending.bytes.back() = static_cast<char>(pending.bytes.back() ^ 0xFF);
            pending.badCrc = true;
        }
        pending.due = Clock::now() + std::chrono::milliseconds(faults.replyDelayMs);
        queuedBytes_ += pending.bytes.size();
        queue_.push_back(std::move(pending));
        if (!writing_) pump();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        auto self = shared_from_this();  // the server's reference goes in forget()
        timer_.cancel();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        queue_.clear();
        queuedBytes_ = 0;
        trace("closed");
        server_.forget(this);
    }

private:
    bool muted() const {
        const Faults& faults = server_.options_.faults;
        return service() == Service::Command && (faults.mute || (faults.muteAfter > 0 && received_ >= faults.muteAfter));
    }

    struct Pending {
        Clock::time_point due;
        unsigned code = 0;
        std::string text;   ///< the JSON text, kept for the trace only
        std::string bytes;  ///< the complete frame
        bool badCrc = false;
    };

    void readHeader() {
        asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (ec) return self->close();
            self->readBody(frame::readU16(self->header_.data() + 4), frame::readU16(self->header_.data() + 2));
        });
    }

    void readBody(unsigned code, unsigned length) {
        body_.resize(length + frame::kCrcSize);
        asio::async_read(socket_, asio::buffer(body_),
                         [self = shared_from_this(), code, length](const asio::error_code& ec, std::size_t) {
                             if (ec) return self->close();
                             self->handleFrame(code, length);
                         });
    }

    void handleFrame(unsigned code, unsigned length) {
        if (!crcMatches(header_, body_, length)) {
            trace("recv " + hexCode(code) + " dropped: bad CRC");
            return readHeader();
        }
        const std::string payload(body_.data(), length);
        if (tracing()) trace("recv " + hexCode(code) + " " + traceText(payload));
        server_.observe({service(), id_, false, code, payload});
        const Faults& faults = server_.options_.faults;
        if (muted()) {
            // Read and dropped, so that the client's sends never stall: it sees a controller
            // that stopped answering while its connection stays open.
            trace("muted: " + hexCode(code) + " not answered");
            return readHeader();
        }
        try {
            Outbox out;
            setCurrentSession(id_);
            if (faults.refuseCodes.count(code)) {
                out.warning(notice::kRefused, "request " + hexCode(code) + " refused");
            } else {
                dispatch(listener_.table, server_.controller_, code, payload, out);
            }
            setCurrentSession(0);
            server_.deliver(*this, code, out);
        } catch (const std::exception& e) {
            // dispatch answers every request itself; this is the last guard of the connection.
            server_.errorLine(label_ + "request " + hexCode(code) + " failed: " + e.what());
        }
        setCurrentSession(0);
        if (closed_) return;
        // Counted after the replies are queued: the Nth request is still answered in full.
        ++received_;
        if (faults.dropAfter > 0 && received_ >= faults.dropAfter) {
            // Stop reading; the connection closes once the queued frames are out.
            closing_ = true;
            if (!writing_) close();
            return;
        }
        if (queuedBytes_ > kPauseReadingBytes) {
            // The client does not read its replies: read its requests no more until it does.
            readPaused_ = true;
            trace("reading paused: " + std::to_string(queuedBytes_) + " bytes queued");
            return;
        }
        readHeader();
    }

    // Writes the queued frames one at a time, each not before it is due.
    void pump() {
        if (closed_) return;
        if (readPaused_ && queuedBytes_ <= kResumeReadingBytes && !closing_ && !dropping_) {
            readPaused_ = false;
            trace("reading resumed");
            readHeader();
        }
        if (queue_.empty()) {
            writing_ = false;
            if (closing_) close();
            return;
        }
        writing_ = true;
        Pending& next = queue_.front();
        if (next.due > Clock::now()) {
            timer_.expires_at(next.due);
            timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                if (!ec) self->pump();
            });
            return;
        }
        if (tracing()) trace("send " + hexCode(next.code) + " " + traceText(next.text) + (next.badCrc ? " (bad CRC)" : ""));
        asio::async_write(socket_, asio::buffer(next.bytes), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            // A write that completed just before the connection closed finds the queue emptied.
            if (ec || self->closed_) return self->close();
            self->queuedBytes_ -= self->queue_.front().bytes.size();
            self->queue_.pop_front();
            self->pump();
        });
    }

    Server& server_;
    const Listener& listener_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    int id_;
    std::string label_;
    std::vector<char> header_ = std::vector<char>(frame::kHeaderSize);
    std::vector<char> body_;
    std::deque<Pending> queue_;  // references to the front stay valid while later frames are queued
    std::size_t queuedBytes_ = 0;  // frame bytes in queue_
    bool writing_ = false;
    bool closing_ = false;
    bool readPaused_ = false;  // not read while its queue is over kPauseReadingBytes
    bool dropping_ = false;    // closed on the next turn of the I/O loop
    bool closed_ = false;
    int received_ = 0;  // requests answered (or refused)
    int sent_ = 0;
};

Server::Server(asio::io_context& io, Controller& controller, const HandlerTables& tables, ServerOptions options, Log& log)
    : io_(io), controller_(controller), tables_(tables), options_(std::move(options)), log_(log), clock_(io) {}

Server::~Server() { stop(); }

void Server::start() {
    const std::pair<Service, unsigned short> services[] = {
        {Service::Command, options_.commandPort},
        {Service::Streaming, options_.streamingPort},
        {Service::Files, options_.filePort},
    };
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options_.address, ec);
    if (ec) throw std::runtime_error("invalid listen address \"" + options_.address + "\": " + ec.message());
    for (const auto& [service, port] : services) {
        // Port 0 switches a service off, except for the command service, whose port 0 lets
        // the operating system choose.
        if (port == 0 && service != Service::Command) continue;
        const HandlerTable& table = service == Service::Command     ? tables_.command
                                    : service == Service::Streaming ? tables_.streaming
                                                                    : tables_.files;
        auto listener = std::make_unique<Listener>(io_, service, table);
        const tcp::endpoint endpoint(address, port);
        listenOn(listener->acceptor, endpoint, ec);
        if (!ec) listener->port = listener->acceptor.local_endpoint(ec).port();
        if (ec) {
            throw std::runtime_error("cannot listen on " + options_.address + ":" + std::to_string(port) + " for the " +
                                     serviceName(service) + " service: " + ec.message());
        }
        listeners_.push_back(std::move(listener));
    }
    for (auto& listener : listeners_) accept(*listener);
    lastTick_ = std::chrono::steady_clock::now();
    scheduleTick();
}

void Server::stop() {
    asio::error_code ec;
    // A tick whose timer already fired is queued, not cancelled: the flag keeps it from
    // arming the clock again, or the I/O context would never run out of work.
    stopped_ = true;
    clock_.cancel();
    for (auto& listener : listeners_) {
        listener->acceptor.close(ec);
        listener->retry.cancel();
    }
    const auto sessions = sessions_;  // close() removes each from the set
    for (const auto& session : sessions) session->close();
}

unsigned short Server::port(Service service) const {
    for (const auto& listener : listeners_) {
        if (listener->service == service) return listener->port;
    }
    return 0;
}

std::string Server::startupLine() const {
    std::string line = "qor-sim listening on " + options_.address;
    for (Service service : {Service::Command, Service::Streaming, Service::Files}) {
        const unsigned short p = port(service);
        line += std::string(" ") + serviceName(service) + "=" + (p ? std::to_string(p) : "off");
    }
    return line;
}

void Server::accept(Listener& listener) {
    listener.acceptor.async_accept([this, &listener](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
        if (!ec) {
            listener.failing = false;
            auto session = std::make_shared<Session>(*this, listener, std::move(socket), nextSessionId_++);
            sessions_.insert(session);
            session->start();
            accept(listener);
            return;
        }
        // Out of descriptors (or memory) the waiting client stays in the backlog and the next
        // accept fails at once: wait a moment instead of spinning on it.
        if (!listener.failing) {
            errorLine(std::string("accept on the ") + serviceName(listener.service) + " service failed: " + ec.message() +
                      "; retrying every " + std::to_string(kAcceptRetryDelay.count()) + " ms");
        }
        listener.failing = true;
        listener.retry.expires_after(kAcceptRetryDelay);
        listener.retry.async_wait([this, &listener](const asio::error_code& waited) {
            if (!waited && !stopped_) accept(listener);
        });
    });
}

void Server::deliver(Session& from, unsigned requestCode, const Outbox& out) {
    const Faults& faults = options_.faults;
    if (faults.silentCodes.count(requestCode)) {
        if (!out.frames().empty()) {
            from.trace("silent: " + std::to_string(out.frames().size()) + " frame(s) for " + hexCode(requestCode) + " not sent");
        }
        return;
    }
    const bool wrongTypes = faults.wrongTypesCodes.count(requestCode) != 0;
    for (Outgoing frame : out.frames()) {
        if (wrongTypes && !frame.notification) frame.body = withWrongTypes(frame.body);
        if (!frame.broadcast) {
            from.send(frame);
            continue;
        }
        if (from.service() != Service::Command) from.send(frame);
        for (const auto& session : sessions_) {
            if (session->service() == Service::Command) session->send(frame);
        }
    }
}

void Server::scheduleTick() {
    if (tables_.tickers.empty() || stopped_) return;
    clock_.expires_after(std::chrono::milliseconds(std::max(1, options_.tickMs)));
    clock_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopped_) return;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lastTick_).count();
        lastTick_ = now;
        try {
            Outbox out;
            for (const Ticker& tick : tables_.tickers) tick(controller_, seconds, out);
            for (Outgoing frame : out.frames()) {
                for (const auto& session : sessions_) {
                    if (session->service() == Service::Command) session->send(frame);
                }
            }
        } catch (const std::exception& e) {
            errorLine(std::string("clock tick failed: ") + e.what());
        }
        scheduleTick();
    });
}

void Server::forget(const Session* session) {
    // What the families kept for the connection (a file transfer) goes with it.
    for (const auto& ended : tables_.sessionEnded) {
        try {
            ended(session->id());
        } catch (const std::exception& e) {
            errorLine("releasing connection " + std::to_string(session->id()) + " failed: " + e.what());
        }
    }
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->get() == session) {
            sessions_.erase(it);
            return;
        }
    }
}

void Server::observe(const FrameEvent& frame) const {
    for (const FrameObserver& observer : observers_) observer(frame);
}

void Server::traceLine(const std::string& line) {
    if (options_.trace) log_.line(Log::Stream::Output, line);
}

void Server::errorLine(const std::string& line) { log_.line(Log::Stream::Error, "qor-sim: " + line); }

}  // namespace qor::sim
