// C functions of the connection, servo, robot-state, kinematics and motion families.
#include <string>

#include "bindings/c/c_conversions.h"
#include "qor_host/connection.h"
#include "qor_host/kinematics.h"
#include "qor_host/motion.h"
#include "qor_host/qor_c.h"
#include "qor_host/robot_state.h"
#include "qor_host/servo.h"

using qor::c::copyOut;
using qor::c::kExtraPositionValues;
using qor::c::kPositionValues;
using qor::c::moveFrom;
using qor::c::positionFrom;
using qor::c::shielded;

// A null ip or port returns PARAM_ERR before any std::string is built, because constructing one
// from a null pointer is undefined; otherwise connect_robot's handle or error code is returned
// unchanged, and only an escaping exception becomes EXCEPTION.
int connect_robot_c(const char* ip, const char* port) {
    if (!ip || !port) return PARAM_ERR;
    return shielded([&] { return connect_robot(std::string(ip), std::string(port)); });
}

int clear_error_c(int handle) {
    return shielded([&] { return clear_error(handle); });
}

int set_servo_state_c(int handle, int state) {
    return shielded([&] { return set_servo_state(handle, state); });
}

int get_servo_state_c(int handle, int* state) {
    if (!state) return PARAM_ERR;
    // The null check has to come first, since the lambda dereferences state to bind it to the
    // reference argument.
    return shielded([&] { return get_servo_state(handle, *state); });
}

int set_servo_poweron_c(int handle) {
    return shielded([&] { return set_servo_poweron(handle); });
}

int set_servo_poweroff_c(int handle) {
    return shielded([&] { return set_servo_poweroff(handle); });
}

int get_current_position_c(int handle, int coord, double* pos) {
    if (!pos) return PARAM_ERR;
    return shielded([&] {
        std::vector<double> values;
        // Whatever values the call left in the vector are copied even when rc reports a failure;
        // an empty vector writes nothing and leaves the caller's array as it was.
        const int rc = get_current_position(handle, coord, values);
        copyOut(values, pos, kPositionValues);
        return rc;
    });
}

int get_current_extra_position_c(int handle, double* pos) {
    if (!pos) return PARAM_ERR;
    return shielded([&] {
        std::vector<double> values;
        const int rc = get_current_extra_position(handle, values);
        // At most five values are written here, so the caller's array needs room for five rather
        // than seven.
        copyOut(values, pos, kExtraPositionValues);
        return rc;
    });
}

int set_speed_c(int handle, int speed) {
    return shielded([&] { return set_speed(handle, speed); });
}

int get_robot_running_state_c(int handle, int* state) {
    if (!state) return PARAM_ERR;
    return shielded([&] { return get_robot_running_state(handle, *state); });
}

int get_origin_coord_to_target_coord_c(int handle, int originCoord, double* originPos, int targetCoord,
                                       double* targetPos) {
    if (!originPos || !targetPos) return PARAM_ERR;
    return shielded([&] {
        std::vector<double> result;
        // positionFrom reads exactly seven doubles from originPos, so the caller's input array
        // must hold at least seven values.
        const int rc = get_origin_coord_to_target_coord(handle, originCoord, positionFrom(originPos), targetCoord, result);
        // Only a conversion the controller answered is written: there are no fill values that
        // could not be taken for a position.
        if (rc == SUCCESS) copyOut(result, targetPos, kPositionValues);
        return rc;
    });
}

int robot_movej_c(int handle, int coord, double velocity, double acc, double dec, double* pos) {
    if (!pos) return PARAM_ERR;
    // moveFrom reads seven values from pos and leaves every other MoveCmd field at its default;
    // robot_movel_c below builds its record the same way.
    return shielded([&] { return robot_movej(handle, moveFrom(coord, velocity, acc, dec, pos)); });
}

int robot_movel_c(int handle, int coord, double velocity, double acc, double dec, double* pos) {
    if (!pos) return PARAM_ERR;
    return shielded([&] { return robot_movel(handle, moveFrom(coord, velocity, acc, dec, pos)); });
}
