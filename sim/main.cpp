// qor-sim: the virtual robot controller. See --help.
#include <csignal>
#include <iostream>

#include <asio.hpp>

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
    const HandlerTables tables = makeHandlerTables(options.jobDir, options.fileDir);
    Server server(io, controller, tables, options.server, std::cout);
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
    std::cout << server.startupLine() << std::endl;
    io.run();
    std::cout << "qor-sim stopped" << std::endl;
    return 0;
}
