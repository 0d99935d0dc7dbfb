// The controller model and its request handlers without sockets: each request is dispatched
// as the server does it and the frames it produces are compared as "CODE JSON" texts.
#include <gtest/gtest.h>

#include "sim/options.h"
#include "tests/sim/sim_model.h"

namespace {

using namespace qor::sim;
using qor::test::Model;
using qor::test::Step;
using qor::test::warning;

// Robot 1 starts ready (state 1). The deadman switch moves every robot from ready to running
// (state 3) and back. A refused state change is still answered with the robot's current state.
TEST(SimModel, ServoPowerAndStateTransitions) {
    Model m(2);
    // Each step gives a request code, its JSON payload and the frames expected in order. An empty
    // frame list means the request produces no reply at all.
    m.run({
        {0x2002, R"({"robot":1})", {R"(0x2003 {"state":1})"}},
        {0x2301, R"({"deadman":1})", {R"(0x2303 {"deadman":1})"}},
        {0x2002, R"({"robot":2})", {R"(0x2003 {"state":3})"}},  // the deadman switch powers every robot
        {0x2001, R"({"robot":1,"state":0,"status":0})",
         {warning(1005, "robot 1: servo state cannot change from running to stopped"), R"(0x2003 {"state":3})"}},
        {0x2301, R"({"deadman":0})", {R"(0x2303 {"deadman":0})"}},
        {0x2002, R"({"robot":1})", {R"(0x2003 {"state":1})"}},
        {0x2001, R"({"robot":1,"state":0,"status":0})", {R"(0x2003 {"state":0})"}},
        {0x2001, R"({"robot":2,"status":3})",
         {warning(1005, "robot 2: servo state cannot change from ready to running"), R"(0x2003 {"state":1})"}},
        {0x2001, R"({"mode":1,"robot":1})", {}},
        {0x2002, R"({"robot":1})", {R"(0x2003 {"state":0})"}},
    });
    EXPECT_TRUE(m.controller.parallel());
}

// A move on an unpowered robot puts only that robot into error (state 2) and sends the error to
// every client. Robot 2 leaves error only through 0x3201; a state request or powering on does not
// clear it.
TEST(SimModel, MotionWithoutPowerIsAnErrorUntilCleared) {
    Model m(2);
    // The same move is sent twice: first refused without power, then accepted once the error is
    // cleared and power is on.
    const std::string move = R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1.0,2.0,3.0,4.0,5.0,6.0,7.0],"robot":2,"vel":50.0})";
    m.run({
        {0x4501, move,
         {R"(0x2B04 {"code":2001,"data":"robot 2: motion refused, servo power is off","kind":2} to all)"}},
        {0x2002, R"({"robot":2})", {R"(0x2003 {"state":2})"}},
        {0x2002, R"({"robot":1})", {R"(0x2003 {"state":1})"}},
        {0x2001, R"({"robot":2,"state":1,"status":1})",
         {warning(1005, "robot 2: servo state cannot change from error to ready"), R"(0x2003 {"state":2})"}},
        // Power on reaches robot 1 only; robot 2 keeps its error.
        {0x2301, R"({"deadman":1})",
         {warning(1005, "robot 2: servo power stays off until the error is cleared"), R"(0x2303 {"deadman":1})"}},
        {0x2002, R"({"robot":2})", {R"(0x2003 {"state":2})"}},
        {0x2301, R"({"deadman":0})", {R"(0x2303 {"deadman":0})"}},
        {0x3201, R"({"robot":2})", {}},
        {0x2002, R"({"robot":2})", {R"(0x2003 {"state":1})"}},
        {0x3201, R"({"robot":2})", {}},  // nothing to clear
        {0x2301, R"({"deadman":1})", {R"(0x2303 {"deadman":1})"}},
        {0x4501, move, {}},  // powered: the move starts
        {0x3D02, R"({"robot":2})", {R"(0x3D03 {"status":1})"}},
    });
}

TEST(SimModel, SettingsAreStoredPerRobotAndReadBack) {
    // Two robots of type 12; the type is echoed back by 0x2E02 below.
    Model m(2, 12);
    // Robot 1 keeps its default speed of 20 while robot 2 is set to 103, the top of the range
    // 0..103. A request naming no robot, such as 0x2104, applies to robot 1 only.
    m.run({
        {0x2601, R"({"robot":2,"speed":103})", {}},
        {0x2602, R"({"robot":2})", {R"(0x2603 {"speed":103})"}},
        {0x2602, R"({"robot":1})", {R"(0x2603 {"speed":20})"}},
        {0x2101, R"({"mode":2,"robot":1})", {}},
        {0x2102, R"({"robot":1})", {R"(0x2103 {"mode":2})"}},
        {0x2201, R"({"coord":3,"coordinate":3,"robot":1})", {}},
        {0x2202, R"({"robot":1})", {R"(0x2203 {"coord":3,"coordinate":3})"}},
        {0x2104, R"({"teachType":1})", {}},  // names no robot: robot 1
        {0x2105, R"({"robot":1})", {R"(0x2106 {"teachType":1})"}},
        {0x2105, R"({"robot":2})", {R"(0x2106 {"teachType":0})"}},
        {0x2E02, R"({"robot":2})", {R"(0x2E03 {"type":12})"}},
        {0x3D02, R"({"robot":1})", {R"(0x3D03 {"status":0})"}},
        {0x2F07, R"({"coord":1,"robot":1})", {R"(0x2F08 {"pos":[0.0,0.0,90.0,0.0,-90.0,0.0,0.0]})"}},
        {0x7012, R"({"coord":0,"robot":1})", {R"(0x7013 {"coord":0,"posSync":[0.0,0.0,0.0,0.0,0.0]})"}},
    });
}

TEST(SimModel, InvalidRequestsAreAnsweredWithWarningsAndChangeNothing) {
    // Warning codes by cause: 1001 for an unknown request code, 1002 for a malformed payload or a
    // missing or mistyped field, 1003 for a robot outside 1..2, and 1004 for a value out of range.
    // The \\\" sequences become \" in the text, a quote escaped inside the JSON frame.
    const std::vector<Step> cases = {
        {0x1234, "{}", {warning(1001, "unsupported request 0x1234")}},
        {0x2002, "{bad", {warning(1002, "request 0x2002 is not a JSON object")}},
        {0x2002, "[1]", {warning(1002, "request 0x2002 is not a JSON object")}},
        {0x2002, "", {warning(1002, "request 0x2002 is not a JSON object")}},
        {0x2002, R"({"robot":"one"})", {warning(1002, "request 0x2002: \\\"robot\\\" is not an integer")}},
        {0x2002, R"({"robot":3})", {warning(1003, "request 0x2002: robot 3 does not exist (robots 1 to 2)")}},
        {0x2002, R"({"robot":0})", {warning(1003, "request 0x2002: robot 0 does not exist (robots 1 to 2)")}},
        {0x2301, R"({"deadman":2})", {warning(1004, "request 0x2301: deadman 2 is outside 0..1")}},
        {0x2301, "{}", {warning(1002, "request 0x2301: missing \\\"deadman\\\"")}},
        {0x2601, R"({"robot":1,"speed":104})", {warning(1004, "request 0x2601: speed 104 is outside 0..103")}},
        {0x2601, R"({"robot":1,"speed":{"v":1}})", {warning(1002, "request 0x2601: \\\"speed\\\" is not an integer")}},
        {0x2F07, R"({"robot":1})", {warning(1002, "request 0x2F07: missing \\\"coord\\\"")}},
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3],"robot":1,"vel":50.0})",
         {warning(1002, "request 0x4501: \\\"pos\\\" is not an array of 7 numbers")}},
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,"x"],"robot":1,"vel":50.0})",
         {warning(1002, "request 0x4501: \\\"pos\\\" holds a value that is not a number")}},
        {0x4501, R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[1,2,3,4,5,6,7],"robot":1})",
         {warning(1002, "request 0x4501: missing \\\"vel\\\"")}},
    };
    // Each case runs on a fresh model, so a case that wrongly changes state cannot hide behind or
    // spoil another.
    for (const Step& c : cases) {
        Model m(2);
        EXPECT_EQ(m.request(c.code, c.payload), c.frames) << hexCode(c.code) << " " << c.payload;
        // Servo ready and speed 20 are robot 1's starting values, so finding them unchanged shows
        // the refused request left the robot alone.
        EXPECT_EQ(m.controller.robot(1).servoState, kServoReady) << c.payload;
        EXPECT_EQ(m.controller.robot(1).speed, 20) << c.payload;
    }
}

TEST(SimModel, RequestWithoutPayloadAddressesRobotOne) {
    // An empty payload travels as the frame's fixed substitute text; some requests are null.
    Model m;
    // The substitute text is not strict JSON, since its key is unquoted, yet it is taken as
    // addressing robot 1, unlike "{bad" above.
    EXPECT_EQ(m.request(0x2002, "{robot:1}"), std::vector<std::string>{R"(0x2003 {"state":1})"});
    // A payload of null followed by a newline is handled like the substitute text.
    EXPECT_EQ(m.request(0x2002, "null\n"), std::vector<std::string>{R"(0x2003 {"state":1})"});
}

TEST(SimModel, CommandLine) {
    // Both "--opt value" and "--opt=value" forms are used. The two --silent-code values
    // accumulate: 8193 is 0x2001, written in decimal. "[::1]:0" gives address ::1 with the
    // brackets removed and port 0.
    const SimOptions o = parseOptions({"--listen", "[::1]:0", "--servo-port=0", "--file-port", "5001", "--robots", "4",
                                       "--robot-type", "24", "--trace", "--reply-delay-ms", "15", "--silent-code",
                                       "0x2002", "--silent-code", "8193", "--drop-after", "3", "--bad-crc-every", "2",
                                       "--wrong-types-code", "0x2E02"});
    EXPECT_EQ(o.server.address, "::1");
    EXPECT_EQ(o.server.commandPort, 0);
    EXPECT_EQ(o.server.streamingPort, 0);
    EXPECT_EQ(o.server.filePort, 5001);
    EXPECT_EQ(o.robots, 4);
    EXPECT_EQ(o.robotType, 24);
    EXPECT_TRUE(o.server.trace);
    EXPECT_EQ(o.server.faults.replyDelayMs, 15);
    EXPECT_EQ(o.server.faults.silentCodes, (std::set<unsigned>{0x2001, 0x2002}));
    EXPECT_EQ(o.server.faults.dropAfter, 3);
    EXPECT_EQ(o.server.faults.badCrcEvery, 2);
    EXPECT_EQ(o.server.faults.wrongTypesCodes, std::set<unsigned>{0x2E02});
    EXPECT_FALSE(o.help);

    // Each case fails for one reason. The robot count must be 1..4 and the robot type at most 24.
    // --listen needs a host and a port no larger than 65535. A request code must fit in 16 bits,
    // and --drop-after must not be 0. --reply-delay-ms is missing its value, --trace takes none,
    // and "2x" has trailing characters.
    const std::vector<std::vector<std::string>> invalid = {
        {"--robots", "5"},        {"--robots", "0"},          {"--robot-type", "25"}, {"--listen", "9000"},
        {"--listen", "a:70000"},  {"--servo-port", "-1"},     {"--silent-code", "0x10000"},
        {"--drop-after", "0"},    {"--bad-crc-every", "x"},   {"--reply-delay-ms"},   {"--trace=1"},
        {"--robots", "2x"},       {"--unknown"},
    };
    // The first argument is streamed to name whichever case did not throw.
    for (const auto& args : invalid) EXPECT_THROW(parseOptions(args), std::invalid_argument) << args.front();
}

}  // namespace
