// Quickstart: connect to a controller (or qor-sim), read the servo state, switch servo power
// on and off, and disconnect, printing every result code by name.
//
//   qor_quickstart [ip] [port]        defaults: 127.0.0.1 9000
#include <cstdio>
#include <string>

#include "qor_host/qor_host.h"

namespace {

const char* resultName(int rc) {
    switch (rc) {
        case SUCCESS: return "SUCCESS";
        case RECEIVE_FAILED: return "RECEIVE_FAILED";
        case DISCONNECT: return "DISCONNECT";
        case PARAM_ERR: return "PARAM_ERR";
        case OPERATION_NOT_ALLOWED: return "OPERATION_NOT_ALLOWED";
        case EXCEPTION: return "EXCEPTION";
        default: return "OTHER";
    }
}

void show(const char* what, int rc) { std::printf("%-28s %3d %s\n", what, rc, resultName(rc)); }

}  // namespace

int main(int argc, char** argv) {
    const std::string ip = argc > 1 ? argv[1] : "127.0.0.1";
    const std::string port = argc > 2 ? argv[2] : "9000";

    std::printf("qor_host %s\n", get_library_version().c_str());
    const SOCKETFD handle = connect_robot(ip, port);
    if (handle < 0) {
        std::printf("could not connect to %s:%s\n", ip.c_str(), port.c_str());
        return 1;
    }
    std::printf("connected to %s:%s as handle %d\n", ip.c_str(), port.c_str(), handle);

    int state = -1;
    show("get_servo_state", get_servo_state(handle, state));
    std::printf("  servo state: %d\n", state);
    const int powerOn = set_servo_poweron(handle);
    show("set_servo_poweron", powerOn);
    show("get_servo_state", get_servo_state(handle, state));
    std::printf("  servo state: %d\n", state);
    const int powerOff = set_servo_poweroff(handle);
    show("set_servo_poweroff", powerOff);
    show("get_connection_status", get_connection_status(handle));
    show("disconnect_robot", disconnect_robot(handle));
    return powerOn == SUCCESS && powerOff == SUCCESS ? 0 : 1;
}
