// The network side of qor-sim: one listener per service (command, servo streaming, file
// service) on one address, any number of clients, all on one asio I/O context. Every frame is
// read, checked and dispatched to the service's handler table; replies and notifications go
// back through a per-connection send queue, where the fault injection acts.
//
// Nothing a client sends ends the server: every request is answered or refused on its own,
// a reply that cannot be framed is refused, and a client that does not read its replies is
// held back. A connection whose queue of unsent frames passes kPauseReadingBytes is not read
// until the queue is back under kResumeReadingBytes; frames it did not ask for (errors of
// other clients, notifications of the clock) can still arrive, and a connection whose queue
// would pass kDropClientBytes is closed. The queues of N clients thus hold at most
// N x kDropClientBytes. Output goes through a bounded Log and never blocks the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio.hpp>

#include "sim/dispatch.h"
#include "sim/log.h"

namespace qor::sim {

/// Faults injected on every connection, for testing how clients cope. They may change while
/// the server runs (the control port): every frame reads them as they are at that moment, and
/// the counts they compare with (frames answered, frames sent) run from the connection's start.
struct Faults {
    int replyDelayMs = 0;                ///< every outgoing frame leaves this much later
    std::set<unsigned> silentCodes;      ///< requests handled but never answered
    int dropAfter = 0;                   ///< close a connection after answering its Nth frame (0: never)
    int badCrcEvery = 0;                 ///< every Nth frame sent on a connection has a wrong CRC (0: never)
    std::set<unsigned> wrongTypesCodes;  ///< replies to these requests carry every value wrapped in an object
    std::set<unsigned> refuseCodes;      ///< requests not carried out, answered with warning 1005 instead
    /// A command connection answers its first N requests, then neither answers nor carries out
    /// what it reads, and sends no notification, while it stays open (0: never).
    int muteAfter = 0;
    bool mute = false;  ///< every command connection as after muteAfter, from now on
};

enum class Service { Command, Streaming, Files };
/// "command", "servo" or "file".
const char* serviceName(Service service);

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short commandPort = 9000;  ///< 0: chosen by the operating system
    unsigned short streamingPort = 7000;  ///< 0: service off
    unsigned short filePort = 5000;       ///< 0: service off
    bool trace = false;
    /// Period of the simulation clock that advances motion and running programs.
    int tickMs = 10;
    Faults faults;
};

/// Bytes of queued frames at which a connection is no longer read.
constexpr std::size_t kPauseReadingBytes = std::size_t{1} << 20;
/// Bytes of queued frames under which a paused connection is read again.
constexpr std::size_t kResumeReadingBytes = kPauseReadingBytes / 4;
/// Bytes of queued frames a connection may never reach: it is closed instead.
constexpr std::size_t kDropClientBytes = std::size_t{8} << 20;
/// Pause after a failed accept (e.g. no descriptor left) before the next one.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

/// One frame that went over the wire: received (after its CRC was checked) or queued for
/// sending; `text` is its payload as received or as sent.
struct FrameEvent {
    Service service;
    int connection;
    bool sent;
    unsigned code;
    const std::string& text;
};
/// Called on the I/O thread for every frame; must be cheap and must not throw.
using FrameObserver = std::function<void(const FrameEvent&)>;

class Server {
public:
    /// `controller`, `tables` and `log` must outlive the server.
    Server(asio::io_context& io, Controller& controller, const HandlerTables& tables, ServerOptions options, Log& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Opens every enabled listener and starts accepting. Throws std::runtime_error naming the
    /// service and address when a port cannot be bound.
    void start();
    /// Closes the listeners and every connection; the I/O context then runs out of work.
    void stop();

    /// The bound port of `service`; 0 when the service is off.
    unsigned short port(Service service) const;
    /// "qor-sim listening on ADDRESS command=PORT servo=PORT file=PORT" ("off" for a service
    /// that is off).
    std::string startupLine() const;

    /// Adds an observer of every frame (the live view's frame log, the control port's trace).
    void observeFrames(FrameObserver observer) { observers_.push_back(std::move(observer)); }
    /// The fault switches, to be changed while the server runs (on its I/O thread only).
    Faults& faults() { return options_.faults; }

private:
    class Session;
    struct Listener;

    void accept(Listener& listener);
    void scheduleTick();
    void deliver(Session& from, unsigned requestCode, const Outbox& out);
    void forget(const Session* session);
    void observe(const FrameEvent& frame) const;
    void traceLine(const std::string& line);
    /// A fault the server survived, on standard error.
    void errorLine(const std::string& line);

    asio::io_context& io_;
    Controller& controller_;
    const HandlerTables& tables_;
    ServerOptions options_;
    Log& log_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::set<std::shared_ptr<Session>> sessions_;
    asio::steady_timer clock_;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point lastTick_;
    int nextSessionId_ = 1;
    std::vector<FrameObserver> observers_;
};

}  // namespace qor::sim
