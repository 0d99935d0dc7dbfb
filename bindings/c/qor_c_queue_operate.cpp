// C functions of the host motion queue (robot 1).
#include "bindings/c/c_conversions.h"
#include "qor_host/qor_c.h"
#include "qor_host/queue_motion.h"

using qor::c::moveFrom;
using qor::c::shielded;

// Each function here forwards to the queue call of the same name; the library's result code comes
// back unchanged, and only an exception that escapes is turned into EXCEPTION.
int queue_motion_set_status_c(int handle, bool status) {
    return shielded([&] { return queue_motion_set_status(handle, status); });
}

int queue_motion_send_to_controller_c(int handle, int size) {
    return shielded([&] { return queue_motion_send_to_controller(handle, size); });
}

int queue_motion_suspend_c(int handle) {
    return shielded([&] { return queue_motion_suspend(handle); });
}

int queue_motion_restart_c(int handle) {
    return shielded([&] { return queue_motion_restart(handle); });
}

int queue_motion_stop_not_power_off_c(int handle) {
    return shielded([&] { return queue_motion_stop_not_power_off(handle); });
}

int queue_motion_push_back_moveJ_c(int handle, int coord, double velocity, double acc, double dec, double* pos) {
    if (!pos) return PARAM_ERR;
    // The record is the one robot_movej_c builds, so a queued joint move takes the same seven
    // position values and defaults as a direct one.
    return shielded([&] { return queue_motion_push_back_moveJ(handle, moveFrom(coord, velocity, acc, dec, pos)); });
}

int queue_motion_push_back_moveL_c(int handle, int coord, double velocity, double acc, double dec, double* pos) {
    if (!pos) return PARAM_ERR;
    return shielded([&] { return queue_motion_push_back_moveL(handle, moveFrom(coord, velocity, acc, dec, pos)); });
}

int queue_motion_push_back_dout_c(int handle, int port, int value) {
    // Any nonzero value passes true: for example, 2 and -1 both queue the same output as 1.
    return shielded([&] { return queue_motion_push_back_dout(handle, port, value != 0); });
}
