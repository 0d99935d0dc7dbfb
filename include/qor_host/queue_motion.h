/// @file
/// Host motion queue: a program assembled on the host, instruction by instruction, per robot
/// (1..4) of a connection, and sent to the controller in batches; the controller's queue mode
/// and the execution of what it received.
///
/// The append operations build one instruction and put it at the back of the queue of the
/// handle and robot; nothing is sent. They check what the table of limits names (moves: coord
/// 0..4, velocity 1..100 for joint moves and 1..5000 for the others, acc and dec 1..100, pl
/// 0..5, all inclusive; NaN fails every limit) and append nothing when a check fails. Every
/// move append also refuses a target shorter than its kind needs, as the direct moves do (the
/// controller would drive each axis whose value is missing to 0): 7 values, 14 for the
/// external-axis moves; the incremental move needs the 7 robot axes (an external-axis
/// increment left out is 0 and moves nothing); the stored-position move needs 7 once the
/// stored values are laid over the move's own. Every append returns SUCCESS (0), DISCONNECT
/// (-2) for an unknown handle or a robot outside 1..4, or PARAM_ERR (-3) when a check fails;
/// EXCEPTION (-5) only when memory runs out.
///
/// queue_motion_send_to_controller takes the oldest instructions off the queue, renders them
/// and sends them in one request. Threads may share a queue: its appends and batches take
/// turns, and a disconnect on another thread ends them with DISCONNECT without freeing what
/// they use. Every `_robot` form addresses one robot (the incremental move is spelled
/// queue_motion_push_back_imove_rbobt); the plain form is the same operation for robot 1.
/// Compound conditions are three lists, see qor_host/instructions.h.
#pragma once

#include <string>
#include <vector>

#include "qor_host/instructions.h"
#include "qor_host/motion.h"
#include "qor_host/types.h"

/// @brief Appends a joint move to `cmd`'s target (first 7 values); joint limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the joint limits or for a short target.
QOR_API int queue_motion_push_back_moveJ_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveJ_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveJ(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a linear move to `cmd`'s target; linear limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_moveL_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveL_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveL(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a circular move through `cmd`'s target; linear limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_moveC_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveC_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveC(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a full-circle move through `cmd`'s target; linear limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_moveCA_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveCA_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveCA(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a spline move through `cmd`'s target (first 7 values); linear limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_moveS_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveS_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveS(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a joint move with external axes (first 14 target values); joint limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the joint limits or for a short target.
QOR_API int queue_motion_push_back_moveJ_extra_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveJ_extra_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveJ_extra(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a linear move with external axes (first 14 target values); linear limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_moveL_extra_robot(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_moveL_extra_robot(), for robot 1.
QOR_API int queue_motion_push_back_moveL_extra(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends an incremental move by the first 14 target values (missing external-axis
/// increments are 0); linear limits; at least the 7 robot axes.
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside the linear limits or for a short target.
QOR_API int queue_motion_push_back_imove_rbobt(SOCKETFD socketFd, int robot, MoveCmd cmd);
/// Same as queue_motion_push_back_imove_rbobt(), for robot 1.
QOR_API int queue_motion_push_back_imove(SOCKETFD socketFd, MoveCmd cmd);

/// @brief Appends a move to the stored position `target`, without limits. The move takes the
/// target's name, coord, tool and user numbers, and its values over the first values of
/// `cmd.targetPosValue` (the list grows when `target.posData` is longer). No local position
/// is sent: the controller must hold `target` already.
/// @return SUCCESS; DISCONNECT; PARAM_ERR when the values laid over each other are fewer than 7.
QOR_API int queue_motion_push_back_samov_robot(SOCKETFD socketFd, int robot, MoveCmd cmd, PositionData target);
/// Same as queue_motion_push_back_samov_robot(), for robot 1.
QOR_API int queue_motion_push_back_samov(SOCKETFD socketFd, MoveCmd cmd, PositionData target);

/// @brief Appends a circle-interpolation move with the extra parameter `para`, without limits.
/// @return SUCCESS; DISCONNECT; PARAM_ERR for a target of fewer than 7 values.
QOR_API int queue_motion_push_back_cil_robot(SOCKETFD socketFd, int robot, MoveCmd cmd, int para);
/// Same as queue_motion_push_back_cil_robot(), for robot 1.
QOR_API int queue_motion_push_back_cil(SOCKETFD socketFd, MoveCmd cmd, int para);

/// @brief Appends a wait of `time` (0..9999 inclusive).
/// @return SUCCESS; DISCONNECT; PARAM_ERR outside 0..9999.
QOR_API int queue_motion_push_back_timer_robot(SOCKETFD socketFd, int robot, double time);
/// Same as queue_motion_push_back_timer_robot(), for robot 1.
QOR_API int queue_motion_push_back_timer(SOCKETFD socketFd, double time);

/// @brief Appends setting digital output `port` to `value`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_dout_robot(SOCKETFD socketFd, int robot, int port, bool value);
/// Same as queue_motion_push_back_dout_robot(), for robot 1.
QOR_API int queue_motion_push_back_dout(SOCKETFD socketFd, int port, bool value);

/// @brief Appends the start of an until-loop with its condition.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_until_robot(SOCKETFD socketFd, int robot,
                                               const std::vector<std::vector<Condition>>& groups,
                                               const std::vector<int>& logic,
                                               const std::vector<std::vector<int>>& logicGroups);
/// Same as queue_motion_push_back_until_robot(), for robot 1.
QOR_API int queue_motion_push_back_until(SOCKETFD socketFd, const std::vector<std::vector<Condition>>& groups,
                                         const std::vector<int>& logic,
                                         const std::vector<std::vector<int>>& logicGroups);

/// @brief Appends the end of an until-loop.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_end_until_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_push_back_end_until_robot(), for robot 1.
QOR_API int queue_motion_push_back_end_until(SOCKETFD socketFd);

/// @brief Appends the start of a while-loop with its condition.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_while_robot(SOCKETFD socketFd, int robot,
                                               const std::vector<std::vector<Condition>>& groups,
                                               const std::vector<int>& logic,
                                               const std::vector<std::vector<int>>& logicGroups);
/// Same as queue_motion_push_back_while_robot(), for robot 1.
QOR_API int queue_motion_push_back_while(SOCKETFD socketFd, const std::vector<std::vector<Condition>>& groups,
                                         const std::vector<int>& logic,
                                         const std::vector<std::vector<int>>& logicGroups);

/// @brief Appends the end of a while-loop.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_end_while_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_push_back_end_while_robot(), for robot 1.
QOR_API int queue_motion_push_back_end_while(SOCKETFD socketFd);

/// @brief Appends the start of an if-block with its condition.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_if_robot(SOCKETFD socketFd, int robot,
                                            const std::vector<std::vector<Condition>>& groups,
                                            const std::vector<int>& logic,
                                            const std::vector<std::vector<int>>& logicGroups);
/// Same as queue_motion_push_back_if_robot(), for robot 1.
QOR_API int queue_motion_push_back_if(SOCKETFD socketFd, const std::vector<std::vector<Condition>>& groups,
                                      const std::vector<int>& logic,
                                      const std::vector<std::vector<int>>& logicGroups);

/// @brief Appends the end of an if-block.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_end_if_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_push_back_end_if_robot(), for robot 1.
QOR_API int queue_motion_push_back_end_if(SOCKETFD socketFd);

/// @brief Appends the label `label`, the target of jumps.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_label_robot(SOCKETFD socketFd, int robot, const std::string& label);
/// Same as queue_motion_push_back_label_robot(), for robot 1.
QOR_API int queue_motion_push_back_label(SOCKETFD socketFd, const std::string& label);

/// @brief Appends a jump to `label`, conditional when `jumpConditionFlag` is true.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_jump_robot(SOCKETFD socketFd, int robot,
                                              const std::vector<std::vector<Condition>>& groups,
                                              const std::vector<int>& logic,
                                              const std::vector<std::vector<int>>& logicGroups,
                                              bool jumpConditionFlag, const std::string& label);
/// Same as queue_motion_push_back_jump_robot(), for robot 1.
QOR_API int queue_motion_push_back_jump(SOCKETFD socketFd, const std::vector<std::vector<Condition>>& groups,
                                        const std::vector<int>& logic,
                                        const std::vector<std::vector<int>>& logicGroups, bool jumpConditionFlag,
                                        const std::string& label);

/// @brief Appends offset on with `param`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_TOFFSETON_robot(SOCKETFD socketFd, int robot, OffsetCommandParam param);
/// Same as queue_motion_push_back_TOFFSETON_robot(), for robot 1.
QOR_API int queue_motion_push_back_TOFFSETON(SOCKETFD socketFd, OffsetCommandParam param);

/// @brief Appends offset off (with the default offset arguments).
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_TOFFSETOFF_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_push_back_TOFFSETOFF_robot(), for robot 1.
QOR_API int queue_motion_push_back_TOFFSETOFF(SOCKETFD socketFd);

/// @brief Appends arc on with weld process parameters `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_arc_on_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_arc_on_robot(), for robot 1.
QOR_API int queue_motion_push_back_arc_on(SOCKETFD socketFd, int id);

/// @brief Appends arc off with weld process parameters `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_arc_off_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_arc_off_robot(), for robot 1.
QOR_API int queue_motion_push_back_arc_off(SOCKETFD socketFd, int id);

/// @brief Appends weaving on with weave parameters `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_wave_on_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_wave_on_robot(), for robot 1.
QOR_API int queue_motion_push_back_wave_on(SOCKETFD socketFd, int id);

/// @brief Appends weaving off with weave parameters `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_wave_off_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_wave_off_robot(), for robot 1.
QOR_API int queue_motion_push_back_wave_off(SOCKETFD socketFd, int id);

/// @brief Appends TIG welding on: TIG type `tigType` with its values `tig1` and `tig2`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_tigweld_on_robot(SOCKETFD socketFd, int robot, int tigType, double tig1,
                                                    double tig2);
/// Same as queue_motion_push_back_tigweld_on_robot(), for robot 1.
QOR_API int queue_motion_push_back_tigweld_on(SOCKETFD socketFd, int tigType, double tig1, double tig2);

/// @brief Appends TIG welding off.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_tigweld_off_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_push_back_tigweld_off_robot(), for robot 1.
QOR_API int queue_motion_push_back_tigweld_off(SOCKETFD socketFd);

/// @brief Appends a spot weld with process parameters `id` and wire-feed time `feedtime`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_spot_weld_robot(SOCKETFD socketFd, int robot, int id, double feedtime);
/// Same as queue_motion_push_back_spot_weld_robot(), for robot 1.
QOR_API int queue_motion_push_back_spot_weld(SOCKETFD socketFd, int id, double feedtime);

/// @brief Appends the start of vision process `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_vision_craft_start_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_vision_craft_start_robot(), for robot 1.
QOR_API int queue_motion_push_back_vision_craft_start(SOCKETFD socketFd, int id);

/// @brief Appends the trigger of vision process `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_vision_craft_visual_trigger_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_vision_craft_visual_trigger_robot(), for robot 1.
QOR_API int queue_motion_push_back_vision_craft_visual_trigger(SOCKETFD socketFd, int id);

/// @brief Appends reading the position found by vision process `id` into `position`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_vision_craft_get_pos_robot(SOCKETFD socketFd, int robot, int id,
                                                              std::string position);
/// Same as queue_motion_push_back_vision_craft_get_pos_robot(), for robot 1.
QOR_API int queue_motion_push_back_vision_craft_get_pos(SOCKETFD socketFd, int id, std::string position);

/// @brief Appends the end of vision process `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_vision_craft_visual_end_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_vision_craft_visual_end_robot(), for robot 1.
QOR_API int queue_motion_push_back_vision_craft_visual_end(SOCKETFD socketFd, int id);

/// @brief Appends conveyor tracking on for conveyor `id` (velocity 2..2000, acc 1..100).
/// @return SUCCESS; DISCONNECT; PARAM_ERR velocity or acc outside its range.
QOR_API int queue_motion_push_back_conveyor_on_robot(SOCKETFD socketFd, int robot, int id, int postype,
                                                     std::vector<double> pos, int velocity, int acc);
/// Same as queue_motion_push_back_conveyor_on_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_on(SOCKETFD socketFd, int id, int postype, std::vector<double> pos,
                                               int velocity, int acc);

/// @brief Appends conveyor tracking off for conveyor `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_conveyor_off_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_conveyor_off_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_off(SOCKETFD socketFd, int id);

/// @brief Appends the conveyor position check of conveyor `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_conveyor_check_pos_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_conveyor_check_pos_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_check_pos(SOCKETFD socketFd, int id);

/// @brief Appends the end of the conveyor check of conveyor `id`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_conveyor_check_end_robot(SOCKETFD socketFd, int robot, int id);
/// Same as queue_motion_push_back_conveyor_check_end_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_check_end(SOCKETFD socketFd, int id);

/// @brief Appends reading the position of conveyor `id` into `position`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_conveyor_pos_robot(SOCKETFD socketFd, int robot, int id, std::string position);
/// Same as queue_motion_push_back_conveyor_pos_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_pos(SOCKETFD socketFd, int id, std::string position);

/// @brief Appends clearing conveyor `id` with removal type `removeType`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_push_back_conveyor_clear_robot(SOCKETFD socketFd, int robot, int id, int removeType);
/// Same as queue_motion_push_back_conveyor_clear_robot(), for robot 1.
QOR_API int queue_motion_push_back_conveyor_clear(SOCKETFD socketFd, int id, int removeType);

/// @brief Switches the controller's queue mode of `robot` on (`open` true) or off and waits
/// up to 1000 ms for the controller to report the mode.
/// @return SUCCESS when the reported mode is `open`; RECEIVE_FAILED when no reply came, it is
/// not JSON (a NaN or a number beyond the range of a double makes it so), or it reports the
/// other mode; DISCONNECT; EXCEPTION when it is no JSON object or its mode is not a boolean.
QOR_API int queue_motion_set_status_robot(SOCKETFD socketFd, int robot, bool open);
/// Same as queue_motion_set_status_robot(), for robot 1.
QOR_API int queue_motion_set_status(SOCKETFD socketFd, bool open);

/// @brief Reads the controller's queue mode of `robot`.
/// @param[out] open the mode reported; unchanged when no reply came, it holds no mode, or it
/// cannot be read.
/// @return SUCCESS, also when no reply came within 1000 ms; DISCONNECT; EXCEPTION when the
/// reply cannot be read (not JSON, a NaN or a number beyond the range of a double included;
/// no JSON object; an "open" that is not a boolean-like value).
QOR_API int queue_motion_get_status_robot(SOCKETFD socketFd, int robot, bool& open);
/// Same as queue_motion_get_status_robot(), for robot 1.
QOR_API int queue_motion_get_status(SOCKETFD socketFd, bool& open);

/// @brief Takes the `count` oldest instructions off the queue of `robot`, renders them and
/// sends them in one request, oldest first ("data"); with `count` 0 the request holds the
/// robot number alone and the queue is unchanged. Taken instructions are gone whether or
/// not the send succeeds.
/// A frame carries at most 65535 bytes of request, which holds about thirty moves: send
/// longer programs in several batches.
/// @return SUCCESS; DISCONNECT (unknown or broken handle, or robot outside 1..4; the queue
/// is unchanged); PARAM_ERR when `count` is negative or larger than the queue, or when the
/// batch's request would exceed one frame (the queue is unchanged).
QOR_API int queue_motion_send_to_controller_robot(SOCKETFD socketFd, int robot, int count);
/// Same as queue_motion_send_to_controller_robot(), for robot 1.
QOR_API int queue_motion_send_to_controller(SOCKETFD socketFd, int count);

/// @brief Suspends the execution of the controller's queue of `robot`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_suspend_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_suspend_robot(), for robot 1.
QOR_API int queue_motion_suspend(SOCKETFD socketFd);

/// @brief Resumes a suspended execution of the controller's queue of `robot`.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_restart_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_restart_robot(), for robot 1.
QOR_API int queue_motion_restart(SOCKETFD socketFd);

/// @brief Stops the execution of the controller's queue of `robot` (the host queue is unchanged).
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_stop_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_stop_robot(), for robot 1.
QOR_API int queue_motion_stop(SOCKETFD socketFd);

/// @brief Stops the execution of the controller's queue of `robot` and keeps servo power on.
/// @return SUCCESS; DISCONNECT.
QOR_API int queue_motion_stop_not_power_off_robot(SOCKETFD socketFd, int robot);
/// Same as queue_motion_stop_not_power_off_robot(), for robot 1.
QOR_API int queue_motion_stop_not_power_off(SOCKETFD socketFd);
