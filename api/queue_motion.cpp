// Host motion queue: appends build their instruction (the same builders job insertion uses),
// check it and put it at the back of the queue of the handle and robot; a batch takes the
// oldest instructions off the queue, renders them and sends them in one request. The control
// operations switch and read the controller's queue mode and drive its execution.
#include <algorithm>

#include "api/request.h"
#include "instructions/builders.h"
#include "instructions/command_to_json.h"
#include "instructions/targets.h"
#include "qor_host/queue_motion.h"
#include "transport/frame_codec.h"

namespace {

using namespace qor::api;
using namespace qor::instructions;

// Request codes.
using namespace qor::code::queue_motion;

// Limits of the appends that check their arguments (inclusive).
constexpr double kMaxTimer = 9999.0;
// Inclusive conveyor velocity bounds for conveyor_on: 2 and 2000 pass, while 1 or 2001 make the
// append report PARAM_ERR.
constexpr int kMinConveyorVelocity = 2;
constexpr int kMaxConveyorVelocity = 2000;
// Inclusive conveyor acceleration bounds of 1 to 100, so an acc of 0 is refused like an
// out-of-range velocity.
constexpr int kMinConveyorAcc = 1;
constexpr int kMaxConveyorAcc = 100;

// Adapters that give both limit judges the one signature appendMove takes as a function pointer;
// appendMove treats a true result as accepted. The joint moves MOVJ and MOVJ_EXTRA use this one.
bool jointLimits(const MoveCmd& cmd) { return judge_movejcmd_limit_exceeded(cmd); }
// Used by MOVL, MOVC, MOVCA, MOVS, MOVL_EXTRA and IMOVE.
bool linearLimits(const MoveCmd& cmd) { return judge_movelcmd_limit_exceeded(cmd); }
// For SAMOV and CIL, so only the target check decides acceptance.
bool noLimits(const MoveCmd&) { return true; }

// Puts `instruction` at the back of the queue of `handle` and `robot` when `accepted`.
// The queue is looked up first: an unknown handle or robot reports -2 before a failed check.
int append(SOCKETFD handle, int robot, bool accepted, std::unique_ptr<Command> instruction) {
    const std::shared_ptr<QueueMotion> queue = ClientManager::getQueueMotion(handle, robot);
    if (!queue) return DISCONNECT;
    // The instruction was already built as the caller's argument; a refused one is destroyed here
    // without reaching the queue.
    if (!accepted) return PARAM_ERR;
    // The push runs under guarded, so an exception from locking or pushing comes back as a return
    // code rather than leaving this function.
    return guarded([&] {
        // This is the same lock the batch send holds, so an append never lands between a batch's
        // count check and the removal of what it sent; it is released when the lambda returns.
        const auto turn = queue->lock();
        // Appended at the back while batches take from the front, so instructions go out in the
        // order they were appended.
        queue->push_back(std::move(instruction));
        return static_cast<int>(SUCCESS);
    });
}
// For appends whose arguments need no check: only the queue lookup can refuse them.
int append(SOCKETFD handle, int robot, std::unique_ptr<Command> instruction) {
    return append(handle, robot, true, std::move(instruction));
}

// A move of `kind` to `cmd`'s target, accepted within `limits` and with a target that gives
// every value the move needs: a short target is refused, as the direct moves refuse it.
int appendMove(SOCKETFD handle, int robot, CmdType kind, bool (*limits)(const MoveCmd&), MoveCmd cmd, int para = 0) {
    // The && short-circuits, so limits only ever sees a target that holdsTarget accepted.
    const bool accepted = holdsTarget(cmd, kind) && limits(cmd);
    // para matters only to CIL, the one caller that passes it; every other move gets 0.
    return append(handle, robot, accepted, moveInstruction(kind, std::move(cmd), para));
}

// The stored-position move of the queue: `cmd` takes the target's name, frame numbers and
// values. A target with more values than `cmd` extends the list rather than being cut, so
// every value the caller gave reaches the instruction (as far as the move renders it).
MoveCmd storedPositionTarget(MoveCmd cmd, const PositionData& target) {
    cmd.targetPosName = target.key;
    cmd.coord = target.coord;
    cmd.toolNum = target.toolNum;
    cmd.userNum = target.userNum;
    // For example, a cmd with 7 values and a target of 14 grows to 14 and takes all of them, while
    // a cmd with 14 and a target of 7 has its first 7 overwritten and keeps its last 7.
    if (cmd.targetPosValue.size() < target.posData.size()) cmd.targetPosValue.resize(target.posData.size());
    // The copy comes after the resize, so the destination always holds at least the target's
    // count.
    std::copy(target.posData.begin(), target.posData.end(), cmd.targetPosValue.begin());
    return cmd;
}

// The instruction's text; instruction objects write it themselves.
void writeInstruction(qor::json::TextWriter& w, const QueuedInstruction& instruction) {
    // Command objects stream their JSON straight into the writer; any other queued instruction
    // builds a Json::Value first, which is then written whole.
    if (const auto* command = dynamic_cast<const Command*>(&instruction)) {
        command->writeJson(w);
    } else {
        w.value(instruction.toJson());
    }
}

}  // namespace

int queue_motion_push_back_moveJ_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVJ, jointLimits, std::move(cmd));
}
// Every overload without a robot argument addresses robot 1.
int queue_motion_push_back_moveJ(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveJ_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveL_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVL, linearLimits, std::move(cmd));
}
int queue_motion_push_back_moveL(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveL_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveC_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVC, linearLimits, std::move(cmd));
}
int queue_motion_push_back_moveC(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveC_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveCA_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVCA, linearLimits, std::move(cmd));
}
int queue_motion_push_back_moveCA(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveCA_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveS_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVS, linearLimits, std::move(cmd));
}
int queue_motion_push_back_moveS(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveS_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveJ_extra_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    // The external-axis joint move shares the joint limits of MOVJ.
    return appendMove(socketFd, robot, MOVJ_EXTRA, jointLimits, std::move(cmd));
}
int queue_motion_push_back_moveJ_extra(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveJ_extra_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_moveL_extra_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, MOVL_EXTRA, linearLimits, std::move(cmd));
}
int queue_motion_push_back_moveL_extra(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_moveL_extra_robot(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_imove_rbobt(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return appendMove(socketFd, robot, IMOVE, linearLimits, std::move(cmd));
}
int queue_motion_push_back_imove(SOCKETFD socketFd, MoveCmd cmd) {
    return queue_motion_push_back_imove_rbobt(socketFd, 1, std::move(cmd));
}

int queue_motion_push_back_samov_robot(SOCKETFD socketFd, int robot, MoveCmd cmd, PositionData target) {
    // The target fills cmd before the check, so holdsTarget judges the values taken from the
    // stored position, and no limit check follows.
    return appendMove(socketFd, robot, SAMOV, noLimits, storedPositionTarget(std::move(cmd), target));
}
int queue_motion_push_back_samov(SOCKETFD socketFd, MoveCmd cmd, PositionData target) {
    return queue_motion_push_back_samov_robot(socketFd, 1, std::move(cmd), std::move(target));
}

int queue_motion_push_back_cil_robot(SOCKETFD socketFd, int robot, MoveCmd cmd, int para) {
    // para reaches the instruction unchecked.
    return appendMove(socketFd, robot, CIL, noLimits, std::move(cmd), para);
}
int queue_motion_push_back_cil(SOCKETFD socketFd, MoveCmd cmd, int para) {
    return queue_motion_push_back_cil_robot(socketFd, 1, std::move(cmd), para);
}

int queue_motion_push_back_timer_robot(SOCKETFD socketFd, int robot, double time) {
    // Written so that NaN fails.
    return append(socketFd, robot, time >= 0.0 && time <= kMaxTimer, timerInstruction(time));
}
int queue_motion_push_back_timer(SOCKETFD socketFd, double time) {
    return queue_motion_push_back_timer_robot(socketFd, 1, time);
}

int queue_motion_push_back_dout_robot(SOCKETFD socketFd, int robot, int port, bool value) {
    // Port and value are queued as given, with no range check.
    return append(socketFd, robot, std::make_unique<IOCommand>(DOUT, port, value));
}
int queue_motion_push_back_dout(SOCKETFD socketFd, int port, bool value) {
    return queue_motion_push_back_dout_robot(socketFd, 1, port, value);
}

int queue_motion_push_back_until_robot(SOCKETFD socketFd, int robot, const Groups& groups, const Logic& logic,
                                       const LogicGroups& logicGroups) {
    // Opening and closing instructions are appended independently: nothing here checks that an
    // UNTIL is later closed by END_UNTIL, and the same holds for WHILE and IF.
    return append(socketFd, robot, conditionInstruction(UNTIL, groups, logic, logicGroups));
}
int queue_motion_push_back_until(SOCKETFD socketFd, const Groups& groups, const Logic& logic,
                                 const LogicGroups& logicGroups) {
    return queue_motion_push_back_until_robot(socketFd, 1, groups, logic, logicGroups);
}

int queue_motion_push_back_end_until_robot(SOCKETFD socketFd, int robot) {
    // Built from the type alone, with no condition groups.
    return append(socketFd, robot, conditionInstruction(END_UNTIL));
}
int queue_motion_push_back_end_until(SOCKETFD socketFd) { return queue_motion_push_back_end_until_robot(socketFd, 1); }

int queue_motion_push_back_while_robot(SOCKETFD socketFd, int robot, const Groups& groups, const Logic& logic,
                                       const LogicGroups& logicGroups) {
    return append(socketFd, robot, conditionInstruction(WHILE, groups, logic, logicGroups));
}
int queue_motion_push_back_while(SOCKETFD socketFd, const Groups& groups, const Logic& logic,
                                 const LogicGroups& logicGroups) {
    return queue_motion_push_back_while_robot(socketFd, 1, groups, logic, logicGroups);
}

int queue_motion_push_back_end_while_robot(SOCKETFD socketFd, int robot) {
    return append(socketFd, robot, conditionInstruction(END_WHILE));
}
int queue_motion_push_back_end_while(SOCKETFD socketFd) { return queue_motion_push_back_end_while_robot(socketFd, 1); }

int queue_motion_push_back_if_robot(SOCKETFD socketFd, int robot, const Groups& groups, const Logic& logic,
                                    const LogicGroups& logicGroups) {
    return append(socketFd, robot, conditionInstruction(IF, groups, logic, logicGroups));
}
int queue_motion_push_back_if(SOCKETFD socketFd, const Groups& groups, const Logic& logic,
                              const LogicGroups& logicGroups) {
    return queue_motion_push_back_if_robot(socketFd, 1, groups, logic, logicGroups);
}

int queue_motion_push_back_end_if_robot(SOCKETFD socketFd, int robot) {
    return append(socketFd, robot, conditionInstruction(END_IF));
}
int queue_motion_push_back_end_if(SOCKETFD socketFd) { return queue_motion_push_back_end_if_robot(socketFd, 1); }

int queue_motion_push_back_label_robot(SOCKETFD socketFd, int robot, const std::string& label) {
    // The label is not checked, so an empty one is queued as given.
    return append(socketFd, robot, labelInstruction(label));
}
int queue_motion_push_back_label(SOCKETFD socketFd, const std::string& label) {
    return queue_motion_push_back_label_robot(socketFd, 1, label);
}

int queue_motion_push_back_jump_robot(SOCKETFD socketFd, int robot, const Groups& groups, const Logic& logic,
                                      const LogicGroups& logicGroups, bool jumpConditionFlag,
                                      const std::string& label) {
    // append does no lookup of the label among the queued instructions.
    return append(socketFd, robot, jumpInstruction(groups, logic, logicGroups, jumpConditionFlag, label));
}
int queue_motion_push_back_jump(SOCKETFD socketFd, const Groups& groups, const Logic& logic,
                                const LogicGroups& logicGroups, bool jumpConditionFlag, const std::string& label) {
    return queue_motion_push_back_jump_robot(socketFd, 1, groups, logic, logicGroups, jumpConditionFlag, label);
}

int queue_motion_push_back_TOFFSETON_robot(SOCKETFD socketFd, int robot, OffsetCommandParam param) {
    // The offset parameters are moved into the instruction unchecked.
    return append(socketFd, robot, std::make_unique<OffsetCommand>(TOFFSETON, std::move(param)));
}
int queue_motion_push_back_TOFFSETON(SOCKETFD socketFd, OffsetCommandParam param) {
    return queue_motion_push_back_TOFFSETON_robot(socketFd, 1, std::move(param));
}

int queue_motion_push_back_TOFFSETOFF_robot(SOCKETFD socketFd, int robot) {
    // Switching off takes a default-constructed parameter set.
    return append(socketFd, robot, std::make_unique<OffsetCommand>(TOFFSETOFF, OffsetCommandParam()));
}
int queue_motion_push_back_TOFFSETOFF(SOCKETFD socketFd) { return queue_motion_push_back_TOFFSETOFF_robot(socketFd, 1); }

int queue_motion_push_back_arc_on_robot(SOCKETFD socketFd, int robot, int id) {
    // None of the weld appends range-check their id.
    return append(socketFd, robot, std::make_unique<WeldCommand>(ARC_ON, id));
}
int queue_motion_push_back_arc_on(SOCKETFD socketFd, int id) { return queue_motion_push_back_arc_on_robot(socketFd, 1, id); }

int queue_motion_push_back_arc_off_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, std::make_unique<WeldCommand>(ARC_OFF, id));
}
int queue_motion_push_back_arc_off(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_arc_off_robot(socketFd, 1, id);
}

int queue_motion_push_back_wave_on_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, std::make_unique<WeldCommand>(WAVE_ON, id));
}
int queue_motion_push_back_wave_on(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_wave_on_robot(socketFd, 1, id);
}

int queue_motion_push_back_wave_off_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, std::make_unique<WeldCommand>(WAVE_OFF, id));
}
int queue_motion_push_back_wave_off(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_wave_off_robot(socketFd, 1, id);
}

int queue_motion_push_back_tigweld_on_robot(SOCKETFD socketFd, int robot, int tigType, double tig1, double tig2) {
    // Unlike the timer's time, the TIG values are queued without a bound or a NaN check.
    return append(socketFd, robot, std::make_unique<WeldCommand>(TIGWELD_ON, tigType, tig1, tig2));
}
int queue_motion_push_back_tigweld_on(SOCKETFD socketFd, int tigType, double tig1, double tig2) {
    return queue_motion_push_back_tigweld_on_robot(socketFd, 1, tigType, tig1, tig2);
}

int queue_motion_push_back_tigweld_off_robot(SOCKETFD socketFd, int robot) {
    return append(socketFd, robot, std::make_unique<WeldCommand>(TIGWELD_OFF));
}
int queue_motion_push_back_tigweld_off(SOCKETFD socketFd) { return queue_motion_push_back_tigweld_off_robot(socketFd, 1); }

int queue_motion_push_back_spot_weld_robot(SOCKETFD socketFd, int robot, int id, double feedtime) {
    // feedtime is not bounded here, unlike the timer's time.
    return append(socketFd, robot, std::make_unique<WeldCommand>(SPOT_WELD, id, feedtime));
}
int queue_motion_push_back_spot_weld(SOCKETFD socketFd, int id, double feedtime) {
    return queue_motion_push_back_spot_weld_robot(socketFd, 1, id, feedtime);
}

int queue_motion_push_back_vision_craft_start_robot(SOCKETFD socketFd, int robot, int id) {
    // Vision ids go unchecked into the instruction.
    return append(socketFd, robot, visionInstruction(VISION_CRAFT_START, id));
}
int queue_motion_push_back_vision_craft_start(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_vision_craft_start_robot(socketFd, 1, id);
}

int queue_motion_push_back_vision_craft_visual_trigger_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, visionInstruction(VISION_CRAFT_VISUAL_TRIGGER, id));
}
int queue_motion_push_back_vision_craft_visual_trigger(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_vision_craft_visual_trigger_robot(socketFd, 1, id);
}

int queue_motion_push_back_vision_craft_get_pos_robot(SOCKETFD socketFd, int robot, int id, std::string position) {
    // The position name is moved into the instruction as given.
    return append(socketFd, robot, visionInstruction(VISION_CRAFT_GET_POS, id, std::move(position)));
}
int queue_motion_push_back_vision_craft_get_pos(SOCKETFD socketFd, int id, std::string position) {
    return queue_motion_push_back_vision_craft_get_pos_robot(socketFd, 1, id, std::move(position));
}

int queue_motion_push_back_vision_craft_visual_end_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, visionInstruction(VISION_CRAFT_VISUAL_END, id));
}
int queue_motion_push_back_vision_craft_visual_end(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_vision_craft_visual_end_robot(socketFd, 1, id);
}

int queue_motion_push_back_conveyor_on_robot(SOCKETFD socketFd, int robot, int id, int postype,
                                             std::vector<double> pos, int velocity, int acc) {
    // Only velocity and acc are checked, while id, postype and pos pass unchecked. For example,
    // velocity 500 with acc 0 gives PARAM_ERR once the queue is found.
    const bool accepted = velocity >= kMinConveyorVelocity && velocity <= kMaxConveyorVelocity &&
                          acc >= kMinConveyorAcc && acc <= kMaxConveyorAcc;
    return append(socketFd, robot, accepted, conveyorOnInstruction(id, postype, std::move(pos), velocity, acc));
}
int queue_motion_push_back_conveyor_on(SOCKETFD socketFd, int id, int postype, std::vector<double> pos, int velocity,
                                       int acc) {
    return queue_motion_push_back_conveyor_on_robot(socketFd, 1, id, postype, std::move(pos), velocity, acc);
}

int queue_motion_push_back_conveyor_off_robot(SOCKETFD socketFd, int robot, int id) {
    // The conveyor off, check and position appends pass their id unchecked.
    return append(socketFd, robot, conveyorInstruction(CONVEYOR_OFF, id));
}
int queue_motion_push_back_conveyor_off(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_conveyor_off_robot(socketFd, 1, id);
}

int queue_motion_push_back_conveyor_check_pos_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, conveyorInstruction(CONVEYOR_CHECK_POS, id));
}
int queue_motion_push_back_conveyor_check_pos(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_conveyor_check_pos_robot(socketFd, 1, id);
}

int queue_motion_push_back_conveyor_check_end_robot(SOCKETFD socketFd, int robot, int id) {
    return append(socketFd, robot, conveyorInstruction(CONVEYOR_CHECK_END, id));
}
int queue_motion_push_back_conveyor_check_end(SOCKETFD socketFd, int id) {
    return queue_motion_push_back_conveyor_check_end_robot(socketFd, 1, id);
}

int queue_motion_push_back_conveyor_pos_robot(SOCKETFD socketFd, int robot, int id, std::string position) {
    return append(socketFd, robot, conveyorInstruction(CONVEYOR_POS, id, std::move(position)));
}
int queue_motion_push_back_conveyor_pos(SOCKETFD socketFd, int id, std::string position) {
    return queue_motion_push_back_conveyor_pos_robot(socketFd, 1, id, std::move(position));
}

int queue_motion_push_back_conveyor_clear_robot(SOCKETFD socketFd, int robot, int id, int removeType) {
    // removeType is passed through unchecked.
    return append(socketFd, robot, conveyorClearInstruction(id, removeType));
}
int queue_motion_push_back_conveyor_clear(SOCKETFD socketFd, int id, int removeType) {
    return queue_motion_push_back_conveyor_clear_robot(socketFd, 1, id, removeType);
}

// ----------------------------------------------------------------------------------------
// Queue control. The reply readers run under the guard as a whole, so that no reply text,
// however malformed or deeply nested, gets past them as an exception.

int queue_motion_set_status_robot(SOCKETFD socketFd, int robot, bool open) {
    // Only a reply that names the requested mode confirms it: a reply without "open" does not,
    // and neither does one that is not JSON (RECEIVE_FAILED, as for no reply at all).
    bool reported = !open;
    // reported starts at the opposite of open, so it matches only if the reply's "open" was read
    // and equals the request. With open true, a reply of {"robot":1} leaves it false.
    const int rc = guarded([&] {
        std::string text;
        // exchange sends the request and fills text with the reply it matches by
        // RecvQueueMotionStatus's code and the isReply predicate; a failure code skips the parse.
        const int sent = exchange(socketFd, kQueueModeSet, obj({{"open", open}, {"robot", robot}}),
                                  RecvQueueMotionStatus::kCode, &isReply<RecvQueueMotionStatus>, text);
        if (sent != SUCCESS) return sent;
        return readReply(text, [&](const Json::Value& root) { read(root, "open", reported); }, RECEIVE_FAILED);
    });
    // DISCONNECT and EXCEPTION pass through unchanged, so a lost link or a thrown error stays
    // distinct from a refused mode.
    if (rc == DISCONNECT || rc == EXCEPTION) return rc;
    // Every other failure, including a send error that is neither DISCONNECT nor EXCEPTION, is
    // folded into RECEIVE_FAILED, as is a reply naming the other mode.
    return rc == SUCCESS && reported == open ? SUCCESS : RECEIVE_FAILED;
}
int queue_motion_set_status(SOCKETFD socketFd, bool open) { return queue_motion_set_status_robot(socketFd, 1, open); }

int queue_motion_get_status_robot(SOCKETFD socketFd, int robot, bool& open) {
    // Seeded with the caller's value, so a reply without "open" writes back what open already
    // held.
    bool reported = open;
    const int rc = guarded([&] {
        return query<RecvQueueMotionStatus>(socketFd, kQueueModeGet, robotBody(robot),
                                            [&](const Json::Value& root) { read(root, "open", reported); });
    });
    // Only these two codes are passed on; any other failure from query still ends in SUCCESS
    // below.
    if (rc == DISCONNECT || rc == EXCEPTION) return rc;
    // The mode is only stored from a reply; a silent controller still gives 0.
    open = reported;
    return SUCCESS;
}
int queue_motion_get_status(SOCKETFD socketFd, bool& open) { return queue_motion_get_status_robot(socketFd, 1, open); }

int queue_motion_send_to_controller_robot(SOCKETFD socketFd, int robot, int count) {
    // Checked before the queue lookup; both this failure and an unknown robot on a live handle
    // report DISCONNECT.
    if (!connected(socketFd)) return DISCONNECT;
    const std::shared_ptr<QueueMotion> queue = ClientManager::getQueueMotion(socketFd, robot);
    if (!queue) return DISCONNECT;
    // The queue is held from the count check to the removal of what was sent, so that
    // threads sharing it never send an instruction twice or take one another thread sends.
    const auto turn = queue->lock();
    // Checked under the lock, so the size cannot change before the pops. Zero is allowed and sends
    // a batch with no instructions; with three queued, a count of 4 gives PARAM_ERR and leaves the
    // queue intact.
    if (count < 0 || static_cast<std::size_t>(count) > queue->size()) return PARAM_ERR;
    return guarded([&] {
        // Rendered before anything is taken, so a batch that cannot be built or is refused
        // before sending leaves the queue as it was. Written straight from the instruction
        // objects: {"data": [instructions], "robot": robot}, no "data" for an empty batch.
        std::string& text = requestBuffer();
        // The writer renders into the buffer that requestBuffer returns, and the size check below
        // measures that text, trailing newline included.
        qor::json::TextWriter w(text);
        w.raw('{');
        if (count > 0) {
            w.raw("\"data\":[");
            for (int i = 0; i < count; ++i) {
                // A comma before each instruction but the first keeps the array valid.
                if (i > 0) w.raw(',');
                // at reads the i-th oldest instruction without removing it; removal waits for a
                // successful send.
                writeInstruction(w, queue->at(static_cast<std::size_t>(i)));
            }
            w.raw("],");
        }
        // For example, count 0 for robot 2 gives {"robot":2} and a newline, and count 2 gives
        // {"data":[a,b],"robot":2} and a newline.
        w.raw("\"robot\":").integer(robot).raw("}\n");
        // A number that is not finite has no JSON form the controller can read: refused like
        // every other request holding one, with the queue kept.
        if (!w.finite()) return refuseNonFinite();
        // A frame carries at most 65535 bytes (about thirty moves): a larger batch is refused
        // rather than lost on the way.
        if (text.size() > qor::frame::kMaxPayload) return static_cast<int>(PARAM_ERR);
        // Sent as one request under kQueueBatch while the lock is still held.
        const int rc = sendText(socketFd, kQueueBatch, text);
        if (rc == SUCCESS) {
            // Only a successful send removes the batch, popping exactly the count instructions
            // that were rendered; any failure keeps all of them for another try and returns the
            // send's own code.
            for (int i = 0; i < count; ++i) queue->pop_front();
        }
        return rc;
    });
}
int queue_motion_send_to_controller(SOCKETFD socketFd, int count) {
    return queue_motion_send_to_controller_robot(socketFd, 1, count);
}

// Suspend, restart and the stops go through send with robotBody(robot) and return its code; unlike
// the mode calls, they do not use exchange or query.
int queue_motion_suspend_robot(SOCKETFD socketFd, int robot) { return send(socketFd, kQueueSuspend, robotBody(robot)); }
int queue_motion_suspend(SOCKETFD socketFd) { return queue_motion_suspend_robot(socketFd, 1); }

int queue_motion_restart_robot(SOCKETFD socketFd, int robot) { return send(socketFd, kQueueRestart, robotBody(robot)); }
int queue_motion_restart(SOCKETFD socketFd) { return queue_motion_restart_robot(socketFd, 1); }

int queue_motion_stop_robot(SOCKETFD socketFd, int robot) { return send(socketFd, kQueueStop, robotBody(robot)); }
int queue_motion_stop(SOCKETFD socketFd) { return queue_motion_stop_robot(socketFd, 1); }

// Built like the other stops, differing only in the request code kQueueStopNotPowerOff.
int queue_motion_stop_not_power_off_robot(SOCKETFD socketFd, int robot) {
    return send(socketFd, kQueueStopNotPowerOff, robotBody(robot));
}
int queue_motion_stop_not_power_off(SOCKETFD socketFd) { return queue_motion_stop_not_power_off_robot(socketFd, 1); }
