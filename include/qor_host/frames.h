/// @file
/// Tool and user frames: selecting the current frames, reading and writing stored frames, and
/// the controller's tool (2-or-20-point, 7-point) and user-frame (origin, X, Y) calibrations.
///
/// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
/// robot 1. Set, calibration and compute operations send their request and return 0 without
/// waiting. A "get" waits up to 1000 ms for its reply: -1 when none (or one of another kind)
/// arrives; a reply that cannot be read (not JSON, a NaN or a number beyond the range of a
/// double included; no JSON object; a member of the wrong JSON type) gives -5 with the line
/// "Exception: ..." on standard error, outputs left as they were. An unknown
/// or broken handle gives -2 and sends nothing. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// One tool frame with its payload. The payload is read-only through this interface.
struct ToolParam {
    double X = 0;  ///< tool centre point
    double Y = 0;  ///< tool centre point, Y
    double Z = 0;  ///< tool centre point, Z
    double A = 0;  ///< tool orientation
    double B = 0;  ///< tool orientation, B
    double C = 0;  ///< tool orientation, C
    double payloadMass = 0;  ///< mass of the payload
    double payloadInertia = 0;  ///< inertia of the payload
    double payloadMassCenter_X = 0;  ///< centre of mass of the payload, X
    double payloadMassCenter_Y = 0;  ///< centre of mass of the payload, Y
    double payloadMassCenter_Z = 0;  ///< centre of mass of the payload, Z
};

/// Selects tool frame `toolNum` (0..999) as the current one.
/// 0; -2; -3 when toolNum is out of range (checked before the handle).
QOR_API int set_tool_hand_number_robot(SOCKETFD socketFd, int robot, int toolNum);
/// Same as set_tool_hand_number_robot(), for robot 1.
QOR_API int set_tool_hand_number(SOCKETFD socketFd, int toolNum);

/// Reads the current tool frame number into `toolNum` ("Tool" wins over "curToolNum";
/// unchanged when the reply holds neither). 0; -1; -2; -5.
QOR_API int get_tool_hand_number_robot(SOCKETFD socketFd, int robot, int& toolNum);
/// Same as get_tool_hand_number_robot(), for robot 1.
QOR_API int get_tool_hand_number(SOCKETFD socketFd, int& toolNum);

/// Writes the six frame values X..C of `param` as tool frame `toolNum` (the payload fields
/// are not sent). 0; -2.
QOR_API int set_tool_hand_param_robot(SOCKETFD socketFd, int robot, int toolNum, ToolParam param);
/// Same as set_tool_hand_param_robot(), for robot 1.
QOR_API int set_tool_hand_param(SOCKETFD socketFd, int toolNum, ToolParam param);

/// Reads tool frame `toolNum` with its payload into `param`; every field is set, missing
/// values reading 0. 0; -1; -2; -5.
QOR_API int get_tool_hand_param_robot(SOCKETFD socketFd, int robot, int toolNum, ToolParam& param);
/// Same as get_tool_hand_param_robot(), for robot 1.
QOR_API int get_tool_hand_param(SOCKETFD socketFd, int toolNum, ToolParam& param);

/// 2-or-20-point tool calibration: records point `pointNum` (1-based) at the robot's current
/// position. The robot number is not sent. 0; -2.
QOR_API int tool_hand_2_or_20_point_calibrate_robot(SOCKETFD socketFd, int robot, int pointNum);
/// Same as tool_hand_2_or_20_point_calibrate_robot(), for robot 1.
QOR_API int tool_hand_2_or_20_point_calibrate(SOCKETFD socketFd, int pointNum);

/// 2-or-20-point tool calibration: makes the controller compute the tool frame from the
/// recorded points. The robot number is not sent. 0; -2.
QOR_API int tool_hand_2_or_20_point_calibrate_caculate_robot(SOCKETFD socketFd, int robot, int calNum = 20,
                                                             bool noCalZero = false);
/// Same as tool_hand_2_or_20_point_calibrate_caculate_robot(), for robot 1.
QOR_API int tool_hand_2_or_20_point_calibrate_caculate(SOCKETFD socketFd, int calNum = 20, bool noCalZero = false);

/// 2-or-20-point tool calibration: discards recorded point `pointNum` (1-based). 0; -2.
QOR_API int tool_hand_2_or_20_point_calibrate_clear_robot(SOCKETFD socketFd, int robot, int pointNum);
/// Same as tool_hand_2_or_20_point_calibrate_clear_robot(), for robot 1.
QOR_API int tool_hand_2_or_20_point_calibrate_clear(SOCKETFD socketFd, int pointNum);

/// 7-point tool calibration: records point `pointNum` (1-based) for tool `toolNum`. The robot
/// number is not sent. 0; -2.
QOR_API int tool_hand_7_point_calibrate_robot(SOCKETFD socketFd, int robot, int pointNum, int toolNum);
/// Same as tool_hand_7_point_calibrate_robot(), for robot 1.
QOR_API int tool_hand_7_point_calibrate(SOCKETFD socketFd, int pointNum, int toolNum);

/// 7-point tool calibration: makes the controller compute tool `toolNum` from
/// `calibrationPointNum` recorded points. The robot number is not sent. 0; -2.
QOR_API int tool_hand_7_point_calibrate_caculate_robot(SOCKETFD socketFd, int robot, int toolNum,
                                                       int calibrationPointNum = 7);
/// Same as tool_hand_7_point_calibrate_caculate_robot(), for robot 1.
QOR_API int tool_hand_7_point_calibrate_caculate(SOCKETFD socketFd, int toolNum, int calibrationPointNum = 7);

/// 7-point tool calibration: discards point `pointNum` (1-based) of tool `toolNum`. 0; -2.
QOR_API int tool_hand_7_point_calibrate_clear_robot(SOCKETFD socketFd, int robot, int pointNum, int toolNum);
/// Same as tool_hand_7_point_calibrate_clear_robot(), for robot 1.
QOR_API int tool_hand_7_point_calibrate_clear(SOCKETFD socketFd, int pointNum, int toolNum);

/// Selects user frame `userNum` (0..999) as the current one.
/// 0; -2; -3 when userNum is out of range (checked before the handle).
QOR_API int set_user_coord_number_robot(SOCKETFD socketFd, int robot, int userNum);
/// Same as set_user_coord_number_robot(), for robot 1.
QOR_API int set_user_coord_number(SOCKETFD socketFd, int userNum);

/// Reads the current user frame number into `userNum` ("user" wins over "curUserNum";
/// unchanged when the reply holds neither). 0; -1; -2; -5.
QOR_API int get_user_coord_number_robot(SOCKETFD socketFd, int robot, int& userNum);
/// Same as get_user_coord_number_robot(), for robot 1.
QOR_API int get_user_coord_number(SOCKETFD socketFd, int& userNum);

/// Reads the parameters of user frame `userNum` (1..999) into `para`, made exactly 6 long
/// (new elements 0.0) and filled from the reply's "position" (or else "pos"); without either
/// the six values stay as they were. 0; -1 also when userNum is out of range (checked after
/// the handle, nothing sent); -2; -5.
QOR_API int get_user_coord_para_robot(SOCKETFD socketFd, int robot, int userNum, std::vector<double>& para);
/// Same as get_user_coord_para_robot(), for robot 1.
QOR_API int get_user_coord_para(SOCKETFD socketFd, int userNum, std::vector<double>& para);

/// Writes the parameters of user frame `userNum`: every value of `data` is sent. The robot
/// number is not sent. 0; -2.
QOR_API int set_user_coordinate_data_robot(SOCKETFD socketFd, int robot, int userNum, std::vector<double> data);
/// Same as set_user_coordinate_data_robot(), for robot 1.
QOR_API int set_user_coordinate_data(SOCKETFD socketFd, int userNum, std::vector<double> data);

/// User-frame calibration: records the point named by `point` for user frame `userNum`. 0; -2.
QOR_API int calibration_oxy_robot(SOCKETFD socketFd, int robot, int userNum, std::string point);
/// Same as calibration_oxy_robot(), for robot 1.
QOR_API int calibration_oxy(SOCKETFD socketFd, int userNum, std::string point);

/// User-frame calibration: makes the controller compute user frame `userNum` from the
/// recorded points. 0; -2.
QOR_API int calculate_user_coordinate_robot(SOCKETFD socketFd, int robot, int userNum);
/// Same as calculate_user_coordinate_robot(), for robot 1.
QOR_API int calculate_user_coordinate(SOCKETFD socketFd, int userNum);
