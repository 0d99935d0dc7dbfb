// Uses the installed library through its public header only: the version, and a connection
// attempt to a port nobody listens on, which must fail with -1.
#include <iostream>

#include "qor_host/qor_host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer CLOSED_PORT\n";
        return 2;
    }
    const std::string version = get_library_version();
    std::cout << "version " << version << "\n";
    const SOCKETFD handle = connect_robot("127.0.0.1", argv[1]);
    std::cout << "connect_robot " << handle << "\n";
    return !version.empty() && handle == -1 ? 0 : 1;
}
