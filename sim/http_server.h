// The live view's web server: HTTP/1.1 on the I/O context of whatever feeds it, no framework.
// The page and its script are the same for every feed (qor-sim's model, or a controller
// reached through the library): only the LiveFeed differs.
//   GET /          the page (embedded in the binary, see sim/web/), with the current state in
//                  it, so that its first paint shows data without waiting for the events
//   GET /app.js    its script
//   GET /state     the controller's state as JSON (see http_view.h), with the joint history
//                  of the last minute; one response, then close
//   GET /events    server-sent events "state" with the same JSON (no history), at most
//                  kEventsPerSecond a second whatever the command rate; each carries only the
//                  frames and job windows the client has not had yet
//   GET /job?robot=R&first=F&count=C[&raw=1]
//                  lines F.. of robot R's open job as a person reads them, or their JSON
//
// The server samples the joints kSamplesPerSecond a second whether or not a page is open, so a
// page opened in the middle of a run plots the last minute. Serving never holds up the feed:
// the state is copied on the I/O thread and encoded on a thread of the server's own. Every client is bounded: a request head larger than
// kMaxRequestHead or not complete within kRequestTimeout is refused and closed, at most
// kMaxClients are served at a time (another gets 503 and is closed), and a client whose unsent
// output passes kMaxClientOutput, or whose write does not progress within kWriteTimeout, is
// dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio.hpp>

#include "sim/http_view.h"

namespace qor::view {

struct HttpOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;  ///< 0: chosen by the operating system
    std::string program = "qor-sim";  ///< names the server in its startup and error lines
};

/// "--http" values: "PORT", ":PORT" (both loopback), "ADDRESS:PORT" or "[IPV6]:PORT".
/// Throws std::invalid_argument naming the value.
HttpOptions parseHttpAddress(const std::string& text);
/// Removes "--http VALUE" or "--http=VALUE" from `args`: the live view's address, none when
/// the option is absent (the live view is off). The last one counts.
std::optional<HttpOptions> takeHttpOption(std::vector<std::string>& args);
/// The --help paragraph of the live view.
std::string httpHelpText();
/// True for 127.0.0.0/8 and ::1.
bool isLoopback(const std::string& address);

class HttpServer {
public:
    static constexpr std::size_t kMaxClients = 16;
    static constexpr std::size_t kMaxRequestHead = 8192;
    static constexpr std::chrono::seconds kRequestTimeout{5};
    static constexpr std::chrono::seconds kWriteTimeout{10};
    static constexpr std::size_t kMaxClientOutput = std::size_t{1} << 20;
    static constexpr int kEventsPerSecond = 10;

    /// Receives one line about a fault the server survived (a client dropped).
    using Report = std::function<void(const std::string& line)>;

    /// `feed` must outlive the server. Runs on `io`, the feed's I/O context.
    HttpServer(asio::io_context& io, LiveFeed& feed, HttpOptions options, Report report);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Binds and starts accepting; throws std::runtime_error naming the address.
    void start();
    /// Closes the listener and every client.
    void stop();
    unsigned short port() const { return port_; }
    /// "PROGRAM live view on http://ADDRESS:PORT/"
    std::string startupLine() const;

private:
    class Client;
    struct Encoder;

    void accept();
    /// Encodes the state with the history for `client` off the I/O thread and hands it the
    /// response `wrap` makes of the text.
    void requestState(const std::shared_ptr<Client>& client, std::function<std::string(const std::string&)> wrap);
    void requestJobLines(const std::shared_ptr<Client>& client, const std::string& query);
    void subscribe(const std::shared_ptr<Client>& client);
    /// Every 1/kEventsPerSecond s: a joint sample, and the events of the subscribers.
    void scheduleTick();
    void tick();
    void sendEvents(const std::shared_ptr<const LiveSnapshot>& snapshot);
    void forget(const Client* client);
    void errorLine(const std::string& line);

    asio::io_context& io_;
    LiveFeed& feed_;
    HttpOptions options_;
    Report report_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer events_;
    asio::steady_timer retry_;
    unsigned short port_ = 0;
    std::set<std::shared_ptr<Client>> clients_;
    std::set<std::shared_ptr<Client>> subscribers_;
    JointHistory history_;
    bool encoding_ = false;  ///< an event encoding is under way: the next tick waits for it
    bool stopped_ = false;
    std::shared_ptr<Encoder> encoder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The embedded page and script (generated from sim/web/).
extern const char* const kLiveViewPage;
extern const char* const kLiveViewScript;

}  // namespace qor::view
