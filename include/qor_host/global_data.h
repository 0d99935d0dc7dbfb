/// @file
/// Global positions, global synchronised positions and global variables that job programs
/// share, written and read by name.
///
/// A position travels as a position array: element 0 the coordinate system, 1 a 0/1 flag
/// (1 when the coordinate system is not 0), 2 the configuration, 3 the tool number, 4 the user
/// number, 5 and 6 unused, 7..13 the robot's seven values and, in synchronised positions,
/// 14..20 the external axes.
///
/// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
/// robot 1. Writes send their request and return 0 without waiting. Reads wait up to 1000 ms
/// for the reply: -1 when none (or one of another kind) arrives; a reply that cannot be read
/// (not JSON, a NaN or a number beyond the range of a double included; no JSON object; a
/// member of the wrong JSON type) gives -5 with the line "Exception: ..." on standard error,
/// outputs left as they were. An unknown or broken handle gives -2 and sends
/// nothing. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Writes global position `posName` from the first 14 values of `posValue`. The request
/// always names robot 0. Checked after the handle (bounds inclusive): coordinate system 0..3,
/// flag 0..1, configuration 0..8, tool and user numbers 0..999; with flag 0 the seven values
/// lie in -10000..10000; with flag 1 the first three do, and, when the coordinate system is
/// not 0, the last four lie in -3.146..3.146. 0; -2; -3 when a check fails or `posValue` holds
/// fewer than 14 values (nothing sent).
QOR_API int set_global_position_robot(SOCKETFD socketFd, int robot, std::string posName, std::vector<double> posValue);
/// Same as set_global_position_robot(), for robot 1.
QOR_API int set_global_position(SOCKETFD socketFd, std::string posName, std::vector<double> posValue);

/// Reads global position `posName` into `posValue`, made exactly 14 long (missing values
/// read 0.0). 0; -1; -2; -5.
QOR_API int get_global_position_robot(SOCKETFD socketFd, int robot, std::string posName, std::vector<double>& posValue);
/// Same as get_global_position_robot(), for robot 1.
QOR_API int get_global_position(SOCKETFD socketFd, std::string posName, std::vector<double>& posValue);

/// Writes global synchronised position `varname` from the first 21 values of `posValue`.
/// 0; -2; -3 when `posValue` holds fewer than 21 values (checked after the handle, nothing sent).
QOR_API int set_global_sync_position_robot(SOCKETFD socketFd, int robot, const std::string& varname,
                                           std::vector<double> posValue);
/// Same as set_global_sync_position_robot(), for robot 1.
QOR_API int set_global_sync_position(SOCKETFD socketFd, const std::string& varname, std::vector<double> posValue);

/// Reads global synchronised position `varname` into `posValue`, made exactly 21 long
/// (missing values read 0.0). 0; -1; -2; -5.
QOR_API int get_global_sync_position_robot(SOCKETFD socketFd, int robot, const std::string& varname,
                                           std::vector<double>& posValue);
/// Same as get_global_sync_position_robot(), for robot 1.
QOR_API int get_global_sync_position(SOCKETFD socketFd, const std::string& varname, std::vector<double>& posValue);

/// Writes global variable `varName`, whose type is given by its first two characters: "GI"
/// integer, "GD" double, "GB" boolean, "GS" string (any other prefix is sent as type -1).
/// 0; -1 when the name is shorter than 5 characters (checked after the handle, nothing sent); -2.
QOR_API int set_global_variant_robot(SOCKETFD socketFd, int robot, const std::string& varName, double value);
/// Same as set_global_variant_robot(), for robot 1.
QOR_API int set_global_variant(SOCKETFD socketFd, const std::string& varName, double value);

/// Reads global variable `varName` into `value`: an integer as its value, a double as is, a
/// boolean as 1.0 or 0.0, any other type (strings included) as -1.0. 0; -1; -2; -3 when the
/// name is shorter than 5 characters (checked after the handle, nothing sent); -5.
QOR_API int get_global_variant_robot(SOCKETFD socketFd, int robot, const std::string& varName, double& value);
/// Same as get_global_variant_robot(), for robot 1.
QOR_API int get_global_variant(SOCKETFD socketFd, const std::string& varName, double& value);
