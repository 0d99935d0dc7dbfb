// The control port of qor-sim: a line protocol on a port of its own that changes the fault
// switches while the simulator runs and shows the requests it received, for tests that turn a
// fault on in the middle of a flow and check afterwards what the client sent.
//
// One command a line, one answer a line (a line feed ends each; a carriage return before it is
// ignored, words are separated by spaces or tabs):
//   get             the switches as one JSON object, e.g. {"bad-crc-every":0,...,"reply-delay-ms":0}
//   set NAME VALUE  changes one switch: "ok", or "error REASON"
//   reset           every switch back to its value at startup: "ok"
//   trace [N]       the last N requests received on every service (all that are kept when N is
//                   absent), oldest first, as one JSON array
//   trace clear     forgets them: "ok"
//   help            the commands and switches
// Anything else is answered "error REASON". The switches are those of the command line:
// reply-delay-ms, drop-after, bad-crc-every, mute-after (numbers, 0 switches them off),
// silent-code, wrong-types-code, refuse-code (codes "0x2002,0x2003", or "none"), and mute (on or
// off). A change is in force for the next frame; connections keep their counts (requests
// answered, frames sent), so "set drop-after 3" closes a connection that has answered three
// requests after its next one.
//
// Bounded against any client: a line longer than kMaxLine (a carriage return before its line
// feed counts) is refused and its client closed, at most kMaxClients are served at a time
// (another is told so and closed), a client that does not take an answer within kWriteTimeout
// is closed, and the trace keeps kTraceEntries requests of at most kTraceText bytes each. Everything runs on the simulator's I/O thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include <asio.hpp>

#include "sim/log.h"
#include "sim/server.h"

namespace qor::sim {

struct ControlOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;  ///< 0: chosen by the operating system
};

class ControlServer {
public:
    static constexpr std::size_t kMaxLine = 1024;
    static constexpr std::size_t kMaxClients = 8;
    static constexpr std::chrono::seconds kWriteTimeout{10};
    static constexpr std::size_t kTraceEntries = 256;
    static constexpr std::size_t kTraceText = 160;

    /// `faults` (the server's) and `log` must outlive the control server; the switches as they
    /// are now are what "reset" restores.
    ControlServer(asio::io_context& io, Faults& faults, ControlOptions options, Log& log);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    /// Binds and starts accepting; throws std::runtime_error naming the address.
    void start();
    /// Closes the listener and every client.
    void stop();
    unsigned short port() const { return port_; }

    /// The answer to one command line (given without its line feed), line feed included.
    std::string answer(const std::string& line);
    /// Keeps a received frame for "trace"; frames sent are not kept. Cheap, never throws.
    void record(const FrameEvent& frame) noexcept;

private:
    class Client;
    struct TraceEntry {
        std::uint64_t seq;
        Service service;
        int connection;
        unsigned code;
        std::size_t size;
        std::string text;  ///< cut after kTraceText bytes
    };

    void set(const std::string& name, const std::string& value);
    std::string switches() const;
    std::string trace(std::size_t last) const;
    void accept();
    void forget(const Client* client);

    asio::io_context& io_;
    Faults& faults_;
    const Faults initial_;
    ControlOptions options_;
    Log& log_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    unsigned short port_ = 0;
    bool stopped_ = false;
    std::set<std::shared_ptr<Client>> clients_;
    std::deque<TraceEntry> trace_;
    std::uint64_t received_ = 0;
};

}  // namespace qor::sim
