// Uses the installed library through its public headers only: the version, which the library,
// its generated header and (when built with CMake) the package must agree on, and a connection
// attempt to a port nobody listens on, which must fail with -1. With --sim, run by
// qor_add_sim_test, it reads the servo state of the qor-sim named by QOR_SIM_HOST and
// QOR_SIM_PORT instead.
#include <cstdlib>
#include <iostream>
#include <string>

#include "qor_host/qor_host.h"
#include "qor_host/version.h"

namespace {

int readFromSimulator() {
    const char* host = std::getenv("QOR_SIM_HOST");
    const char* port = std::getenv("QOR_SIM_PORT");
    if (!host || !port) {
        std::cerr << "QOR_SIM_HOST and QOR_SIM_PORT are not set\n";
        return 2;
    }
    const SOCKETFD handle = connect_robot(host, port);
    int state = -1;
    const int result = handle > 0 ? get_servo_state(handle, state) : handle;
    std::cout << "qor-sim at " << host << ":" << port << ": result " << result << ", servo state " << state << "\n";
    if (handle > 0) disconnect_robot(handle);
    return result == SUCCESS && state == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--sim") return readFromSimulator();
    if (argc != 2) {
        std::cerr << "usage: consumer CLOSED_PORT | --sim\n";
        return 2;
    }
    const std::string version = get_library_version();
    std::cout << "version " << version << " (header " << QOR_HOST_VERSION_TEXT << ")\n";
    bool agree = version == QOR_HOST_VERSION_TEXT && version.rfind(QOR_HOST_VERSION "-", 0) == 0;
#ifdef QOR_PACKAGE_VERSION
    std::cout << "package " << QOR_PACKAGE_VERSION << "\n";
    agree = agree && std::string(QOR_PACKAGE_VERSION) == QOR_HOST_VERSION;
#endif
    const SOCKETFD handle = connect_robot("127.0.0.1", argv[1]);
    std::cout << "connect_robot " << handle << "\n";
    return agree && handle == -1 ? 0 : 1;
}
