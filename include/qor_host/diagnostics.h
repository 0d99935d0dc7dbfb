/// @file
/// Read-only views of the controller and its drives: teach pendant connection, controller
/// identity, sensor data, static search position, and live motor torque, speed and load with
/// the Cartesian line speed. The drive reads are named get_curretn_*.
///
/// Every `_robot` form addresses one robot (1-based); the plain form is the same operation for
/// robot 1. Each operation waits up to 1000 ms for its reply: -1 when none (or one of another
/// kind) arrives, outputs untouched; a reply that cannot be read (not JSON, a NaN or a number
/// beyond the range of a double included; no JSON object; a member of the wrong JSON type)
/// gives -5 with the line "Exception: ..." on standard error, outputs untouched. Output lists are made exactly the stated length, missing values reading 0.
/// An unknown or broken handle gives -2 and sends nothing. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qor_host/types.h"

/// Room that the unsized get_controller_id forms require at `id`: the identity text and its
/// terminating zero. Longer identities are refused.
constexpr std::size_t CONTROLLER_ID_CAPACITY = 128;

/// Reads whether a teach pendant is connected into `connected` (unchanged when the reply does
/// not say). 0; -1; -2; -5.
QOR_API int get_teachbox_connection_status_robot(SOCKETFD socketFd, int robot, bool& connected);
/// Same as get_teachbox_connection_status_robot(), for robot 1.
QOR_API int get_teachbox_connection_status(SOCKETFD socketFd, bool& connected);

/// Reads the controller's identity text into `id` (empty when the reply holds none).
/// 0; -1; -2; -5.
QOR_API int get_controller_id_robot(SOCKETFD socketFd, int robot, std::string& id);
/// Same as get_controller_id_robot(), for robot 1.
QOR_API int get_controller_id(SOCKETFD socketFd, std::string& id);

/// Copies the controller's identity text with its terminating zero into the `idSize` bytes
/// at `id` (an empty text when the reply holds none). 0; -1; -2; -3 when `id` is null or
/// `idSize` is 0 (nothing sent), or when the text does not fit (`id` then holds an empty
/// text); -5.
QOR_API int get_controller_id_robot(SOCKETFD socketFd, int robot, char* id, std::size_t idSize);
/// Same as get_controller_id_robot(), for robot 1.
QOR_API int get_controller_id(SOCKETFD socketFd, char* id, std::size_t idSize);

/// As the sized form, for a buffer of CONTROLLER_ID_CAPACITY bytes at `id`.
QOR_API int get_controller_id_robot(SOCKETFD socketFd, int robot, char* id);
/// Same as get_controller_id_robot(), for robot 1.
QOR_API int get_controller_id(SOCKETFD socketFd, char* id);

/// Reads the controller's identity text into `id` as characters without a terminating zero
/// (emptied when the reply holds none). 0; -1; -2; -5.
QOR_API int get_controller_id_csharp_robot(SOCKETFD socketFd, int robot, std::vector<char>& id);
/// Same as get_controller_id_csharp_robot(), for robot 1.
QOR_API int get_controller_id_csharp(SOCKETFD socketFd, std::vector<char>& id);

/// Reads the six raw sensor values into `data`. The request names no robot: `robot` is not
/// used. 0; -1; -2; -5.
QOR_API int get_sensor_data_robot(SOCKETFD socketFd, int robot, std::vector<int>& data);
/// Same as get_sensor_data_robot(), for robot 1.
QOR_API int get_sensor_data(SOCKETFD socketFd, std::vector<int>& data);

/// Reads the six values of the position found by a static search into `pos` (the controller
/// reports whole numbers: fractions are truncated). 0; -1; -2; -5.
QOR_API int get_static_search_position_robot(SOCKETFD socketFd, int robot, int craftid, int tableid, int delaytime,
                                             std::vector<double>& pos);
/// Same as get_static_search_position_robot(), for robot 1.
QOR_API int get_static_search_position(SOCKETFD socketFd, int craftid, int tableid, int delaytime,
                                       std::vector<double>& pos);

/// Reads the motor torques: 7 robot axes into `torque`, 5 external axes into `torqueSync`.
/// 0; -1; -2; -5.
QOR_API int get_curretn_motor_torque_robot(SOCKETFD socketFd, int robot, std::vector<int>& torque,
                                           std::vector<int>& torqueSync);
/// Same as get_curretn_motor_torque_robot(), for robot 1.
QOR_API int get_curretn_motor_torque(SOCKETFD socketFd, std::vector<int>& torque, std::vector<int>& torqueSync);

/// Reads the motor speeds: 7 robot axes into `speed`, 5 external axes into `speedSync`.
/// 0; -1; -2; -5.
QOR_API int get_curretn_motor_speed_robot(SOCKETFD socketFd, int robot, std::vector<int>& speed,
                                          std::vector<int>& speedSync);
/// Same as get_curretn_motor_speed_robot(), for robot 1.
QOR_API int get_curretn_motor_speed(SOCKETFD socketFd, std::vector<int>& speed, std::vector<int>& speedSync);

/// Reads the motor loads: 7 robot axes into `load`, 5 external axes into `loadSync`.
/// 0; -1; -2; -5.
QOR_API int get_curretn_motor_payload_robot(SOCKETFD socketFd, int robot, std::vector<double>& load,
                                            std::vector<double>& loadSync);
/// Same as get_curretn_motor_payload_robot(), for robot 1.
QOR_API int get_curretn_motor_payload(SOCKETFD socketFd, std::vector<double>& load, std::vector<double>& loadSync);

/// Reads the Cartesian line speed into `lineSpeed` and the joint speeds: 7 robot axes into
/// `jointSpeed`, 5 external axes into `jointSpeedSync`. 0; -1; -2; -5.
QOR_API int get_curretn_line_speed_and_joint_speed_robot(SOCKETFD socketFd, int robot, double& lineSpeed,
                                                         std::vector<double>& jointSpeed,
                                                         std::vector<double>& jointSpeedSync);
/// Same as get_curretn_line_speed_and_joint_speed_robot(), for robot 1.
QOR_API int get_curretn_line_speed_and_joint_speed(SOCKETFD socketFd, double& lineSpeed,
                                                   std::vector<double>& jointSpeed,
                                                   std::vector<double>& jointSpeedSync);
