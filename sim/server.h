// The network side of qor-sim: one listener per service (command, servo streaming, file
// service) on one address, any number of clients, all on one asio I/O context. Every frame is
// read, checked and dispatched to the service's handler table; replies and notifications go
// back through a per-connection send queue, where the fault injection acts.
#pragma once

#include <memory>
#include <ostream>
#include <set>
#include <string>

#include <asio.hpp>

#include "sim/dispatch.h"

namespace qor::sim {

/// Faults injected on every connection, for testing how clients cope.
struct Faults {
    int replyDelayMs = 0;                ///< every outgoing frame leaves this much later
    std::set<unsigned> silentCodes;      ///< requests handled but never answered
    int dropAfter = 0;                   ///< close a connection after answering its Nth frame (0: never)
    int badCrcEvery = 0;                 ///< every Nth frame sent on a connection has a wrong CRC (0: never)
    std::set<unsigned> wrongTypesCodes;  ///< replies to these requests carry every value wrapped in an object
};

enum class Service { Command, Streaming, Files };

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

class Server {
public:
    /// `controller`, `tables` and `trace` must outlive the server.
    Server(asio::io_context& io, Controller& controller, const HandlerTables& tables, ServerOptions options,
           std::ostream& trace);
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

private:
    class Session;
    struct Listener;

    void accept(Listener& listener);
    void scheduleTick();
    void deliver(Session& from, unsigned requestCode, const Outbox& out);
    void forget(const Session* session);
    void traceLine(const std::string& line);

    asio::io_context& io_;
    Controller& controller_;
    const HandlerTables& tables_;
    ServerOptions options_;
    std::ostream& trace_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::set<std::shared_ptr<Session>> sessions_;
    asio::steady_timer clock_;
    bool stopped_ = false;
    std::chrono::steady_clock::time_point lastTick_;
    int nextSessionId_ = 1;
};

}  // namespace qor::sim
