/// @file
/// Direct motion: jogging, reset and home moves, single joint, linear, circular and spline
/// moves (also with external axes), and streamed servo targets; the motion records shared with
/// job instructions and the motion queue, and the motion-limit checks.
///
/// Every move sends one request and returns 0 without waiting for a reply or for the motion:
/// progress shows in the state reads, refusals arrive as controller notifications. A target
/// list shorter than the request needs gives -3 and nothing is sent; an unknown or broken
/// handle gives -2. Every `_robot` form addresses one robot (1-based); the plain form is the
/// same operation for robot 1.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Kind of a motion target.
enum PosType {
    PosType_data = 0,
    PosType_PType = 1,
    PosType_E_TYPE = 2,
    PosType_RP_TYPE = 3,
    PosType_AP_TYPE = 4,
    PosType_GPType = 5,
    PosType_GEType = 6
};

/// One motion target with its motion parameters.
struct MoveCmd {
    PosType targetPosType = PosType_data;  ///< kind of target, carried into instructions
    /// Target values: the robot moves send the first 7, the external-axis moves the first 14
    /// (robot axes, then external axes).
    std::vector<double> targetPosValue = std::vector<double>(7, 0.0);
    std::string targetPosName = "GP0001";  ///< name of the target position, carried into instructions
    int coord = 0;                         ///< coordinate system of the target
    double velocity = 50;                  ///< 1..100 for joint moves, 1..5000 for linear moves
    double acc = 50;                       ///< acceleration, 1..100
    double dec = 50;                       ///< deceleration, 1..100
    int pl = 0;                            ///< smoothing level of the instruction, 0..5
    int time = 0;                          ///< time parameter of the instruction
    int toolNum = 0;                       ///< tool number carried into instructions
    int userNum = 0;                       ///< user coordinate number carried into instructions
    int posidtype = 0;                     ///< kind of position identifier carried into instructions
    int configuration = 0;                 ///< robot configuration carried into instructions
};

/// One batch of streamed servo targets.
struct ServoMovePara {
    bool clearBuffer = false;  ///< starts a new stream from where the robot stands
    int targetMode = 0;  ///< target mode, sent as given
    int sendMode = 0;  ///< send mode, sent as given
    int runMode = 0;  ///< run mode, sent as given
    int sum = 0;    ///< for the caller; not sent
    int count = 0;  ///< for the caller; not sent
    int coord = 0;  ///< 0 sends joint space ("ACS"), anything else Cartesian ("MCS")
    int extMove = 0;  ///< external-axis flag, sent as given
    int size = 0;   ///< for the caller; not sent
    std::vector<std::vector<double>> pos;  ///< one row of values per target
    std::vector<double> timeStamp;         ///< one time stamp per row of `pos`
};

/// Starts jogging `axis` in the positive (`dir` true) or negative direction. The request
/// carries no robot number: `robot` is not sent. 0; -2.
QOR_API int robot_start_jogging_robot(SOCKETFD socketFd, int robot, int axis, bool dir);
/// Same as robot_start_jogging_robot(), for robot 1.
QOR_API int robot_start_jogging(SOCKETFD socketFd, int axis, bool dir);

/// Stops jogging `axis`; `robot` is not sent. 0; -2.
QOR_API int robot_stop_jogging_robot(SOCKETFD socketFd, int robot, int axis);
/// Same as robot_stop_jogging_robot(), for robot 1.
QOR_API int robot_stop_jogging(SOCKETFD socketFd, int axis);

/// Moves `robot` to its reset position. 0; -2.
QOR_API int robot_go_to_reset_position_robot(SOCKETFD socketFd, int robot);
/// Same as robot_go_to_reset_position_robot(), for robot 1.
QOR_API int robot_go_to_reset_position(SOCKETFD socketFd);

/// Moves `robot` to its home position. 0; -2.
QOR_API int robot_go_home_robot(SOCKETFD socketFd, int robot);
/// Same as robot_go_home_robot(), for robot 1.
QOR_API int robot_go_home(SOCKETFD socketFd);

/// Joint move of `robot` to the first 7 values of `cmd.targetPosValue`, with the velocity,
/// acceleration, deceleration and coordinate system of `cmd`. 0; -2; -3 fewer than 7 values.
QOR_API int robot_movej_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as robot_movej_robot(), for robot 1.
QOR_API int robot_movej(SOCKETFD socketFd, MoveCmd cmd);

/// Linear move, otherwise as robot_movej. 0; -2; -3 fewer than 7 values.
QOR_API int robot_movel_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as robot_movel_robot(), for robot 1.
QOR_API int robot_movel(SOCKETFD socketFd, MoveCmd cmd);

/// Circular move through the first 7 values of `pos1`, `pos2` and `pos3`.
/// 0; -2; -3 a point with fewer than 7 values.
QOR_API int robot_movec_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1, std::vector<double> pos2,
                              std::vector<double> pos3, int vel, int coord, int acc, int dec);
/// Same as robot_movec_robot(), for robot 1.
QOR_API int robot_movec(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2,
                        std::vector<double> pos3, int vel, int coord, int acc, int dec);

/// Full circle through the three points, otherwise as robot_movec. 0; -2; -3.
QOR_API int robot_moveca_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1, std::vector<double> pos2,
                               std::vector<double> pos3, int vel, int coord, int acc, int dec);
/// Same as robot_moveca_robot(), for robot 1.
QOR_API int robot_moveca(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2,
                         std::vector<double> pos3, int vel, int coord, int acc, int dec);

/// Spline move through the first 7 values of each point of `pos` (an empty list sends no
/// points). 0; -2; -3 a point with fewer than 7 values.
QOR_API int robot_moves_robot(SOCKETFD socketFd, int robot, std::vector<std::vector<double>> pos, int vel,
                              int coord, int acc, int dec);
/// Same as robot_moves_robot(), for robot 1.
QOR_API int robot_moves(SOCKETFD socketFd, std::vector<std::vector<double>> pos, int vel, int coord, int acc,
                        int dec);

/// Joint move with external axes to the first 14 values of `cmd.targetPosValue`.
/// 0; -2; -3 fewer than 14 values.
QOR_API int robot_extra_movej_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as robot_extra_movej_robot(), for robot 1.
QOR_API int robot_extra_movej(SOCKETFD socketFd, MoveCmd cmd);

/// Linear move with external axes, otherwise as robot_extra_movej. 0; -2; -3.
QOR_API int robot_extra_movel_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as robot_extra_movel_robot(), for robot 1.
QOR_API int robot_extra_movel(SOCKETFD socketFd, MoveCmd cmd);

/// Circular move with external axes through the first 14 values of each point.
/// 0; -2; -3 a point with fewer than 14 values.
QOR_API int robot_extra_movec_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1,
                                    std::vector<double> pos2, std::vector<double> pos3, int vel, int coord,
                                    int acc, int dec);
/// Same as robot_extra_movec_robot(), for robot 1.
QOR_API int robot_extra_movec(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2,
                              std::vector<double> pos3, int vel, int coord, int acc, int dec);

/// Sends one batch of streamed servo targets: every row of `para.pos` with its time stamp.
/// Only a streaming connection (connect_robot to port "7000", or connect_robot_streaming to any
/// port) streams servo targets; after a reconnect, streaming resumes only with the next call.
/// 0; -2 unknown or broken handle, or a command connection; -3 fewer time stamps than rows.
QOR_API int servo_move_robot(SOCKETFD socketFd, int robot, ServoMovePara para);
/// Same as servo_move_robot(), for robot 1.
QOR_API int servo_move(SOCKETFD socketFd, ServoMovePara para);

/// True when `cmd` lies within the joint-move limits: coord 0..4, velocity, acc and dec
/// 1..100, pl 0..5, all inclusive (negative coord or pl fail). Despite the name, true means
/// "within the limits".
QOR_API bool judge_movejcmd_limit_exceeded(MoveCmd cmd);

/// As judge_movejcmd_limit_exceeded with the linear-move velocity limit 1..5000.
QOR_API bool judge_movelcmd_limit_exceeded(MoveCmd cmd);
