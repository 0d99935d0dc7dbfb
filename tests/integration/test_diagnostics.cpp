// Diagnostic reads on the wire: exact request texts (the sensor request is the text null), the
// bounded controller identity forms, and the shaping of the drive value lists.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using DiagnosticsTest = ConnectedTest;

// Each case names an operation, the request code and exact request text it must send, and the
// reply code that answers it. Robot-taking forms put their robot number in the text, while forms
// without one send robot 1.
TEST_F(DiagnosticsTest, OperationsSendTheirRequests) {
    // The outputs are shared by every lambda below and captured by reference, so they live for the
    // whole test, across each case run by expectRequests.
    bool connected = false;
    std::string id;
    std::vector<int> ints, intsSync;
    std::vector<double> reals, realsSync;
    double line = 0;
    // Sensor data goes out as the text null whether robot 3 is given or not, so that robot
    // argument never reaches the wire. Static search maps its arguments 1, 2, 300 to craftid 1,
    // tableid 2 and delaytime 300.
    const std::vector<WireCase> cases = {
        {"teach pendant", [&](SOCKETFD h) { return get_teachbox_connection_status_robot(h, 2, connected); }, 0x9305,
         "{\"robot\":2}\n", 0x9306},
        {"controller id", [&](SOCKETFD h) { return get_controller_id(h, id); }, 0x5052, "{\"robot\":1}\n", 0x5053},
        {"sensor data ignores the robot", [&](SOCKETFD h) { return get_sensor_data_robot(h, 3, ints); }, 0x930B,
         "null\n", 0x930C},
        {"sensor data", [&](SOCKETFD h) { return get_sensor_data(h, ints); }, 0x930B, "null\n", 0x930C},
        {"static search", [&](SOCKETFD h) { return get_static_search_position(h, 1, 2, 300, reals); }, 0x930D,
         "{\"robot\":1,\"typeCfg\":{\"craftid\":1,\"delaytime\":300,\"tableid\":2}}\n", 0x930E},
        {"torque", [&](SOCKETFD h) { return get_curretn_motor_torque_robot(h, 2, ints, intsSync); }, 0x2A06,
         "{\"robot\":2}\n", 0x2A07},
        {"speed", [&](SOCKETFD h) { return get_curretn_motor_speed(h, ints, intsSync); }, 0x2A04, "{\"robot\":1}\n",
         0x2A05},
        {"payload", [&](SOCKETFD h) { return get_curretn_motor_payload_robot(h, 3, reals, realsSync); }, 0x2A0A,
         "{\"robot\":3}\n", 0x2A0B},
        {"line speed", [&](SOCKETFD h) { return get_curretn_line_speed_and_joint_speed(h, line, reals, realsSync); },
         0x2A22, "{\"robot\":1}\n", 0x2A23},
    };
    expectRequests(fake, handle, cases);
}

// The first reply has no "connected" key, so the flag seeded true must stay true. The second
// reports false and must overwrite it.
TEST_F(DiagnosticsTest, TeachPendantFlagChangesOnlyWhenReported) {
    for (const auto& [reply, expected] : std::vector<std::pair<std::string, bool>>{
             {R"({"robot":1})", true}, {R"({"connected":false})", false}}) {
        replyOnce(fake, 0x9305, 0x9306, reply);
        // Seeded true each round, so only a reported false can turn it false.
        bool connected = true;
        EXPECT_EQ(get_teachbox_connection_status(handle, connected), SUCCESS) << reply;
        EXPECT_EQ(connected, expected) << reply;
    }
}

// The controller id comes in four output forms: a string, a char vector, a fixed array sized by
// CONTROLLER_ID_CAPACITY, and a pointer with an explicit size.
TEST_F(DiagnosticsTest, ControllerIdFormsNeverOverrunTheirOutput) {
    // One reply setup answers all five calls below. The id is 12 characters, which sets the exact
    // and short buffer sizes used later.
    fake.reply(0x5052, 0x5053, R"({"controllerID":"QC-000123456"})");  // 12 characters
    std::string text = "old";
    EXPECT_EQ(get_controller_id(handle, text), SUCCESS);
    EXPECT_EQ(text, "QC-000123456");

    // Prefilled with 40 'x' characters. The vector must shrink to exactly the 12 id characters, so
    // any leftover 'x' or an added zero fails the comparison.
    std::vector<char> chars(40, 'x');
    EXPECT_EQ(get_controller_id_csharp(handle, chars), SUCCESS);
    EXPECT_EQ(std::string(chars.begin(), chars.end()), "QC-000123456");  // no terminating zero

    char buffer[CONTROLLER_ID_CAPACITY];
    // This overload takes its capacity from the array type, so no size is passed.
    EXPECT_EQ(get_controller_id(handle, buffer), SUCCESS);
    EXPECT_STREQ(buffer, "QC-000123456");

    char exact[13];  // the text and its zero just fit
    // 13 bytes is 12 characters plus the terminating zero, the smallest size that succeeds.
    EXPECT_EQ(get_controller_id_robot(handle, 2, exact, sizeof exact), SUCCESS);
    EXPECT_STREQ(exact, "QC-000123456");

    // One byte short: refused whole, and the guard byte behind the buffer is never written.
    char small[13];
    // Filled with 'x' so any byte the call writes is visible.
    std::memset(small, 'x', sizeof small);
    // Size 12 is one byte short of the 13 needed, so the call gives PARAM_ERR instead of a
    // truncated id. It writes only a zero in the first byte, leaving an empty string. Index 12
    // lies outside the stated size and acts as the guard.
    EXPECT_EQ(get_controller_id(handle, small, 12), PARAM_ERR);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[12], 'x');
}

// A reply without a controllerID key is still SUCCESS. Every form yields an empty id instead of
// keeping its old contents.
TEST_F(DiagnosticsTest, ControllerIdMissingFromReplyIsEmpty) {
    fake.reply(0x5052, 0x5053, R"({"robot":1})");
    std::string text = "old";
    EXPECT_EQ(get_controller_id(handle, text), SUCCESS);
    EXPECT_EQ(text, "");
    // Five 'x' characters are cleared to an empty vector, not zero-filled.
    std::vector<char> chars(5, 'x');
    EXPECT_EQ(get_controller_id_csharp_robot(handle, 2, chars), SUCCESS);
    EXPECT_TRUE(chars.empty());
    // The 4-byte buffer ends with only a zero in its first byte.
    char buffer[4] = "old";
    EXPECT_EQ(get_controller_id(handle, buffer, sizeof buffer), SUCCESS);
    EXPECT_STREQ(buffer, "");
}

// Both a null buffer and a zero capacity give PARAM_ERR. The frame count taken before lets
// expectNothingSentSince confirm that neither call sent a request.
TEST_F(DiagnosticsTest, ControllerIdWithoutRoomIsRefusedBeforeSending) {
    char buffer[4];
    const std::size_t before = fake.received().size();
    EXPECT_EQ(get_controller_id(handle, nullptr), PARAM_ERR);
    EXPECT_EQ(get_controller_id(handle, buffer, 0), PARAM_ERR);
    expectNothingSentSince(fake, handle, before);
}

// Each list is cut or zero-padded to a fixed length, whatever its input size. Sensor data is 6, so
// seven values lose the last. Static search is 6, and a vector of 9 shrinks to 6. Torque, speed,
// payload and joint lists are 7, and every sync list is 5.
TEST_F(DiagnosticsTest, ListsAreMadeTheirStatedLength) {
    replyOnce(fake, 0x930B, 0x930C, R"({"data":[1,2,3,4,5,6,7]})");
    std::vector<int> data;
    EXPECT_EQ(get_sensor_data(handle, data), SUCCESS);
    EXPECT_EQ(data, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Static search positions are whole numbers: 1.9 reads 1.
    replyOnce(fake, 0x930D, 0x930E, R"({"pos":[1.9,-2.5,3]})");
    // 1.9 reads 1 and -2.5 reads -2, so values are cut toward zero, not floored. The three values
    // are then padded with zeros to six.
    std::vector<double> pos(9, 7.0);
    EXPECT_EQ(get_static_search_position(handle, 1, 1, 0, pos), SUCCESS);
    EXPECT_EQ(pos, (std::vector<double>{1, -2, 3, 0, 0, 0}));

    replyOnce(fake, 0x2A06, 0x2A07, R"({"torq":[1,2,3,4,5,6,7,8],"torqSync":[9]})");
    // Prefilled with 5 so that padding zeros stand apart from stale values. Eight torque values
    // are cut to 7, and one sync value is padded to 5.
    std::vector<int> torque(10, 5), torqueSync(2, 5);
    EXPECT_EQ(get_curretn_motor_torque(handle, torque, torqueSync), SUCCESS);
    EXPECT_EQ(torque, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(torqueSync, (std::vector<int>{9, 0, 0, 0, 0}));

    replyOnce(fake, 0x2A04, 0x2A05, R"({"vel":[10],"velSync":[1,2,3,4,5]})");
    std::vector<int> speed, speedSync;
    EXPECT_EQ(get_curretn_motor_speed(handle, speed, speedSync), SUCCESS);
    // A single speed value is padded to 7, and five sync values are kept as they are.
    EXPECT_EQ(speed, (std::vector<int>{10, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(speedSync, (std::vector<int>{1, 2, 3, 4, 5}));

    replyOnce(fake, 0x2A0A, 0x2A0B, R"({"motorOverload":[0.5,1.5],"motorOverloadSync":[2.5]})");
    // Payload values keep their fractions, unlike static search. loadSync starts with 8 entries
    // and ends with 5.
    std::vector<double> load, loadSync(8, 1.0);
    EXPECT_EQ(get_curretn_motor_payload(handle, load, loadSync), SUCCESS);
    EXPECT_EQ(load, (std::vector<double>{0.5, 1.5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(loadSync, (std::vector<double>{2.5, 0, 0, 0, 0}));

    replyOnce(fake, 0x2A22, 0x2A23, R"({"actualLineVel":12.5,"axisActualVel":[1,2,3,4,5,6,7],"axisActualVelSync":[8]})");
    double line = 0;
    std::vector<double> joints, jointsSync;
    EXPECT_EQ(get_curretn_line_speed_and_joint_speed(handle, line, joints, jointsSync), SUCCESS);
    // The scalar line speed is copied directly. Seven joint speeds already fit, and one sync value
    // is padded to 5.
    EXPECT_EQ(line, 12.5);
    EXPECT_EQ(joints, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(jointsSync, (std::vector<double>{8, 0, 0, 0, 0}));
}

// A reply that is not JSON cannot be read: never success.
TEST_F(DiagnosticsTest, UnparsableReplyLeavesListsAlone) {
    // Text that is not JSON yields the exception result. Both lists keep their starting sizes, 10
    // and 2.
    replyOnce(fake, 0x2A06, 0x2A07, "torque!");
    std::vector<int> torque(10, 5), torqueSync(2, 5);
    expectExceptionResult([&] { return get_curretn_motor_torque(handle, torque, torqueSync); }, "not JSON");
    EXPECT_EQ(torque.size(), 10u);
    EXPECT_EQ(torqueSync.size(), 2u);
}

TEST_F(DiagnosticsTest, WrongJsonTypesGiveExceptionAndKeepOutputs) {
    double line = 3;
    std::vector<double> joints = {1}, jointsSync = {2};
    // Only the last field has the wrong type, an object where a list belongs. Yet line stays 3 and
    // joints stays {1}, so no output is written unless the whole reply reads.
    replyOnce(fake, 0x2A22, 0x2A23, R"({"actualLineVel":12.5,"axisActualVel":[1],"axisActualVelSync":{"a":1}})");
    expectExceptionResult([&] { return get_curretn_line_speed_and_joint_speed(handle, line, joints, jointsSync); },
                          "sync speeds as object");
    EXPECT_EQ(line, 3.0);
    EXPECT_EQ(joints, std::vector<double>{1});

    std::string id = "old";
    // An object where the id text belongs leaves the string at "old".
    replyOnce(fake, 0x5052, 0x5053, R"({"controllerID":{"a":1}})");
    expectExceptionResult([&] { return get_controller_id(handle, id); }, "id as object");
    EXPECT_EQ(id, "old");

    bool connected = true;
    // "yes" is text, not a boolean, so the seeded true flag is kept.
    replyOnce(fake, 0x9305, 0x9306, R"({"connected":"yes"})");
    expectExceptionResult([&] { return get_teachbox_connection_status(handle, connected); }, "flag as text");
    EXPECT_TRUE(connected);
}

// No fixture and no connection here: handle 500 came from no connect_robot call. Every operation,
// including each controller id form, reports DISCONNECT.
TEST(DiagnosticsNoConnection, UnknownHandleIsDisconnect) {
    bool connected = false;
    std::string id;
    char buffer[CONTROLLER_ID_CAPACITY];
    std::vector<char> chars;
    std::vector<int> ints, intsSync;
    std::vector<double> reals, realsSync;
    double line = 0;
    const SOCKETFD h = 500;
    EXPECT_EQ(get_teachbox_connection_status(h, connected), DISCONNECT);
    EXPECT_EQ(get_controller_id(h, id), DISCONNECT);
    EXPECT_EQ(get_controller_id(h, buffer), DISCONNECT);
    EXPECT_EQ(get_controller_id_csharp(h, chars), DISCONNECT);
    EXPECT_EQ(get_sensor_data(h, ints), DISCONNECT);
    EXPECT_EQ(get_static_search_position(h, 1, 1, 1, reals), DISCONNECT);
    EXPECT_EQ(get_curretn_motor_torque(h, ints, intsSync), DISCONNECT);
    EXPECT_EQ(get_curretn_motor_speed(h, ints, intsSync), DISCONNECT);
    EXPECT_EQ(get_curretn_motor_payload(h, reals, realsSync), DISCONNECT);
    EXPECT_EQ(get_curretn_line_speed_and_joint_speed(h, line, reals, realsSync), DISCONNECT);
}

}  // namespace
