// Live robot state and basic settings: each operation is one request, and for the reads one
// reply read into the caller's outputs.
#include <algorithm>

#include "api/request.h"
#include "qor_host/robot_state.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::robot_state;

// The lengths every position list is resized to, whatever the reply holds.
constexpr std::size_t kRobotPositionSize = 7;
constexpr std::size_t kExtraPositionSize = 5;
// Marks position elements the controller has not filled: the smallest 32-bit integer.
constexpr double kUnfilled = -2147483648.0;

// set_speed_robot clamps speed instead of refusing it: 150 is sent as 103, and -5 as 0.
constexpr int kSpeedMin = 0;
constexpr int kSpeedMax = 103;

// Position lists are shaped before anything else, so the caller always gets a list of the
// documented length, whatever the result.
void shape(std::vector<double>& pos, std::size_t size) { pos.resize(size, kUnfilled); }

}  // namespace

int get_current_position_robot(SOCKETFD socketFd, int robot, int coord, std::vector<double>& pos) {
    // The resize sits inside the guard, so an allocation failure also becomes EXCEPTION. Resizing
    // keeps existing elements: a list of 3 keeps those 3 and gains 4 unfilled entries, and a list
    // of 9 drops its last 2.
    return guarded([&] {
        shape(pos, kRobotPositionSize);
        // The reply is taken from whatever strategy stored this code, without a class check.
        // readReals fills all 7 elements from "pos", or else "position", and any index past the
        // reply array reads 0.0.
        return queryUnchecked(socketFd, kCurrentPositionGet, obj({{"robot", robot}, {"coord", coord}}),
                              RecvPosition::kCode,
                              [&](const Json::Value& r) { readReals(r, {"pos", "position"}, pos); });
    });
}
int get_current_position(SOCKETFD socketFd, int coord, std::vector<double>& pos) {
    // Every wrapper without a robot argument in this file acts on robot 1.
    return get_current_position_robot(socketFd, 1, coord, pos);
}

int get_current_extra_position_robot(SOCKETFD socketFd, int robot, std::vector<double>& pos) {
    return guarded([&] {
        shape(pos, kExtraPositionSize);
        // A reply for another coordinate system still returns SUCCESS, leaving pos as it was
        // shaped.
        return queryUnchecked(socketFd, kExtraPositionGet, obj({{"robot", robot}, {"coord", 0}}),
                              ReceiveCurEXPosition::kCode, [&](const Json::Value& r) {
                                  // The request asks for coordinate system 0; a reply for any other is not used.
                                  if (r["coord"] == Json::Value(0)) readReals(r, {"posSync", "externalPosition"}, pos);
                              });
    });
}
int get_current_extra_position(SOCKETFD socketFd, std::vector<double>& pos) {
    return get_current_extra_position_robot(socketFd, 1, pos);
}

int get_robot_running_state_robot(SOCKETFD socketFd, int robot, int& state) {
    // A reply without status sets state to 0, because asInt on a missing member reads 0.
    return query<RecvRobotRunStatus>(socketFd, kRunningStateGet, robotBody(robot),
                                     [&](const Json::Value& r) { state = r["status"].asInt(); });
}
int get_robot_running_state(SOCKETFD socketFd, int& state) { return get_robot_running_state_robot(socketFd, 1, state); }

int set_speed_robot(SOCKETFD socketFd, int robot, int speed) {
    return send(socketFd, kSpeedSet, obj({{"robot", robot}, {"speed", std::clamp(speed, kSpeedMin, kSpeedMax)}}));
}
int set_speed(SOCKETFD socketFd, int speed) { return set_speed_robot(socketFd, 1, speed); }

int get_speed_robot(SOCKETFD socketFd, int robot, int& speed) {
    return query<RecvSpeed>(socketFd, kSpeedGet, robotBody(robot),
                            [&](const Json::Value& r) { speed = r["speed"].asInt(); });
}
int get_speed(SOCKETFD socketFd, int& speed) { return get_speed_robot(socketFd, 1, speed); }

int set_current_coord_robot(SOCKETFD socketFd, int robot, int coord) {
    // The coordinate is sent under both keys, coord and coordinate.
    return send(socketFd, kCoordSet, obj({{"robot", robot}, {"coord", coord}, {"coordinate", coord}}));
}
int set_current_coord(SOCKETFD socketFd, int coord) { return set_current_coord_robot(socketFd, 1, coord); }

int get_current_coord_robot(SOCKETFD socketFd, int robot, int& coord) {
    return query<RecvCoordination>(socketFd, kCoordGet, robotBody(robot), [&](const Json::Value& r) {
        // Both keys are read; "coordinate" wins when the controller sends both.
        read(r, "coord", coord);
        // read leaves coord unchanged when a key is missing, so a reply with neither key keeps the
        // caller's value.
        read(r, "coordinate", coord);
    });
}
int get_current_coord(SOCKETFD socketFd, int& coord) { return get_current_coord_robot(socketFd, 1, coord); }

int set_current_mode_robot(SOCKETFD socketFd, int robot, int mode) {
    return send(socketFd, kModeSet, obj({{"robot", robot}, {"mode", mode}}));
}
int set_current_mode(SOCKETFD socketFd, int mode) { return set_current_mode_robot(socketFd, 1, mode); }

int get_current_mode_robot(SOCKETFD socketFd, int robot, int& mode) {
    return query<RecvOperationMode>(socketFd, kModeGet, robotBody(robot),
                                    [&](const Json::Value& r) { mode = r["mode"].asInt(); });
}
int get_current_mode(SOCKETFD socketFd, int& mode) { return get_current_mode_robot(socketFd, 1, mode); }

int get_robot_type_robot(SOCKETFD socketFd, int robot, RobotType& type) {
    // Any usable reply sets the type: NOTYPE unless it names one.
    int value = NOTYPE;
    // type is assigned only on success, so on any failure the caller's value is kept.
    const int rc = query<RecvRobotType>(socketFd, kRobotTypeGet, robotBody(robot),
                                        [&](const Json::Value& r) { read(r, "type", value); });
    if (rc == SUCCESS) type = static_cast<RobotType>(value);
    return rc;
}
int get_robot_type(SOCKETFD socketFd, RobotType& type) { return get_robot_type_robot(socketFd, 1, type); }

int set_teach_type_robot(SOCKETFD socketFd, int /*robot*/, int type) {
    // The robot argument is ignored, and the request carries only teachType.
    return send(socketFd, kTeachTypeSet, obj({{"teachType", type}}));
}
int set_teach_type(SOCKETFD socketFd, int type) { return set_teach_type_robot(socketFd, 1, type); }

int get_teach_type_robot(SOCKETFD socketFd, int robot, int& type) {
    // A reply without teachType leaves type unchanged, whereas get_speed_robot reads 0 in the same
    // case.
    return query<RecvTeachType>(socketFd, kTeachTypeGet, robotBody(robot),
                                [&](const Json::Value& r) { read(r, "teachType", type); });
}
int get_teach_type(SOCKETFD socketFd, int& type) { return get_teach_type_robot(socketFd, 1, type); }
