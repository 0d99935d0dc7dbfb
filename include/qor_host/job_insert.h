/// @file
/// Inserting instructions into the job that is open on the controller (see job_open): moves,
/// waits, outputs, loop and if-block boundaries, labels and jumps, vision and conveyor-tracking
/// steps, and the job's local positions.
///
/// Every insertion puts one instruction at line `line` of the open job and returns 0 once the
/// request is handed to the connection, without waiting: whether the controller accepted the
/// line shows afterwards in job_get_command_total_lines and job_get_command_content_by_line.
/// Lines, move texts, labels and condition lists are sent as given. An unknown or broken
/// handle gives -2 and sends nothing. Every `_robot` form addresses one robot (1-based; the
/// move forms job_insert_imove_rbobt and job_insert_moveComm_rbobt are spelled so); the plain
/// form is the same operation for robot 1.
///
/// A MOVE TARGET SHORTER THAN ITS KIND NEEDS IS REFUSED WITH PARAM_ERR (-3) AND NOTHING IS
/// SENT: the job would otherwise drive every axis whose value is missing to 0 when it runs.
/// The joint, linear, circular and circle-interpolation moves need 7 target values; the
/// incremental move needs the 7 robot axes and takes 14 (an external-axis increment left out
/// is 0 and moves nothing); the stored-position move needs 7 values in `target.posData`. An
/// unknown handle is reported (-2) before a short target. Compound conditions are three
/// lists, see qor_host/instructions.h.
#pragma once

#include <string>
#include <vector>

#include "qor_host/instructions.h"
#include "qor_host/motion.h"
#include "qor_host/types.h"

/// Joint move to `cmd`'s target. 0; -2; -3 for a target of fewer than 7 values.
QOR_API int job_insert_moveJ_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd);
/// Same as job_insert_moveJ_robot(), for robot 1.
QOR_API int job_insert_moveJ(SOCKETFD socketFd, int line, MoveCmd cmd);

/// Linear move to `cmd`'s target. 0; -2; -3 for a target of fewer than 7 values.
QOR_API int job_insert_moveL_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd);
/// Same as job_insert_moveL_robot(), for robot 1.
QOR_API int job_insert_moveL(SOCKETFD socketFd, int line, MoveCmd cmd);

/// Circular move through `cmd`'s target. 0; -2; -3 for a target of fewer than 7 values.
QOR_API int job_insert_moveC_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd);
/// Same as job_insert_moveC_robot(), for robot 1.
QOR_API int job_insert_moveC(SOCKETFD socketFd, int line, MoveCmd cmd);

/// Incremental move by the first 14 values of `cmd.targetPosValue` (robot, then external axes;
/// missing external-axis increments are 0). 0; -2; -3 for a target of fewer than 7 values.
QOR_API int job_insert_imove_rbobt(SOCKETFD socketFd, int robot, int line, MoveCmd cmd);
/// Same as job_insert_imove_rbobt(), for robot 1.
QOR_API int job_insert_imove(SOCKETFD socketFd, int line, MoveCmd cmd);

/// Move whose kind is the text `moveType` ("MovJ", "MovL", "MovC" or "MovS"). 0; -2.
QOR_API int job_insert_moveComm_rbobt(SOCKETFD socketFd, int robot, int line, std::string moveType, double velocity,
                                      double acc, double dec, int time, int pl);
/// Same as job_insert_moveComm_rbobt(), for robot 1.
QOR_API int job_insert_moveComm(SOCKETFD socketFd, int line, std::string moveType, double velocity, double acc,
                                double dec, int time, int pl);

/// Circle-interpolation move to `cmd`'s target with the extra parameter `para`. 0; -2; -3 for a
/// target of fewer than 7 values.
QOR_API int job_insert_cil_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd, int para);
/// Same as job_insert_cil_robot(), for robot 1.
QOR_API int job_insert_cil(SOCKETFD socketFd, int line, MoveCmd cmd, int para);

/// Move to the stored position `target`: first stores `target` as a local position (always
/// for robot 1, as job_insert_local_position does), then inserts the move, whose target is
/// that position. 0; -2; -3 when `target.posData` holds fewer than 7 values (nothing sent,
/// the local position neither).
QOR_API int job_insert_samov_command_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd, PositionData target);
/// Same as job_insert_samov_command_robot(), for robot 1.
QOR_API int job_insert_samov_command(SOCKETFD socketFd, int line, MoveCmd cmd, PositionData target);

/// Wait of `time`. 0; -2.
QOR_API int job_insert_timer_command_robot(SOCKETFD socketFd, int robot, int line, double time);
/// Same as job_insert_timer_command_robot(), for robot 1.
QOR_API int job_insert_timer_command(SOCKETFD socketFd, int line, double time);

/// Digital output with the caller's group text, error handling and number, time and value
/// parameters. 0; -2.
QOR_API int job_insert_io_out_command_robot(SOCKETFD socketFd, int robot, int line, IOCommandParams params);
/// Same as job_insert_io_out_command_robot(), for robot 1.
QOR_API int job_insert_io_out_command(SOCKETFD socketFd, int line, IOCommandParams params);

/// Start of an until-loop with its condition. 0; -2.
QOR_API int job_insert_until_robot(SOCKETFD socketFd, int robot, int line,
                                   const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                                   const std::vector<std::vector<int>>& logicGroups);
/// Same as job_insert_until_robot(), for robot 1.
QOR_API int job_insert_until(SOCKETFD socketFd, int line, const std::vector<std::vector<Condition>>& groups,
                             const std::vector<int>& logic, const std::vector<std::vector<int>>& logicGroups);

/// End of an until-loop. 0; -2.
QOR_API int job_insert_end_until_robot(SOCKETFD socketFd, int robot, int line);
/// Same as job_insert_end_until_robot(), for robot 1.
QOR_API int job_insert_end_until(SOCKETFD socketFd, int line);

/// Start of a while-loop with its condition. 0; -2.
QOR_API int job_insert_while_robot(SOCKETFD socketFd, int robot, int line,
                                   const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                                   const std::vector<std::vector<int>>& logicGroups);
/// Same as job_insert_while_robot(), for robot 1.
QOR_API int job_insert_while(SOCKETFD socketFd, int line, const std::vector<std::vector<Condition>>& groups,
                             const std::vector<int>& logic, const std::vector<std::vector<int>>& logicGroups);

/// End of a while-loop. 0; -2.
QOR_API int job_insert_end_while_robot(SOCKETFD socketFd, int robot, int line);
/// Same as job_insert_end_while_robot(), for robot 1.
QOR_API int job_insert_end_while(SOCKETFD socketFd, int line);

/// Start of an if-block with its condition. 0; -2.
QOR_API int job_insert_if_robot(SOCKETFD socketFd, int robot, int line,
                                const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                                const std::vector<std::vector<int>>& logicGroups);
/// Same as job_insert_if_robot(), for robot 1.
QOR_API int job_insert_if(SOCKETFD socketFd, int line, const std::vector<std::vector<Condition>>& groups,
                          const std::vector<int>& logic, const std::vector<std::vector<int>>& logicGroups);

/// End of an if-block. 0; -2.
QOR_API int job_insert_end_if_robot(SOCKETFD socketFd, int robot, int line);
/// Same as job_insert_end_if_robot(), for robot 1.
QOR_API int job_insert_end_if(SOCKETFD socketFd, int line);

/// Label `label`, the target of jumps. 0; -2.
QOR_API int job_insert_label_robot(SOCKETFD socketFd, int robot, int line, const std::string& label);
/// Same as job_insert_label_robot(), for robot 1.
QOR_API int job_insert_label(SOCKETFD socketFd, int line, const std::string& label);

/// Jump to label `label`, conditional when `jumpConditionFlag` is true. 0; -2.
QOR_API int job_insert_jump_robot(SOCKETFD socketFd, int robot, int line,
                                  const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                                  const std::vector<std::vector<int>>& logicGroups, bool jumpConditionFlag,
                                  const std::string& label);
/// Same as job_insert_jump_robot(), for robot 1.
QOR_API int job_insert_jump(SOCKETFD socketFd, int line, const std::vector<std::vector<Condition>>& groups,
                            const std::vector<int>& logic, const std::vector<std::vector<int>>& logicGroups,
                            bool jumpConditionFlag, const std::string& label);

/// Start of vision process `id`. 0; -2.
QOR_API int job_insert_vision_craft_start_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_vision_craft_start_robot(), for robot 1.
QOR_API int job_insert_vision_craft_start(SOCKETFD socketFd, int line, int id);

/// Trigger of vision process `id`. 0; -2.
QOR_API int job_insert_vision_craft_visual_trigger_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_vision_craft_visual_trigger_robot(), for robot 1.
QOR_API int job_insert_vision_craft_visual_trigger(SOCKETFD socketFd, int line, int id);

/// Reading the position found by vision process `id` into position `position`. 0; -2.
QOR_API int job_insert_vision_craft_get_pos_robot(SOCKETFD socketFd, int robot, int line, int id,
                                                  std::string position);
/// Same as job_insert_vision_craft_get_pos_robot(), for robot 1.
QOR_API int job_insert_vision_craft_get_pos(SOCKETFD socketFd, int line, int id, std::string position);

/// End of vision process `id`. 0; -2.
QOR_API int job_insert_vision_craft_visual_end_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_vision_craft_visual_end_robot(), for robot 1.
QOR_API int job_insert_vision_craft_visual_end(SOCKETFD socketFd, int line, int id);

/// Start of tracking conveyor `id`. The position is taken only when `postype` is 0 and
/// `pos` holds at least 21 values; otherwise 21 zeros are sent. Velocity and acceleration are
/// not range-checked here. 0; -2.
QOR_API int job_insert_conveyor_on_robot(SOCKETFD socketFd, int robot, int line, int id, int postype,
                                         std::vector<double> pos, int velocity, int acc);
/// Same as job_insert_conveyor_on_robot(), for robot 1.
QOR_API int job_insert_conveyor_on(SOCKETFD socketFd, int line, int id, int postype, std::vector<double> pos,
                                   int velocity, int acc);

/// End of tracking conveyor `id`. 0; -2.
QOR_API int job_insert_conveyor_off_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_conveyor_off_robot(), for robot 1.
QOR_API int job_insert_conveyor_off(SOCKETFD socketFd, int line, int id);

/// Position check of conveyor `id`. 0; -2.
QOR_API int job_insert_conveyor_check_pos_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_conveyor_check_pos_robot(), for robot 1.
QOR_API int job_insert_conveyor_check_pos(SOCKETFD socketFd, int line, int id);

/// End of the position check of conveyor `id`. 0; -2.
QOR_API int job_insert_conveyor_check_end_robot(SOCKETFD socketFd, int robot, int line, int id);
/// Same as job_insert_conveyor_check_end_robot(), for robot 1.
QOR_API int job_insert_conveyor_check_end(SOCKETFD socketFd, int line, int id);

/// Reading the position of conveyor `id` into position `position`. 0; -2.
QOR_API int job_insert_conveyor_pos_robot(SOCKETFD socketFd, int robot, int line, int id, std::string position);
/// Same as job_insert_conveyor_pos_robot(), for robot 1.
QOR_API int job_insert_conveyor_pos(SOCKETFD socketFd, int line, int id, std::string position);

/// Clearing the workpieces of conveyor `id` with removal type `removeType`. 0; -2.
QOR_API int job_insert_conveyor_clear_robot(SOCKETFD socketFd, int robot, int line, int id, int removeType);
/// Same as job_insert_conveyor_clear_robot(), for robot 1.
QOR_API int job_insert_conveyor_clear(SOCKETFD socketFd, int line, int id, int removeType);

/// Stores `position` as a local position of the open job, stamped with the local time.
/// Only the first 7 values of `position.posData` are sent. 0; -2.
QOR_API int job_insert_local_position_robot(SOCKETFD socketFd, int robot, PositionData position);
/// Same as job_insert_local_position_robot(), for robot 1.
QOR_API int job_insert_local_position(SOCKETFD socketFd, PositionData position);

/// Sets local position `name` from `values`, laid out as element 0 the coordinate system,
/// 1 its flag, 2 the tool number, 3 the user number, 7..13 the robot's values and 14..20 the
/// external axes (values beyond the 21st are not sent). First stores the position with
/// job_insert_local_position (robot 1; coordinate system, tool and user numbers truncated to
/// integers, values 7..13), then sends the complete values for `robot`.
/// 0; -2; -3 fewer than 14 values (nothing sent).
QOR_API int job_set_local_position_robot(SOCKETFD socketFd, int robot, const std::string& name,
                                         std::vector<double> values);
/// Same as job_set_local_position_robot(), for robot 1.
QOR_API int job_set_local_position(SOCKETFD socketFd, const std::string& name, std::vector<double> values);
