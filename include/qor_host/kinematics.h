// The controller's kinematic model: axis zero positions and offsets, single-turn encoder
// values, the four-point calibration of the kinematic parameters, coordinate conversion, and
// the kinematic (DH) and per-joint drive parameters.
//
// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
// robot 1. "Set" and "mark" operations send their request and return 0 without waiting
// (set_axis_zero_position waits for its acknowledgement). A waiting operation waits up to
// 1000 ms: -1 when no reply (or one of another kind) arrives, outputs untouched; a reply that
// is not JSON gives 0 with the outputs untouched; a reply member of the wrong JSON type gives
// -5 with the line "Exception: ..." on standard error. An unknown or broken handle gives -2
// and sends nothing. Operations that wait for the same reply must not run concurrently on one
// connection.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Kinematic parameters of one robot. Which fields a read fills depends on the robot type;
/// the others keep the caller's values. Coupling coefficients are the decimal text of the
/// controller's number with six digits after the point ("0.500000").
struct RobotDHParam {
    // Link lengths and offsets; no robot type fills L15..L20.
    double L1 = 0;
    double L2 = 0;
    double L3 = 0;
    double L4 = 0;
    double L5 = 0;
    double L6 = 0;
    double L7 = 0;
    double L8 = 0;
    double L9 = 0;
    double L10 = 0;
    double L11 = 0;
    double L12 = 0;
    double L13 = 0;
    double L14 = 0;
    double L15 = 0;
    double L16 = 0;
    double L17 = 0;
    double L18 = 0;
    double L19 = 0;
    double L20 = 0;
    std::string Couple_Coe_1_2;
    std::string Couple_Coe_2_3;
    std::string Couple_Coe_3_2;
    std::string Couple_Coe_3_4;
    std::string Couple_Coe_4_5;
    std::string Couple_Coe_4_6;
    std::string Couple_Coe_5_6;
    double dynamicLimit_max = 0;
    double dynamicLimit_min = 0;
    double pitch = 0;
    double sliding_lead_value = 0;
    double uplift_lead_value = 0;
    double spray_distance = 0;
    double threeAxisDirection = 0;
    double fiveAxisDirection = 0;
    double twoAxisConversionRatio = 0;
    double threeAxisConversionRatio = 0;
    double amplificationRatio = 0;
    double conversionratio_x = 0;
    double conversionratio_y = 0;
    double conversionratio_z = 0;
    double conversionratio_J1 = 0;
    double conversionratio_J2 = 0;
    double conversionratio_J3 = 0;
    int upsideDown = 0;  ///< mounting flag
};

/// Drive parameters of one joint.
struct RobotJointParam {
    double reducRatio = 0;
    int encoderResolution = 0;
    double posSWLimit = 0;
    double negSWLimit = 0;
    double ratedRotSpeed = 0;
    double ratedDeRotSpeed = 0;
    double maxRotSpeed = 0;
    double maxDeRotSpeed = 0;
    double ratedVel = 0;
    double deRatedVel = 0;
    double maxAcc = 0;
    double maxDecel = 0;
    int direction = 0;
};

/// Makes the current position of `axis` its zero position (the encoder is not cleared) and
/// waits for the acknowledgement. 0; -1 when none arrives in 1000 ms; -2.
QOR_API int set_axis_zero_position_robot(SOCKETFD socketFd, int robot, int axis);
QOR_API int set_axis_zero_position(SOCKETFD socketFd, int axis);

/// Sets the zero offset of `axis` (1..6) to `deviation` (-360.0..360.0).
/// 0; -2; -3 when either is out of range (checked after the handle, nothing sent).
QOR_API int set_zero_pos_deviation_robot(SOCKETFD socketFd, int robot, int axis, double deviation);
QOR_API int set_zero_pos_deviation(SOCKETFD socketFd, int axis, double deviation);

/// Reads the single-turn encoder values into `values`, made exactly as long as the reply's
/// list (emptied when the reply has none). 0; -1; -2; -5.
QOR_API int get_single_cycle_robot(SOCKETFD socketFd, int robot, std::vector<double>& values);
QOR_API int get_single_cycle(SOCKETFD socketFd, std::vector<double>& values);

/// Reads the four-point calibration outcome into `result`, made exactly 9 long: four status
/// values, two lengths, two angle differences, then the integer result. 0; -1; -2; -5.
QOR_API int get_four_point_robot(SOCKETFD socketFd, int robot, std::vector<double>& result);
QOR_API int get_four_point(SOCKETFD socketFd, std::vector<double>& result);

/// Four-point calibration: marks point `pointNum` with `status`. 0; -2.
QOR_API int set_four_point_mark_robot(SOCKETFD socketFd, int robot, int pointNum, int status);
QOR_API int set_four_point_mark(SOCKETFD socketFd, int pointNum, int status);

/// Four-point calibration: computes with the two parameters. On a reply with result 1,
/// `result` becomes exactly [1.0, length0, length1, dtheta0, dtheta1]; with result 0 it is
/// only made exactly 5 long (new elements 0.0); any other result leaves it untouched.
/// 0; -1; -2; -5.
QOR_API int four_point_calculation_robot(SOCKETFD socketFd, int robot, double param1, double param2,
                                         std::vector<double>& result);
QOR_API int four_point_calculation(SOCKETFD socketFd, double param1, double param2, std::vector<double>& result);

/// Applies the computed kinematic parameters: `apply` becomes 1 when the controller reports
/// "apply" 1, else 0. 0; -1; -2; -5.
QOR_API int set_result_for_DH_robot(SOCKETFD socketFd, int robot, int& apply);
QOR_API int set_result_for_DH(SOCKETFD socketFd, int& apply);

/// Converts the seven values `pos` from coordinate system `originCoord` to `targetCoord` on
/// the controller; `result` is made exactly 7 long and receives the converted values.
/// 0; -1; -2; -3 when `pos` holds fewer than 7 values (nothing sent); -5.
QOR_API int get_origin_coord_to_target_coord_robot(SOCKETFD socketFd, int robot, int originCoord,
                                                   std::vector<double> pos, int targetCoord,
                                                   std::vector<double>& result);
QOR_API int get_origin_coord_to_target_coord(SOCKETFD socketFd, int originCoord, std::vector<double> pos,
                                             int targetCoord, std::vector<double>& result);

/// Reads the kinematic parameters of `robot` into `param`. The robot's type is read first
/// and selects the reply layout; when that read fails the layout of NOTYPE applies, which
/// fills only `upsideDown`. Fields the layout does not name keep their values.
/// 0; -1 (no kinematic reply); -2; -5 (also for a reply of another layout than the type).
QOR_API int get_robot_dh_param_robot(SOCKETFD socketFd, int robot, RobotDHParam& param);
QOR_API int get_robot_dh_param(SOCKETFD socketFd, RobotDHParam& param);

/// Reads the drive parameters of joint `axisNum` into `param`; every field is set, missing
/// values reading 0; the two integer fields are truncated toward zero. 0; -1; -2; -5.
QOR_API int get_robot_joint_param_robot(SOCKETFD socketFd, int robot, int axisNum, RobotJointParam& param);
QOR_API int get_robot_joint_param(SOCKETFD socketFd, int axisNum, RobotJointParam& param);
