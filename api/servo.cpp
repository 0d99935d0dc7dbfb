// Library version, pause, multi-robot mode, servo state, servo power and error clearing.
#include <chrono>
#include <thread>

#include "api/request.h"
#include "qor_host/servo.h"
#include "qor_host/version.h"

namespace {

using namespace qor::api;

constexpr const char* kLibraryVersion = QOR_HOST_VERSION_TEXT;

// Request codes.
using namespace qor::code::servo;

// Servo states the operations rely on.
constexpr int kStateNotRead = -100;
constexpr int kStatePoweredOff = 1;
constexpr int kStateBusy = 2;  // the controller does not accept a state change in 2 or 3
constexpr int kStatePoweredOn = 3;

int currentState(SOCKETFD handle, int robot) {
    int state = kStateNotRead;
    get_servo_state_robot(handle, robot, state);
    return state;
}

// Sends the deadman switch and polls until the servo state of `robot` is `target`.
int switchServoPower(SOCKETFD handle, int robot, int deadman, int target) {
    const int rc = acknowledged<RecvDeadmanStatus>(handle, kDeadmanSet, obj({{"deadman", deadman}}));
    return rc != SUCCESS ? rc : check_servo_state(handle, robot, target);
}

}  // namespace

std::string get_library_version() { return kLibraryVersion; }

void delay(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int set_robots_parallel(SOCKETFD socketFd, bool enable) {
    return send(socketFd, kServoStateSet, obj({{"mode", enable ? 1 : 0}, {"robot", 1}}));
}

int get_servo_state_robot(SOCKETFD socketFd, int robot, int& state) {
    return query<RecvServoStatus>(socketFd, kServoStateGet, robotBody(robot),
                                  [&](const Json::Value& r) { readFirst(r, {"state", "status"}, state); });
}
int get_servo_state(SOCKETFD socketFd, int& state) { return get_servo_state_robot(socketFd, 1, state); }

int check_servo_state(SOCKETFD socketFd, int robot, int target) {
    // Held for the whole loop: its pauses end the moment the connection closes or breaks.
    const auto backend = ClientManager::getClient(socketFd);
    if (!backend) return DISCONNECT;
    const Timeouts polling = backend->timeouts();
    for (int attempt = 0; attempt < polling.pollCount; ++attempt) {
        int state = kStateNotRead;
        if (get_servo_state_robot(socketFd, robot, state) == DISCONNECT) return DISCONNECT;
        if (state == target) return SUCCESS;
        if (backend->waitGone(std::chrono::milliseconds(polling.pollIntervalMs))) return DISCONNECT;
    }
    return RECEIVE_FAILED;
}

int set_servo_state_robot(SOCKETFD socketFd, int robot, int target) {
    int state = kStateNotRead;
    if (get_servo_state_robot(socketFd, robot, state) == DISCONNECT) return DISCONNECT;
    if (state == kStateBusy || state == kStatePoweredOn || state == target) return OPERATION_NOT_ALLOWED;
    const int rc = acknowledged<RecvServoStatus>(socketFd, kServoStateSet,
                                                 obj({{"robot", robot}, {"state", target}, {"status", target}}));
    return rc != SUCCESS ? rc : check_servo_state(socketFd, robot, target);
}
int set_servo_state(SOCKETFD socketFd, int target) { return set_servo_state_robot(socketFd, 1, target); }

int clear_error_robot(SOCKETFD socketFd, int robot) {
    // The controller refuses to clear errors while robot 1 has servo power.
    if (currentState(socketFd, 1) == kStatePoweredOn) return OPERATION_NOT_ALLOWED;
    return send(socketFd, kClearError, robotBody(robot));
}
int clear_error(SOCKETFD socketFd) { return clear_error_robot(socketFd, 1); }

int set_servo_poweron_robot(SOCKETFD socketFd, int robot) {
    return switchServoPower(socketFd, robot, 1, kStatePoweredOn);
}
int set_servo_poweron(SOCKETFD socketFd) { return set_servo_poweron_robot(socketFd, 1); }

int set_servo_poweroff_robot(SOCKETFD socketFd, int robot) {
    return switchServoPower(socketFd, robot, 0, kStatePoweredOff);
}
int set_servo_poweroff(SOCKETFD socketFd) { return set_servo_poweroff_robot(socketFd, 1); }
