// Quickstart: connect to a controller (or qor-sim), read the servo state, switch servo power
// on, move axis 1 by 10 degrees and wait for the robot to arrive, write a small job program on
// the controller and run it, switch servo power off, and disconnect, printing every result
// code by name.
//
//   qor_quickstart [ip] [port]        defaults: 127.0.0.1 9000
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

int showPosition(SOCKETFD handle, std::vector<double>& position) {
    const int rc = get_current_position(handle, 0, position);
    show("get_current_position", rc);
    std::printf("  position:");
    for (double value : position) std::printf(" %.3f", value);
    std::printf("\n");
    return rc;
}

// Polls the running state until the robot stands still (0), for at most 10 seconds.
bool waitUntilStill(SOCKETFD handle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rc = SUCCESS;
    int state = -1;
    while ((rc = get_robot_running_state(handle, state)) == SUCCESS && state != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    show("get_robot_running_state", rc);
    std::printf("  running state: %d\n", state);
    return rc == SUCCESS && state == 0;
}

// Moves axis 1 by 10 degrees from where it stands and waits until the robot arrived.
bool moveAndWait(SOCKETFD handle) {
    MoveCmd cmd;
    if (showPosition(handle, cmd.targetPosValue) != SUCCESS) return false;
    cmd.targetPosValue[0] += 10.0;
    cmd.velocity = 50;  // percent of the joint speed
    const int moved = robot_movej(handle, cmd);
    show("robot_movej", moved);
    if (moved != SUCCESS || !waitUntilStill(handle)) return false;
    std::vector<double> position;
    return showPosition(handle, position) == SUCCESS;
}

// Writes a job program of two lines (a joint move of axis 1 back by 10 degrees, a timer of
// 0.2 s) on the controller, reads back how many lines it has, runs it and waits for its end.
bool runJob(SOCKETFD handle) {
    const std::string job = "QUICKSTART";
    job_delete(handle, job);  // the program of an earlier run, if there is one
    show("job_create", job_create(handle, job));
    MoveCmd cmd;
    if (get_current_position(handle, 0, cmd.targetPosValue) != SUCCESS) return false;
    cmd.targetPosValue[0] -= 10.0;
    cmd.velocity = 50;
    show("job_insert_moveJ", job_insert_moveJ(handle, 1, cmd));
    show("job_insert_timer_command", job_insert_timer_command(handle, 2, 0.2));
    int lines = 0;
    show("job_get_command_total_lines", job_get_command_total_lines(handle, lines));
    std::printf("  lines: %d\n", lines);
    const int run = job_run(handle, job);
    show("job_run", run);
    if (run != SUCCESS || !waitUntilStill(handle)) return false;
    int line = 0;
    show("job_get_current_line", job_get_current_line(handle, line));
    std::printf("  current line: %d\n", line);
    std::vector<double> position;
    return lines == 2 && showPosition(handle, position) == SUCCESS;
}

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
    const bool arrived = powerOn == SUCCESS && moveAndWait(handle) && runJob(handle);
    const int powerOff = set_servo_poweroff(handle);
    show("set_servo_poweroff", powerOff);
    show("get_connection_status", get_connection_status(handle));
    show("disconnect_robot", disconnect_robot(handle));
    return arrived && powerOff == SUCCESS ? 0 : 1;
}
