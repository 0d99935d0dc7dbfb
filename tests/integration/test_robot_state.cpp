// Robot state and settings on the wire: exact request texts, how replies fill the outputs
// (missing keys, key precedence, list shaping), and the results for missing, malformed and
// wrongly typed replies.
#include <gtest/gtest.h>

#include "tests/integration/test_motion_wire.h"

namespace {

using namespace qor::test;

using StateTest = ConnectedTest;

// Sentinel that the list tests expect in each slot a read pads but a reply never filled.
constexpr double kFill = -2147483648.0;

// Builds an expected list: the entries of head, then kFill up to size. For example, filled({5}, 7)
// is {5} followed by six kFill.
std::vector<double> filled(std::vector<double> head, std::size_t size) {
    head.resize(size, kFill);
    return head;
}

// Pins each request to its exact payload and trailing newline. set_speed clamps to 0..103: 150
// goes out as 103, -5 as 0, and 103 is kept. Calls without a robot argument send robot 1. The
// coord setter sends the value under both "coord" and "coordinate". Teach type sends no robot key,
// even for robot 2.
TEST_F(StateTest, RequestsAreExact) {
    // Shared by reference across the four position reads; only the requests they send are checked
    // here, not its contents.
    std::vector<double> pos;
    expectRequests(fake, handle,
                   {
                       {"position robot 2", [&](SOCKETFD h) { return get_current_position_robot(h, 2, 3, pos); },
                        0x2F07, "{\"coord\":3,\"robot\":2}\n", 0x2F08},
                       {"position", [&](SOCKETFD h) { return get_current_position(h, 0, pos); }, 0x2F07,
                        "{\"coord\":0,\"robot\":1}\n", 0x2F08},
                       {"extra position robot 2", [&](SOCKETFD h) { return get_current_extra_position_robot(h, 2, pos); },
                        0x7012, "{\"coord\":0,\"robot\":2}\n", 0x7013},
                       {"extra position", [&](SOCKETFD h) { return get_current_extra_position(h, pos); }, 0x7012,
                        "{\"coord\":0,\"robot\":1}\n", 0x7013},
                       {"speed 150 clamped", [](SOCKETFD h) { return set_speed(h, 150); }, 0x2601,
                        "{\"robot\":1,\"speed\":103}\n"},
                       {"speed -5 clamped", [](SOCKETFD h) { return set_speed(h, -5); }, 0x2601,
                        "{\"robot\":1,\"speed\":0}\n"},
                       {"speed 100 robot 2", [](SOCKETFD h) { return set_speed_robot(h, 2, 100); }, 0x2601,
                        "{\"robot\":2,\"speed\":100}\n"},
                       {"speed 103 kept", [](SOCKETFD h) { return set_speed(h, 103); }, 0x2601,
                        "{\"robot\":1,\"speed\":103}\n"},
                       {"coord", [](SOCKETFD h) { return set_current_coord(h, 2); }, 0x2201,
                        "{\"coord\":2,\"coordinate\":2,\"robot\":1}\n"},
                       {"coord robot 3", [](SOCKETFD h) { return set_current_coord_robot(h, 3, 1); }, 0x2201,
                        "{\"coord\":1,\"coordinate\":1,\"robot\":3}\n"},
                       {"mode", [](SOCKETFD h) { return set_current_mode(h, 1); }, 0x2101,
                        "{\"mode\":1,\"robot\":1}\n"},
                       {"mode robot 2", [](SOCKETFD h) { return set_current_mode_robot(h, 2, 0); }, 0x2101,
                        "{\"mode\":0,\"robot\":2}\n"},
                       {"teach type robot 2", [](SOCKETFD h) { return set_teach_type_robot(h, 2, 1); }, 0x2104,
                        "{\"teachType\":1}\n"},
                       {"teach type", [](SOCKETFD h) { return set_teach_type(h, 4); }, 0x2104,
                        "{\"teachType\":4}\n"},
                   });
}

// Integer reads: which request goes out, and what a reply leaves in an output that held 7.
struct ReadCase {
    // Label printed with any failed expectation, so a failing case can be found in the table.
    const char* name;
    std::function<int(SOCKETFD, int&)> call;
    // Request code the case queues its reply under and expects on the one frame sent.
    unsigned code;
    std::string request;
    // Code the controller's single reply carries.
    unsigned replyCode;
    std::string reply;
    // Value left in an output that held 7 before the call. A 7 here means the read left the output
    // untouched.
    int expected;
};

// Adapts the RobotType reads to int& so they fit ReadCase. Robot 1 goes through the call without a
// robot argument, as the other robot-1 cases do.
int robotType(SOCKETFD h, int robot, int& out) {
    // Seeds the enum from the caller's 7, so the copy back shows whatever the read wrote or left.
    auto type = static_cast<RobotType>(out);
    const int rc = robot == 1 ? get_robot_type(h, type) : get_robot_type_robot(h, robot, type);
    out = type;
    return rc;
}

// Missing keys differ by read: running state, speed and mode become 0, coord and teach type keep
// 7, and robot type becomes NOTYPE. "coordinate" outranks "coord" when both are present.
TEST_F(StateTest, IntegerReadsFillOutputsByTheirRules) {
    const std::string robot1 = "{\"robot\":1}\n";
    const std::string robot2 = "{\"robot\":2}\n";
    const std::vector<ReadCase> cases = {
        {"running state", [](SOCKETFD h, int& v) { return get_robot_running_state_robot(h, 2, v); }, 0x3D02, robot2,
         0x3D03, "{\"status\":4}", 4},
        {"running state missing reads 0", [](SOCKETFD h, int& v) { return get_robot_running_state(h, v); }, 0x3D02,
         robot1, 0x3D03, "{}", 0},
        {"speed", [](SOCKETFD h, int& v) { return get_speed_robot(h, 2, v); }, 0x2602, robot2, 0x2603,
         "{\"speed\":35}", 35},
        {"speed missing reads 0", [](SOCKETFD h, int& v) { return get_speed(h, v); }, 0x2602, robot1, 0x2603, "{}", 0},
        {"coordinate wins", [](SOCKETFD h, int& v) { return get_current_coord_robot(h, 2, v); }, 0x2202, robot2,
         0x2203, "{\"coord\":1,\"coordinate\":3}", 3},
        {"coord alone", [](SOCKETFD h, int& v) { return get_current_coord(h, v); }, 0x2202, robot1, 0x2203,
         "{\"coord\":1}", 1},
        {"coord missing keeps", [](SOCKETFD h, int& v) { return get_current_coord(h, v); }, 0x2202, robot1, 0x2203,
         "{}", 7},
        {"mode", [](SOCKETFD h, int& v) { return get_current_mode_robot(h, 2, v); }, 0x2102, robot2, 0x2103,
         "{\"mode\":2}", 2},
        {"mode missing reads 0", [](SOCKETFD h, int& v) { return get_current_mode(h, v); }, 0x2102, robot1, 0x2103,
         "{}", 0},
        {"robot type", [](SOCKETFD h, int& v) { return robotType(h, 2, v); }, 0x2E02, robot2, 0x2E03,
         "{\"type\":12}", SEVEN_AXLE_GENERAL},
        {"robot type missing is NOTYPE", [](SOCKETFD h, int& v) { return robotType(h, 1, v); }, 0x2E02, robot1,
         0x2E03, "{}", NOTYPE},
        {"teach type", [](SOCKETFD h, int& v) { return get_teach_type_robot(h, 2, v); }, 0x2105, robot2, 0x2106,
         "{\"teachType\":1}", 1},
        {"teach type missing keeps", [](SOCKETFD h, int& v) { return get_teach_type(h, v); }, 0x2105, robot1, 0x2106,
         "{}", 7},
    };
    for (const auto& c : cases) {
        // Queues one reply for this case's request, so each case is answered by its own reply
        // only.
        replyOnce(fake, c.code, c.replyCode, c.reply);
        // Frame count before the call, so the checks below look only at what this read sent.
        const std::size_t before = fake.received().size();
        int value = 7;
        EXPECT_EQ(c.call(handle, value), SUCCESS) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
        const auto frames = fake.received();
        // Exactly one new frame: each read sends one request and nothing more.
        ASSERT_EQ(frames.size(), before + 1) << c.name;
        EXPECT_EQ(frames.back().code, c.code) << c.name;
        EXPECT_EQ(frames.back().payload, c.request) << c.name;
    }
}

// Starting contents of the output list, and the contents the read must leave.
struct ListCase {
    std::string reply;
    std::vector<double> given;
    std::vector<double> expected;
};

// Answers `read` with each reply in turn and checks the list it leaves behind.
void expectListReads(FakeController& fake, SOCKETFD handle, unsigned code, unsigned replyCode,
                     const std::function<int(SOCKETFD, std::vector<double>&)>& read,
                     const std::vector<ListCase>& cases) {
    for (const auto& c : cases) {
        replyOnce(fake, code, replyCode, c.reply);
        // A fresh copy of the given contents per case, so one case's result never leaks into the
        // next.
        std::vector<double> pos = c.given;
        EXPECT_EQ(read(handle, pos), SUCCESS) << c.reply;
        EXPECT_EQ(pos, c.expected) << c.reply;
    }
}

// Position lists are shaped to 7 entries. "pos" wins over "position". A short list is padded with
// 0 ({1,2} gives {1,2,0,0,0,0,0}) and a long one is cut to 7. With neither key, the given entries
// stay and the rest get kFill.
TEST_F(StateTest, PositionIsShapedToSevenAndReadFromPosBeforePosition) {
    expectListReads(fake, handle, 0x2F07, 0x2F08,
                    [](SOCKETFD h, std::vector<double>& pos) { return get_current_position_robot(h, 2, 3, pos); },
                    {
                        {"{\"pos\":[1,2,3,4,5,6,7],\"position\":[9,9,9,9,9,9,9]}", {}, ramp(1, 7)},
                        {"{\"position\":[1.5,2,3,4,5,6,7]}", {}, {1.5, 2, 3, 4, 5, 6, 7}},
                        {"{\"pos\":[1,2]}", {}, {1, 2, 0, 0, 0, 0, 0}},
                        {"{\"pos\":[1,2,3,4,5,6,7,8,9]}", {}, ramp(1, 7)},
                        {"{}", {5}, filled({5}, 7)},
                    });
}

// Extra positions are shaped to 5. A list is taken only when "coord" is 0, and "posSync" wins over
// "externalPosition". With coord 1 or no coord, every slot is kFill. Once a list is taken, the
// given entries are dropped: ramp(0, 8) with posSync [1] gives {1,0,0,0,0}.
TEST_F(StateTest, ExtraPositionIsUsedOnlyForCoordZero) {
    expectListReads(fake, handle, 0x7012, 0x7013,
                    [](SOCKETFD h, std::vector<double>& pos) { return get_current_extra_position_robot(h, 2, pos); },
                    {
                        {"{\"coord\":0,\"posSync\":[1,2,3,4,5],\"externalPosition\":[9,9,9,9,9]}", {}, ramp(1, 5)},
                        {"{\"coord\":0,\"externalPosition\":[1,2,3,4,5,6]}", {}, ramp(1, 5)},
                        {"{\"coord\":1,\"posSync\":[1,2,3,4,5]}", {}, filled({}, 5)},
                        {"{\"posSync\":[1,2,3,4,5]}", {}, filled({}, 5)},
                        {"{\"coord\":0}", {3}, filled({3}, 5)},
                        {"{\"coord\":0,\"posSync\":[1]}", ramp(0, 8), {1, 0, 0, 0, 0}},
                    });
}

// No reply is queued, so the read fails. The output is still shaped first: ten entries are cut to
// ramp(0, 7), with no kFill involved.
TEST_F(StateTest, PositionWithoutReplyIsShapedAndReceiveFailed) {
    std::vector<double> pos = ramp(0, 10);
    EXPECT_EQ(get_current_position(handle, 1, pos), RECEIVE_FAILED);
    EXPECT_EQ(pos, ramp(0, 7));
}

// Each reply that has a key of the wrong JSON type, or is not parseable JSON, must produce the
// exception result, not success.
TEST_F(StateTest, WrongJsonTypesGiveExceptionResult) {
    int value = 7;
    RobotType type = SIX_AXLE_GENERAL;
    std::vector<double> pos;
    // Holds only the reply side; the request code is derived from replyCode in the loop.
    struct Case {
        const char* name;
        std::function<int(SOCKETFD)> call;
        unsigned replyCode;  // each read of this family asks with the code just below
        std::string reply;
    };
    // The calls capture value, type and pos by reference, so every case writes into the same
    // outputs checked after the loop.
    const std::vector<Case> cases = {
        {"position object", [&](SOCKETFD h) { return get_current_position(h, 0, pos); }, 0x2F08,
         "{\"pos\":{\"a\":1}}"},
        {"position element", [&](SOCKETFD h) { return get_current_position(h, 0, pos); }, 0x2F08,
         "{\"position\":[1,[2]]}"},
        {"extra number", [&](SOCKETFD h) { return get_current_extra_position(h, pos); }, 0x7013,
         "{\"coord\":0,\"posSync\":5}"},
        {"extra root array", [&](SOCKETFD h) { return get_current_extra_position(h, pos); }, 0x7013, "[0]"},
        {"running state", [&](SOCKETFD h) { return get_robot_running_state(h, value); }, 0x3D03,
         "{\"status\":[1]}"},
        {"speed", [&](SOCKETFD h) { return get_speed(h, value); }, 0x2603, "{\"speed\":{}}"},
        {"coord", [&](SOCKETFD h) { return get_current_coord(h, value); }, 0x2203, "{\"coordinate\":[3]}"},
        {"mode", [&](SOCKETFD h) { return get_current_mode(h, value); }, 0x2103, "{\"mode\":\"x\"}"},
        {"robot type", [&](SOCKETFD h) { return get_robot_type(h, type); }, 0x2E03, "{\"type\":[1]}"},
        {"teach type", [&](SOCKETFD h) { return get_teach_type(h, value); }, 0x2106, "{\"teachType\":{}}"},
        // A reply that is not JSON cannot be read either: never success.
        {"speed not JSON", [&](SOCKETFD h) { return get_speed(h, value); }, 0x2603, "not json"},
        {"robot type NaN", [&](SOCKETFD h) { return get_robot_type(h, type); }, 0x2E03, "{\"type\":NaN}"},
        {"position 1e400", [&](SOCKETFD h) { return get_current_position(h, 0, pos); }, 0x2F08, "{\"pos\":[1e400]}"},
    };
    for (const auto& c : cases) {
        // For example, a reply code of 0x2F08 queues its reply for request 0x2F07.
        replyOnce(fake, c.replyCode - 1, c.replyCode, c.reply);
        expectExceptionResult([&] { return c.call(handle); }, c.name);
    }
    // Checked once, after all cases: no failing integer read wrote to value, and no failing
    // robot-type read wrote to type.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(type, SIX_AXLE_GENERAL);
}

// Uses a plain TEST with no fixture connection, so handle 500 was never opened and every call must
// return DISCONNECT.
TEST(StateNoConnection, UnknownHandleShapesListsAndSendsNothing) {
    const SOCKETFD unknown = 500;
    std::vector<double> pos;
    EXPECT_EQ(get_current_position(unknown, 0, pos), DISCONNECT);
    // Even without a connection the list is shaped: an empty list becomes seven kFill.
    EXPECT_EQ(pos, filled({}, 7));
    pos = ramp(0, 9);
    // Nine entries are cut to the extra-position size of 5, keeping the leading values.
    EXPECT_EQ(get_current_extra_position_robot(unknown, 2, pos), DISCONNECT);
    EXPECT_EQ(pos, ramp(0, 5));

    int value = 7;
    RobotType type = SIX_AXLE_GENERAL;
    EXPECT_EQ(get_robot_running_state(unknown, value), DISCONNECT);
    EXPECT_EQ(get_speed(unknown, value), DISCONNECT);
    EXPECT_EQ(get_current_coord(unknown, value), DISCONNECT);
    EXPECT_EQ(get_current_mode(unknown, value), DISCONNECT);
    EXPECT_EQ(get_teach_type(unknown, value), DISCONNECT);
    EXPECT_EQ(get_robot_type(unknown, type), DISCONNECT);
    // No failed read touched its output.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(type, SIX_AXLE_GENERAL);
    // Setters with an unknown handle return DISCONNECT too.
    EXPECT_EQ(set_speed(unknown, 10), DISCONNECT);
    EXPECT_EQ(set_current_coord(unknown, 1), DISCONNECT);
    EXPECT_EQ(set_current_mode(unknown, 1), DISCONNECT);
    EXPECT_EQ(set_teach_type(unknown, 1), DISCONNECT);
}

}  // namespace
