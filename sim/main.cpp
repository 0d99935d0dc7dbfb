// qor-sim: the virtual robot controller. See --help.
#include <csignal>
#include <iostream>

#include <asio.hpp>

#include "sim/log.h"
#include "sim/options.h"

int main(int argc, char** argv) {
    using namespace qor::sim;
    SimOptions options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << "qor-sim: " << e.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << helpText();
        return 0;
    }
    // A reader of standard output that goes away must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);

    asio::io_context io;
    Controller controller(options.robots, options.robotType);
    controller.io().setProgramLayout(options.remoteProgramNum);
    const HandlerTables tables = makeHandlerTables(options.jobDir, options.fileDir);
    // Declared before the server, so that it outlives it; its destructor writes what is left.
    Log log;
    Server server(io, controller, tables, options.server, log);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << "qor-sim: " << e.what() << std::endl;
        return 1;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (!ec) server.stop();
    });
    log.line(Log::Stream::Output, server.startupLine());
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
