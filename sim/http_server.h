// The live view's web server: HTTP/1.1 on the simulator's own I/O context, no framework.
//   GET /          the page (embedded in the binary, see sim/web/)
//   GET /app.js    its script
//   GET /state     the controller's state as JSON (see http_view.h); one response, then close
//   GET /events    server-sent events "state" with the same JSON, at most kEventsPerSecond
//                  a second whatever the command rate; each carries only the frames and job
//                  texts the client has not had yet
//
// Serving never holds up the controller: the state is copied on the I/O thread and encoded on a
// thread of the server's own. Every client is bounded: a request head larger than
// kMaxRequestHead or not complete within kRequestTimeout is refused and closed, at most
// kMaxClients are served at a time (another gets 503 and is closed), and a client whose unsent
// output passes kMaxClientOutput, or whose write does not progress within kWriteTimeout, is
// dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio.hpp>

#include "sim/http_view.h"
#include "sim/log.h"

namespace qor::sim {

struct HttpOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;  ///< 0: chosen by the operating system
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

    /// `view` and `log` must outlive the server.
    HttpServer(asio::io_context& io, LiveView& view, HttpOptions options, Log& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Binds and starts accepting; throws std::runtime_error naming the address.
    void start();
    /// Closes the listener and every client.
    void stop();
    unsigned short port() const { return port_; }
    /// "qor-sim live view on http://ADDRESS:PORT/"
    std::string startupLine() const;

private:
    class Client;
    struct Encoder;

    void accept();
    /// Encodes the state for `client` off the I/O thread and hands it the text.
    void requestState(const std::shared_ptr<Client>& client);
    void subscribe(const std::shared_ptr<Client>& client);
    void scheduleEvents();
    void sendEvents();
    void forget(const Client* client);
    void errorLine(const std::string& line);

    asio::io_context& io_;
    LiveView& view_;
    HttpOptions options_;
    Log& log_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer events_;
    asio::steady_timer retry_;
    unsigned short port_ = 0;
    std::set<std::shared_ptr<Client>> clients_;
    std::set<std::shared_ptr<Client>> subscribers_;
    bool eventsScheduled_ = false;
    bool encoding_ = false;  ///< an event encoding is under way: the next tick waits for it
    bool stopped_ = false;
    std::shared_ptr<Encoder> encoder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The embedded page and script (generated from sim/web/).
extern const char* const kLiveViewPage;
extern const char* const kLiveViewScript;

}  // namespace qor::sim
