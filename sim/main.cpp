// qor-sim: the virtual robot controller. See --help.
#include <csignal>
#include <iostream>

#include <asio.hpp>

#include "sim/control.h"
#include "sim/http_server.h"
#include "sim/job_store.h"
#include "sim/log.h"
#include "sim/options.h"
#include "sim/sim_live_view.h"

int main(int argc, char** argv) {
    using namespace qor::sim;
    using namespace qor::view;
    SimOptions options;
    std::optional<HttpOptions> http;  // the live view, off without --http
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        http = takeHttpOption(args);
        options = parseOptions(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "qor-sim: " << e.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << helpText() << httpHelpText();
        return 0;
    }
    // A reader of standard output that goes away must not end the simulator.
#if defined(SIGPIPE)  // Windows has no such signal
    std::signal(SIGPIPE, SIG_IGN);
#endif

    // Declared first, so that it outlives everything that reports to it (the job programs write
    // their last edits when the handler tables go); its destructor writes what is left.
    Log log;
    asio::io_context io;
    Controller controller(options.robots, options.robotType);
    controller.io().setProgramLayout(options.remoteProgramNum);
    const HandlerTables tables = makeHandlerTables(options.jobDir, options.fileDir);
    tables.jobs->setWriteDelay(std::chrono::milliseconds(options.jobWriteDelayMs));
    tables.jobs->reportTo([&log](const std::string& line) { log.line(Log::Stream::Error, "qor-sim: " + line); });
    LiveView view(controller, tables.jobs, tables.queues);
    Server server(io, controller, tables, options.server, log);
    std::unique_ptr<HttpServer> web;
    std::unique_ptr<ControlServer> control;
    try {
        server.start();
        if (options.control) {
            control = std::make_unique<ControlServer>(io, server.faults(), *options.control, log);
            control->start();
            server.observeFrames([&control](const FrameEvent& frame) { control->record(frame); });
        }
        if (http) {
            web = std::make_unique<HttpServer>(io, view, *http,
                                               [&log](const std::string& line) { log.line(Log::Stream::Error, line); });
            web->start();
            server.observeFrames([&view](const FrameEvent& frame) { view.record(frame); });
        }
    } catch (const std::exception& e) {
        std::cerr << "qor-sim: " << e.what() << std::endl;
        return 1;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
#if defined(SIGBREAK)  // Windows: Ctrl+Break, which another program can send to a process group
    signals.add(SIGBREAK);
#endif
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (ec) return;
        server.stop();
        if (web) web->stop();
        if (control) control->stop();
    });
    // The control port is on its own address (loopback unless named), announced with the others.
    log.line(Log::Stream::Output, server.startupLine() + (control ? " control=" + std::to_string(control->port()) : ""));
    if (control && !isLoopback(options.control->address)) {
        log.line(Log::Stream::Output, "qor-sim: the control port listens on " + options.control->address +
                                          ", not a loopback address: every host that reaches it can change the faults");
    }
    if (web) {
        log.line(Log::Stream::Output, web->startupLine());
        if (!isLoopback(http->address)) {
            log.line(Log::Stream::Output, "qor-sim: the live view listens on " + http->address +
                                              ", not a loopback address: every host that reaches it can see the page");
        }
    }
    // Connections guard their own handlers; this catches what a future handler might let
    // escape, so that no request can end the simulator. The context resumes where it was.
    for (;;) {
        try {
            io.run();
            break;
        } catch (const std::exception& e) {
            log.line(Log::Stream::Error, std::string("qor-sim: unexpected failure, serving on: ") + e.what());
        } catch (...) {
            log.line(Log::Stream::Error, "qor-sim: unexpected failure, serving on");
        }
    }
    log.line(Log::Stream::Output, "qor-sim stopped");
    return 0;
}
