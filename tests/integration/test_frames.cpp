// Tool and user frames on the wire: exact request texts, the frame-number range checks, the
// asymmetric tool keys and the shaping of user-frame parameters.
#include <gtest/gtest.h>

#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using FramesTest = ConnectedTest;

// Each case must produce exactly one request with the given code and byte-exact JSON text. Keys
// appear in alphabetical order, and each text ends in a newline. A fifth value gives the reply
// code that a read waits for.
TEST_F(FramesTest, OperationsSendTheirRequests) {
    ToolParam tool;
    tool.X = 1.5;
    tool.Y = -2;
    tool.Z = 3.25;
    tool.A = 0.5;
    tool.B = -0.25;
    tool.C = 90;
    tool.payloadMass = 7;  // the payload is never sent
    int number = 0;
    std::vector<double> para;
    // Point numbers go out one lower than passed: recording point 1 sends pointNum 0, and clearing
    // 5 sends 4. When only the robot is given, the 20-point compute sends calNum 20 with noCalZero
    // false and the 7-point compute sends 7. The user-frame array is sent under both "pos" and
    // "position", and 0.1 prints with 17 significant digits.
    const std::vector<WireCase> cases = {
        {"tool number", [](SOCKETFD h) { return set_tool_hand_number(h, 999); }, 0x380A,
         "{\"curToolNum\":999,\"robot\":1}\n"},
        {"tool number robot 2", [](SOCKETFD h) { return set_tool_hand_number_robot(h, 2, 0); }, 0x380A,
         "{\"curToolNum\":0,\"robot\":2}\n"},
        {"tool param", [&](SOCKETFD h) { return set_tool_hand_param(h, 2, tool); }, 0x3805,
         "{\"parameter\":{\"A\":0.5,\"B\":-0.25,\"C\":90.0,\"X\":1.5,\"Y\":-2.0,\"Z\":3.25},\"robot\":1,\"tool\":2,"
         "\"toolNum\":2}\n"},
        {"20-point record", [](SOCKETFD h) { return tool_hand_2_or_20_point_calibrate_robot(h, 3, 1); }, 0x7102,
         "{\"pointNum\":0}\n"},
        {"20-point compute", [](SOCKETFD h) { return tool_hand_2_or_20_point_calibrate_caculate(h, 2, true); },
         0x7101, "{\"calNum\":2,\"noCalZero\":true}\n"},
        {"20-point compute defaults", [](SOCKETFD h) { return tool_hand_2_or_20_point_calibrate_caculate_robot(h, 2); },
         0x7101, "{\"calNum\":20,\"noCalZero\":false}\n"},
        {"20-point clear", [](SOCKETFD h) { return tool_hand_2_or_20_point_calibrate_clear(h, 5); }, 0x7109,
         "{\"pointNum\":4}\n"},
        {"7-point record", [](SOCKETFD h) { return tool_hand_7_point_calibrate(h, 1, 3); }, 0x3802,
         "{\"pointNum\":0,\"toolNum\":3}\n"},
        {"7-point compute", [](SOCKETFD h) { return tool_hand_7_point_calibrate_caculate(h, 3, 6); }, 0x3801,
         "{\"calibrationPointNum\":6,\"toolNum\":3}\n"},
        {"7-point compute default", [](SOCKETFD h) { return tool_hand_7_point_calibrate_caculate_robot(h, 2, 4); },
         0x3801, "{\"calibrationPointNum\":7,\"toolNum\":4}\n"},
        {"7-point clear", [](SOCKETFD h) { return tool_hand_7_point_calibrate_clear_robot(h, 2, 7, 3); }, 0x3817,
         "{\"pointNum\":6,\"toolNum\":3}\n"},
        {"user number", [](SOCKETFD h) { return set_user_coord_number(h, 0); }, 0x3C0A,
         "{\"robot\":1,\"userNum\":0}\n"},
        {"user data empty", [](SOCKETFD h) { return set_user_coordinate_data(h, 1, {}); }, 0x3C07,
         "{\"pos\":[],\"position\":[],\"user\":1,\"userNum\":1}\n"},
        {"user data", [](SOCKETFD h) { return set_user_coordinate_data_robot(h, 2, 4, {1.5, -2, 0.1}); }, 0x3C07,
         "{\"pos\":[1.5,-2.0,0.10000000000000001],\"position\":[1.5,-2.0,0.10000000000000001],\"user\":4,"
         "\"userNum\":4}\n"},
        {"calibrate oxy", [](SOCKETFD h) { return calibration_oxy(h, 3, "X"); }, 0x3C03,
         "{\"inquire\":\"X\",\"robot\":1,\"userNum\":3}\n"},
        {"calculate user", [](SOCKETFD h) { return calculate_user_coordinate_robot(h, 2, 3); }, 0x3C01,
         "{\"robot\":2,\"userNum\":3}\n"},
        {"get tool number", [&](SOCKETFD h) { return get_tool_hand_number_robot(h, 2, number); }, 0x380B,
         "{\"robot\":2}\n", 0x380C},
        {"get tool param", [&](SOCKETFD h) { return get_tool_hand_param(h, 5, tool); }, 0x3806,
         "{\"robot\":1,\"toolNum\":5}\n", 0x3807},
        {"get user number", [&](SOCKETFD h) { return get_user_coord_number(h, number); }, 0x3C0B, "{\"robot\":1}\n",
         0x3C0C},
        {"get user para", [&](SOCKETFD h) { return get_user_coord_para_robot(h, 2, 999, para); }, 0x3C08,
         "{\"inquire\":\"Calibration\",\"require\":\"Calibration\",\"robot\":2,\"user\":999,\"userNum\":999}\n",
         0x3C09},
    };
    // Runs the whole table against the fake peer behind the connected handle, so a mismatch names
    // the failing case.
    expectRequests(fake, handle, cases);
}

// Tool and user frame numbers must lie in 0..999; the request table shows 0 and 999 being sent.
// Values of -1 and 1000 return PARAM_ERR.
TEST_F(FramesTest, FrameNumbersOutOfRangeAreRefusedWithoutSending) {
    std::vector<double> para = {4.0};
    // Counts the messages received so far, so the final check covers only the calls made in this
    // test.
    const std::size_t before = fake.received().size();
    for (SOCKETFD h : {handle, 500}) {  // the set checks come before the handle lookup
        EXPECT_EQ(set_tool_hand_number(h, 1000), PARAM_ERR);
        EXPECT_EQ(set_tool_hand_number_robot(h, 2, -1), PARAM_ERR);
        EXPECT_EQ(set_user_coord_number(h, -1), PARAM_ERR);
        EXPECT_EQ(set_user_coord_number(h, 1000), PARAM_ERR);
    }
    // Reading user frames 0 and 1000 looks like a missing reply, but only after the handle.
    EXPECT_EQ(get_user_coord_para(handle, 0, para), RECEIVE_FAILED);
    // Frame 1000 fails the same way as 0 and still sends nothing, so the read reports a receive
    // failure instead of PARAM_ERR.
    EXPECT_EQ(get_user_coord_para(handle, 1000, para), RECEIVE_FAILED);
    // On the unknown handle the read returns DISCONNECT, not RECEIVE_FAILED, because the handle is
    // looked up before the frame number.
    EXPECT_EQ(get_user_coord_para(500, 0, para), DISCONNECT);
    // No refused read writes into the output vector.
    EXPECT_EQ(para, std::vector<double>{4.0});
    expectNothingSentSince(fake, handle, before);
}

// Position comes from lower-case "x", "y" and "z", so the upper-case 99 values are ignored.
// Orientation comes from upper-case "A", "B" and "C". The payload fields map from snake_case keys.
TEST_F(FramesTest, ToolParamReadsLowerCasePositionAndUpperCaseOrientation) {
    replyOnce(fake, 0x3806, 0x3807,
              R"({"tool":{"x":1.5,"y":2.5,"z":3.5,"X":99,"Y":99,"Z":99,"A":4.5,"B":5.5,"C":6.5,"payload_mass":7.5,)"
              R"("payload_inertia":8.5,"payload_mass_center_X":9.5,"payload_mass_center_Y":10.5,)"
              R"("payload_mass_center_Z":11.5}})");
    ToolParam p;
    ASSERT_EQ(get_tool_hand_param(handle, 1, p), SUCCESS);
    const std::vector<double> got = {p.X, p.Y, p.Z, p.A, p.B, p.C, p.payloadMass, p.payloadInertia,
                                     p.payloadMassCenter_X, p.payloadMassCenter_Y, p.payloadMassCenter_Z};
    EXPECT_EQ(got, (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5}));

    // Without a "tool" object every field reads 0.
    replyOnce(fake, 0x3806, 0x3807, R"({"toolNum":1})");
    // A successful read without "tool" resets every field, even those filled by the previous read.
    // For example, X goes from 1.5 back to 0.
    ASSERT_EQ(get_tool_hand_param(handle, 1, p), SUCCESS);
    EXPECT_EQ(p.X, 0.0);
    EXPECT_EQ(p.C, 0.0);
    EXPECT_EQ(p.payloadMassCenter_Z, 0.0);
}

// "Tool" beats "curToolNum", and "user" beats "curUserNum". If neither key is present, the read
// still succeeds and leaves the output untouched.
TEST_F(FramesTest, FrameNumberReadsPreferTheSecondKey) {
    struct Case {
        std::string reply;
        int expected;
    };
    const std::vector<Case> toolCases = {
        {R"({"curToolNum":2,"Tool":5})", 5}, {R"({"curToolNum":2})", 2}, {R"({"other":1})", 77}};
    for (const Case& c : toolCases) {
        replyOnce(fake, 0x380B, 0x380C, c.reply);
        // The value 77 is a seed that shows whether the read wrote the output at all.
        int toolNum = 77;
        EXPECT_EQ(get_tool_hand_number(handle, toolNum), SUCCESS) << c.reply;
        EXPECT_EQ(toolNum, c.expected) << c.reply;
    }
    const std::vector<Case> userCases = {{R"({"curUserNum":2,"user":5})", 5}, {R"({"curUserNum":2})", 2}, {"{}", 77}};
    for (const Case& c : userCases) {
        replyOnce(fake, 0x3C0B, 0x3C0C, c.reply);
        int userNum = 77;
        EXPECT_EQ(get_user_coord_number(handle, userNum), SUCCESS) << c.reply;
        EXPECT_EQ(userNum, c.expected) << c.reply;
    }
}

// The output always ends with six values. A longer array is cut to six and a shorter one is padded
// with zeros. "position" is preferred to "pos". Without either key, existing leading values are
// kept: {7,7} becomes {7,7,0,0,0,0}.
TEST_F(FramesTest, UserFrameParametersAreSixValuesFromPositionOrPos) {
    struct Case {
        const char* name;
        std::vector<double> initial;
        std::string reply;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"pos", {}, R"({"pos":[1,2,3,4,5,6,7]})", {1, 2, 3, 4, 5, 6}},
        {"position wins", std::vector<double>(8, 9.0), R"({"pos":[1,1,1,1,1,1],"position":[6,5,4,3,2,1]})",
         {6, 5, 4, 3, 2, 1}},
        {"short array", {}, R"({"position":[1.5,2.5]})", {1.5, 2.5, 0, 0, 0, 0}},
        {"neither key", {7, 7}, R"({"user":1})", {7, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x3C08, 0x3C09, c.reply);
        // Each case starts from its own initial contents, so the eight 9.0 values show that extra
        // elements are dropped.
        std::vector<double> para = c.initial;
        EXPECT_EQ(get_user_coord_para(handle, 1, para), SUCCESS) << c.name;
        EXPECT_EQ(para, c.expected) << c.name;
    }
}

// Each reply is valid enough to receive but has a wrong value type or no JSON at all. Each must
// give the exception result and leave the caller's output exactly as it was.
TEST_F(FramesTest, WrongJsonTypesGiveExceptionAndKeepOutputs) {
    ToolParam tool;
    tool.X = 3;
    replyOnce(fake, 0x3806, 0x3807, R"({"tool":[1,2,3]})");
    expectExceptionResult([&] { return get_tool_hand_param(handle, 1, tool); }, "tool as array");
    EXPECT_EQ(tool.X, 3.0);

    int number = 4;
    // A string under "Tool" fails even though that key would otherwise take precedence.
    replyOnce(fake, 0x380B, 0x380C, R"({"Tool":"five"})");
    expectExceptionResult([&] { return get_tool_hand_number(handle, number); }, "tool number as text");
    EXPECT_EQ(number, 4);

    std::vector<double> para = {1, 2};
    replyOnce(fake, 0x3C08, 0x3C09, R"({"pos":{"x":1}})");
    expectExceptionResult([&] { return get_user_coord_para(handle, 1, para); }, "pos as object");
    EXPECT_EQ(para, (std::vector<double>{1, 2}));

    // A reply that is not JSON cannot be read either: never success.
    replyOnce(fake, 0x380B, 0x380C, "not json");
    expectExceptionResult([&] { return get_tool_hand_number(handle, number); }, "tool number not JSON");
    EXPECT_EQ(number, 4);
    replyOnce(fake, 0x3C08, 0x3C09, "][");
    expectExceptionResult([&] { return get_user_coord_para(handle, 1, para); }, "user frame not JSON");
    EXPECT_EQ(para, (std::vector<double>{1, 2}));
}

// No fixture runs here, so no connection exists. Handle 500 makes every setter, getter and
// calibration call return DISCONNECT, including those whose other arguments are valid.
TEST(FramesNoConnection, UnknownHandleIsDisconnect) {
    ToolParam tool;
    int number = 0;
    std::vector<double> para;
    const SOCKETFD h = 500;
    EXPECT_EQ(set_tool_hand_number(h, 1), DISCONNECT);
    EXPECT_EQ(get_tool_hand_number(h, number), DISCONNECT);
    EXPECT_EQ(set_tool_hand_param(h, 1, tool), DISCONNECT);
    EXPECT_EQ(get_tool_hand_param(h, 1, tool), DISCONNECT);
    EXPECT_EQ(tool_hand_2_or_20_point_calibrate(h, 1), DISCONNECT);
    EXPECT_EQ(tool_hand_7_point_calibrate_clear(h, 1, 1), DISCONNECT);
    EXPECT_EQ(set_user_coord_number(h, 1), DISCONNECT);
    EXPECT_EQ(get_user_coord_para(h, 1, para), DISCONNECT);
    EXPECT_EQ(set_user_coordinate_data(h, 1, {}), DISCONNECT);
    EXPECT_EQ(calibration_oxy(h, 1, "O"), DISCONNECT);
    EXPECT_EQ(calculate_user_coordinate(h, 1), DISCONNECT);
}

}  // namespace
