/* Plain C functions of the qor_host library, for callers that can pass only plain values,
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
#  else
#    define QOR_C_API __declspec(dllimport)
#  endif
#else
#  define QOR_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connection and servo. */

/* Opens a command connection to ip:port; the handle (1..1000), -1 when the connection failed,
 * -3 when ip or port is null. */
QOR_C_API int connect_robot_c(const char* ip, const char* port);
QOR_C_API int clear_error_c(int handle);
QOR_C_API int set_servo_state_c(int handle, int state);
/* state: 1 int written (on success; left as it was when no reply came). */
QOR_C_API int get_servo_state_c(int handle, int* state);
QOR_C_API int set_servo_poweron_c(int handle);
QOR_C_API int set_servo_poweroff_c(int handle);

/* Robot state. */

/* pos: room for 7 doubles; always written (fill values -2147483648.0 when no reply came). */
QOR_C_API int get_current_position_c(int handle, int coord, double* pos);
/* pos: room for 5 doubles; always written. */
QOR_C_API int get_current_extra_position_c(int handle, double* pos);
QOR_C_API int set_speed_c(int handle, int speed);
/* state: 1 int written. */
QOR_C_API int get_robot_running_state_c(int handle, int* state);
/* originPos: 7 doubles read; targetPos: room for 7 doubles, always written. */
QOR_C_API int get_origin_coord_to_target_coord_c(int handle, int originCoord, double* originPos, int targetCoord,
                                                 double* targetPos);

/* Direct motion. pos: 7 doubles read (the target's axes). The move carries coord, velocity, acc
 * and dec as given and every other motion parameter at its default. */
QOR_C_API int robot_movej_c(int handle, int coord, double velocity, double acc, double dec, double* pos);
QOR_C_API int robot_movel_c(int handle, int coord, double velocity, double acc, double dec, double* pos);

/* Digital IO. */

QOR_C_API int set_digital_output_c(int handle, int port, int value);
/* values: room for one double per port the controller reports (its port count; 64 is enough for
 * every controller model known to the library). Nothing is written when no reply came. */
QOR_C_API int get_digital_output_c(int handle, double* values);
/* values: as get_digital_output_c. */
QOR_C_API int get_digital_input_c(int handle, double* values);

/* Host motion queue of robot 1. */

QOR_C_API int queue_motion_set_status_c(int handle, bool status);
QOR_C_API int queue_motion_send_to_controller_c(int handle, int size);
QOR_C_API int queue_motion_suspend_c(int handle);
QOR_C_API int queue_motion_restart_c(int handle);
QOR_C_API int queue_motion_stop_not_power_off_c(int handle);
/* pos: 7 doubles read, as robot_movej_c. */
QOR_C_API int queue_motion_push_back_moveJ_c(int handle, int coord, double velocity, double acc, double dec,
                                             double* pos);
QOR_C_API int queue_motion_push_back_moveL_c(int handle, int coord, double velocity, double acc, double dec,
                                             double* pos);
QOR_C_API int queue_motion_push_back_dout_c(int handle, int port, int value);

#ifdef __cplusplus
}
#endif

#endif /* QOR_HOST_QOR_C_H */
