// The hot requests (direct moves, servo streaming, motion-queue batches and the instructions
// they carry) write their text straight from the caller's values. Each is checked here
// against the text of the document tree the request stands for, as the tree writer writes
// it, over a table of awkward values: every special double, integers held as doubles, long
// lists. Non-finite numbers and oversized requests are refused with nothing sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "api/request.h"
#include "instructions/builders.h"
#include "instructions/command_to_json.h"
#include "api/client_manager.h"
#include "messaging/json_text.h"
#include "tests/integration/test_motion_wire.h"

namespace {

using namespace qor::test;
using qor::api::obj;
using qor::api::realArray;

// Each check pairs a library call with a tree rebuilt from the same inputs, turns that tree into
// text with the tree writer, and hands both to the wire helpers, which run the call against a fake
// controller and compare the command code and text that arrive. The tree builders below keep only
// as many values of each position list as the request sends. Refusal checks run through
// expectRefusedSilently with stderr captured and thrown away around them. The instruction check
// needs no connection: it compares each instruction's direct writer with the text of its own
// toJson tree.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Finite values whose text is easy to get wrong.
const std::vector<double> kAwkward = {
    -0.0, 0.0, 5e-324, 2.2250738585072009e-308, std::numeric_limits<double>::min(), 1e300, -1e300,
    std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 1.0, -1.0, 50.0, 0.1, -20.5, 1e-7,
    123456789012345.0, -999999999999999.0, 1e15, 1e16, 1e17, 4503599627370497.0, 9007199254740993.0,
    2147483648.0, -2147483649.0, 1.0 / 3.0, 6.02214076e23};

// `count` values cycling through kAwkward from `first` on.
std::vector<double> awkward(std::size_t first, std::size_t count) {
    std::vector<double> values(count);
    // The index wraps modulo the 26 entries, so first = 24 and count = 3 gives entries 24, 25 and
    // 0; any count works, however long.
    for (std::size_t i = 0; i < count; ++i) values[i] = kAwkward[(first + i) % kAwkward.size()];
    return values;
}

// The text the tree writer gives for `tree`.
std::string reference(const Json::Value& tree) { return qor::json::write(tree); }

// A double as the controller's text shows it: printf's "%.17g", with ".0" when that shows
// neither point nor exponent.
std::string printfText(double value) {
    char buffer[40];
    // 40 bytes hold the longest "%.17g" text of a double, such as a negative subnormal with a
    // three-digit exponent.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text = buffer;
    // Examples: 50.0 prints "50" and becomes "50.0"; 1e16 prints seventeen digits and also gets
    // ".0"; 1e17 prints "1e+17" and is kept as is. The "ni" test keeps ".0" off "nan" and "inf",
    // which have neither point nor exponent.
    if (text.find_first_of(".e") == std::string::npos && text.find_first_of("ni") == std::string::npos) text += ".0";
    return text;
}

// Every finite double is written as printf writes it: random bit patterns, values of every
// decimal magnitude, the neighbours of powers of ten and of the range limits, and values
// with few binary fraction digits (whose 18th decimal digit can be an exact tie).
TEST(TextWriterReal, MatchesPrintfSeventeenDigits) {
    std::vector<double> values = kAwkward;
    // A fixed seed makes every run draw the same values, so a failure can be repeated.
    std::mt19937_64 random(16);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        // The 64 random bits are read as a double; patterns with an all-ones exponent are NaN or
        // infinite and are skipped, as only finite values are compared.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    for (int exponent = -8; exponent <= 18; ++exponent) {
        const double scale = std::pow(10.0, exponent);
        // Magnitudes in [1, 10) times 10^exponent, with the sign alternating on i.
        for (int i = 0; i < 4000; ++i) values.push_back((i % 2 ? -1 : 1) * unit(random) * scale);
        double below = scale, above = scale;
        for (int step = 0; step < 8; ++step) {
            // Each of eight steps moves one representable double nearer zero and one farther, so
            // each power of ten gets eight neighbours on each side.
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, kInf);
            values.insert(values.end(), {scale, below, above, -below});
        }
    }
    for (int shift = 1; shift <= 80; ++shift) {
        // Shifting right by 11 leaves a 53-bit integer, exactly representable; scaling by 2^-shift
        // gives a value with at most `shift` binary fraction digits.
        for (int i = 0; i < 500; ++i) values.push_back(std::ldexp(static_cast<double>(random() >> 11), -shift));
    }
    for (double value : values) {
        std::string text;
        qor::json::TextWriter(text).real(value);
        // On failure the exact bits are printed in hex, and ASSERT stops at the first mismatch.
        ASSERT_EQ(text, printfText(value)) << std::hexfloat << value;
    }
}

// The robot move request of a MoveCmd, as a tree.
Json::Value moveTree(int robot, const MoveCmd& cmd, std::size_t axes) {
    Json::Value body =
        obj({{"robot", robot}, {"vel", cmd.velocity}, {"coord", cmd.coord}, {"acc", cmd.acc}, {"dec", cmd.dec}});
    // Only the first `axes` values go into the tree, so a 500-value list with axes = 7 yields
    // seven numbers, as the request sends.
    body["pos"] = realArray(cmd.targetPosValue, axes);
    return body;
}

// The shared body of circle and spline requests; the points are added by the caller.
Json::Value curveTree(int robot, int vel, int coord, int acc, int dec) {
    return obj({{"robot", robot}, {"vel", vel}, {"coord", coord}, {"acc", acc}, {"dec", dec}});
}

// The body is taken by value and gets three point arrays, each cut to `axes` values.
Json::Value circleTree(Json::Value body, std::size_t axes, const std::vector<double>& p1, const std::vector<double>& p2,
                       const std::vector<double>& p3) {
    body["posOne"] = realArray(p1, axes);
    body["posTwo"] = realArray(p2, axes);
    body["posThree"] = realArray(p3, axes);
    return body;
}

// Only coord 0 gives "ACS"; 1 and 2 both give "MCS". A row's timestamp comes from the same index,
// so timeStamp needs at least as many entries as pos; an empty row has no "pos" key, and with no
// rows the "targetVec" key is never created.
Json::Value servoTree(int robot, const ServoMovePara& para) {
    Json::Value body = obj({{"robot", robot},
                            {"clearBuffer", para.clearBuffer},
                            {"targetMode", para.targetMode},
                            {"sendMode", para.sendMode},
                            {"runMode", para.runMode},
                            {"cfg", obj({{"coord", para.coord == 0 ? "ACS" : "MCS"}, {"extMove", para.extMove}})}});
    for (std::size_t i = 0; i < para.pos.size(); ++i) {
        Json::Value target = obj({{"timeStamp", para.timeStamp[i]}});
        if (!para.pos[i].empty()) target["pos"] = realArray(para.pos[i], para.pos[i].size());
        body["targetVec"].append(std::move(target));
    }
    return body;
}

// Every field follows from `first`, so rotations differ: first = 6 gives velocity -1e300, coord 0,
// pl 6 and time -6. coord runs from -1 to 3.
MoveCmd moveCmd(std::size_t first, std::size_t values) {
    MoveCmd cmd;
    cmd.targetPosValue = awkward(first, values);
    cmd.velocity = kAwkward[first % kAwkward.size()];
    cmd.acc = kAwkward[(first + 1) % kAwkward.size()];
    cmd.dec = kAwkward[(first + 2) % kAwkward.size()];
    cmd.coord = static_cast<int>(first % 5) - 1;
    cmd.pl = static_cast<int>(first % 7);
    cmd.time = -static_cast<int>(first);
    cmd.toolNum = 3;
    cmd.userNum = 4;
    cmd.configuration = 9;
    cmd.posidtype = 2;
    return cmd;
}

// One request kind: the call and the tree of the request it must send.
struct WriterCase {
    // Names the case in failure messages.
    std::string name;
    // Runs the library call on the connected handle and returns its result code.
    std::function<int(SOCKETFD)> call;
    // The command code the request must carry.
    unsigned code;
    Json::Value tree;
};

// The WireCase keeps c.name.c_str(), a pointer into `cases`, so `cases` must outlive
// expectRequests, as it does by being the caller's argument.
void expectTreeText(FakeController& fake, SOCKETFD handle, const std::vector<WriterCase>& cases) {
    std::vector<WireCase> wire;
    for (const WriterCase& c : cases) wire.push_back({c.name.c_str(), c.call, c.code, reference(c.tree)});
    expectRequests(fake, handle, wire);
}

// Direct moves over every rotation of the awkward values, with lists longer than sent.
TEST_F(ConnectedTest, DirectMovesWriteTheTreeText) {
    std::vector<WriterCase> cases;
    // Steps of 3 over 26 values give nine rotations: 0, 3, …, 24.
    for (std::size_t first = 0; first < kAwkward.size(); first += 3) {
        const MoveCmd seven = moveCmd(first, 7);
        const MoveCmd many = moveCmd(first, 500);
        const int robot = static_cast<int>(first % 4) + 1;
        const std::string at = " from " + std::to_string(first);
        cases.push_back({"movej" + at, [=](SOCKETFD h) { return robot_movej_robot(h, robot, seven); }, 0x4501,
                         moveTree(robot, seven, 7)});
        // The call without a robot argument is expected to send robot 1; only 7 of the 500 values
        // are sent.
        cases.push_back({"movel" + at, [=](SOCKETFD h) { return robot_movel(h, many); }, 0x4502, moveTree(1, many, 7)});
        // The extra-axis moves send 14 values instead of 7.
        cases.push_back({"extra movej" + at, [=](SOCKETFD h) { return robot_extra_movej_robot(h, robot, many); },
                         0x4507, moveTree(robot, many, 14)});
        cases.push_back({"extra movel" + at, [=](SOCKETFD h) { return robot_extra_movel(h, many); }, 0x4508,
                         moveTree(1, many, 14)});
        // p2 and p3 are longer than 7, so the cut to 7 is checked on each point.
        const auto p1 = awkward(first, 7), p2 = awkward(first + 7, 30), p3 = awkward(first + 11, 14);
        const int vel = static_cast<int>(first) - 5;
        // The same `vel` is passed in a different argument slot in each curved move (velocity
        // here, coord for moveca, acc for extra movec and moves), so each field is checked against
        // a varying value.
        cases.push_back({"movec" + at,
                         [=](SOCKETFD h) { return robot_movec_robot(h, robot, p1, p2, p3, vel, 1, 2, 3); }, 0x4503,
                         [&] {
                             Json::Value body = curveTree(robot, vel, 1, 2, 3);
                             body["isFull"] = false;
                             return circleTree(body, 7, p1, p2, p3);
                         }()});
        cases.push_back({"moveca" + at, [=](SOCKETFD h) { return robot_moveca(h, p1, p2, p3, 4, vel, 6, 7); }, 0x4503,
                         [&] {
                             Json::Value body = curveTree(1, 4, vel, 6, 7);
                             body["isFull"] = true;
                             return circleTree(body, 7, p1, p2, p3);
                         }()});
        const auto e1 = awkward(first, 14), e2 = awkward(first + 1, 14), e3 = awkward(first + 2, 20);
        // Unlike movec and moveca, the extra circle request carries no "isFull" key and uses its
        // own code.
        cases.push_back({"extra movec" + at,
                         [=](SOCKETFD h) { return robot_extra_movec_robot(h, robot, e1, e2, e3, 8, 0, vel, 9); },
                         0x4509, circleTree(curveTree(robot, 8, 0, vel, 9), 14, e1, e2, e3)});
        const std::vector<std::vector<double>> points = {p1, p2, p3, awkward(first + 3, 8)};
        cases.push_back({"moves" + at, [=](SOCKETFD h) { return robot_moves_robot(h, robot, points, 1, 2, vel, 4); },
                         0x4503,
                         [&] {
                             Json::Value body = curveTree(robot, 1, 2, vel, 4);
                             // Each spline point becomes its own array of 7 values inside "pos".
                             for (const auto& point : points) body["pos"].append(realArray(point, 7));
                             return body;
                         }()});
    }
    // With no points the tree has no "pos" key at all.
    cases.push_back({"moves without points", [](SOCKETFD h) { return robot_moves(h, {}, 1, 2, 3, 4); }, 0x4503,
                     curveTree(1, 1, 2, 3, 4)});
    expectTreeText(fake, handle, cases);
}

// Every non-finite number, wherever it sits, refuses the request with nothing sent; so does
// a request too large for one frame.
TEST_F(ConnectedTest, DirectMovesRefuseNonFiniteNumbers) {
    std::vector<RefusalCase> cases;
    // NaN, +inf and -inf are each tried in every place.
    for (double bad : {std::nan(""), kInf, -kInf}) {
        for (std::size_t place = 0; place < 10; ++place) {
            MoveCmd cmd = moveCmd(place, 14);
            // Places 0 to 6 lie inside the axes movej sends, and 7 to 9 are the three scalars; the
            // 14-value list also feeds the extra move.
            if (place < 7) cmd.targetPosValue[place] = bad;
            if (place == 7) cmd.velocity = bad;
            if (place == 8) cmd.acc = bad;
            if (place == 9) cmd.dec = bad;
            cases.push_back({"movej", [=](SOCKETFD h) { return robot_movej(h, cmd); }, PARAM_ERR});
            cases.push_back({"extra movel", [=](SOCKETFD h) { return robot_extra_movel(h, cmd); }, PARAM_ERR});
        }
        std::vector<double> row = awkward(0, 14);
        // Index 13 is the last of the 14 extra axes, so it is sent.
        row[13] = bad;
        cases.push_back(
            {"extra movec", [=](SOCKETFD h) { return robot_extra_movec(h, row, row, row, 1, 1, 1, 1); }, PARAM_ERR});
        // Index 6 is the last of the 7 axes the plain circle and spline moves send; row keeps its
        // bad value at 13 too.
        row[6] = bad;
        cases.push_back({"movec",
                         [=](SOCKETFD h) { return robot_movec(h, awkward(0, 7), awkward(0, 7), row, 1, 1, 1, 1); },
                         PARAM_ERR});
        cases.push_back({"moves",
                         [=](SOCKETFD h) {
                             return robot_moves(h, {awkward(0, 7), row}, 1, 1, 1, 1);
                         },
                         PARAM_ERR});
    }
    // 4000 points of 7 values are meant to exceed one frame; the reference capture is used only
    // inside expectRefusedSilently, while tooMany exists.
    const std::vector<std::vector<double>> tooMany(4000, awkward(0, 7));
    cases.push_back(
        {"moves beyond one frame", [&](SOCKETFD h) { return robot_moves(h, tooMany, 1, 1, 1, 1); }, PARAM_ERR});
    testing::internal::CaptureStderr();
    expectRefusedSilently(fake, handle, cases);
    testing::internal::GetCapturedStderr();
}

// Servo streaming needs port 7000, so this test owns a loopback address.
TEST(ServoStreamWriter, BatchesWriteTheTreeTextAndRefuseNonFinite) {
    FakeController fake(freeLoopbackAddress({7000}), 7000);
    const SOCKETFD handle = connect_robot(fake.ip(), "7000");
    // A handle above zero means the connection succeeded.
    ASSERT_GT(handle, 0);
    std::vector<WriterCase> cases;
    // Steps of 5 give six cases: 0, 5, …, 25.
    for (std::size_t first = 0; first < kAwkward.size(); first += 5) {
        ServoMovePara para;
        para.clearBuffer = first % 2 == 0;
        para.targetMode = static_cast<int>(first);
        para.sendMode = -1;
        para.runMode = 2;
        // coord 0, 1 and 2 cover both the "ACS" and the "MCS" branch.
        para.coord = static_cast<int>(first % 3);
        para.extMove = 7;
        // Rows of 7, 0, 1 and 300 values; unlike move positions, servo rows are sent in full. The
        // six timestamps outnumber the four rows, and only the first four are used.
        para.pos = {awkward(first, 7), {}, awkward(first + 3, 1), awkward(first + 1, 300)};
        para.timeStamp = awkward(first + 2, 6);
        const int robot = static_cast<int>(first % 4) + 1;
        cases.push_back({"servo from " + std::to_string(first),
                         [=](SOCKETFD h) { return servo_move_robot(h, robot, para); }, 0x9521, servoTree(robot, para)});
    }
    ServoMovePara rows;  // many small rows
    for (int i = 0; i < 200; ++i) {
        rows.pos.push_back(awkward(static_cast<std::size_t>(i), 6));
        // Products such as 0.001 * 3 are not exact decimals, so their 17-digit text is checked as
        // well.
        rows.timeStamp.push_back(0.001 * i);
    }
    cases.push_back({"200 rows", [=](SOCKETFD h) { return servo_move(h, rows); }, 0x9521, servoTree(1, rows)});
    // An empty parameter set sends robot 1 and no "targetVec".
    cases.push_back(
        {"no rows", [](SOCKETFD h) { return servo_move(h, ServoMovePara()); }, 0x9521, servoTree(1, ServoMovePara())});
    expectTreeText(fake, handle, cases);

    std::vector<RefusalCase> refusals;
    for (double bad : {std::nan(""), kInf, -kInf}) {
        ServoMovePara inRow = rows;
        // Row 150, index 5, is the last value of a row in the middle of the batch.
        inRow.pos[150][5] = bad;
        refusals.push_back({"in a row", [=](SOCKETFD h) { return servo_move(h, inRow); }, PARAM_ERR});
        ServoMovePara inStamp = rows;
        inStamp.timeStamp[199] = bad;
        refusals.push_back({"in a stamp", [=](SOCKETFD h) { return servo_move(h, inStamp); }, PARAM_ERR});
    }
    ServoMovePara huge;
    // 3000 rows of 7 are meant to exceed one frame.
    huge.pos.assign(3000, awkward(0, 7));
    huge.timeStamp.assign(3000, 0.5);
    refusals.push_back({"beyond one frame", [=](SOCKETFD h) { return servo_move(h, huge); }, PARAM_ERR});
    testing::internal::CaptureStderr();
    expectRefusedSilently(fake, handle, refusals);
    testing::internal::GetCapturedStderr();
    // This test made its own connection, so it closes it.
    disconnect_robot(handle);
}

// The instructions the queue sends (moves, waits, outputs and the rest) write the text of
// their own tree, whatever their values and names (quotes, backslashes, control and non-ASCII
// characters are escaped as the tree writer escapes them).
TEST(InstructionWriter, WritesTheTextOfItsTree) {
    using namespace qor::instructions;
    std::vector<std::pair<std::string, std::unique_ptr<Command>>> cases;
    // A plain name, an empty one, one with a quote and a backslash, and one mixing non-ASCII bytes
    // with a control byte and a newline.
    const std::vector<std::string> names = {"GP0001", "", "P\"1\\x", "\xC3\xA9\x01\n"};
    for (std::size_t first = 0; first < kAwkward.size(); ++first) {
        // Every third case has a 3-value list, the rest 40.
        MoveCmd cmd = moveCmd(first, first % 3 == 0 ? 3 : 40);
        cmd.targetPosType = first % 2 ? PosType_PType : PosType_data;
        cmd.targetPosName = names[first % names.size()];
        // Each of the ten move kinds is built from the same MoveCmd; the last argument runs from
        // -3 upward.
        for (CmdType kind : {MOVJ, MOVL, MOVC, MOVCA, MOVS, IMOVE, MOVJ_EXTRA, MOVL_EXTRA, SAMOV, CIL}) {
            cases.emplace_back("move " + std::to_string(kind) + " from " + std::to_string(first),
                               moveInstruction(kind, cmd, static_cast<int>(first) - 3));
        }
        cases.emplace_back("timer " + std::to_string(first), timerInstruction(kAwkward[first]));
        IOCommandParams io;
        io.groupType = names[(first + 1) % names.size()];
        io.errorHanding = static_cast<int>(first) - 2;
        io.paraGroupNum = {kAwkward[first], 1, 2, names[first % names.size()]};
        io.paraGroupTime = {kAwkward[(first + 1) % kAwkward.size()], -3, 0, ""};
        io.paraGroupValue = {kAwkward[(first + 2) % kAwkward.size()], 0, 5, "v"};
        cases.emplace_back("input group " + std::to_string(first), std::make_unique<IOCommand>(IGH, io));
        // The output form takes an int and a bool, here alternating true and false.
        cases.emplace_back("output " + std::to_string(first),
                           std::make_unique<IOCommand>(DOUT, static_cast<int>(first) - 1, first % 2 == 0));
    }
    cases.emplace_back("default move", std::make_unique<MoveCommand>(MOVL));
    cases.emplace_back("default incremental move", std::make_unique<IMoveCommand>(IMOVE));
    cases.emplace_back("default output", std::make_unique<IOCommand>(DOUT));
    cases.emplace_back("label", labelInstruction("L\"1"));
    for (const auto& [name, instruction] : cases) {
        std::string text;
        qor::json::TextWriter writer(text);
        instruction->writeJson(writer);
        // The tree writer's text ends in a newline that the direct writer does not add, so one is
        // appended before comparing.
        EXPECT_EQ(text + "\n", reference(instruction->toJson())) << name;
        // finite() stays true while every number written was finite.
        EXPECT_TRUE(writer.finite()) << name;
    }
    for (double bad : {std::nan(""), kInf, -kInf}) {
        std::string text;
        qor::json::TextWriter writer(text);
        // One writer serves two instructions: the flag stays true after the finite move and turns
        // false once the non-finite timer is written.
        moveInstruction(MOVL, moveCmd(0, 7), 0)->writeJson(writer);
        EXPECT_TRUE(writer.finite());
        timerInstruction(bad)->writeJson(writer);
        EXPECT_FALSE(writer.finite()) << bad;
    }
}

// A batch sends the text of {"data": [instruction trees], "robot": robot}.
TEST_F(ConnectedTest, QueueBatchesWriteTheTreeText) {
    // "data" is added only when count > 0, so a zero-count batch sends just the robot; the trees
    // come from the first `count` queued instructions.
    const auto tree = [](int robot, QueueMotion& queue, int count) {
        Json::Value request = obj({{"robot", robot}});
        if (count > 0) request["data"] = Json::Value(Json::arrayValue);
        for (int i = 0; i < count; ++i) request["data"].append(queue.at(static_cast<std::size_t>(i)).toJson());
        return request;
    };
    for (int robot : {1, 3}) {
        const auto queue = ClientManager::getQueueMotion(handle, robot);
        ASSERT_NE(queue, nullptr);
        // 40 rounds of four pushes queue 160 instructions.
        for (std::size_t i = 0; i < 40; ++i) {
            MoveCmd cmd = moveCmd(i, 7);
            cmd.velocity = 10.0 + static_cast<double>(i) / 3.0;
            cmd.acc = cmd.dec = 20.25;
            cmd.coord = static_cast<int>(i % 4);
            cmd.pl = 1;
            ASSERT_EQ(queue_motion_push_back_moveL_robot(handle, robot, cmd), SUCCESS);
            ASSERT_EQ(queue_motion_push_back_imove_rbobt(handle, robot, cmd), SUCCESS);
            ASSERT_EQ(queue_motion_push_back_timer_robot(handle, robot, static_cast<double>(i) * 0.25), SUCCESS);
            ASSERT_EQ(queue_motion_push_back_dout_robot(handle, robot, static_cast<int>(i), i % 2 == 0), SUCCESS);
        }
        // The sends take 0 + 1 + 7 + 25 = 33 instructions from the front, which is why each tree
        // starts again at index 0, leaving 127.
        for (int count : {0, 1, 7, 25}) {
            // The text is built before the send, since a successful send takes the instructions
            // off the queue.
            const std::string text = reference(tree(robot, *queue, count));
            expectRequests(
                fake, handle,
                {{"batch", [&](SOCKETFD h) { return queue_motion_send_to_controller_robot(h, robot, count); }, 0x50B4,
                  text}});
        }
        // 127 instructions left: more than one frame holds, refused with the queue kept.
        const std::size_t left = queue->size();
        expectRefusedSilently(
            fake, handle,
            {{"batch beyond one frame",
              [&](SOCKETFD h) { return queue_motion_send_to_controller_robot(h, robot, static_cast<int>(left)); },
              PARAM_ERR}});
        // A refused batch takes nothing off the queue.
        EXPECT_EQ(queue->size(), left);
    }
}

// Each pass pushes one move holding a non-finite value and tries to send the whole queue.
TEST_F(ConnectedTest, QueueBatchesWithANumberThatIsNotFiniteAreRefusedWithTheQueueKept) {
    constexpr int robot = 2;
    const auto queue = ClientManager::getQueueMotion(handle, robot);
    ASSERT_NE(queue, nullptr);
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        MoveCmd cmd = moveCmd(1, 7);
        cmd.velocity = 10.0;
        cmd.acc = cmd.dec = 20.25;
        cmd.coord = 0;
        cmd.pl = 1;
        cmd.targetPosValue[2] = bad;
        // The push itself accepts the value; only the send refuses it.
        ASSERT_EQ(queue_motion_push_back_moveL_robot(handle, robot, cmd), SUCCESS);
        // The queue keeps its earlier moves, so held grows by one on each pass: 1, 2, 3.
        const std::size_t held = queue->size();
        expectRefusedSilently(
            fake, handle,
            {{"batch holding a non-finite number",
              [&](SOCKETFD h) { return queue_motion_send_to_controller_robot(h, robot, static_cast<int>(held)); },
              PARAM_ERR}});
        // A refused batch leaves every instruction queued.
        EXPECT_EQ(queue->size(), held);
    }
}

}  // namespace
