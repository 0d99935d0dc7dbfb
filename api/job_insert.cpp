// Instruction insertion into the open job: each operation builds its instruction object,
// wraps what it renders into an insertion request for the robot and line, and sends it
// without waiting.
#include <ctime>

#include "api/request.h"
#include "instructions/builders.h"
#include "instructions/command_to_json.h"
#include "instructions/targets.h"
#include "qor_host/job_insert.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::job_insert;

// Layout of the values of job_set_local_position: header, robot values, external axes.
constexpr std::size_t kLocalCoord = 0;
// Index of the tool number among the values; index 1 is not read in this file.
constexpr std::size_t kLocalTool = 2;
constexpr std::size_t kLocalUser = 3;
// The robot's own values start at index 7, after the header.
constexpr std::size_t kLocalRobotValues = 7;
constexpr std::size_t kLocalRobotAxes = 7;
// At least 14 values, so indices 7 to 13 exist; a shorter list is refused with PARAM_ERR before
// anything is sent.
constexpr std::size_t kLocalMinimumValues = kLocalRobotValues + kLocalRobotAxes;

using namespace qor::instructions;

// The instruction is moved into "cmd"; "savejobfile" is true for every insertion, while line
// deletion in job.cpp sends false.
Json::Value insertionRequest(int robot, int line, Json::Value instruction) {
    return obj({{"cmd", std::move(instruction)}, {"pos", line}, {"robot", robot}, {"savejobfile", true}});
}

int insert(SOCKETFD socketFd, int robot, int line, Json::Value instruction) {
    return send(socketFd, kInsertInstruction, insertionRequest(robot, line, std::move(instruction)));
}
// Overload for builders that return a Command pointer; the pointer is dereferenced, so it must not
// be null.
int insert(SOCKETFD socketFd, int robot, int line, const std::unique_ptr<Command>& command) {
    return insert(socketFd, robot, line, command->toJson());
}

// Local time of sending, as the controller stamps its positions: "2024.03.05 14:07:09".
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    // Value-initialised so every field starts at zero before the conversion fills it.
    std::tm local{};
#if defined(_WIN32)
    // The reentrant forms write into `local` rather than a shared buffer; their argument orders
    // differ between Windows and POSIX.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // The stamp needs 19 characters; strftime returns the count written without the terminator, or
    // 0 if it did not fit, and the string is built from exactly that count.
    char text[80];
    return std::string(text, std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local));
}

// A move of `kind` to `cmd`'s target, inserted only when the target gives every value the
// move needs: the job would otherwise drive the axes of the missing values to 0 when it runs.
int insertMove(SOCKETFD socketFd, int robot, int line, CmdType kind, MoveCmd cmd, int para = 0) {
    // The connection is checked before the target, so a disconnected socket yields DISCONNECT even
    // for an incomplete target.
    if (!connected(socketFd)) return DISCONNECT;
    if (!holdsTarget(cmd, kind)) return PARAM_ERR;
    // para defaults to 0; only job_insert_cil_robot passes a caller value.
    return insert(socketFd, robot, line, moveInstruction(kind, std::move(cmd), para));
}

int sendPosition(SOCKETFD socketFd, unsigned code, int robot, Json::Value position) {
    // The time stamp is taken at sending, not when the position was built.
    return send(socketFd, code, obj({{"robot", robot}, {"robotpos", std::move(position)}, {"time", timeStamp()}}));
}

}  // namespace

// Joint move (MOVJ): refused with PARAM_ERR and not sent when the target lacks a value MOVJ needs.
int job_insert_moveJ_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd) {
    return insertMove(socketFd, robot, line, MOVJ, std::move(cmd));
}
// Wrappers without a robot argument send robot 1.
int job_insert_moveJ(SOCKETFD socketFd, int line, MoveCmd cmd) {
    return job_insert_moveJ_robot(socketFd, 1, line, std::move(cmd));
}

// Linear move (MOVL), checked the same way as MOVJ.
int job_insert_moveL_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd) {
    return insertMove(socketFd, robot, line, MOVL, std::move(cmd));
}
int job_insert_moveL(SOCKETFD socketFd, int line, MoveCmd cmd) {
    return job_insert_moveL_robot(socketFd, 1, line, std::move(cmd));
}

// MOVC, with the target checked for the values MOVC needs.
int job_insert_moveC_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd) {
    return insertMove(socketFd, robot, line, MOVC, std::move(cmd));
}
int job_insert_moveC(SOCKETFD socketFd, int line, MoveCmd cmd) {
    return job_insert_moveC_robot(socketFd, 1, line, std::move(cmd));
}

// IMOVE, through the same target check as the other moves.
int job_insert_imove_rbobt(SOCKETFD socketFd, int robot, int line, MoveCmd cmd) {
    return insertMove(socketFd, robot, line, IMOVE, std::move(cmd));
}
int job_insert_imove(SOCKETFD socketFd, int line, MoveCmd cmd) {
    return job_insert_imove_rbobt(socketFd, 1, line, std::move(cmd));
}

// Unlike the move insertions, this sends with no connection or value check; MoveCommCommand is
// rendered directly.
int job_insert_moveComm_rbobt(SOCKETFD socketFd, int robot, int line, std::string moveType, double velocity,
                              double acc, double dec, int time, int pl) {
    return insert(socketFd, robot, line, MoveCommCommand(std::move(moveType), velocity, acc, dec, time, pl).toJson());
}
int job_insert_moveComm(SOCKETFD socketFd, int line, std::string moveType, double velocity, double acc, double dec,
                        int time, int pl) {
    return job_insert_moveComm_rbobt(socketFd, 1, line, std::move(moveType), velocity, acc, dec, time, pl);
}

// The only move insertion that forwards a caller's para value to moveInstruction.
int job_insert_cil_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd, int para) {
    return insertMove(socketFd, robot, line, CIL, std::move(cmd), para);
}
int job_insert_cil(SOCKETFD socketFd, int line, MoveCmd cmd, int para) {
    return job_insert_cil_robot(socketFd, 1, line, std::move(cmd), para);
}

int job_insert_samov_command_robot(SOCKETFD socketFd, int robot, int line, MoveCmd cmd, PositionData target) {
    // The move's target is the stored position: it must give every robot axis.
    if (!connected(socketFd)) return DISCONNECT;
    // Checks the stored position against every robot axis, not cmd's own target.
    if (!holdsTarget(target.posData, kRobotAxes)) return PARAM_ERR;
    // The move names the position, so the job must hold it first.
    job_insert_local_position(socketFd, target);
    // The return code of the position request is not used: the move is inserted whatever it
    // returned, built by storedPositionMoveJson from cmd and target.
    return insert(socketFd, robot, line, storedPositionMoveJson(cmd, target));
}
int job_insert_samov_command(SOCKETFD socketFd, int line, MoveCmd cmd, PositionData target) {
    return job_insert_samov_command_robot(socketFd, 1, line, std::move(cmd), std::move(target));
}

int job_insert_timer_command_robot(SOCKETFD socketFd, int robot, int line, double time) {
    // No connection check; the time goes to timerInstruction as given.
    return insert(socketFd, robot, line, timerInstruction(time));
}
int job_insert_timer_command(SOCKETFD socketFd, int line, double time) {
    return job_insert_timer_command_robot(socketFd, 1, line, time);
}

int job_insert_io_out_command_robot(SOCKETFD socketFd, int robot, int line, IOCommandParams params) {
    // DOUT is fixed, so this always inserts a digital-output instruction built from params.
    return insert(socketFd, robot, line, IOCommand(DOUT, params).toJson());
}
int job_insert_io_out_command(SOCKETFD socketFd, int line, IOCommandParams params) {
    return job_insert_io_out_command_robot(socketFd, 1, line, std::move(params));
}

int job_insert_until_robot(SOCKETFD socketFd, int robot, int line, const Groups& groups, const Logic& logic,
                           const LogicGroups& logicGroups) {
    // Opens an UNTIL block; its END_UNTIL is inserted by its own call, and nothing here pairs the
    // two.
    return insert(socketFd, robot, line, conditionInstruction(UNTIL, groups, logic, logicGroups));
}
int job_insert_until(SOCKETFD socketFd, int line, const Groups& groups, const Logic& logic,
                     const LogicGroups& logicGroups) {
    return job_insert_until_robot(socketFd, 1, line, groups, logic, logicGroups);
}

int job_insert_end_until_robot(SOCKETFD socketFd, int robot, int line) {
    // The end marker carries no condition, only its kind.
    return insert(socketFd, robot, line, conditionInstruction(END_UNTIL));
}
int job_insert_end_until(SOCKETFD socketFd, int line) { return job_insert_end_until_robot(socketFd, 1, line); }

int job_insert_while_robot(SOCKETFD socketFd, int robot, int line, const Groups& groups, const Logic& logic,
                           const LogicGroups& logicGroups) {
    // Opens a WHILE block, closed by a separate job_insert_end_while call.
    return insert(socketFd, robot, line, conditionInstruction(WHILE, groups, logic, logicGroups));
}
int job_insert_while(SOCKETFD socketFd, int line, const Groups& groups, const Logic& logic,
                     const LogicGroups& logicGroups) {
    return job_insert_while_robot(socketFd, 1, line, groups, logic, logicGroups);
}

int job_insert_end_while_robot(SOCKETFD socketFd, int robot, int line) {
    return insert(socketFd, robot, line, conditionInstruction(END_WHILE));
}
int job_insert_end_while(SOCKETFD socketFd, int line) { return job_insert_end_while_robot(socketFd, 1, line); }

int job_insert_if_robot(SOCKETFD socketFd, int robot, int line, const Groups& groups, const Logic& logic,
                        const LogicGroups& logicGroups) {
    // Opens an IF block, closed by a separate job_insert_end_if call.
    return insert(socketFd, robot, line, conditionInstruction(IF, groups, logic, logicGroups));
}
int job_insert_if(SOCKETFD socketFd, int line, const Groups& groups, const Logic& logic,
                  const LogicGroups& logicGroups) {
    return job_insert_if_robot(socketFd, 1, line, groups, logic, logicGroups);
}

int job_insert_end_if_robot(SOCKETFD socketFd, int robot, int line) {
    return insert(socketFd, robot, line, conditionInstruction(END_IF));
}
int job_insert_end_if(SOCKETFD socketFd, int line) { return job_insert_end_if_robot(socketFd, 1, line); }

int job_insert_label_robot(SOCKETFD socketFd, int robot, int line, const std::string& label) {
    // The label goes to labelInstruction as given; a jump names it by the same string.
    return insert(socketFd, robot, line, labelInstruction(label));
}
int job_insert_label(SOCKETFD socketFd, int line, const std::string& label) {
    return job_insert_label_robot(socketFd, 1, line, label);
}

int job_insert_jump_robot(SOCKETFD socketFd, int robot, int line, const Groups& groups, const Logic& logic,
                          const LogicGroups& logicGroups, bool jumpConditionFlag, const std::string& label) {
    // jumpConditionFlag and the condition groups go to jumpInstruction together with the target
    // label.
    return insert(socketFd, robot, line, jumpInstruction(groups, logic, logicGroups, jumpConditionFlag, label));
}
int job_insert_jump(SOCKETFD socketFd, int line, const Groups& groups, const Logic& logic,
                    const LogicGroups& logicGroups, bool jumpConditionFlag, const std::string& label) {
    return job_insert_jump_robot(socketFd, 1, line, groups, logic, logicGroups, jumpConditionFlag, label);
}

int job_insert_vision_craft_start_robot(SOCKETFD socketFd, int robot, int line, int id) {
    // The only insertion whose request carries "logout" itself as well.
    Json::Value request = insertionRequest(robot, line, visionInstruction(VISION_CRAFT_START, id)->toJson());
    // Added after wrapping, so "logout" sits beside "cmd" at the top level of the request, not
    // inside the instruction.
    request["logout"] = false;
    return send(socketFd, kInsertInstruction, request);
}
int job_insert_vision_craft_start(SOCKETFD socketFd, int line, int id) {
    return job_insert_vision_craft_start_robot(socketFd, 1, line, id);
}

int job_insert_vision_craft_visual_trigger_robot(SOCKETFD socketFd, int robot, int line, int id) {
    // Goes through the Command-pointer overload of insert, which renders the instruction.
    return insert(socketFd, robot, line, visionInstruction(VISION_CRAFT_VISUAL_TRIGGER, id));
}
int job_insert_vision_craft_visual_trigger(SOCKETFD socketFd, int line, int id) {
    return job_insert_vision_craft_visual_trigger_robot(socketFd, 1, line, id);
}

int job_insert_vision_craft_get_pos_robot(SOCKETFD socketFd, int robot, int line, int id, std::string position) {
    // The position name is moved into the instruction.
    return insert(socketFd, robot, line, visionInstruction(VISION_CRAFT_GET_POS, id, std::move(position)));
}
int job_insert_vision_craft_get_pos(SOCKETFD socketFd, int line, int id, std::string position) {
    return job_insert_vision_craft_get_pos_robot(socketFd, 1, line, id, std::move(position));
}

int job_insert_vision_craft_visual_end_robot(SOCKETFD socketFd, int robot, int line, int id) {
    return insert(socketFd, robot, line, visionInstruction(VISION_CRAFT_VISUAL_END, id));
}
int job_insert_vision_craft_visual_end(SOCKETFD socketFd, int line, int id) {
    return job_insert_vision_craft_visual_end_robot(socketFd, 1, line, id);
}

int job_insert_conveyor_on_robot(SOCKETFD socketFd, int robot, int line, int id, int postype,
                                 std::vector<double> pos, int velocity, int acc) {
    // The position values are moved into the instruction, along with id, postype, velocity and
    // acceleration.
    return insert(socketFd, robot, line,
                  conveyorOnInstruction(id, postype, std::move(pos), velocity, acc));
}
int job_insert_conveyor_on(SOCKETFD socketFd, int line, int id, int postype, std::vector<double> pos, int velocity,
                           int acc) {
    return job_insert_conveyor_on_robot(socketFd, 1, line, id, postype, std::move(pos), velocity, acc);
}

int job_insert_conveyor_off_robot(SOCKETFD socketFd, int robot, int line, int id) {
    // CONVEYOR_OFF takes only the conveyor id.
    return insert(socketFd, robot, line, conveyorInstruction(CONVEYOR_OFF, id));
}
int job_insert_conveyor_off(SOCKETFD socketFd, int line, int id) {
    return job_insert_conveyor_off_robot(socketFd, 1, line, id);
}

int job_insert_conveyor_check_pos_robot(SOCKETFD socketFd, int robot, int line, int id) {
    // CONVEYOR_CHECK_POS takes only the conveyor id.
    return insert(socketFd, robot, line, conveyorInstruction(CONVEYOR_CHECK_POS, id));
}
int job_insert_conveyor_check_pos(SOCKETFD socketFd, int line, int id) {
    return job_insert_conveyor_check_pos_robot(socketFd, 1, line, id);
}

int job_insert_conveyor_check_end_robot(SOCKETFD socketFd, int robot, int line, int id) {
    return insert(socketFd, robot, line, conveyorInstruction(CONVEYOR_CHECK_END, id));
}
int job_insert_conveyor_check_end(SOCKETFD socketFd, int line, int id) {
    return job_insert_conveyor_check_end_robot(socketFd, 1, line, id);
}

int job_insert_conveyor_pos_robot(SOCKETFD socketFd, int robot, int line, int id, std::string position) {
    // Besides the id, this instruction carries the position name.
    return insert(socketFd, robot, line, conveyorInstruction(CONVEYOR_POS, id, std::move(position)));
}
int job_insert_conveyor_pos(SOCKETFD socketFd, int line, int id, std::string position) {
    return job_insert_conveyor_pos_robot(socketFd, 1, line, id, std::move(position));
}

int job_insert_conveyor_clear_robot(SOCKETFD socketFd, int robot, int line, int id, int removeType) {
    // removeType goes to conveyorClearInstruction as given.
    return insert(socketFd, robot, line, conveyorClearInstruction(id, removeType));
}
int job_insert_conveyor_clear(SOCKETFD socketFd, int line, int id, int removeType) {
    return job_insert_conveyor_clear_robot(socketFd, 1, line, id, removeType);
}

int job_insert_local_position_robot(SOCKETFD socketFd, int robot, PositionData position) {
    // PositionInfo renders the position, which sendPosition wraps with the robot and a time stamp
    // under kInsertLocalPosition.
    return sendPosition(socketFd, kInsertLocalPosition, robot, PositionInfo(std::move(position)).toJson());
}
int job_insert_local_position(SOCKETFD socketFd, PositionData position) {
    return job_insert_local_position_robot(socketFd, 1, std::move(position));
}

int job_set_local_position_robot(SOCKETFD socketFd, int robot, const std::string& name, std::vector<double> values) {
    // Checked before either request, so a short list sends nothing.
    if (values.size() < kLocalMinimumValues) return PARAM_ERR;
    // The stored copy takes the robot's values (7..13), whatever follows them.
    const auto robotValues = values.begin() + kLocalRobotValues;
    // Inserts a copy built from values 7 to 13, with coord, tool and user (indices 0, 2 and 3)
    // converted by truncateToInt; this insertion always names robot 1, and its return code is not
    // used. Example: with 16 values, indices 14 and 15 reach only the second request.
    job_insert_local_position(socketFd,
                              PositionData(name, std::vector<double>(robotValues, robotValues + kLocalRobotAxes),
                                           truncateToInt(values[kLocalCoord]), truncateToInt(values[kLocalTool]),
                                           truncateToInt(values[kLocalUser])));
    // The second request names the caller's robot and passes the whole value list, extra values
    // included, to localPositionValuesJson.
    return sendPosition(socketFd, kSetLocalPosition, robot, localPositionValuesJson(name, values));
}
int job_set_local_position(SOCKETFD socketFd, const std::string& name, std::vector<double> values) {
    return job_set_local_position_robot(socketFd, 1, name, std::move(values));
}
