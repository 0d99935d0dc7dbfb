/// @file
/// The controller's kinematic model: axis zero positions and offsets, single-turn encoder
/// values, the four-point calibration of the kinematic parameters, coordinate conversion, and
/// the kinematic (DH) and per-joint drive parameters.
///
/// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
/// robot 1. "Set" and "mark" operations send their request and return 0 without waiting
/// (set_axis_zero_position waits for its acknowledgement). A waiting operation waits up to
/// 1000 ms: -1 when no reply (or one of another kind) arrives, outputs untouched; a reply that
/// cannot be read (not JSON, a NaN or a number beyond the range of a double included; no JSON
/// object; a member of the wrong JSON type) gives -5 with the line "Exception: ..." on standard
/// error, outputs untouched. An unknown or broken handle gives -2
/// and sends nothing. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Kinematic parameters of one robot. Which fields a read fills depends on the robot type;
/// the others keep the caller's values. Coupling coefficients are the decimal text of the
/// controller's number with six digits after the point ("0.500000").
struct RobotDHParam {
    ///@{
    /// Link length or offset; no robot type fills L15..L20.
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
    ///@}
    ///@{
    /// Coupling coefficient of the two axes its name gives (Couple_Coe_1_2: axes 1 and 2).
    std::string Couple_Coe_1_2;
    std::string Couple_Coe_2_3;
    std::string Couple_Coe_3_2;
    std::string Couple_Coe_3_4;
    std::string Couple_Coe_4_5;
    std::string Couple_Coe_4_6;
    std::string Couple_Coe_5_6;
    ///@}
    double dynamicLimit_max = 0;  ///< upper dynamic limit
    double dynamicLimit_min = 0;  ///< lower dynamic limit
    double pitch = 0;  ///< screw pitch
    double sliding_lead_value = 0;  ///< lead of the sliding axis
    double uplift_lead_value = 0;  ///< lead of the lifting axis
    double spray_distance = 0;  ///< spray distance
    double threeAxisDirection = 0;  ///< direction of axis 3
    double fiveAxisDirection = 0;  ///< direction of axis 5
    double twoAxisConversionRatio = 0;  ///< conversion ratio of axis 2
    double threeAxisConversionRatio = 0;  ///< conversion ratio of axis 3
    double amplificationRatio = 0;  ///< amplification ratio
    double conversionratio_x = 0;  ///< conversion ratio of X
    double conversionratio_y = 0;  ///< conversion ratio of Y
    double conversionratio_z = 0;  ///< conversion ratio of Z
    double conversionratio_J1 = 0;  ///< conversion ratio of joint 1
    double conversionratio_J2 = 0;  ///< conversion ratio of joint 2
    double conversionratio_J3 = 0;  ///< conversion ratio of joint 3
    int upsideDown = 0;  ///< mounting flag
};

/// Drive parameters of one joint.
struct RobotJointParam {
    double reducRatio = 0;  ///< reduction ratio of the gear
    int encoderResolution = 0;  ///< encoder resolution
    double posSWLimit = 0;  ///< positive software limit
    double negSWLimit = 0;  ///< negative software limit
    double ratedRotSpeed = 0;  ///< rated rotation speed
    double ratedDeRotSpeed = 0;  ///< rated rotation speed in the reverse direction ("RatedDeRotSpeed")
    double maxRotSpeed = 0;  ///< maximum rotation speed
    double maxDeRotSpeed = 0;  ///< maximum rotation speed in the reverse direction ("MaxDeRotSpeed")
    double ratedVel = 0;  ///< rated velocity
    double deRatedVel = 0;  ///< rated velocity in the reverse direction
    double maxAcc = 0;  ///< maximum acceleration
    double maxDecel = 0;  ///< maximum deceleration
    int direction = 0;  ///< direction of rotation
};

/// Makes the current position of `axis` its zero position (the encoder is not cleared) and
/// waits for the acknowledgement. 0; -1 when none arrives in 1000 ms; -2.
QOR_API int set_axis_zero_position_robot(SOCKETFD socketFd, int robot, int axis);
/// Same as set_axis_zero_position_robot(), for robot 1.
QOR_API int set_axis_zero_position(SOCKETFD socketFd, int axis);

/// Sets the zero offset of `axis` (1..6) to `deviation` (-360.0..360.0).
/// 0; -2; -3 when either is out of range (checked after the handle, nothing sent).
QOR_API int set_zero_pos_deviation_robot(SOCKETFD socketFd, int robot, int axis, double deviation);
/// Same as set_zero_pos_deviation_robot(), for robot 1.
QOR_API int set_zero_pos_deviation(SOCKETFD socketFd, int axis, double deviation);

/// Reads the single-turn encoder values into `values`, made exactly as long as the reply's
/// list (emptied when the reply has none). 0; -1; -2; -5.
QOR_API int get_single_cycle_robot(SOCKETFD socketFd, int robot, std::vector<double>& values);
/// Same as get_single_cycle_robot(), for robot 1.
QOR_API int get_single_cycle(SOCKETFD socketFd, std::vector<double>& values);

/// Reads the four-point calibration outcome into `result`, made exactly 9 long: four status
/// values, two lengths, two angle differences, then the integer result. 0; -1; -2; -5.
QOR_API int get_four_point_robot(SOCKETFD socketFd, int robot, std::vector<double>& result);
/// Same as get_four_point_robot(), for robot 1.
QOR_API int get_four_point(SOCKETFD socketFd, std::vector<double>& result);

/// Four-point calibration: marks point `pointNum` with `status`. 0; -2.
QOR_API int set_four_point_mark_robot(SOCKETFD socketFd, int robot, int pointNum, int status);
/// Same as set_four_point_mark_robot(), for robot 1.
QOR_API int set_four_point_mark(SOCKETFD socketFd, int pointNum, int status);

/// Four-point calibration: computes with the two parameters. On a reply with result 1,
/// `result` becomes exactly [1.0, length0, length1, dtheta0, dtheta1]; with result 0 it is
/// only made exactly 5 long (new elements 0.0); any other result leaves it untouched.
/// 0; -1; -2; -5.
QOR_API int four_point_calculation_robot(SOCKETFD socketFd, int robot, double param1, double param2,
                                         std::vector<double>& result);
/// Same as four_point_calculation_robot(), for robot 1.
QOR_API int four_point_calculation(SOCKETFD socketFd, double param1, double param2, std::vector<double>& result);

/// Applies the computed kinematic parameters: `apply` becomes 1 when the controller reports
/// "apply" 1, else 0. 0; -1; -2; -5.
QOR_API int set_result_for_DH_robot(SOCKETFD socketFd, int robot, int& apply);
/// Same as set_result_for_DH_robot(), for robot 1.
QOR_API int set_result_for_DH(SOCKETFD socketFd, int& apply);

/// Converts the seven values `pos` from coordinate system `originCoord` to `targetCoord` on
/// the controller; `result` is made exactly 7 long and receives the converted values.
/// 0; -1; -2; -3 when `pos` holds fewer than 7 values (nothing sent); -5.
QOR_API int get_origin_coord_to_target_coord_robot(SOCKETFD socketFd, int robot, int originCoord,
                                                   std::vector<double> pos, int targetCoord,
                                                   std::vector<double>& result);
/// Same as get_origin_coord_to_target_coord_robot(), for robot 1.
QOR_API int get_origin_coord_to_target_coord(SOCKETFD socketFd, int originCoord, std::vector<double> pos,
                                             int targetCoord, std::vector<double>& result);

/// Reads the kinematic parameters of `robot` into `param`. The robot's type is read first
/// and selects the reply layout; when that read fails the layout of NOTYPE applies, which
/// fills only `upsideDown`. Fields the layout does not name keep their values.
/// 0; -1 (no kinematic reply); -2; -5 (also for a reply of another layout than the type).
QOR_API int get_robot_dh_param_robot(SOCKETFD socketFd, int robot, RobotDHParam& param);
/// Same as get_robot_dh_param_robot(), for robot 1.
QOR_API int get_robot_dh_param(SOCKETFD socketFd, RobotDHParam& param);

/// Reads the drive parameters of joint `axisNum` into `param`; every field is set, missing
/// values reading 0; the two integer fields are truncated toward zero. 0; -1; -2; -5.
QOR_API int get_robot_joint_param_robot(SOCKETFD socketFd, int robot, int axisNum, RobotJointParam& param);
/// Same as get_robot_joint_param_robot(), for robot 1.
QOR_API int get_robot_joint_param(SOCKETFD socketFd, int axisNum, RobotJointParam& param);
