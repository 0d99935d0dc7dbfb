/// @file
/// Live robot state (position, external axes, running state, robot type) and basic settings
/// (speed override, coordinate system, operating mode, teach type).
///
/// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
/// robot 1. A "set" sends its request and returns 0 without waiting. A "get" waits up to
/// 1000 ms for its reply: -1 when none arrives; a reply that cannot be read (not JSON, a NaN
/// or a number beyond the range of a double included; no JSON object; a member of the wrong
/// JSON type) gives -5 with the line "Exception: ..." on standard error, outputs left as they
/// were. An unknown or broken handle gives -2 and sends nothing.
/// Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <vector>

#include "qor_host/robot_types.h"
#include "qor_host/types.h"

/// Reads the current position of `robot` in coordinate system `coord` into `pos`.
/// `pos` is first made exactly 7 long (new elements -2147483648.0, surplus dropped), also when
/// the call then fails; it is filled from the reply's "pos" (or else "position"), missing
/// indexes reading 0.0. 0; -1; -2; -5.
QOR_API int get_current_position_robot(SOCKETFD socketFd, int robot, int coord, std::vector<double>& pos);
/// Same as get_current_position_robot(), for robot 1.
QOR_API int get_current_position(SOCKETFD socketFd, int coord, std::vector<double>& pos);

/// Reads the position of the external axes of `robot` into `pos`, made exactly 5 long as
/// for get_current_position. Only a reply whose "coord" is the integer 0 is used ("posSync",
/// or else "externalPosition"). 0; -1; -2; -5.
QOR_API int get_current_extra_position_robot(SOCKETFD socketFd, int robot, std::vector<double>& pos);
/// Same as get_current_extra_position_robot(), for robot 1.
QOR_API int get_current_extra_position(SOCKETFD socketFd, std::vector<double>& pos);

/// Reads the running state of `robot` into `state` (0 when the reply holds none). 0; -1; -2; -5.
QOR_API int get_robot_running_state_robot(SOCKETFD socketFd, int robot, int& state);
/// Same as get_robot_running_state_robot(), for robot 1.
QOR_API int get_robot_running_state(SOCKETFD socketFd, int& state);

/// Sets the speed override of `robot`; the value sent is clamped to 0..103. 0; -2.
QOR_API int set_speed_robot(SOCKETFD socketFd, int robot, int speed);
/// Same as set_speed_robot(), for robot 1.
QOR_API int set_speed(SOCKETFD socketFd, int speed);

/// Reads the speed override of `robot` into `speed` (0 when the reply holds none). 0; -1; -2; -5.
QOR_API int get_speed_robot(SOCKETFD socketFd, int robot, int& speed);
/// Same as get_speed_robot(), for robot 1.
QOR_API int get_speed(SOCKETFD socketFd, int& speed);

/// Selects the active coordinate system of `robot`. 0; -2.
QOR_API int set_current_coord_robot(SOCKETFD socketFd, int robot, int coord);
/// Same as set_current_coord_robot(), for robot 1.
QOR_API int set_current_coord(SOCKETFD socketFd, int coord);

/// Reads the active coordinate system of `robot` into `coord` ("coordinate" wins over
/// "coord"; unchanged when the reply holds neither). 0; -1; -2; -5.
QOR_API int get_current_coord_robot(SOCKETFD socketFd, int robot, int& coord);
/// Same as get_current_coord_robot(), for robot 1.
QOR_API int get_current_coord(SOCKETFD socketFd, int& coord);

/// Sets the operating mode of `robot`. 0; -2.
QOR_API int set_current_mode_robot(SOCKETFD socketFd, int robot, int mode);
/// Same as set_current_mode_robot(), for robot 1.
QOR_API int set_current_mode(SOCKETFD socketFd, int mode);

/// Reads the operating mode of `robot` into `mode` (0 when the reply holds none). 0; -1; -2; -5.
QOR_API int get_current_mode_robot(SOCKETFD socketFd, int robot, int& mode);
/// Same as get_current_mode_robot(), for robot 1.
QOR_API int get_current_mode(SOCKETFD socketFd, int& mode);

/// Reads the kinematic type of `robot` into `type`; NOTYPE when the reply holds none, left as
/// it was when the result is not 0. 0; -1; -2; -5.
QOR_API int get_robot_type_robot(SOCKETFD socketFd, int robot, RobotType& type);
/// Same as get_robot_type_robot(), for robot 1.
QOR_API int get_robot_type(SOCKETFD socketFd, RobotType& type);

/// Sets the teach type. The request carries no robot number: `robot` is not sent. 0; -2.
QOR_API int set_teach_type_robot(SOCKETFD socketFd, int robot, int type);
/// Same as set_teach_type_robot(), for robot 1.
QOR_API int set_teach_type(SOCKETFD socketFd, int type);

/// Reads the teach type of `robot` into `type` (unchanged when the reply holds none).
/// 0; -1; -2; -5.
QOR_API int get_teach_type_robot(SOCKETFD socketFd, int robot, int& type);
/// Same as get_teach_type_robot(), for robot 1.
QOR_API int get_teach_type(SOCKETFD socketFd, int& type);
