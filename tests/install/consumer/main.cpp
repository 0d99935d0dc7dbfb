// Uses the installed library through its public headers only: the version, which the library,
// its generated header and (when built with CMake) the package must agree on, and a connection
// attempt to a port nobody listens on, which must fail with -1.
#include <iostream>
#include <string>

#include "qor_host/qor_host.h"
#include "qor_host/version.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer CLOSED_PORT\n";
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
