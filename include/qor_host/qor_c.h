/** @file
 * Plain C functions of the qor_host library, for callers that can pass only plain values,
 * pointers and arrays (C, ctypes, other languages' foreign-function interfaces).
 *
 * Each function converts its arguments, calls the library operation of the same name (robot 1)
 * and returns that operation's result code unchanged: 0 SUCCESS, -1 RECEIVE_FAILED,
 * -2 DISCONNECT, -3 PARAM_ERR, -4 OPERATION_NOT_ALLOWED, -5 EXCEPTION. A null pointer argument
 * gives -3 and nothing is written. Arrays are caller-owned; each function states how many
 * values it reads or writes. Usable from C89 with <stdbool.h> and from C++. */
#ifndef QOR_HOST_QOR_C_H
#define QOR_HOST_QOR_C_H

#include <stdbool.h>

#if defined(_WIN32)
#  if defined(QOR_HOST_BUILDING)
#    define QOR_C_API __declspec(dllexport)
#  elif defined(QOR_HOST_STATIC)
#    define QOR_C_API
#  else
#    define QOR_C_API __declspec(dllimport)
#  endif
#else
#  define QOR_C_API __attribute__((visibility("default")))
#endif

/** The most digital inputs or outputs a controller has: get_digital_output_c and
 * get_digital_input_c never write more values than this, so an array of this many doubles
 * always suffices. */
#define QOR_C_MAX_DIGITAL_PORTS 64

#ifdef __cplusplus
extern "C" {
#endif

/* Connection and servo. */

/** Opens a command connection to ip:port; the handle (1..1000), -1 when the connection failed,
 * -3 when ip or port is null. */
QOR_C_API int connect_robot_c(const char* ip, const char* port);
/** Clears the controller's error state, as clear_error. */
QOR_C_API int clear_error_c(int handle);
/** Requests servo state `state` for robot 1, as set_servo_state. */
QOR_C_API int set_servo_state_c(int handle, int state);
/** Reads the servo state of robot 1. state: 1 int written (on success; left as it was when no
 * reply came). */
QOR_C_API int get_servo_state_c(int handle, int* state);
/** Switches servo power on, as set_servo_poweron. */
QOR_C_API int set_servo_poweron_c(int handle);
/** Switches servo power off, as set_servo_poweroff. */
QOR_C_API int set_servo_poweroff_c(int handle);

/* Robot state. */

/** Reads the current position of robot 1 in coordinate system coord. pos: room for 7 doubles;
 * always written, exactly 7 (fill values -2147483648.0 when no reply came). */
QOR_C_API int get_current_position_c(int handle, int coord, double* pos);
/** Reads the external-axis position of robot 1. pos: room for 5 doubles; always written,
 * exactly 5. */
QOR_C_API int get_current_extra_position_c(int handle, double* pos);
/** Sets the speed of robot 1, as set_speed. */
QOR_C_API int set_speed_c(int handle, int speed);
/** Reads the running state of robot 1 (0 idle, 1 moving). state: 1 int written. */
QOR_C_API int get_robot_running_state_c(int handle, int* state);
/** Converts originPos from coordinate system originCoord to targetCoord. originPos: 7 doubles
 * read; targetPos: room for 7 doubles, written only when the result is 0 (left as it was when
 * no reply, or no readable reply, came). */
QOR_C_API int get_origin_coord_to_target_coord_c(int handle, int originCoord, double* originPos, int targetCoord,
                                                 double* targetPos);

/** Joint move of robot 1. pos: 7 doubles read (the target's axes). The move carries coord,
 * velocity, acc and dec as given and every other motion parameter at its default. */
QOR_C_API int robot_movej_c(int handle, int coord, double velocity, double acc, double dec, double* pos);
/** Linear move, with the same arguments as robot_movej_c. */
QOR_C_API int robot_movel_c(int handle, int coord, double velocity, double acc, double dec, double* pos);

/* Digital IO. */

/** Sets digital output `port` to `value`, as set_digital_output. */
QOR_C_API int set_digital_output_c(int handle, int port, int value);
/** Reads every digital output. values: room for QOR_C_MAX_DIGITAL_PORTS doubles; one value is
 * written per port the controller reports, and nothing when no reply came. A reply of more
 * than QOR_C_MAX_DIGITAL_PORTS ports gives -5 (EXCEPTION) with nothing written: no controller
 * has that many. */
QOR_C_API int get_digital_output_c(int handle, double* values);
/** Reads every digital input. values: as get_digital_output_c, with the same bound. */
QOR_C_API int get_digital_input_c(int handle, double* values);

/* Host motion queue of robot 1. */

/** Switches the controller's queue mode of robot 1 on (true) or off, as queue_motion_set_status. */
QOR_C_API int queue_motion_set_status_c(int handle, bool status);
/** Sends the `size` oldest queued instructions to the controller, as queue_motion_send_to_controller. */
QOR_C_API int queue_motion_send_to_controller_c(int handle, int size);
/** Suspends the execution of the controller's queue, as queue_motion_suspend. */
QOR_C_API int queue_motion_suspend_c(int handle);
/** Resumes the execution of the controller's queue, as queue_motion_restart. */
QOR_C_API int queue_motion_restart_c(int handle);
/** Stops the execution of the controller's queue, servo power staying on, as
 * queue_motion_stop_not_power_off. */
QOR_C_API int queue_motion_stop_not_power_off_c(int handle);
/** Appends a joint move to the motion queue. pos: 7 doubles read, as robot_movej_c. */
QOR_C_API int queue_motion_push_back_moveJ_c(int handle, int coord, double velocity, double acc, double dec,
                                             double* pos);
/** Appends a linear move to the motion queue; arguments as queue_motion_push_back_moveJ_c. */
QOR_C_API int queue_motion_push_back_moveL_c(int handle, int coord, double velocity, double acc, double dec,
                                             double* pos);
/** Appends a digital-output instruction to the motion queue, as queue_motion_push_back_dout. */
QOR_C_API int queue_motion_push_back_dout_c(int handle, int port, int value);

#ifdef __cplusplus
}
#endif

#endif /* QOR_HOST_QOR_C_H */
