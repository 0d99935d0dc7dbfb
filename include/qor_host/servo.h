/// @file
/// Library version, pause, multi-robot mode, servo state, servo power and error clearing.
///
/// Every operation blocks its caller for its exchange. Threads may share a connection:
/// operations that wait for the same reply take turns. Every wait, including the pauses of
/// the polling loops (set_servo_state, check_servo_state), ends at once with DISCONNECT when
/// the connection goes (closed by the peer, broken, found dead by the heartbeat, or
/// disconnected); nothing is sent again after a reconnect.
#pragma once

#include "qor_host/types.h"

/// The library version text: version number, build date and source revision joined by "-".
/// Unless the library was built with a stamp of its own (-DQOR_BUILD_STAMP=ON), the date and
/// revision are the fixed stamp "20250312" and "c24a7bb", which say nothing about the build;
/// QOR_HOST_BUILD_STAMP_FIXED in qor_host/version.h tells which. The version number alone is
/// QOR_HOST_VERSION (in Python, qor_host.__version__).
QOR_API std::string get_library_version();

/// Sleeps `ms` milliseconds; returns at once when `ms` <= 0.
QOR_API void delay(int ms);

/// Switches the controller's multi-robot (parallel) mode. 0; -2.
QOR_API int set_robots_parallel(SOCKETFD socketFd, bool enable);

/// Reads the servo state of `robot` into `state` (unchanged when the reply holds none).
/// 0; -1 no reply within 1000 ms; -2; -5 malformed reply.
QOR_API int get_servo_state_robot(SOCKETFD socketFd, int robot, int& state);
/// Same as get_servo_state_robot(), for robot 1.
QOR_API int get_servo_state(SOCKETFD socketFd, int& state);

/// Polls the servo state (25 queries, 20 ms apart) until it equals `target`: 0, else -1.
QOR_API int check_servo_state(SOCKETFD socketFd, int robot, int target);

/// Requests servo state `target` and polls until it is reached.
/// 0; -1; -2; -4 when the current state is 2, 3 or already `target`.
QOR_API int set_servo_state_robot(SOCKETFD socketFd, int robot, int target);
/// Same as set_servo_state_robot(), for robot 1.
QOR_API int set_servo_state(SOCKETFD socketFd, int target);

/// Clears the controller's error state. 0; -2; -4 while robot 1 is in servo state 3.
QOR_API int clear_error_robot(SOCKETFD socketFd, int robot);
/// Same as clear_error_robot(), for robot 1.
QOR_API int clear_error(SOCKETFD socketFd);

/// Switches servo power on and polls until the servo state of `robot` is 3. 0; -1; -2.
QOR_API int set_servo_poweron_robot(SOCKETFD socketFd, int robot);
/// Same as set_servo_poweron_robot(), for robot 1.
QOR_API int set_servo_poweron(SOCKETFD socketFd);

/// Switches servo power off and polls until the servo state of `robot` is 1. 0; -1; -2.
QOR_API int set_servo_poweroff_robot(SOCKETFD socketFd, int robot);
/// Same as set_servo_poweroff_robot(), for robot 1.
QOR_API int set_servo_poweroff(SOCKETFD socketFd);
