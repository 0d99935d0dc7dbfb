// Host motion queue against the fake controller: every append puts its own instruction into
// the queue of its robot (seen in the batch that sends it, exact to the byte), the checks of
// the appends at their bounds, batches that take instructions oldest first, the control
// requests, and the queue mode read from replies, including malformed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "instructions/command_to_json.h"
#include "instructions/condition_commands.h"
#include "api/client_manager.h"
#include "messaging/json_text.h"
#include "tests/integration/instruction_cases.h"
#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using QueueMotionTest = ConnectedTest;

// Request codes the queue tests expect. Both mode requests, set and get, are answered with the
// same reply code, kModeReply.
constexpr unsigned kBatch = 0x50B4;
constexpr unsigned kModeSet = 0x50B1;
constexpr unsigned kModeGet = 0x50B2;
constexpr unsigned kModeReply = 0x50B3;


// The batch request carrying the rendered `instructions` for `robot`.
std::string batch(const std::vector<std::string>& instructions, int robot) {
    // Instructions are joined with commas inside data, and robot follows data in alphabetical key
    // order. An empty list would give "data":[], which is not what a count-0 send produces (see
    // BatchesTakeTheOldestInstructionsInAppendOrder), so this helper is only given instructions.
    std::string data;
    for (const std::string& instruction : instructions) data += (data.empty() ? "" : ",") + instruction;
    return "{\"data\":[" + data + "],\"robot\":" + std::to_string(robot) + "}\n";
}

// Reads the host-side queue length straight from ClientManager, so a test can see whether an
// append queued anything without sending a batch. Tests call it only for robots 1 to 4 of a
// connected handle, the robots that have a queue.
std::size_t queued(SOCKETFD handle, int robot = 1) { return ClientManager::getQueueMotion(handle, robot)->size(); }


// One append and the instruction it must queue for `robot`.
struct AppendCase {
    const char* name;
    int robot;
    std::function<int(SOCKETFD)> append;
    std::string instruction;
};

// Each append is sent in a batch of its own: the batch must carry exactly its instruction.
void expectAppends(FakeController& fake, SOCKETFD handle, const std::vector<AppendCase>& cases) {
    std::vector<WireCase> wire;
    for (const AppendCase& c : cases) {
        wire.push_back({c.name,
                        [c](SOCKETFD h) {
                            const int rc = c.append(h);
                            // A refused append returns its own code without sending, so the case
                            // fails on the result instead of waiting for a batch.
                            return rc != SUCCESS ? rc : queue_motion_send_to_controller_robot(h, c.robot, 1);
                        },
                        kBatch, batch({c.instruction}, c.robot)});
    }
    expectRequests(fake, handle, wire);
}

TEST_F(QueueMotionTest, EveryMoveAppendQueuesItsInstruction) {
    // The stored position's name, its three numbers (3, 4, 5) and its 7 values become the expected
    // move's name, coord, tool and user number, and its first 7 target values.
    PositionData stored("P0003", {7, 8, 9, 10, 11, 12, 13}, 3, 4, 5);
    MoveCmd adjusted = target();
    adjusted.targetPosName = "P0003";
    adjusted.coord = 3;
    adjusted.toolNum = 4;
    adjusted.userNum = 5;
    // Copying needs adjusted to hold at least 7 values already; any value past the seventh stays
    // as target() left it.
    std::copy(stored.posData.begin(), stored.posData.end(), adjusted.targetPosValue.begin());
    // Plain calls go to robot 1 and the _robot calls to the robot they name. The instruction text
    // is the same either way, since the robot appears only as the batch's robot key. cil passes
    // its extra 9 as MoveCommand's third argument where every other move passes 0, and imove
    // renders as an IMoveCommand.
    expectAppends(
        fake, handle,
        {
            {"moveJ", 1, [](SOCKETFD h) { return queue_motion_push_back_moveJ(h, target()); },
             text(MoveCommand(MOVJ, target(), 0))},
            {"moveJ robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_moveJ_robot(h, 2, target()); },
             text(MoveCommand(MOVJ, target(), 0))},
            {"moveL", 1, [](SOCKETFD h) { return queue_motion_push_back_moveL(h, target()); },
             text(MoveCommand(MOVL, target(), 0))},
            {"moveL robot 3", 3, [](SOCKETFD h) { return queue_motion_push_back_moveL_robot(h, 3, target()); },
             text(MoveCommand(MOVL, target(), 0))},
            {"moveC", 1, [](SOCKETFD h) { return queue_motion_push_back_moveC(h, target()); },
             text(MoveCommand(MOVC, target(), 0))},
            {"moveC robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_moveC_robot(h, 2, target()); },
             text(MoveCommand(MOVC, target(), 0))},
            {"moveCA", 1, [](SOCKETFD h) { return queue_motion_push_back_moveCA(h, target()); },
             text(MoveCommand(MOVCA, target(), 0))},
            {"moveCA robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_moveCA_robot(h, 2, target()); },
             text(MoveCommand(MOVCA, target(), 0))},
            {"moveS", 1, [](SOCKETFD h) { return queue_motion_push_back_moveS(h, target()); },
             text(MoveCommand(MOVS, target(), 0))},
            {"moveS robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_moveS_robot(h, 2, target()); },
             text(MoveCommand(MOVS, target(), 0))},
            {"moveJ extra", 1, [](SOCKETFD h) { return queue_motion_push_back_moveJ_extra(h, target()); },
             text(MoveCommand(MOVJ_EXTRA, target(), 0))},
            {"moveJ extra robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_moveJ_extra_robot(h, 2, target()); },
             text(MoveCommand(MOVJ_EXTRA, target(), 0))},
            {"moveL extra", 1, [](SOCKETFD h) { return queue_motion_push_back_moveL_extra(h, target()); },
             text(MoveCommand(MOVL_EXTRA, target(), 0))},
            {"moveL extra robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_moveL_extra_robot(h, 2, target()); },
             text(MoveCommand(MOVL_EXTRA, target(), 0))},
            {"imove", 1, [](SOCKETFD h) { return queue_motion_push_back_imove(h, target()); },
             text(IMoveCommand(IMOVE, target()))},
            {"imove robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_imove_rbobt(h, 2, target()); },
             text(IMoveCommand(IMOVE, target()))},
            {"cil", 1, [](SOCKETFD h) { return queue_motion_push_back_cil(h, target(), 9); },
             text(MoveCommand(CIL, target(), 9))},
            {"cil robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_cil_robot(h, 2, target(), 9); },
             text(MoveCommand(CIL, target(), 9))},
            {"samov", 1, [&](SOCKETFD h) { return queue_motion_push_back_samov(h, target(), stored); },
             text(MoveCommand(SAMOV, adjusted, 0))},
            {"samov robot 4", 4, [&](SOCKETFD h) { return queue_motion_push_back_samov_robot(h, 4, target(), stored); },
             text(MoveCommand(SAMOV, adjusted, 0))},
        });
    // Only the batch request went out: no local position is stored for the queue's SAMOV.
    EXPECT_EQ(fake.received().size(), 20u);
}

TEST_F(QueueMotionTest, EveryOtherAppendQueuesItsInstruction) {
    // Every field of the offset parameters gets a value, so any field left out of the queued
    // instruction changes its text.
    OffsetCommandParam offset;
    offset.calData = {"1", "2"};
    offset.coord = "UF";
    offset.datatype = {3};
    offset.tool = 2;
    offset.user = 5;
    // The expected text for a clear with remove type 2. The robot-2 case clears with remove type 0
    // and expects the text of a command whose remove type was never set.
    ConveyorBeltTrackCommand clear(CONVEYOR_CLEAR, 4);
    clear.setRemoveType(2);
    // Conveyor on takes this 21-value list and must render it whole.
    const std::vector<double> full = ramp(1, 21);
    // The plain offset-off case compares against literal text, so it pins what a default
    // OffsetCommandParam renders to: seven "0" entries, coord "BF", tool and user -1. Its robot-2
    // twin compares with a default-built OffsetCommand instead. The timer robot-2 case appends
    // 9999, the largest wait AppendChecksAtTheirBounds accepts, and the TIG cases pass 1 and 2 as
    // first argument to show it is carried through.
    expectAppends(
        fake, handle,
        {
            {"timer", 1, [](SOCKETFD h) { return queue_motion_push_back_timer(h, 1.5); }, text(TimerCommand(1.5))},
            {"timer robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_timer_robot(h, 2, 9999); },
             text(TimerCommand(9999))},
            {"dout", 1, [](SOCKETFD h) { return queue_motion_push_back_dout(h, 5, true); },
             text(IOCommand(DOUT, 5, true))},
            {"dout robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_dout_robot(h, 2, 6, false); },
             text(IOCommand(DOUT, 6, false))},
            {"until", 1, [](SOCKETFD h) { return queue_motion_push_back_until(h, kGroups, kLogic, kLogicGroups); },
             text(UntilCommand(UNTIL, kGroups, kLogic, kLogicGroups))},
            {"until robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_until_robot(h, 2, kGroups, kLogic, kLogicGroups); },
             text(UntilCommand(UNTIL, kGroups, kLogic, kLogicGroups))},
            {"end until", 1, [](SOCKETFD h) { return queue_motion_push_back_end_until(h); },
             text(UntilCommand(END_UNTIL))},
            {"end until robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_end_until_robot(h, 2); },
             text(UntilCommand(END_UNTIL))},
            {"while", 1, [](SOCKETFD h) { return queue_motion_push_back_while(h, kGroups, kLogic, kLogicGroups); },
             text(WhileCommand(WHILE, kGroups, kLogic, kLogicGroups))},
            {"while robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_while_robot(h, 2, kGroups, kLogic, kLogicGroups); },
             text(WhileCommand(WHILE, kGroups, kLogic, kLogicGroups))},
            {"end while", 1, [](SOCKETFD h) { return queue_motion_push_back_end_while(h); },
             text(WhileCommand(END_WHILE))},
            {"end while robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_end_while_robot(h, 2); },
             text(WhileCommand(END_WHILE))},
            {"if", 1, [](SOCKETFD h) { return queue_motion_push_back_if(h, kGroups, kLogic, kLogicGroups); },
             text(IfCommand(IF, kGroups, kLogic, kLogicGroups))},
            {"if robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_if_robot(h, 2, kGroups, kLogic, kLogicGroups); },
             text(IfCommand(IF, kGroups, kLogic, kLogicGroups))},
            {"end if", 1, [](SOCKETFD h) { return queue_motion_push_back_end_if(h); }, text(IfCommand(END_IF))},
            {"end if robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_end_if_robot(h, 2); },
             text(IfCommand(END_IF))},
            {"label", 1, [](SOCKETFD h) { return queue_motion_push_back_label(h, "L1"); },
             text(JumpCommand(LABEL, {}, {}, {}, false, "L1"))},
            {"label robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_label_robot(h, 2, "L1"); },
             text(JumpCommand(LABEL, {}, {}, {}, false, "L1"))},
            {"jump", 1,
             [](SOCKETFD h) { return queue_motion_push_back_jump(h, kGroups, kLogic, kLogicGroups, true, "L1"); },
             text(JumpCommand(JUMP, kGroups, kLogic, kLogicGroups, true, "L1"))},
            {"jump robot 2", 2,
             [](SOCKETFD h) {
                 // The opposite flag and a different label from the robot-1 case show that both
                 // values reach the instruction.
                 return queue_motion_push_back_jump_robot(h, 2, kGroups, kLogic, kLogicGroups, false, "L2");
             },
             text(JumpCommand(JUMP, kGroups, kLogic, kLogicGroups, false, "L2"))},
            {"offset on", 1, [&](SOCKETFD h) { return queue_motion_push_back_TOFFSETON(h, offset); },
             text(OffsetCommand(TOFFSETON, offset))},
            {"offset on robot 2", 2, [&](SOCKETFD h) { return queue_motion_push_back_TOFFSETON_robot(h, 2, offset); },
             text(OffsetCommand(TOFFSETON, offset))},
            {"offset off", 1, [](SOCKETFD h) { return queue_motion_push_back_TOFFSETOFF(h); },
             "{\"calData\":[\"0\",\"0\",\"0\",\"0\",\"0\",\"0\",\"0\"],\"coord\":\"BF\",\"datatype\":[0,0,0,0,0,0,0],"
             "\"logout\":false,\"tool\":-1,\"type\":140,\"user\":-1,\"userParamInt\":0,\"userParamString\":\"\"}"},
            {"offset off robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_TOFFSETOFF_robot(h, 2); },
             text(OffsetCommand(TOFFSETOFF, OffsetCommandParam()))},
            {"arc on", 1, [](SOCKETFD h) { return queue_motion_push_back_arc_on(h, 3); }, text(WeldCommand(ARC_ON, 3))},
            {"arc on robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_arc_on_robot(h, 2, 3); },
             text(WeldCommand(ARC_ON, 3))},
            {"arc off", 1, [](SOCKETFD h) { return queue_motion_push_back_arc_off(h, 3); },
             text(WeldCommand(ARC_OFF, 3))},
            {"arc off robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_arc_off_robot(h, 2, 3); },
             text(WeldCommand(ARC_OFF, 3))},
            {"wave on", 1, [](SOCKETFD h) { return queue_motion_push_back_wave_on(h, 4); },
             text(WeldCommand(WAVE_ON, 4))},
            {"wave on robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_wave_on_robot(h, 2, 4); },
             text(WeldCommand(WAVE_ON, 4))},
            {"wave off", 1, [](SOCKETFD h) { return queue_motion_push_back_wave_off(h, 4); },
             text(WeldCommand(WAVE_OFF, 4))},
            {"wave off robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_wave_off_robot(h, 2, 4); },
             text(WeldCommand(WAVE_OFF, 4))},
            {"tig on", 1, [](SOCKETFD h) { return queue_motion_push_back_tigweld_on(h, 1, 2.5, 3.5); },
             text(WeldCommand(TIGWELD_ON, 1, 2.5, 3.5))},
            {"tig on robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_tigweld_on_robot(h, 2, 2, 2.5, 3.5); },
             text(WeldCommand(TIGWELD_ON, 2, 2.5, 3.5))},
            {"tig off", 1, [](SOCKETFD h) { return queue_motion_push_back_tigweld_off(h); },
             text(WeldCommand(TIGWELD_OFF))},
            {"tig off robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_tigweld_off_robot(h, 2); },
             text(WeldCommand(TIGWELD_OFF))},
            {"spot weld", 1, [](SOCKETFD h) { return queue_motion_push_back_spot_weld(h, 5, 0.5); },
             text(WeldCommand(SPOT_WELD, 5, 0.5))},
            {"spot weld robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_spot_weld_robot(h, 2, 5, 0.5); },
             text(WeldCommand(SPOT_WELD, 5, 0.5))},
            {"vision start", 1, [](SOCKETFD h) { return queue_motion_push_back_vision_craft_start(h, 1); },
             text(VisionCommand(VISION_CRAFT_START, 1))},
            {"vision start robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_vision_craft_start_robot(h, 2, 1); },
             text(VisionCommand(VISION_CRAFT_START, 1))},
            {"vision trigger", 1, [](SOCKETFD h) { return queue_motion_push_back_vision_craft_visual_trigger(h, 1); },
             text(VisionCommand(VISION_CRAFT_VISUAL_TRIGGER, 1))},
            {"vision trigger robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_vision_craft_visual_trigger_robot(h, 2, 1); },
             text(VisionCommand(VISION_CRAFT_VISUAL_TRIGGER, 1))},
            {"vision get pos", 1,
             [](SOCKETFD h) { return queue_motion_push_back_vision_craft_get_pos(h, 1, "P0001"); },
             text(VisionCommand(VISION_CRAFT_GET_POS, 1, "P0001"))},
            {"vision get pos robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_vision_craft_get_pos_robot(h, 2, 1, "P0001"); },
             text(VisionCommand(VISION_CRAFT_GET_POS, 1, "P0001"))},
            {"vision end", 1, [](SOCKETFD h) { return queue_motion_push_back_vision_craft_visual_end(h, 1); },
             text(VisionCommand(VISION_CRAFT_VISUAL_END, 1))},
            {"vision end robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_vision_craft_visual_end_robot(h, 2, 1); },
             text(VisionCommand(VISION_CRAFT_VISUAL_END, 1))},
            {"conveyor on", 1, [&](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 4, 0, full, 2, 1); },
             text(ConveyorBeltTrackCommand(CONVEYOR_ON, 4, 0, full, 2, 1))},
            {"conveyor on robot 2", 2,
             [&](SOCKETFD h) { return queue_motion_push_back_conveyor_on_robot(h, 2, 4, 1, full, 2000, 100); },
             text(ConveyorBeltTrackCommand(CONVEYOR_ON, 4, 1, full, 2000, 100))},
            {"conveyor off", 1, [](SOCKETFD h) { return queue_motion_push_back_conveyor_off(h, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_OFF, 4))},
            {"conveyor off robot 2", 2, [](SOCKETFD h) { return queue_motion_push_back_conveyor_off_robot(h, 2, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_OFF, 4))},
            {"conveyor check pos", 1, [](SOCKETFD h) { return queue_motion_push_back_conveyor_check_pos(h, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_CHECK_POS, 4))},
            {"conveyor check pos robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_conveyor_check_pos_robot(h, 2, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_CHECK_POS, 4))},
            {"conveyor check end", 1, [](SOCKETFD h) { return queue_motion_push_back_conveyor_check_end(h, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_CHECK_END, 4))},
            {"conveyor check end robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_conveyor_check_end_robot(h, 2, 4); },
             text(ConveyorBeltTrackCommand(CONVEYOR_CHECK_END, 4))},
            {"conveyor pos", 1, [](SOCKETFD h) { return queue_motion_push_back_conveyor_pos(h, 4, "P0002"); },
             text(ConveyorBeltTrackCommand(CONVEYOR_POS, 4, "P0002"))},
            {"conveyor pos robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_conveyor_pos_robot(h, 2, 4, "P0002"); },
             text(ConveyorBeltTrackCommand(CONVEYOR_POS, 4, "P0002"))},
            {"conveyor clear", 1, [](SOCKETFD h) { return queue_motion_push_back_conveyor_clear(h, 4, 2); },
             text(clear)},
            {"conveyor clear robot 2", 2,
             [](SOCKETFD h) { return queue_motion_push_back_conveyor_clear_robot(h, 2, 4, 0); },
             text(ConveyorBeltTrackCommand(CONVEYOR_CLEAR, 4))},
        });
}

// The stored-position move takes the target's values over the first values of the move's
// own; a target with more values than the move extends it instead of writing past its end.
TEST_F(QueueMotionTest, StoredPositionMoveTakesTheTargetValues) {
    MoveCmd cmd;
    // Only two values, fewer than the stored position's 7, so the append has to extend the list to
    // take all stored values.
    cmd.targetPosValue = {0.5, 0.5};
    // PosType_PType makes the instruction name the stored position; the second half of the test
    // uses PosType_data, which names none.
    cmd.targetPosType = PosType_PType;
    // The numbers 2, 3 and 4 differ from each other and from the values 1 to 7, so their places in
    // RobotPos data can be checked below.
    const PositionData stored("P0009", {1, 2, 3, 4, 5, 6, 7}, 2, 3, 4);
    ASSERT_EQ(queue_motion_push_back_samov(handle, cmd, stored), SUCCESS);
    ASSERT_EQ(queue_motion_send_to_controller(handle, 1), SUCCESS);
    const auto sent = fake.waitForCode(kBatch);
    ASSERT_TRUE(sent);
    Json::Value request;
    // Parsing with the library's own JSON reader lets the checks below look at single fields
    // instead of the whole text.
    ASSERT_TRUE(qor::json::parse(sent->payload, request));
    const Json::Value& move = request["data"][0];
    EXPECT_EQ(move["type"].asInt(), SAMOV);
    EXPECT_EQ(move["positionId"].asString(), "P0009");
    EXPECT_EQ(move["imovecoord"].asString(), "TF");
    const Json::Value& data = move["RobotPos"]["data"];
    // The stored position's three numbers land at indices 0, 3 and 4 of RobotPos data.
    EXPECT_EQ(data[0].asInt(), 2);
    EXPECT_EQ(data[3].asInt(), 3);
    EXPECT_EQ(data[4].asInt(), 4);
    // The stored values fill indices 7 to 13 in order, 1.0 to 7.0: all seven go out although the
    // move held only two values.
    for (Json::ArrayIndex i = 0; i < 7; ++i) EXPECT_EQ(data[7 + i].asDouble(), i + 1.0) << i;
    // Indices 14 to 20 hold 0, so the data array has at least 21 entries and the values stop after
    // the seventh.
    for (Json::ArrayIndex i = 14; i < 21; ++i) EXPECT_EQ(data[i].asDouble(), 0.0) << i;

    // A kind-0 move names no position even though the name was set from the target.
    cmd.targetPosType = PosType_data;
    ASSERT_EQ(queue_motion_push_back_samov(handle, cmd, stored), SUCCESS);
    ASSERT_EQ(queue_motion_send_to_controller(handle, 1), SUCCESS);
    const auto unnamed = fake.waitForCode(kBatch, 1);
    ASSERT_TRUE(unnamed);
    ASSERT_TRUE(qor::json::parse(unnamed->payload, request));
    // The key is still present, with an empty name.
    EXPECT_EQ(request["data"][0]["positionId"].asString(), "");
}

TEST_F(QueueMotionTest, AppendChecksAtTheirBounds) {
    // Every comparison with NaN is false, so the cases check that velocity and timer both still
    // refuse it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Targets of 14 values, enough for every move kind: only the checked field decides.
    const auto with = [](auto change) {
        MoveCmd cmd;
        cmd.targetPosValue = ramp(1, 14);
        change(cmd);
        return cmd;
    };
    // 150 exceeds the joint limit of 100 but not the linear limit of 5000, so only the two joint
    // appends refuse it. The circle, spline, incremental and extra linear appends judge it like a
    // linear move.
    const MoveCmd fast = with([](MoveCmd& c) { c.velocity = 150; });
    // Breaks velocity, coord, pl and acc at once. samov and cil still queue it, as neither checks
    // these fields.
    const MoveCmd wild = with([](MoveCmd& c) {
        c.velocity = 1e6;
        c.coord = -1;
        c.pl = 9;
        c.acc = 0;
    });
    struct Case {
        const char* name;
        std::function<int(SOCKETFD)> append;
        int expected;
    };
    // From the cases: timer waits from 0 to 9999, conveyor velocity from 2 to 2000 and conveyor
    // acc from 1 to 100 pass, each bound included. The conveyor appends accept an empty value
    // list. Every case appends to robot 1.
    const std::vector<Case> cases = {
        {"joint velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, fast); }, PARAM_ERR},
        {"joint extra velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveJ_extra(h, fast); },
         PARAM_ERR},
        {"linear velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, fast); }, SUCCESS},
        {"circle velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveC(h, fast); }, SUCCESS},
        {"full circle velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveCA(h, fast); }, SUCCESS},
        {"spline velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveS(h, fast); }, SUCCESS},
        {"linear extra velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_moveL_extra(h, fast); },
         SUCCESS},
        {"incremental velocity 150", [&](SOCKETFD h) { return queue_motion_push_back_imove(h, fast); }, SUCCESS},
        {"joint velocity 100",
         [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, with([](MoveCmd& c) { c.velocity = 100; })); },
         SUCCESS},
        {"joint velocity 1",
         [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, with([](MoveCmd& c) { c.velocity = 1; })); },
         SUCCESS},
        {"joint velocity 0.99",
         [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, with([](MoveCmd& c) { c.velocity = 0.99; })); },
         PARAM_ERR},
        {"linear velocity 5000",
         [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, with([](MoveCmd& c) { c.velocity = 5000; })); },
         SUCCESS},
        {"linear velocity 5000.5",
         [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, with([](MoveCmd& c) { c.velocity = 5000.5; })); },
         PARAM_ERR},
        {"linear velocity NaN",
         [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, with([&](MoveCmd& c) { c.velocity = nan; })); },
         PARAM_ERR},
        {"coord 4", [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, with([](MoveCmd& c) { c.coord = 4; })); },
         SUCCESS},
        {"coord 5", [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, with([](MoveCmd& c) { c.coord = 5; })); },
         PARAM_ERR},
        {"coord -1",
         [&](SOCKETFD h) { return queue_motion_push_back_moveC(h, with([](MoveCmd& c) { c.coord = -1; })); },
         PARAM_ERR},
        {"acc 0", [&](SOCKETFD h) { return queue_motion_push_back_moveS(h, with([](MoveCmd& c) { c.acc = 0; })); },
         PARAM_ERR},
        {"dec 101",
         [&](SOCKETFD h) { return queue_motion_push_back_moveCA(h, with([](MoveCmd& c) { c.dec = 101; })); },
         PARAM_ERR},
        {"pl 5", [&](SOCKETFD h) { return queue_motion_push_back_imove(h, with([](MoveCmd& c) { c.pl = 5; })); },
         SUCCESS},
        {"pl 6", [&](SOCKETFD h) { return queue_motion_push_back_imove(h, with([](MoveCmd& c) { c.pl = 6; })); },
         PARAM_ERR},
        {"pl -1",
         [&](SOCKETFD h) { return queue_motion_push_back_moveL_extra(h, with([](MoveCmd& c) { c.pl = -1; })); },
         PARAM_ERR},
        {"stored-position move unchecked",
         [&](SOCKETFD h) { return queue_motion_push_back_samov(h, wild, PositionData()); }, SUCCESS},
        {"circle interpolation unchecked", [&](SOCKETFD h) { return queue_motion_push_back_cil(h, wild, 1); },
         SUCCESS},
        {"timer 0", [](SOCKETFD h) { return queue_motion_push_back_timer(h, 0); }, SUCCESS},
        {"timer 9999", [](SOCKETFD h) { return queue_motion_push_back_timer(h, 9999); }, SUCCESS},
        {"timer 9999.5", [](SOCKETFD h) { return queue_motion_push_back_timer(h, 9999.5); }, PARAM_ERR},
        {"timer -0.1", [](SOCKETFD h) { return queue_motion_push_back_timer(h, -0.1); }, PARAM_ERR},
        {"timer NaN", [&](SOCKETFD h) { return queue_motion_push_back_timer(h, nan); }, PARAM_ERR},
        {"conveyor velocity 1", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 1, 50); },
         PARAM_ERR},
        {"conveyor velocity 2", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 2, 50); },
         SUCCESS},
        {"conveyor velocity 2000",
         [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 2000, 50); }, SUCCESS},
        {"conveyor velocity 2001",
         [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 2001, 50); }, PARAM_ERR},
        {"conveyor acc 0", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 50, 0); },
         PARAM_ERR},
        {"conveyor acc 1", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 50, 1); },
         SUCCESS},
        {"conveyor acc 100", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 50, 100); },
         SUCCESS},
        {"conveyor acc 101", [](SOCKETFD h) { return queue_motion_push_back_conveyor_on(h, 1, 0, {}, 50, 101); },
         PARAM_ERR},
    };
    // Each case must grow robot 1's queue by exactly one when it succeeds and leave it unchanged
    // when refused, so a refusal queues nothing.
    for (const Case& c : cases) {
        const std::size_t before = queued(handle);
        EXPECT_EQ(c.append(handle), c.expected) << c.name;
        EXPECT_EQ(queued(handle), before + (c.expected == SUCCESS ? 1 : 0)) << c.name;
    }
    // Appends send nothing.
    EXPECT_TRUE(fake.received().empty());
}

// A move whose target lacks values it needs is refused and queues nothing, as the direct
// moves refuse it: 7 values, 14 for the external-axis moves; the incremental move needs the
// 7 robot axes (an external-axis increment left out is 0 and moves nothing); the stored-
// position move needs 7 once the stored values are laid over the move's own.
TEST_F(QueueMotionTest, ShortTargetsAreRefused) {
    // Only the number of values varies; every other field keeps its MoveCmd default.
    const auto move = [](std::size_t values) {
        MoveCmd cmd;
        cmd.targetPosValue = ramp(1, values);
        return cmd;
    };
    // Two stored values over a move of 2 still leave 5 of the 7 missing, so that samov case is
    // refused. Over a move of 7, the stored pair replaces the first two values and 7 remain, so it
    // passes.
    const PositionData stored("P0001", ramp(1, 2), 0, 0, 0);
    struct Case {
        const char* name;
        std::function<int(SOCKETFD)> append;
        int expected;
    };
    // Needs per kind: 7 values for the plain moves, the incremental move and cil, and 14 for both
    // extra moves, so a 7-value target fails linear extra. The empty target of "joint of none" is
    // refused like a short one.
    const std::vector<Case> cases = {
        {"joint of 2", [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, move(2)); }, PARAM_ERR},
        {"joint of 6 robot 2", [&](SOCKETFD h) { return queue_motion_push_back_moveJ_robot(h, 2, move(6)); },
         PARAM_ERR},
        {"joint of none", [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, move(0)); }, PARAM_ERR},
        {"linear of 6", [&](SOCKETFD h) { return queue_motion_push_back_moveL(h, move(6)); }, PARAM_ERR},
        {"circle of 6", [&](SOCKETFD h) { return queue_motion_push_back_moveC(h, move(6)); }, PARAM_ERR},
        {"full circle of 6", [&](SOCKETFD h) { return queue_motion_push_back_moveCA(h, move(6)); }, PARAM_ERR},
        {"spline of 6", [&](SOCKETFD h) { return queue_motion_push_back_moveS(h, move(6)); }, PARAM_ERR},
        {"joint extra of 13", [&](SOCKETFD h) { return queue_motion_push_back_moveJ_extra(h, move(13)); }, PARAM_ERR},
        {"linear extra of 7", [&](SOCKETFD h) { return queue_motion_push_back_moveL_extra(h, move(7)); }, PARAM_ERR},
        {"incremental of 6", [&](SOCKETFD h) { return queue_motion_push_back_imove(h, move(6)); }, PARAM_ERR},
        {"circle interpolation of 2", [&](SOCKETFD h) { return queue_motion_push_back_cil(h, move(2), 1); },
         PARAM_ERR},
        {"stored of 2 over a move of 2",
         [&](SOCKETFD h) { return queue_motion_push_back_samov(h, move(2), stored); }, PARAM_ERR},
        {"joint of 7", [&](SOCKETFD h) { return queue_motion_push_back_moveJ(h, move(7)); }, SUCCESS},
        {"joint extra of 14", [&](SOCKETFD h) { return queue_motion_push_back_moveJ_extra(h, move(14)); }, SUCCESS},
        {"incremental of 7", [&](SOCKETFD h) { return queue_motion_push_back_imove(h, move(7)); }, SUCCESS},
        {"stored of 2 over a move of 7",
         [&](SOCKETFD h) { return queue_motion_push_back_samov(h, move(7), stored); }, SUCCESS},
    };
    for (const Case& c : cases) {
        // Sums robots 1 and 2 because "joint of 6 robot 2" targets robot 2's queue, and a refusal
        // must leave both unchanged.
        const std::size_t before = queued(handle) + queued(handle, 2);
        EXPECT_EQ(c.append(handle), c.expected) << c.name;
        EXPECT_EQ(queued(handle) + queued(handle, 2), before + (c.expected == SUCCESS ? 1 : 0)) << c.name;
    }
}

TEST_F(QueueMotionTest, BatchesTakeTheOldestInstructionsInAppendOrder) {
    // Waits of 1 to 5 tell the queued timers apart in the batches below.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(queue_motion_push_back_timer(handle, i), SUCCESS);
    const std::size_t before = fake.received().size();
    // Larger than the queue, or negative: refused, nothing taken, nothing sent.
    EXPECT_EQ(queue_motion_send_to_controller(handle, 6), PARAM_ERR);
    EXPECT_EQ(queue_motion_send_to_controller(handle, -1), PARAM_ERR);
    // The most negative int is refused like -1.
    EXPECT_EQ(queue_motion_send_to_controller(handle, std::numeric_limits<int>::min()), PARAM_ERR);
    // None of the refusals took anything from the queue.
    EXPECT_EQ(queued(handle), 5u);
    expectNothingSentSince(fake, handle, before);

    // Renders the expected timer instructions in the order given, which must match the append
    // order.
    const auto timers = [](std::initializer_list<double> times) {
        std::vector<std::string> texts;
        for (double t : times) texts.push_back(text(TimerCommand(t)));
        return texts;
    };
    // A count of 0 still sends a batch, one holding only the robot key and no data key, and takes
    // nothing. A count of 2 then takes the two oldest, timers 1 and 2.
    expectRequests(fake, handle,
                   {
                       {"count 0", [](SOCKETFD h) { return queue_motion_send_to_controller(h, 0); }, kBatch,
                        "{\"robot\":1}\n"},
                       {"first two", [](SOCKETFD h) { return queue_motion_send_to_controller(h, 2); }, kBatch,
                        batch(timers({1, 2}), 1)},
                   });
    // Timers 3, 4 and 5 remain.
    EXPECT_EQ(queued(handle), 3u);
    // The new timer goes behind the three that remain, so the batch of 4 carries 3, 4, 5, 6 in
    // that order.
    ASSERT_EQ(queue_motion_push_back_timer(handle, 6), SUCCESS);
    expectRequests(fake, handle,
                   {{"the rest", [](SOCKETFD h) { return queue_motion_send_to_controller(h, 4); }, kBatch,
                     batch(timers({3, 4, 5, 6}), 1)}});
    EXPECT_EQ(queued(handle), 0u);
    // An empty queue refuses any positive count.
    EXPECT_EQ(queue_motion_send_to_controller(handle, 1), PARAM_ERR);
}

// Moves render to about two kilobytes each: a batch that would not fit into one frame is
// refused and the queue keeps every instruction, so the caller can send smaller batches.
TEST_F(QueueMotionTest, BatchLargerThanOneFrameIsRefusedWhole) {
    // Forty moves together exceed one frame while twenty fit, as the two batches below show.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(queue_motion_push_back_moveL(handle, target()), SUCCESS);
    const std::size_t before = fake.received().size();
    EXPECT_EQ(queue_motion_send_to_controller(handle, 40), PARAM_ERR);
    // The refused batch took nothing: all 40 moves are still queued.
    EXPECT_EQ(queued(handle), 40u);
    expectNothingSentSince(fake, handle, before);
    // The expected content of each half: twenty identical moves.
    std::vector<std::string> twenty(20, text(MoveCommand(MOVL, target(), 0)));
    expectRequests(fake, handle,
                   {{"first half", [](SOCKETFD h) { return queue_motion_send_to_controller(h, 20); }, kBatch,
                     batch(twenty, 1)},
                    {"second half", [](SOCKETFD h) { return queue_motion_send_to_controller(h, 20); }, kBatch,
                     batch(twenty, 1)}});
    EXPECT_EQ(queued(handle), 0u);
}

TEST_F(QueueMotionTest, EachRobotHasItsOwnQueueAndOnlyFourExist) {
    ASSERT_EQ(queue_motion_push_back_dout_robot(handle, 4, 1, true), SUCCESS);
    // The append reached robot 4's queue only; robot 1's stays empty.
    EXPECT_EQ(queued(handle, 4), 1u);
    EXPECT_EQ(queued(handle, 1), 0u);
    // Robot 1's queue is empty, so sending one instruction from it is refused.
    EXPECT_EQ(queue_motion_send_to_controller_robot(handle, 1, 1), PARAM_ERR);
    // Robots 0, 5 and -1 have no queue, and every queue call on them answers DISCONNECT, the same
    // result as an unknown handle.
    for (int robot : {0, 5, -1}) {
        EXPECT_EQ(queue_motion_push_back_dout_robot(handle, robot, 1, true), DISCONNECT) << robot;
        EXPECT_EQ(queue_motion_push_back_moveJ_robot(handle, robot, MoveCmd()), DISCONNECT) << robot;
        // The queue is looked up before the arguments are checked.
        EXPECT_EQ(queue_motion_push_back_timer_robot(handle, robot, -1), DISCONNECT) << robot;
        // Even a count of 0, which a real queue accepts, gets DISCONNECT here.
        EXPECT_EQ(queue_motion_send_to_controller_robot(handle, robot, 0), DISCONNECT) << robot;
    }
    // The batch carries robot 4 and the instruction appended to its queue above.
    expectRequests(fake, handle,
                   {{"robot 4", [](SOCKETFD h) { return queue_motion_send_to_controller_robot(h, 4, 1); }, kBatch,
                     batch({text(IOCommand(DOUT, 1, true))}, 4)}});
}

TEST_F(QueueMotionTest, ControlOperationsSendTheirRequests) {
    // The length before the timer below, used after the control requests to show they leave the
    // host queue as it was.
    const std::size_t before = queued(handle);
    ASSERT_EQ(queue_motion_push_back_timer(handle, 1), SUCCESS);
    // Each control request carries only the robot, 1 when no robot is named. The mode-get cases
    // additionally pass kModeReply.
    expectRequests(
        fake, handle,
        {
            {"suspend", [](SOCKETFD h) { return queue_motion_suspend(h); }, 0x50B7, "{\"robot\":1}\n"},
            {"suspend robot 3", [](SOCKETFD h) { return queue_motion_suspend_robot(h, 3); }, 0x50B7,
             "{\"robot\":3}\n"},
            {"restart", [](SOCKETFD h) { return queue_motion_restart(h); }, 0x50B8, "{\"robot\":1}\n"},
            {"restart robot 3", [](SOCKETFD h) { return queue_motion_restart_robot(h, 3); }, 0x50B8,
             "{\"robot\":3}\n"},
            {"stop", [](SOCKETFD h) { return queue_motion_stop(h); }, 0x50B9, "{\"robot\":1}\n"},
            {"stop robot 3", [](SOCKETFD h) { return queue_motion_stop_robot(h, 3); }, 0x50B9, "{\"robot\":3}\n"},
            {"stop without power off", [](SOCKETFD h) { return queue_motion_stop_not_power_off(h); }, 0x50BA,
             "{\"robot\":1}\n"},
            {"stop without power off robot 3", [](SOCKETFD h) { return queue_motion_stop_not_power_off_robot(h, 3); },
             0x50BA, "{\"robot\":3}\n"},
            {"mode get", [](SOCKETFD h) {
                 // The mode read here is not checked; QueueModeFollowsTheReply covers the output.
                 bool open = false;
                 return queue_motion_get_status(h, open);
             },
             kModeGet, "{\"robot\":1}\n", kModeReply},
            {"mode get robot 2", [](SOCKETFD h) {
                 bool open = false;
                 return queue_motion_get_status_robot(h, 2, open);
             },
             kModeGet, "{\"robot\":2}\n", kModeReply},
        });
    // Stopping the controller's queue leaves the host queue alone.
    EXPECT_EQ(queued(handle), before + 1);

    // Replies are armed in call order. set(true) must be answered with open true and set(false)
    // with open false, since setting succeeds only when the reply names the requested mode.
    replyOnce(fake, kModeSet, kModeReply, R"({"open":true})");
    replyOnce(fake, kModeSet, kModeReply, R"({"open":false})");
    const std::size_t sent = fake.received().size();
    EXPECT_EQ(queue_motion_set_status(handle, true), SUCCESS);
    EXPECT_EQ(queue_motion_set_status_robot(handle, 2, false), SUCCESS);
    // Waits until both mode requests are recorded before reading them by index.
    ASSERT_TRUE(fake.waitForFrames(sent + 2));
    // open precedes robot in alphabetical key order, and the call without a robot argument sends
    // robot 1.
    EXPECT_EQ(fake.received()[sent].payload, "{\"open\":true,\"robot\":1}\n");
    EXPECT_EQ(fake.received()[sent + 1].payload, "{\"open\":false,\"robot\":2}\n");
}

// What the controller reports decides the mode operations: set succeeds only when the reply
// names the requested mode; get keeps its output unless a reply states the mode.
TEST_F(QueueMotionTest, QueueModeFollowsTheReply) {
    // 1001 opening brackets followed by 1001 closing ones make an array nested 1001 deep. The get
    // call must report it as an exception, both as the value of open and as the whole reply.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        std::string name;
        std::string reply;  // empty: the controller stays silent
        int setResult;      // of set_status(true)
        int getResult;
        bool getOpen;  // output of get_status, started as false
    };
    // Setting to true succeeds when the reply's open is true or a number such as 1, and gives
    // RECEIVE_FAILED for false, for a missing key and for no reply. Getting answers SUCCESS in
    // those same cases and leaves open false. open as text, or a reply that is an array, gives
    // EXCEPTION for both calls.
    std::vector<Case> cases = {
        {"open", R"({"open":true})", SUCCESS, SUCCESS, true},
        {"closed", R"({"open":false})", RECEIVE_FAILED, SUCCESS, false},
        {"number", R"({"open":1})", SUCCESS, SUCCESS, true},
        {"no mode", R"({})", RECEIVE_FAILED, SUCCESS, false},
        {"silent", "", RECEIVE_FAILED, SUCCESS, false},
        {"mode as text", R"({"open":"yes"})", EXCEPTION, EXCEPTION, false},
        {"reply an array", "[true]", EXCEPTION, EXCEPTION, false},
    };
    // A reply that cannot be read is never success: setting the mode counts text that is not
    // JSON as no confirmation (RECEIVE_FAILED), anything else unreadable is EXCEPTION.
    for (const UnreadableReply& u : unreadableReplies("open")) {
        // notJson picks RECEIVE_FAILED or EXCEPTION for setting. Getting is EXCEPTION for every
        // such reply, and its output stays false.
        cases.push_back({u.name, u.text, u.notJson ? RECEIVE_FAILED : EXCEPTION, EXCEPTION, false});
    }
    // EXCEPTION is checked through expectExceptionResult; every other result is compared directly.
    const auto expectResult = [](const std::function<int()>& call, int expected, const std::string& name) {
        if (expected == EXCEPTION) {
            expectExceptionResult(call, name);
        } else {
            EXPECT_EQ(call(), expected) << name;
        }
    };
    for (const Case& c : cases) {
        // In the silent case no reply is armed, so both calls wait in vain.
        if (!c.reply.empty()) {
            replyOnce(fake, kModeSet, kModeReply, c.reply);
            replyOnce(fake, kModeGet, kModeReply, c.reply);
        }
        // Because open starts false, an expected false covers both a reply of false and an output
        // left as it was.
        bool open = false;
        expectResult([&] { return queue_motion_set_status(handle, true); }, c.setResult, "set, " + c.name);
        expectResult([&] { return queue_motion_get_status(handle, open); }, c.getResult, "get, " + c.name);
        EXPECT_EQ(open, c.getOpen) << c.name;
        // The replies never sent stay owed on this connection for a while, and the next
        // replies of their code would be taken for them: go on with a new connection.
        if (c.reply.empty()) handle = reconnect(fake, handle);
    }
    // Deep nesting where the mode should be, and as the whole reply: -5, output unchanged.
    for (const std::string& reply : {"{\"open\":" + deep + "}", deep}) {
        replyOnce(fake, kModeGet, kModeReply, reply);
        // Starting at true makes an untouched output visible, since no reply here states the mode.
        bool open = true;
        expectExceptionResult([&] { return queue_motion_get_status(handle, open); }, "deep nesting");
        EXPECT_TRUE(open);
    }
}

TEST(QueueMotionNoConnection, UnknownHandleIsDisconnect) {
    const SOCKETFD h = 500;
    // Starting at true lets the check below show that the refused get leaves its output unchanged.
    bool open = true;
    EXPECT_EQ(queue_motion_push_back_moveJ(h, MoveCmd()), DISCONNECT);
    EXPECT_EQ(queue_motion_push_back_timer(h, 1), DISCONNECT);
    // -1 is an invalid wait, yet the unknown handle decides first: the result is DISCONNECT, not
    // PARAM_ERR.
    EXPECT_EQ(queue_motion_push_back_timer(h, -1), DISCONNECT);
    EXPECT_EQ(queue_motion_push_back_end_if(h), DISCONNECT);
    EXPECT_EQ(queue_motion_push_back_conveyor_clear(h, 1, 1), DISCONNECT);
    EXPECT_EQ(queue_motion_send_to_controller(h, 0), DISCONNECT);
    EXPECT_EQ(queue_motion_set_status(h, true), DISCONNECT);
    EXPECT_EQ(queue_motion_get_status(h, open), DISCONNECT);
    EXPECT_TRUE(open);
    EXPECT_EQ(queue_motion_suspend(h), DISCONNECT);
    EXPECT_EQ(queue_motion_restart(h), DISCONNECT);
    EXPECT_EQ(queue_motion_stop(h), DISCONNECT);
    EXPECT_EQ(queue_motion_stop_not_power_off(h), DISCONNECT);
}

}  // namespace
