// Direct motion on the wire: exact request texts (reals vs integers, key sets, how many
// target values go out), refusals of short target lists and of servo streaming on a command
// connection, and the motion-limit checks.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/integration/test_motion_wire.h"

namespace {

using namespace qor::test;

using MotionTest = ConnectedTest;

// Every field that the expected texts in MovesWriteExactRequests spell out is set here. acc 20 and
// dec 30.5 must come out as 20.0 and 30.5, velocity 0.1 as 0.10000000000000001, and coord 1 as an
// integer. All other MoveCmd fields keep their defaults, and the values list is moved in whole,
// however many values it holds.
MoveCmd target(std::vector<double> values) {
    MoveCmd cmd;
    cmd.targetPosValue = std::move(values);
    cmd.coord = 1;
    cmd.velocity = 0.1;
    cmd.acc = 20;
    cmd.dec = 30.5;
    return cmd;
}

TEST_F(MotionTest, MovesWriteExactRequests) {
    // Expected texts of the moves from target(ramp(1, ...)): parameters as reals, `axes` values.
    const auto moveText = [](std::size_t axes, int robot) {
        // Keys appear in alphabetical order and each request ends with a newline. The velocity
        // needs all 17 significant digits of 0.1, so a shorter "0.1" would not match. For
        // robot_movej_robot with ramp(1, 10), axes is 7 and pos reads [1.0,2.0,...,7.0]: the three
        // surplus values never go out.
        return "{\"acc\":20.0,\"coord\":1,\"dec\":30.5,\"pos\":" + rampText(1, axes) +
               ",\"robot\":" + std::to_string(robot) + ",\"vel\":0.10000000000000001}\n";
    };
    // Circle and spline parameters (vel 20, coord 1, acc 30, dec 40) go out as integers.
    const std::string curveParams = "{\"acc\":30,\"coord\":1,\"dec\":40,";
    // Integer arguments (vel 20, acc 30, dec 40) render without a decimal point, unlike the reals
    // of the MoveCmd moves, so the tail reads "vel":20 and not 20.0.
    const auto curveTail = [](int robot) { return "\"robot\":" + std::to_string(robot) + ",\"vel\":20}\n"; };
    // Circles through ramps from 1, 20 and 40; `isFull` empty for none.
    const auto circleText = [&](const std::string& isFull, std::size_t axes, int robot) {
        // isFull sits between dec and posOne because of the alphabetical key order, and posThree
        // precedes posTwo for the same reason. movec expects "false" and moveca "true". The extra
        // circle passes an empty string because its request has no isFull key at all.
        return curveParams + (isFull.empty() ? "" : "\"isFull\":" + isFull + ",") + "\"posOne\":" + rampText(1, axes) +
               ",\"posThree\":" + rampText(40, axes) + ",\"posTwo\":" + rampText(20, axes) + "," + curveTail(robot);
    };
    // The three points start at 1, 20 and 40, so a point sent in the wrong place shows up in the
    // text.
    const auto p = [](double first, std::size_t n) { return ramp(first, n); };
    // The cases pin how much of each list is sent. The plain moves and circles send the first 7
    // values and the extra moves the first 14. So "moves three points" cuts its 9-value middle
    // point to 7, "extra movec first fourteen" cuts its 15-value point to 14, and an empty spline
    // list drops the pos key entirely. The jog requests carry no robot key even for robot 2, and
    // the direction flag becomes 1 or -1.
    expectRequests(
        fake, handle,
        {
            {"jog negative", [](SOCKETFD h) { return robot_start_jogging(h, 3, false); }, 0x2901,
             "{\"axis\":3,\"direction\":-1}\n"},
            {"jog positive robot 2", [](SOCKETFD h) { return robot_start_jogging_robot(h, 2, 1, true); }, 0x2901,
             "{\"axis\":1,\"direction\":1}\n"},
            {"stop jog robot 2", [](SOCKETFD h) { return robot_stop_jogging_robot(h, 2, 4); }, 0x2902,
             "{\"axis\":4}\n"},
            {"stop jog", [](SOCKETFD h) { return robot_stop_jogging(h, 6); }, 0x2902, "{\"axis\":6}\n"},
            {"reset", [](SOCKETFD h) { return robot_go_to_reset_position(h); }, 0x3007, "{\"robot\":1}\n"},
            {"reset robot 2", [](SOCKETFD h) { return robot_go_to_reset_position_robot(h, 2); }, 0x3007,
             "{\"robot\":2}\n"},
            {"home", [](SOCKETFD h) { return robot_go_home(h); }, 0x3002, "{\"robot\":1,\"type\":0}\n"},
            {"home robot 3", [](SOCKETFD h) { return robot_go_home_robot(h, 3); }, 0x3002,
             "{\"robot\":3,\"type\":0}\n"},
            {"movej default", [](SOCKETFD h) { return robot_movej(h, MoveCmd()); }, 0x4501,
             "{\"acc\":50.0,\"coord\":0,\"dec\":50.0,\"pos\":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],\"robot\":1,\"vel\":50.0}\n"},
            {"movej robot 2 first seven of ten", [](SOCKETFD h) { return robot_movej_robot(h, 2, target(ramp(1, 10))); },
             0x4501, moveText(7, 2)},
            {"movel", [](SOCKETFD h) { return robot_movel(h, target(ramp(1, 7))); }, 0x4502, moveText(7, 1)},
            {"movel robot 2", [](SOCKETFD h) { return robot_movel_robot(h, 2, target(ramp(1, 7))); }, 0x4502,
             moveText(7, 2)},
            {"extra movej first fourteen", [](SOCKETFD h) { return robot_extra_movej(h, target(ramp(1, 15))); },
             0x4507, moveText(14, 1)},
            {"extra movej robot 2", [](SOCKETFD h) { return robot_extra_movej_robot(h, 2, target(ramp(1, 14))); },
             0x4507, moveText(14, 2)},
            {"extra movel", [](SOCKETFD h) { return robot_extra_movel(h, target(ramp(1, 14))); }, 0x4508,
             moveText(14, 1)},
            {"extra movel robot 2", [](SOCKETFD h) { return robot_extra_movel_robot(h, 2, target(ramp(1, 14))); },
             0x4508, moveText(14, 2)},
            {"movec first seven of eight", [&](SOCKETFD h) { return robot_movec(h, p(1, 8), p(20, 7), p(40, 7), 20, 1, 30, 40); },
             0x4503, circleText("false", 7, 1)},
            {"movec robot 2", [&](SOCKETFD h) { return robot_movec_robot(h, 2, p(1, 7), p(20, 7), p(40, 7), 20, 1, 30, 40); },
             0x4503, circleText("false", 7, 2)},
            {"moveca", [&](SOCKETFD h) { return robot_moveca(h, p(1, 7), p(20, 7), p(40, 7), 20, 1, 30, 40); }, 0x4503,
             circleText("true", 7, 1)},
            {"moveca robot 2", [&](SOCKETFD h) { return robot_moveca_robot(h, 2, p(1, 7), p(20, 7), p(40, 7), 20, 1, 30, 40); },
             0x4503, circleText("true", 7, 2)},
            {"moves three points", [&](SOCKETFD h) { return robot_moves(h, {p(1, 7), p(20, 9), p(40, 7)}, 20, 1, 30, 40); },
             0x4503,
             curveParams + "\"pos\":[" + rampText(1, 7) + "," + rampText(20, 7) + "," + rampText(40, 7) + "]," +
                 curveTail(1)},
            {"moves no points robot 2", [](SOCKETFD h) { return robot_moves_robot(h, 2, {}, 20, 1, 30, 40); }, 0x4503,
             curveParams + curveTail(2)},
            {"extra movec first fourteen", [&](SOCKETFD h) { return robot_extra_movec(h, p(1, 14), p(20, 15), p(40, 14), 20, 1, 30, 40); },
             0x4509, circleText("", 14, 1)},
            {"extra movec robot 2",
             [&](SOCKETFD h) { return robot_extra_movec_robot(h, 2, p(1, 14), p(20, 14), p(40, 14), 20, 1, 30, 40); },
             0x4509, circleText("", 14, 2)},
        });
}

// Every call here must return its code and add no frame to the fake. One short list is enough:
// movec refuses when only its second point has 6 values.
TEST_F(MotionTest, ShortTargetListsAreRefusedBeforeSending) {
    const auto p = [](std::size_t n) { return ramp(0, n); };
    // Two rows of 7 values but a single stamp. servo_move answers PARAM_ERR for this even on a
    // command connection, where a default ServoMovePara gets DISCONNECT, so the stamp count is
    // checked before the kind of connection.
    ServoMovePara stamps;
    stamps.pos = {p(7), p(7)};
    stamps.timeStamp = {0.5};
    // MoveCmd() holds 7 values, enough for the plain moves but short for robot_extra_movej, which
    // needs 14. The extra circle likewise refuses 13 values in its first point and 7 in all three.
    expectRefusedSilently(
        fake, handle,
        {
            {"movej 6", [](SOCKETFD h) { return robot_movej(h, target(ramp(0, 6))); }, PARAM_ERR},
            {"movel empty", [](SOCKETFD h) { return robot_movel_robot(h, 2, target({})); }, PARAM_ERR},
            {"extra movej 7", [](SOCKETFD h) { return robot_extra_movej(h, MoveCmd()); }, PARAM_ERR},
            {"extra movel 13", [](SOCKETFD h) { return robot_extra_movel(h, target(ramp(0, 13))); }, PARAM_ERR},
            {"movec second 6", [&](SOCKETFD h) { return robot_movec(h, p(7), p(6), p(7), 1, 0, 1, 1); }, PARAM_ERR},
            {"moveca third 6", [&](SOCKETFD h) { return robot_moveca(h, p(7), p(7), p(6), 1, 0, 1, 1); }, PARAM_ERR},
            {"moves second 6", [&](SOCKETFD h) { return robot_moves(h, {p(7), p(6)}, 1, 0, 1, 1); }, PARAM_ERR},
            {"extra movec first 13", [&](SOCKETFD h) { return robot_extra_movec(h, p(13), p(14), p(14), 1, 0, 1, 1); },
             PARAM_ERR},
            {"extra movec of 7", [&](SOCKETFD h) { return robot_extra_movec(h, p(7), p(7), p(7), 1, 0, 1, 1); },
             PARAM_ERR},
            {"servo fewer stamps", [&](SOCKETFD h) { return servo_move(h, stamps); }, PARAM_ERR},
            // A command connection never streams servo targets.
            {"servo on command port", [](SOCKETFD h) { return servo_move(h, ServoMovePara()); }, DISCONNECT},
            {"servo robot 2 on command port", [](SOCKETFD h) { return servo_move_robot(h, 2, ServoMovePara()); },
             DISCONNECT},
        });
}

// Fills every field with a distinct value. The expected texts below show how it renders: coord 5
// becomes "MCS", the empty middle row yields an entry with only its timeStamp, whole values such
// as 2 become 2.0, and sum, count and size appear nowhere in the request.
ServoMovePara streamBatch() {
    ServoMovePara para;
    para.clearBuffer = true;
    para.targetMode = 1;
    para.sendMode = 2;
    para.runMode = 3;
    para.sum = 9;
    para.count = 8;
    para.size = 7;
    para.coord = 5;
    para.extMove = 1;
    para.pos = {{1.5, 2}, {}, ramp(1, 9)};
    para.timeStamp = {0.5, 1.25, 2, 99};  // the surplus stamp has no row
    return para;
}

// Servo streaming needs a connection to port 7000, so this test owns a loopback address.
TEST(ServoStream, BatchesGoOutOnTheStreamingConnection) {
    // Port 7000 is used both to pick the free loopback address and to create the fake, so
    // connect_robot reaches the fake on that port.
    FakeController fake(freeLoopbackAddress({7000}), 7000);
    const SOCKETFD handle = connect_robot(fake.ip(), "7000");
    // A handle of 0 or below means the connection failed, and ASSERT stops the test before any
    // case runs on it.
    ASSERT_GT(handle, 0);
    ServoMovePara joint = streamBatch();
    // coord 0 renders as "ACS".
    joint.coord = 0;
    // Only the first row survives while all four stamps stay; the request pairs that row with 0.5
    // and leaves the other stamps out.
    joint.pos.resize(1);
    // The "no rows" case sends no targetVec key at all, and its flags and modes render as false
    // and 0.
    expectRequests(fake, handle,
                   {
                       {"cartesian batch robot 2", [](SOCKETFD h) { return servo_move_robot(h, 2, streamBatch()); },
                        0x9521,
                        "{\"cfg\":{\"coord\":\"MCS\",\"extMove\":1},\"clearBuffer\":true,\"robot\":2,\"runMode\":3,"
                        "\"sendMode\":2,\"targetMode\":1,\"targetVec\":[{\"pos\":[1.5,2.0],\"timeStamp\":0.5},"
                        "{\"timeStamp\":1.25},{\"pos\":" +
                            rampText(1, 9) + ",\"timeStamp\":2.0}]}\n"},
                       {"joint batch", [&](SOCKETFD h) { return servo_move(h, joint); }, 0x9521,
                        "{\"cfg\":{\"coord\":\"ACS\",\"extMove\":1},\"clearBuffer\":true,\"robot\":1,\"runMode\":3,"
                        "\"sendMode\":2,\"targetMode\":1,\"targetVec\":[{\"pos\":[1.5,2.0],\"timeStamp\":0.5}]}\n"},
                       {"no rows", [](SOCKETFD h) { return servo_move(h, ServoMovePara()); }, 0x9521,
                        "{\"cfg\":{\"coord\":\"ACS\",\"extMove\":0},\"clearBuffer\":false,\"robot\":1,\"runMode\":0,"
                        "\"sendMode\":0,\"targetMode\":0}\n"},
                   });
    ServoMovePara shortStamps = streamBatch();
    // Three rows with two stamps. More stamps than rows pass, but fewer are refused with PARAM_ERR
    // before anything is sent, on a streaming connection too.
    shortStamps.timeStamp.resize(2);
    expectRefusedSilently(fake, handle,
                          {{"fewer stamps", [&](SOCKETFD h) { return servo_move(h, shortStamps); }, PARAM_ERR}});
    disconnect_robot(handle);
}

// Handle 500 was never returned by connect_robot here, so every call must answer DISCONNECT.
TEST(MotionNoConnection, UnknownHandleIsDisconnect) {
    const SOCKETFD unknown = 500;
    // Seven and fourteen values pass the length checks of the plain and extra moves, so only the
    // unknown handle decides the result.
    const std::vector<double> seven = ramp(0, 7);
    const std::vector<double> fourteen = ramp(0, 14);
    EXPECT_EQ(robot_start_jogging(unknown, 1, true), DISCONNECT);
    EXPECT_EQ(robot_stop_jogging(unknown, 1), DISCONNECT);
    EXPECT_EQ(robot_go_to_reset_position(unknown), DISCONNECT);
    EXPECT_EQ(robot_go_home(unknown), DISCONNECT);
    EXPECT_EQ(robot_movej(unknown, MoveCmd()), DISCONNECT);
    EXPECT_EQ(robot_movel(unknown, MoveCmd()), DISCONNECT);
    EXPECT_EQ(robot_movec(unknown, seven, seven, seven, 1, 0, 1, 1), DISCONNECT);
    EXPECT_EQ(robot_moveca(unknown, seven, seven, seven, 1, 0, 1, 1), DISCONNECT);
    EXPECT_EQ(robot_moves(unknown, {seven}, 1, 0, 1, 1), DISCONNECT);
    EXPECT_EQ(robot_extra_movej(unknown, target(fourteen)), DISCONNECT);
    EXPECT_EQ(robot_extra_movel(unknown, target(fourteen)), DISCONNECT);
    EXPECT_EQ(robot_extra_movec(unknown, fourteen, fourteen, fourteen, 1, 0, 1, 1), DISCONNECT);
    EXPECT_EQ(servo_move(unknown, ServoMovePara()), DISCONNECT);
}

// Both checks answer true for a command within bounds. The cases set velocity from 1 to 100 for
// joint moves and from 1 to 5000 for linear ones, acc and dec from 1 to 100, coord from 0 to 4 and
// pl from 0 to 5, bounds included, and NaN velocity fails both. For example, velocity 100.5 fails
// the joint check but passes the linear one.
TEST(MotionLimits, JointAndLinearChecksAnswerWithin) {
    // change edits one field of a default MoveCmd; joint and linear are the expected answers of
    // the two checks.
    struct Case {
        const char* name;
        std::function<void(MoveCmd&)> change;
        bool joint;
        bool linear;
    };
    const std::vector<Case> cases = {
        {"defaults", [](MoveCmd&) {}, true, true},
        {"velocity 1", [](MoveCmd& c) { c.velocity = 1.0; }, true, true},
        {"velocity 100", [](MoveCmd& c) { c.velocity = 100.0; }, true, true},
        {"velocity 0.99", [](MoveCmd& c) { c.velocity = 0.99; }, false, false},
        {"velocity 100.5", [](MoveCmd& c) { c.velocity = 100.5; }, false, true},
        {"velocity 4000", [](MoveCmd& c) { c.velocity = 4000; }, false, true},
        {"velocity 5000", [](MoveCmd& c) { c.velocity = 5000; }, false, true},
        {"velocity 5000.5", [](MoveCmd& c) { c.velocity = 5000.5; }, false, false},
        {"velocity NaN", [](MoveCmd& c) { c.velocity = std::nan(""); }, false, false},
        {"acc 1 and 100", [](MoveCmd& c) { c.acc = 1; c.dec = 100; }, true, true},
        {"acc 0.5", [](MoveCmd& c) { c.acc = 0.5; }, false, false},
        {"acc 100.5", [](MoveCmd& c) { c.acc = 100.5; }, false, false},
        {"dec 101", [](MoveCmd& c) { c.dec = 101; }, false, false},
        {"dec 0", [](MoveCmd& c) { c.dec = 0; }, false, false},
        {"coord 4", [](MoveCmd& c) { c.coord = 4; }, true, true},
        {"coord 5", [](MoveCmd& c) { c.coord = 5; }, false, false},
        {"coord -1", [](MoveCmd& c) { c.coord = -1; }, false, false},
        {"pl 5", [](MoveCmd& c) { c.pl = 5; }, true, true},
        {"pl 6", [](MoveCmd& c) { c.pl = 6; }, false, false},
        {"pl -1", [](MoveCmd& c) { c.pl = -1; }, false, false},
    };
    // Each case starts from a fresh MoveCmd, whose defaults (velocity, acc and dec 50, coord 0)
    // pass both checks, so only the changed field can flip an answer.
    for (const auto& c : cases) {
        MoveCmd cmd;
        c.change(cmd);
        EXPECT_EQ(judge_movejcmd_limit_exceeded(cmd), c.joint) << c.name;
        EXPECT_EQ(judge_movelcmd_limit_exceeded(cmd), c.linear) << c.name;
    }
}

TEST(MotionRecords, DefaultsCarriedIntoInstructions) {
    const MoveCmd cmd;
    EXPECT_EQ(cmd.targetPosType, PosType_data);
    EXPECT_EQ(cmd.targetPosName, "GP0001");
    EXPECT_EQ(cmd.targetPosValue, std::vector<double>(7, 0.0));
    // A braced list in a range-for deduces a std::initializer_list, which needs all six fields to
    // share one type, int here. Changing any field to another type stops this loop from compiling.
    for (int field : {cmd.pl, cmd.time, cmd.toolNum, cmd.userNum, cmd.posidtype, cmd.configuration}) {
        EXPECT_EQ(field, 0);
    }
    EXPECT_EQ(PosType_GEType, 6);
}

}  // namespace
