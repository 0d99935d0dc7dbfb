// Instruction insertion on the wire: every operation sends its own instruction inside the
// insertion request for its robot and line, exact to the byte; local positions carry the time
// of sending; the stored-position move and the setting of a local position send their local
// position first.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "instructions/command_to_json.h"
#include "instructions/condition_commands.h"
#include "messaging/json_text.h"
#include "tests/integration/instruction_cases.h"
#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using JobInsertTest = ConnectedTest;

constexpr unsigned kInsert = 0x3121;
constexpr unsigned kLocalPosition = 0x3124;
constexpr unsigned kSetLocalPosition = 0x3125;


// The insertion request for `instruction` (its wire text) at `line` for `robot`.
std::string insertion(const std::string& instruction, int line, int robot) {
    // The expected request is built with its keys in the order cmd, pos, robot, savejobfile and a
    // closing newline, and is compared byte for byte. For example, insertion(timer, 3, 1) gives
    // {"cmd":<timer text>,"pos":3,"robot":1,"savejobfile":true} followed by "\n". The vision-start
    // cases carry an extra "logout":false between cmd and pos, so they are written out inline
    // instead of using this helper.
    return "{\"cmd\":" + instruction + ",\"pos\":" + std::to_string(line) + ",\"robot\":" + std::to_string(robot) +
           ",\"savejobfile\":true}\n";
}
// Renders the command with the same toJson and text used elsewhere. The check therefore covers
// which command a call builds and how it is wrapped, not the command's own JSON layout. Only the
// hand-written timer and label texts pin that layout down.
std::string insertion(const Command& command, int line, int robot) {
    return insertion(text(command.toJson()), line, robot);
}


// Returns local time as "%Y.%m.%d %H:%M:%S". Every field is zero-padded and fixed-width, with the
// most significant field first, so comparing two such strings orders them the same way as the
// times. expectPositionRequest relies on this for its range check.
std::string timeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    // Windows localtime_s takes the destination first and the time second, the reverse of POSIX
    // localtime_r. Both variants fill `local` rather than a shared static buffer.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buffer[32];
    // strftime returns the number of characters written, excluding the terminator. The string is
    // built from exactly those characters. The format produces 19 characters, which fit in the
    // 32-byte buffer.
    return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y.%m.%d %H:%M:%S", &local));
}

// Checks a local-position request: exact except for the time of sending, which must be the
// local time between `earliest` and the check.
void expectPositionRequest(const Frame& frame, unsigned code, int robot, const std::string& robotpos,
                           const std::string& earliest) {
    EXPECT_EQ(frame.code, code);
    const std::string head = "{\"robot\":" + std::to_string(robot) + ",\"robotpos\":" + robotpos + ",\"time\":\"";
    // rfind(head, 0) == 0 is a prefix test. ASSERT ends the helper on a mismatch, so the substr
    // calls below only run on a payload that starts with the expected robot and robotpos.
    ASSERT_EQ(frame.payload.rfind(head, 0), 0u) << frame.payload;
    // The stamp is whatever lies between the head and the last three characters. Those three are
    // the closing quote, the brace and the newline, which the next line checks.
    const std::string stamp = frame.payload.substr(head.size(), frame.payload.size() - head.size() - 3);
    EXPECT_EQ(frame.payload.substr(frame.payload.size() - 3), "\"}\n");
    // The format is checked before the ordering comparisons. A stamp of the wrong shape could
    // otherwise still compare as lying inside the range.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})"))) << stamp;
    // `earliest` is taken before the call and timeNow() after the frame arrives, so together they
    // bracket the sending time. Resolution is one second, so a stamp equal to either bound passes.
    EXPECT_GE(stamp, earliest);
    EXPECT_LE(stamp, timeNow());
}

// Each entry gives a name, the library call, the expected frame code and the exact payload.
// Variants without a robot argument are expected to address robot 1. Each robot-2 variant is
// expected to send the same instruction as its robot-1 twin, differing only in the "robot" field.
TEST_F(JobInsertTest, EveryInsertionSendsItsInstruction) {
    IOCommandParams io;
    io.groupType = "OT#";
    io.errorHanding = 1;
    io.paraGroupNum.data = 4;
    // A global boolean variable named GB001 is the output's value. The same parameters feed both
    // the output calls and the expected command below.
    io.paraGroupValue = {1, 0, ParaType_varGBOOL, "GB001"};
    // The output insertions are expected to serialize as a DOUT IOCommand built from the same
    // parameters.
    IOCommand expectedIo(DOUT, io);
    ConveyorBeltTrackCommand clear2(CONVEYOR_CLEAR, 4);
    // Matches job_insert_conveyor_clear(..., 4, 2), which passes removal type 2. clear0 keeps its
    // constructed removal type, and the call with 0 must reproduce that.
    clear2.setRemoveType(2);
    ConveyorBeltTrackCommand clear0(CONVEYOR_CLEAR, 4);
    // The timer text is written out by hand: type 7, with 1.5 in paraTime.data and the variable
    // fields empty. It serves both the robot-1 and robot-2 timer cases.
    const std::string timer = "{\"logout\":false,\"paraTime\":{\"data\":1.5,\"secondvalue\":0,\"value\":0,"
                              "\"varname\":\"\"},\"type\":7,\"userParamInt\":0,\"userParamString\":\"\"}";
    // The label call receives "name" but the expected label is "[$name$]". The call must therefore
    // wrap the given text in "[$" and "$]". The jump condition is empty and its flag is false.
    const std::string label = "{\"jumpCondition\":{\"conditionGroup\":[],\"logic\":[],\"logicGroup\":[]},"
                              "\"jumpConditionFlag\":false,\"label\":\"[$name$]\",\"logout\":false,\"type\":50,"
                              "\"userParamInt\":0,\"userParamString\":\"\"}";
    // The label expectations elsewhere treat ramp(start, count) as `count` consecutive values from
    // `start`. Here that means 21 values, 1 through 21, for the conveyor-on cases.
    const std::vector<double> full = ramp(1, 21);
    expectRequests(
        fake, handle,
        {
            {"timer", [](SOCKETFD h) { return job_insert_timer_command(h, 3, 1.5); }, kInsert, insertion(timer, 3, 1)},
            {"timer robot 2", [](SOCKETFD h) { return job_insert_timer_command_robot(h, 2, 4, 1.5); }, kInsert,
             insertion(timer, 4, 2)},
            {"label", [](SOCKETFD h) { return job_insert_label(h, 10, "name"); }, kInsert, insertion(label, 10, 1)},
            {"label robot 3", [](SOCKETFD h) { return job_insert_label_robot(h, 3, 10, "name"); }, kInsert,
             insertion(label, 10, 3)},
            {"moveJ", [](SOCKETFD h) { return job_insert_moveJ(h, 1, target()); }, kInsert,
             insertion(MoveCommand(MOVJ, target(), 0), 1, 1)},
            {"moveJ robot 2", [](SOCKETFD h) { return job_insert_moveJ_robot(h, 2, 5, target()); }, kInsert,
             insertion(MoveCommand(MOVJ, target(), 0), 5, 2)},
            {"moveL", [](SOCKETFD h) { return job_insert_moveL(h, 2, target()); }, kInsert,
             insertion(MoveCommand(MOVL, target(), 0), 2, 1)},
            {"moveL robot 2", [](SOCKETFD h) { return job_insert_moveL_robot(h, 2, 2, target()); }, kInsert,
             insertion(MoveCommand(MOVL, target(), 0), 2, 2)},
            {"moveC", [](SOCKETFD h) { return job_insert_moveC(h, 3, target()); }, kInsert,
             insertion(MoveCommand(MOVC, target(), 0), 3, 1)},
            {"moveC robot 2", [](SOCKETFD h) { return job_insert_moveC_robot(h, 2, 3, target()); }, kInsert,
             insertion(MoveCommand(MOVC, target(), 0), 3, 2)},
            {"imove", [](SOCKETFD h) { return job_insert_imove(h, 4, target()); }, kInsert,
             insertion(IMoveCommand(IMOVE, target()), 4, 1)},
            {"imove robot 2", [](SOCKETFD h) { return job_insert_imove_rbobt(h, 2, 4, target()); }, kInsert,
             insertion(IMoveCommand(IMOVE, target()), 4, 2)},
            {"move text", [](SOCKETFD h) { return job_insert_moveComm(h, 5, "MovJ", 30.5, 20, 10, 2, 1); }, kInsert,
             insertion(MoveCommCommand("MovJ", 30.5, 20, 10, 2, 1), 5, 1)},
            {"move text robot 2",
             [](SOCKETFD h) { return job_insert_moveComm_rbobt(h, 2, 5, "MovS", 30.5, 20, 10, 2, 1); }, kInsert,
             insertion(MoveCommCommand("MovS", 30.5, 20, 10, 2, 1), 5, 2)},
            {"cil", [](SOCKETFD h) { return job_insert_cil(h, 6, target(), 9); }, kInsert,
             insertion(MoveCommand(CIL, target(), 9), 6, 1)},
            {"cil robot 2", [](SOCKETFD h) { return job_insert_cil_robot(h, 2, 6, target(), 9); }, kInsert,
             insertion(MoveCommand(CIL, target(), 9), 6, 2)},
            {"output", [&](SOCKETFD h) { return job_insert_io_out_command(h, 7, io); }, kInsert,
             insertion(expectedIo, 7, 1)},
            {"output robot 2", [&](SOCKETFD h) { return job_insert_io_out_command_robot(h, 2, 7, io); }, kInsert,
             insertion(expectedIo, 7, 2)},
            {"until", [](SOCKETFD h) { return job_insert_until(h, 8, kGroups, kLogic, kLogicGroups); }, kInsert,
             insertion(UntilCommand(UNTIL, kGroups, kLogic, kLogicGroups), 8, 1)},
            {"until robot 2", [](SOCKETFD h) { return job_insert_until_robot(h, 2, 8, kGroups, kLogic, kLogicGroups); },
             kInsert, insertion(UntilCommand(UNTIL, kGroups, kLogic, kLogicGroups), 8, 2)},
            {"end until", [](SOCKETFD h) { return job_insert_end_until(h, 9); }, kInsert,
             insertion(UntilCommand(END_UNTIL), 9, 1)},
            {"end until robot 2", [](SOCKETFD h) { return job_insert_end_until_robot(h, 2, 9); }, kInsert,
             insertion(UntilCommand(END_UNTIL), 9, 2)},
            {"while", [](SOCKETFD h) { return job_insert_while(h, 8, kGroups, kLogic, kLogicGroups); }, kInsert,
             insertion(WhileCommand(WHILE, kGroups, kLogic, kLogicGroups), 8, 1)},
            {"while robot 2", [](SOCKETFD h) { return job_insert_while_robot(h, 2, 8, kGroups, kLogic, kLogicGroups); },
             kInsert, insertion(WhileCommand(WHILE, kGroups, kLogic, kLogicGroups), 8, 2)},
            {"end while", [](SOCKETFD h) { return job_insert_end_while(h, 9); }, kInsert,
             insertion(WhileCommand(END_WHILE), 9, 1)},
            {"end while robot 2", [](SOCKETFD h) { return job_insert_end_while_robot(h, 2, 9); }, kInsert,
             insertion(WhileCommand(END_WHILE), 9, 2)},
            {"if", [](SOCKETFD h) { return job_insert_if(h, 8, kGroups, kLogic, kLogicGroups); }, kInsert,
             insertion(IfCommand(IF, kGroups, kLogic, kLogicGroups), 8, 1)},
            {"if robot 2", [](SOCKETFD h) { return job_insert_if_robot(h, 2, 8, kGroups, kLogic, kLogicGroups); },
             kInsert, insertion(IfCommand(IF, kGroups, kLogic, kLogicGroups), 8, 2)},
            {"end if", [](SOCKETFD h) { return job_insert_end_if(h, 9); }, kInsert, insertion(IfCommand(END_IF), 9, 1)},
            {"end if robot 2", [](SOCKETFD h) { return job_insert_end_if_robot(h, 2, 9); }, kInsert,
             insertion(IfCommand(END_IF), 9, 2)},
            {"jump", [](SOCKETFD h) { return job_insert_jump(h, 11, kGroups, kLogic, kLogicGroups, true, "L1"); },
             kInsert, insertion(JumpCommand(JUMP, kGroups, kLogic, kLogicGroups, true, "L1"), 11, 1)},
            {"jump robot 2",
             [](SOCKETFD h) { return job_insert_jump_robot(h, 2, 11, kGroups, kLogic, kLogicGroups, false, "L1"); },
             kInsert, insertion(JumpCommand(JUMP, kGroups, kLogic, kLogicGroups, false, "L1"), 11, 2)},
            {"vision start", [](SOCKETFD h) { return job_insert_vision_craft_start(h, 12, 1); }, kInsert,
             "{\"cmd\":" + text(VisionCommand(VISION_CRAFT_START, 1).toJson()) +
                 ",\"logout\":false,\"pos\":12,\"robot\":1,\"savejobfile\":true}\n"},
            {"vision start robot 2", [](SOCKETFD h) { return job_insert_vision_craft_start_robot(h, 2, 12, 1); },
             kInsert,
             "{\"cmd\":" + text(VisionCommand(VISION_CRAFT_START, 1).toJson()) +
                 ",\"logout\":false,\"pos\":12,\"robot\":2,\"savejobfile\":true}\n"},
            {"vision trigger", [](SOCKETFD h) { return job_insert_vision_craft_visual_trigger(h, 13, 1); }, kInsert,
             insertion(VisionCommand(VISION_CRAFT_VISUAL_TRIGGER, 1), 13, 1)},
            {"vision trigger robot 2",
             [](SOCKETFD h) { return job_insert_vision_craft_visual_trigger_robot(h, 2, 13, 1); }, kInsert,
             insertion(VisionCommand(VISION_CRAFT_VISUAL_TRIGGER, 1), 13, 2)},
            {"vision get pos", [](SOCKETFD h) { return job_insert_vision_craft_get_pos(h, 14, 1, "P0001"); }, kInsert,
             insertion(VisionCommand(VISION_CRAFT_GET_POS, 1, "P0001"), 14, 1)},
            {"vision get pos robot 2",
             [](SOCKETFD h) { return job_insert_vision_craft_get_pos_robot(h, 2, 14, 1, "P0001"); }, kInsert,
             insertion(VisionCommand(VISION_CRAFT_GET_POS, 1, "P0001"), 14, 2)},
            {"vision end", [](SOCKETFD h) { return job_insert_vision_craft_visual_end(h, 15, 1); }, kInsert,
             insertion(VisionCommand(VISION_CRAFT_VISUAL_END, 1), 15, 1)},
            {"vision end robot 2", [](SOCKETFD h) { return job_insert_vision_craft_visual_end_robot(h, 2, 15, 1); },
             kInsert, insertion(VisionCommand(VISION_CRAFT_VISUAL_END, 1), 15, 2)},
            // No velocity or acceleration check here, unlike the motion queue.
            {"conveyor on", [&](SOCKETFD h) { return job_insert_conveyor_on(h, 16, 4, 0, full, 1, 0); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_ON, 4, 0, full, 1, 0), 16, 1)},
            {"conveyor on robot 2", [&](SOCKETFD h) { return job_insert_conveyor_on_robot(h, 2, 16, 4, 1, full, 2001, 101); },
             kInsert, insertion(ConveyorBeltTrackCommand(CONVEYOR_ON, 4, 1, full, 2001, 101), 16, 2)},
            {"conveyor off", [](SOCKETFD h) { return job_insert_conveyor_off(h, 17, 4); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_OFF, 4), 17, 1)},
            {"conveyor off robot 2", [](SOCKETFD h) { return job_insert_conveyor_off_robot(h, 2, 17, 4); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_OFF, 4), 17, 2)},
            {"conveyor check pos", [](SOCKETFD h) { return job_insert_conveyor_check_pos(h, 18, 4); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_CHECK_POS, 4), 18, 1)},
            {"conveyor check pos robot 2", [](SOCKETFD h) { return job_insert_conveyor_check_pos_robot(h, 2, 18, 4); },
             kInsert, insertion(ConveyorBeltTrackCommand(CONVEYOR_CHECK_POS, 4), 18, 2)},
            {"conveyor check end", [](SOCKETFD h) { return job_insert_conveyor_check_end(h, 19, 4); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_CHECK_END, 4), 19, 1)},
            {"conveyor check end robot 2", [](SOCKETFD h) { return job_insert_conveyor_check_end_robot(h, 2, 19, 4); },
             kInsert, insertion(ConveyorBeltTrackCommand(CONVEYOR_CHECK_END, 4), 19, 2)},
            {"conveyor pos", [](SOCKETFD h) { return job_insert_conveyor_pos(h, 20, 4, "P0002"); }, kInsert,
             insertion(ConveyorBeltTrackCommand(CONVEYOR_POS, 4, "P0002"), 20, 1)},
            {"conveyor pos robot 2", [](SOCKETFD h) { return job_insert_conveyor_pos_robot(h, 2, 20, 4, "P0002"); },
             kInsert, insertion(ConveyorBeltTrackCommand(CONVEYOR_POS, 4, "P0002"), 20, 2)},
            {"conveyor clear", [](SOCKETFD h) { return job_insert_conveyor_clear(h, 21, 4, 2); }, kInsert,
             insertion(clear2, 21, 1)},
            {"conveyor clear robot 2", [](SOCKETFD h) { return job_insert_conveyor_clear_robot(h, 2, 21, 4, 0); },
             kInsert, insertion(clear0, 21, 2)},
        });
}

TEST_F(JobInsertTest, LocalPositionsCarryTheTimeOfSending) {
    // A position named P0001 with three robot values and three integer fields. Both calls below
    // send it unchanged.
    const PositionData position("P0001", {1.5, 2, 3}, 1, 2, 3);
    // The robotpos part of each request must equal this rendering exactly. Only the time field is
    // allowed to vary.
    const std::string rendered = text(PositionInfo(position).toJson());
    // Taken before either call, so any time stamp stamped during sending compares greater or
    // equal.
    const std::string earliest = timeNow();
    ASSERT_EQ(job_insert_local_position(handle, position), SUCCESS);
    ASSERT_EQ(job_insert_local_position_robot(handle, 3, position), SUCCESS);
    // Indexing from 0 assumes the fixture's fake has received nothing before this test. The
    // robot-less call is expected to address robot 1 and the other call robot 3.
    ASSERT_TRUE(fake.waitForFrames(2));
    expectPositionRequest(fake.received()[0], kLocalPosition, 1, rendered, earliest);
    expectPositionRequest(fake.received()[1], kLocalPosition, 3, rendered, earliest);
}

TEST_F(JobInsertTest, StoredPositionMoveStoresItsPositionFirst) {
    const PositionData position("P0003", ramp(1, 7), 1, 2, 3);
    const std::string earliest = timeNow();
    ASSERT_EQ(job_insert_samov_command_robot(handle, 2, 6, target(), position), SUCCESS);
    ASSERT_EQ(job_insert_samov_command(handle, 7, target(), position), SUCCESS);
    ASSERT_TRUE(fake.waitForFrames(4));
    const std::vector<Frame> frames = fake.received();
    // The local position always goes to robot 1, then the move to the robot asked for.
    expectPositionRequest(frames[0], kLocalPosition, 1, text(PositionInfo(position).toJson()), earliest);
    // Frame 1 is the move, not a second position request.
    EXPECT_EQ(frames[1].code, kInsert);
    EXPECT_EQ(frames[1].payload, insertion(text(storedPositionMoveJson(target(), position)), 6, 2));
    Json::Value request;
    // Parsing the payload independently checks the two fields that tie the move to its stored
    // position. The test thus does not rest on the helper alone.
    ASSERT_TRUE(qor::json::parse(frames[1].payload, request));
    EXPECT_EQ(request["cmd"]["positionId"], "P0003");
    EXPECT_EQ(request["cmd"]["type"], SAMOV);
    // The second call repeats the pattern: its position request is also addressed to robot 1.
    expectPositionRequest(frames[2], kLocalPosition, 1, text(PositionInfo(position).toJson()), earliest);
    EXPECT_EQ(frames[3].payload, insertion(text(storedPositionMoveJson(target(), position)), 7, 1));
}

// A move whose target lacks values it needs is refused and sends nothing (no local position
// either), as the direct moves refuse it; the incremental move needs the 7 robot axes, the
// stored-position move 7 stored values.
TEST_F(JobInsertTest, ShortTargetsAreRefused) {
    // Builds a move with only targetPosValue set, holding `values` consecutive values. The
    // refusals below then depend on that count alone.
    const auto move = [](std::size_t values) {
        MoveCmd cmd;
        cmd.targetPosValue = ramp(1, values);
        return cmd;
    };
    // Counts just below each requirement: 2 and 6 values for joint, linear and
    // circle-interpolation moves, none for the circle move, and 6 for the incremental move. The
    // stored-position case has a 7-value target but only 6 stored values, so it is refused for the
    // stored count, not the target.
    const std::vector<std::pair<const char*, std::function<int(SOCKETFD)>>> refused = {
        {"joint of 2", [&](SOCKETFD h) { return job_insert_moveJ(h, 1, move(2)); }},
        {"joint of 6 robot 2", [&](SOCKETFD h) { return job_insert_moveJ_robot(h, 2, 1, move(6)); }},
        {"linear of 6", [&](SOCKETFD h) { return job_insert_moveL(h, 1, move(6)); }},
        {"circle of none", [&](SOCKETFD h) { return job_insert_moveC(h, 1, move(0)); }},
        {"incremental of 6", [&](SOCKETFD h) { return job_insert_imove(h, 1, move(6)); }},
        {"circle interpolation of 2", [&](SOCKETFD h) { return job_insert_cil(h, 1, move(2), 3); }},
        {"stored position of 6",
         [&](SOCKETFD h) { return job_insert_samov_command(h, 1, move(7), PositionData("P0001", ramp(1, 6), 0, 0, 0)); }},
    };
    // Every call must return PARAM_ERR. The name is printed to show which call failed.
    for (const auto& [name, insert] : refused) EXPECT_EQ(insert(handle), PARAM_ERR) << name;
    // Counting from frame 0, nothing at all may have been sent, including the local position that
    // a stored-position move would otherwise send first.
    expectNothingSentSince(fake, handle, 0);
    const std::size_t before = fake.received().size();
    // A 7-value incremental move is accepted and sends an insertion. This shows the refusals above
    // came from the value counts, not from a dead connection.
    EXPECT_EQ(job_insert_imove(handle, 1, move(7)), SUCCESS);
    EXPECT_TRUE(fake.waitForCode(kInsert, before));
}

TEST_F(JobInsertTest, SettingALocalPositionNeedsFourteenValues) {
    // Thirteen values, one short, and an empty list are both refused. The next test shows fourteen
    // is accepted.
    EXPECT_EQ(job_set_local_position(handle, "P0001", ramp(1, 13)), PARAM_ERR);
    EXPECT_EQ(job_set_local_position_robot(handle, 2, "P0001", {}), PARAM_ERR);
    expectNothingSentSince(fake, handle, 0);
}

TEST_F(JobInsertTest, SettingALocalPositionSendsStoredAndFullValues) {
    // One case per accepted length. The stored copy and the full data are derived from the same
    // `values`.
    struct Case {
        const char* name;
        std::vector<double> values;
        PositionData stored;   // what the 0x3124 request carries
        std::string data;      // "data" of the 0x3125 request
    };
    // The stored copy takes its integer fields from values[0], values[2] and values[3], truncated
    // toward zero, and its robot values from indexes 7 through 13. Here 1.9 becomes 1, -2.5
    // becomes -2, 4.0 stays 4, and the robot values are 8 through 14, as ramp(8, 7) expects.
    std::vector<double> fourteen = ramp(1, 14);
    fourteen[0] = 1.9;   // coordinate system, truncated
    fourteen[2] = -2.5;  // tool number, truncated toward zero
    // Twenty-three values: the data sent keeps only the first 21, so 22 and 23 are dropped. The
    // stored copy's integer fields are 1, 3 and 4.
    std::vector<double> longer = ramp(1, 23);
    const std::vector<Case> cases = {
        {"fourteen values", fourteen, PositionData("P0001", ramp(8, 7), 1, -2, 4),
         "[1.8999999999999999,2.0,-2.5,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,0,0,0,0,0,0,0]"},
        // The stored copy keeps the robot's values even when external axes follow them.
        {"twenty-three values", longer, PositionData("P0001", ramp(8, 7), 1, 3, 4),
         "[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,15.0,16.0,17.0,18.0,19.0,20.0,21.0]"},
    };
    for (const Case& c : cases) {
        // Frames are counted per case, so each case's two frames are found at before and before +
        // 1.
        const std::size_t before = fake.received().size();
        const std::string earliest = timeNow();
        ASSERT_EQ(job_set_local_position_robot(handle, 2, "P0001", c.values), SUCCESS) << c.name;
        ASSERT_TRUE(fake.waitForFrames(before + 2)) << c.name;
        const std::vector<Frame> frames = fake.received();
        // The stored copy goes to robot 1 even though robot 2 was asked for. It precedes the
        // setting request.
        expectPositionRequest(frames[before], kLocalPosition, 1, text(PositionInfo(c.stored).toJson()), earliest);
        expectPositionRequest(frames[before + 1], kSetLocalPosition, 2,
                              text(localPositionValuesJson("P0001", c.values)), earliest);
        Json::Value request;
        ASSERT_TRUE(qor::json::parse(frames[before + 1].payload, request));
        // The data array is compared as text so that the number formatting, including the padded
        // zeros, is checked too.
        EXPECT_EQ(text(request["robotpos"]["data"]), c.data) << c.name;
        // ctype 1 is expected for the name P0001. The next call shows a name not starting with P
        // gives 0.
        EXPECT_EQ(request["robotpos"]["ctype"], 1) << c.name;
        EXPECT_EQ(request["robotpos"]["key"], "P0001") << c.name;
    }
    // A name that does not begin with "P" stores a position of kind 0.
    ASSERT_EQ(job_set_local_position(handle, "GP0001", ramp(0, 14)), SUCCESS);
    // The two cases above sent four frames, so searching from index 4 finds only this call's
    // stored copy.
    const auto stored = fake.waitForCode(kLocalPosition, 4);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->payload.find("\"robotpos\":{\"ctype\":0,"), std::string::npos) << stored->payload;
    // The setting request follows at index 5.
    ASSERT_TRUE(fake.waitForCode(kSetLocalPosition, 5));
}

// Handle 500 is not opened by any fixture here.
TEST(JobInsertNoConnection, UnknownHandleIsDisconnect) {
    const SOCKETFD unknown = 500;
    // Several calls pass an empty MoveCmd, empty PositionData or empty lists, which would
    // otherwise be refused as too short. Since they still expect DISCONNECT, these calls must
    // check the handle before their parameters. The last one passes 14 values so that its length
    // check passes.
    const std::vector<std::function<int()>> calls = {
        [&] { return job_insert_moveJ(unknown, 1, MoveCmd()); },
        [&] { return job_insert_moveL(unknown, 1, MoveCmd()); },
        [&] { return job_insert_moveC(unknown, 1, MoveCmd()); },
        [&] { return job_insert_imove(unknown, 1, MoveCmd()); },
        [&] { return job_insert_moveComm(unknown, 1, "MovJ", 1, 1, 1, 0, 0); },
        [&] { return job_insert_cil(unknown, 1, MoveCmd(), 0); },
        [&] { return job_insert_samov_command(unknown, 1, MoveCmd(), PositionData()); },
        [&] { return job_insert_timer_command(unknown, 1, 1); },
        [&] { return job_insert_io_out_command(unknown, 1, IOCommandParams()); },
        [&] { return job_insert_until(unknown, 1, {}, {}, {}); },
        [&] { return job_insert_end_until(unknown, 1); },
        [&] { return job_insert_while(unknown, 1, {}, {}, {}); },
        [&] { return job_insert_end_while(unknown, 1); },
        [&] { return job_insert_if(unknown, 1, {}, {}, {}); },
        [&] { return job_insert_end_if(unknown, 1); },
        [&] { return job_insert_label(unknown, 1, "L"); },
        [&] { return job_insert_jump(unknown, 1, {}, {}, {}, false, "L"); },
        [&] { return job_insert_vision_craft_start(unknown, 1, 1); },
        [&] { return job_insert_vision_craft_visual_trigger(unknown, 1, 1); },
        [&] { return job_insert_vision_craft_get_pos(unknown, 1, 1, "P"); },
        [&] { return job_insert_vision_craft_visual_end(unknown, 1, 1); },
        [&] { return job_insert_conveyor_on(unknown, 1, 1, 0, {}, 10, 10); },
        [&] { return job_insert_conveyor_off(unknown, 1, 1); },
        [&] { return job_insert_conveyor_check_pos(unknown, 1, 1); },
        [&] { return job_insert_conveyor_check_end(unknown, 1, 1); },
        [&] { return job_insert_conveyor_pos(unknown, 1, 1, "P"); },
        [&] { return job_insert_conveyor_clear(unknown, 1, 1, 0); },
        [&] { return job_insert_local_position(unknown, PositionData()); },
        [&] { return job_set_local_position(unknown, "P1", ramp(0, 14)); },
    };
    // Prints the index of any call that returns something other than DISCONNECT.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), DISCONNECT) << "call " << i;
    // The length check comes before the handle.
    EXPECT_EQ(job_set_local_position(unknown, "P1", ramp(0, 13)), PARAM_ERR);
}

}  // namespace
