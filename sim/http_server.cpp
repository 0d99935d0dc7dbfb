/*
 * Serves a live view of the simulator over HTTP. HttpServer accepts connections on an asio
 * io_context, and each connection becomes a Client that reads one request head and answers with
 * the page, the script, the JSON state, job lines or an event stream. Snapshots are taken from the
 * LiveFeed on the io thread, encoded on a one-thread pool, and posted back to the io thread.
 * There, weak pointers to the client and to alive_ decide whether the answer still has a receiver.
 * A timer fires kEventsPerSecond times a second to add joint samples to the history and send each
 * subscriber an event built from its own cursor. Clients leave the server's sets through forget()
 * when they close.
 */
#include "sim/http_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/listen.h"

namespace qor::view {

using qor::sim::acceptEach;
using qor::sim::listenOn;

namespace {

using asio::ip::tcp;

// How long a closing connection keeps reading and dropping the client's data before the socket
// closes.
constexpr std::chrono::seconds kLingerTimeout{2};

// Every response closes the connection, and Content-Length is the byte size of the body.
std::string response(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
}

std::string errorResponse(const std::string& status) {
    return response(status, "text/plain; charset=utf-8", status + "\n");
}

// The five-digit limit keeps stoi and stoul from overflowing: "65536" passes here and fails the
// port check, while "123456" fails here.
bool allDigits(const std::string& text) {
    return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the page holds the state of its first paint.
constexpr const char* kStatePlaceholder = "{\"initial\":null}";

// The page with `state` (a JSON text whose '<' is escaped) in place of its placeholder.
std::string pageWith(const std::string& state) {
    // Only the first placeholder is replaced; a page without one is served unchanged.
    std::string page = kLiveViewPage;
    const std::size_t at = page.find(kStatePlaceholder);
    if (at != std::string::npos) page.replace(at, std::string(kStatePlaceholder).size(), state);
    return page;
}

// The value of `name` in a query "a=1&b=2" when it is a number of at most five digits; -1 when
// it is absent or not such a number.
int queryNumber(const std::string& query, const std::string& name) {
    // at may reach query.size() so that an empty query or a trailing "&" ends with an empty pair.
    // For "robot=1&first=10" and name "first", "robot=1" fails the "first=" prefix, at becomes 8,
    // and 10 is returned. The first matching pair decides, even when its value is not a number.
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            const std::string value = pair.substr(name.size() + 1);
            return allDigits(value) ? std::stoi(value) : -1;
        }
        at = end + 1;
    }
    return -1;
}

}  // namespace

// The last colon separates address from port, so "[::1]:8080" splits after the bracket, text
// without a colon is all port, and ":8080" keeps the default address.
HttpOptions parseHttpAddress(const std::string& text) {
    const auto bad = [&] {
        return std::invalid_argument("invalid value \"" + text + "\" for --http: expected PORT or ADDRESS:PORT");
    };
    HttpOptions options;
    std::string port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        if (!address.empty()) {
            asio::error_code ec;
            asio::ip::make_address(address, ec);
            if (ec) throw bad();
            options.address = address;
        }
    }
    // Port 0 is accepted, which lets the operating system choose.
    if (!allDigits(port) || std::stoul(port) > 65535) throw bad();
    options.port = static_cast<unsigned short>(std::stoul(port));
    return options;
}

// Each --http and its value are removed from args while the other arguments keep their order; when
// the option is given twice, the last one wins.
std::optional<HttpOptions> takeHttpOption(std::vector<std::string>& args) {
    std::optional<HttpOptions> options;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--http") {
            if (i + 1 >= args.size()) throw std::invalid_argument("--http needs a value");
            options = parseHttpAddress(args[++i]);
        } else if (args[i].rfind("--http=", 0) == 0) {
            options = parseHttpAddress(args[i].substr(7));
        } else {
            rest.push_back(args[i]);
        }
    }
    args = std::move(rest);
    return options;
}

std::string httpHelpText() {
    return R"(
Live view:
  --http [ADDRESS:]PORT    serve a web page of the controller's state on PORT (off by
                           default; 0 lets the operating system choose): robots, joint
                           plots of the last minute, IO lamps, the open job with its
                           current line, the motion queue and the last frames with the
                           names of their codes, updated ten times a second; the same
                           data as JSON on /state, job lines on /job. "--http 8080" and
                           "--http :8080" listen on 127.0.0.1 only; another address opens
                           the page to every host that reaches it. The line "qor-sim live
                           view on http://..." gives the address in use.
)";
}

// An address that does not parse counts as not loopback.
bool isLoopback(const std::string& address) {
    asio::error_code ec;
    const asio::ip::address a = asio::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

// A single thread, so encodings run one at a time, off the io thread, in the order they are
// posted.
struct HttpServer::Encoder {
    asio::thread_pool pool{1};
};

class HttpServer::Client : public std::enable_shared_from_this<Client> {
public:
    // head_ is capped at kMaxRequestHead, so async_read_until fails with not_found when the head
    // does not fit.
    Client(HttpServer& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), deadline_(server.io_), head_(kMaxRequestHead) {}

    // Marks what the event stream has sent this client; sendEvents encodes from it and advances it
    // only when an event goes out.
    ViewCursor cursor;
    bool closed() const { return closed_; }

    void start() {
        // A head not read within kRequestTimeout closes the connection through the deadline.
        armDeadline(kRequestTimeout);
        asio::async_read_until(socket_, head_, "\r\n\r\n",
                               [self = shared_from_this()](const asio::error_code& ec, std::size_t size) {
                                   self->onHead(ec, size);
                               });
    }

    /// A complete response; the connection closes once it is written.
    void respond(const std::string& bytes) {
        closeAfterWrite_ = true;
        send(bytes);
    }

    /// Queues `bytes`; a client whose unsent output would pass kMaxClientOutput is dropped.
    void send(const std::string& bytes) {
        if (closed_) return;
        // Example: with 900 bytes queued and a limit of 1000, a 200-byte event drops the client
        // instead of being queued.
        if (queuedBytes_ + bytes.size() > kMaxClientOutput) {
            server_.errorLine("live view client dropped: " + std::to_string(queuedBytes_) + " bytes not read");
            return close();
        }
        queuedBytes_ += bytes.size();
        queue_.push_back(bytes);
        if (!writing_) pump();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        // Holds this client alive through forget(), which may release the last shared_ptr the
        // server had.
        auto self = shared_from_this();  // the server's references go in forget()
        deadline_.cancel();
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        queue_.clear();
        queuedBytes_ = 0;
        server_.forget(this);
    }

private:
    // A cancelled wait sees an error and does nothing; the weak pointer keeps a pending timer from
    // holding the client alive.
    void armDeadline(std::chrono::seconds timeout) {
        deadline_.expires_after(timeout);
        deadline_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close();
        });
    }

    void onHead(const asio::error_code& ec, std::size_t size) {
        if (closed_) return;
        deadline_.cancel();
        // not_found means the head passed the streambuf's cap before "\r\n\r\n" arrived.
        if (ec == asio::error::not_found) return respond(errorResponse("431 Request Header Fields Too Large"));
        if (ec) return close();
        // size ends just after the blank line, so only the head is taken and consumed.
        std::string head(asio::buffers_begin(head_.data()), asio::buffers_begin(head_.data()) + static_cast<std::ptrdiff_t>(size));
        head_.consume(size);
        const std::size_t end = head.find("\r\n");
        const std::string line = head.substr(0, end);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        // The request line must have exactly two spaces and end in HTTP/1.1 or HTTP/1.0: "GET /a b
        // HTTP/1.1" has a third space and gets 400.
        if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos ||
            (line.compare(second + 1, std::string::npos, "HTTP/1.1") != 0 &&
             line.compare(second + 1, std::string::npos, "HTTP/1.0") != 0)) {
            return respond(errorResponse("400 Bad Request"));
        }
        const std::string method = line.substr(0, first);
        std::string target = line.substr(first + 1, second - first - 1);
        const std::size_t question = target.find('?');
        const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
        // With no '?' the substr keeps the whole target.
        target = target.substr(0, question);
        // The method is checked only after the line has parsed, so a malformed line gets 400
        // rather than 405.
        if (method != "GET") return respond(errorResponse("405 Method Not Allowed"));
        if (target == "/" || target == "/index.html") {
            // The state is encoded on the pool, so the response arrives later through
            // requestState's posted handler.
            return server_.requestState(shared_from_this(), [](const std::string& state) {
                return response("200 OK", "text/html; charset=utf-8", pageWith(state));
            });
        }
        if (target == "/app.js") return respond(response("200 OK", "text/javascript; charset=utf-8", kLiveViewScript));
        if (target == "/state") {
            return server_.requestState(shared_from_this(), [](const std::string& state) {
                return response("200 OK", "application/json", state);
            });
        }
        if (target == "/job") return server_.requestJobLines(shared_from_this(), query);
        if (target == "/events") {
            // Sent with send rather than respond, so the connection stays open; these bytes count
            // toward kMaxClientOutput like every event.
            send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                 "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\nretry: 2000\n\n");
            server_.subscribe(shared_from_this());
            return watchForClose();
        }
        respond(errorResponse("404 Not Found"));
    }

    // After a response the sending side closes at once; what the client still sends is read and
    // dropped (for kLingerTimeout, up to kMaxClientOutput bytes) before the socket closes, so
    // that the response is not lost to a reset when a client sent more than was read.
    void lingerThenClose() {
        asio::error_code ec;
        // Closing only the sending side tells the client the response is complete while its extra
        // input is still read.
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        armDeadline(kLingerTimeout);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](const asio::error_code& ec, std::size_t size) {
            if (self->closed_) return;
            self->drained_ += size;
            // A read error, the client's end of stream or more than kMaxClientOutput drained bytes
            // closes the socket before the deadline.
            if (ec || self->drained_ > kMaxClientOutput) return self->close();
            self->drain();
        });
    }

    // An event stream's client says nothing more: what it sends is dropped, its end closes.
    void watchForClose() {
        socket_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->close();
            self->watchForClose();
        });
    }

    // Only one write is under way at a time. Each string stays at the front of the deque until
    // written, and pushing to the back of a deque keeps references to its elements valid.
    void pump() {
        if (closed_) return;
        if (queue_.empty()) {
            writing_ = false;
            deadline_.cancel();
            if (closeAfterWrite_) lingerThenClose();
            return;
        }
        writing_ = true;
        // Each write has its own deadline, so a client that reads nothing for kWriteTimeout is
        // closed.
        armDeadline(kWriteTimeout);
        asio::async_write(socket_, asio::buffer(queue_.front()), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->close();
            self->queuedBytes_ -= self->queue_.front().size();
            self->queue_.pop_front();
            self->pump();
        });
    }

    HttpServer& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    asio::streambuf head_;
    // Scratch space for bytes read only to be dropped, both while lingering and on event streams.
    std::array<char, 512> discard_{};
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool closeAfterWrite_ = false;
    std::size_t drained_ = 0;
    bool closed_ = false;
};

HttpServer::HttpServer(asio::io_context& io, LiveFeed& feed, HttpOptions options, Report report)
    : io_(io),
      feed_(feed),
      options_(std::move(options)),
      report_(std::move(report)),
      acceptor_(io),
      events_(io),
      retry_(io),
      encoder_(std::make_shared<Encoder>()) {}

HttpServer::~HttpServer() {
    stop();
    // Encodings under way finish first; what they post back finds the server gone.
    alive_.reset();
    encoder_->pool.join();
}

void HttpServer::start() {
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options_.address, ec);
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    if (ec) throw std::runtime_error("invalid live view address \"" + options_.address + "\": " + ec.message());
    const tcp::endpoint endpoint(address, options_.port);
    listenOn(acceptor_, endpoint, ec);
    // The port is read back, so port 0 reports the port the system chose.
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) throw std::runtime_error("cannot listen on " + where + " for the live view: " + ec.message());
    accept();
    scheduleTick();
}

void HttpServer::stop() {
    stopped_ = true;
    asio::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    events_.cancel();
    // The set is copied because close() removes each client from it through forget().
    const auto clients = clients_;  // close() removes each from the set
    for (const auto& client : clients) client->close();
}

std::string HttpServer::startupLine() const {
    // An address with a colon is IPv6 and needs brackets in the URL.
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.address + "]" : options_.address;
    return options_.program + " live view on http://" + host + ":" + std::to_string(port_) + "/";
}

void HttpServer::accept() {
    acceptEach(acceptor_, retry_, stopped_, [this](tcp::socket socket) {
        // Past kMaxClients a connection gets a 503 and is closed without becoming a client.
        if (clients_.size() >= kMaxClients) {
            // A short answer that fits any socket buffer; never waited for.
            static const std::string busy = errorResponse("503 Service Unavailable");
            asio::error_code ignored;
            // Non-blocking so write_some never waits; a partial write is not retried.
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(busy), ignored);
            socket.close(ignored);
            return;
        }
        auto client = std::make_shared<Client>(*this, std::move(socket));
        clients_.insert(client);
        client->start();
    });
}

void HttpServer::requestState(const std::shared_ptr<Client>& client, std::function<std::string(const std::string&)> wrap) {
    auto full = feed_.snapshot(0);
    // history_ is read here on the io thread, where tick() also writes it, before the copy moves
    // to the pool.
    full.history.assign(history_.samples().begin(), history_.samples().end());
    auto snapshot = std::make_shared<const LiveSnapshot>(std::move(full));
    asio::io_context* io = &io_;
    asio::post(encoder_->pool, [io, snapshot, wrap = std::move(wrap), weakClient = std::weak_ptr<Client>(client),
                                alive = std::weak_ptr<bool>(alive_)] {
        // An empty cursor encodes the state as it would be for a viewer that has seen nothing yet.
        std::string text = wrap(encodeState(*snapshot, ViewCursor{}));
        asio::post(*io, [text = std::move(text), weakClient, alive] {
            if (alive.expired()) return;
            if (auto c = weakClient.lock()) c->respond(text);
        });
    });
}

void HttpServer::requestJobLines(const std::shared_ptr<Client>& client, const std::string& query) {
    const int robot = queryNumber(query, "robot");
    const int first = queryNumber(query, "first");
    const int count = queryNumber(query, "count");
    const int raw = queryNumber(query, "raw");
    // raw may be absent (-1, read as false), 0 or 1. For example, "robot=1&first=0&count=20"
    // passes, while a missing count reads as -1 and gets 400.
    if (robot < 0 || first < 0 || count < 0 || raw > 1) return client->respond(errorResponse("400 Bad Request"));
    LiveSnapshot snapshot = feed_.snapshot(UINT64_MAX);
    const auto it = std::find_if(snapshot.robots.begin(), snapshot.robots.end(),
                                 [robot](const RobotSnapshot& r) { return r.number == robot; });
    if (it == snapshot.robots.end()) return client->respond(errorResponse("404 Not Found"));
    // The chosen robot is moved into its own shared copy, so only that robot travels to the pool.
    auto picked = std::make_shared<const RobotSnapshot>(std::move(*it));
    asio::io_context* io = &io_;
    asio::post(encoder_->pool, [io, picked, first, count, raw, weakClient = std::weak_ptr<Client>(client),
                                alive = std::weak_ptr<bool>(alive_)] {
        std::string text = response("200 OK", "application/json", encodeJobLines(*picked, first, count, raw == 1));
        asio::post(*io, [text = std::move(text), weakClient, alive] {
            if (alive.expired()) return;
            if (auto c = weakClient.lock()) c->respond(text);
        });
    });
}

void HttpServer::subscribe(const std::shared_ptr<Client>& client) { subscribers_.insert(client); }

void HttpServer::scheduleTick() {
    if (stopped_) return;
    events_.expires_after(std::chrono::milliseconds(1000 / kEventsPerSecond));
    events_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopped_) return;
        tick();
        scheduleTick();
    });
}

void HttpServer::tick() {
    std::uint64_t oldest = UINT64_MAX;
    // The smallest lastFrame among subscribers, or UINT64_MAX when there are none.
    for (const auto& client : subscribers_) oldest = std::min(oldest, client->cursor.lastFrame);
    // While the last encoding is under way no events go out: the rate stays bounded.
    const bool events = !subscribers_.empty() && !encoding_;
    auto snapshot = std::make_shared<const LiveSnapshot>(feed_.snapshot(events ? oldest : UINT64_MAX));
    JointSample sample;
    sample.time = snapshot->time;
    for (const RobotSnapshot& robot : snapshot->robots) sample.robots.emplace_back(robot.number, robot.joints);
    // The history gains one sample per tick, whether or not anyone is watching.
    history_.add(std::move(sample));
    if (events) sendEvents(snapshot);
}

void HttpServer::sendEvents(const std::shared_ptr<const LiveSnapshot>& snapshot) {
    using Targets = std::vector<std::pair<std::weak_ptr<Client>, ViewCursor>>;
    auto targets = std::make_shared<Targets>();
    // Each cursor is copied as it stands now, and clients are held weakly so that closing is not
    // delayed by an encoding.
    for (const auto& client : subscribers_) targets->emplace_back(client, client->cursor);
    // Cleared in the handler posted back to the io thread, which first checks alive_ because it
    // uses this.
    encoding_ = true;
    asio::io_context* io = &io_;
    asio::post(encoder_->pool, [io, snapshot, targets, alive = std::weak_ptr<bool>(alive_), this] {
        auto texts = std::make_shared<std::vector<std::string>>();
        for (const auto& target : *targets) texts->push_back("event: state\ndata: " + encodeState(*snapshot, target.second) + "\n\n");
        asio::post(*io, [snapshot, targets, texts, alive, this] {
            if (alive.expired()) return;
            encoding_ = false;
            for (std::size_t i = 0; i < targets->size(); ++i) {
                const auto client = (*targets)[i].first.lock();
                if (!client || client->closed()) continue;
                // The cursor moves only for clients still open, just before their event is queued.
                advanceCursor(client->cursor, *snapshot);
                client->send((*texts)[i]);
            }
        });
    });
}

// Clients are matched by raw pointer, since close() passes this; a client found in neither set is
// ignored.
void HttpServer::forget(const Client* client) {
    const auto match = [client](const std::shared_ptr<Client>& c) { return c.get() == client; };
    for (auto* set : {&clients_, &subscribers_}) {
        const auto it = std::find_if(set->begin(), set->end(), match);
        if (it != set->end()) set->erase(it);
    }
}

// Lines are reported only when a report callback was given, prefixed with the program name.
void HttpServer::errorLine(const std::string& line) {
    if (report_) report_(options_.program + ": " + line);
}

}  // namespace qor::view
