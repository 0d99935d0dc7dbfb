// Settings through the library against the real qor-sim: robot settings, frames and global
// data written and read back, the kinematic parameters of two robot types decoded, and the
// diagnostic reads.
#include <gtest/gtest.h>

#include "tests/sim/sim_client.h"

namespace {

using namespace qor::test;

using SimSettingsTest = SimClientTest;

// Two robots of type 12 let the test see that settings written for robot 2 stay with robot 2 and
// leave robot 1 at its defaults.
TEST_F(SimSettingsTest, SettingsAreKeptPerRobot) {
    start({"--robots", "2", "--robot-type", "12"});
    EXPECT_EQ(set_speed_robot(handle, 2, 150), SUCCESS);  // the library sends 103
    EXPECT_EQ(set_current_mode_robot(handle, 2, 2), SUCCESS);
    EXPECT_EQ(set_current_coord_robot(handle, 2, 3), SUCCESS);
    EXPECT_EQ(set_teach_type(handle, 1), SUCCESS);  // names no robot: robot 1
    // Each output starts at -1 and the type at NOTYPE. A getter that reports SUCCESS without
    // writing its argument therefore fails the comparison below.
    int speed = -1, mode = -1, coord = -1, teach = -1;
    RobotType type = NOTYPE;
    EXPECT_EQ(get_speed_robot(handle, 2, speed), SUCCESS);
    EXPECT_EQ(get_current_mode_robot(handle, 2, mode), SUCCESS);
    EXPECT_EQ(get_current_coord_robot(handle, 2, coord), SUCCESS);
    EXPECT_EQ(get_teach_type_robot(handle, 1, teach), SUCCESS);
    EXPECT_EQ(get_robot_type_robot(handle, 2, type), SUCCESS);
    // The type given on the command line as 12 is reported as SEVEN_AXLE_GENERAL, and mode 2 and
    // coordinate system 3 come back as set.
    EXPECT_EQ(std::vector<int>({speed, mode, coord, teach, type}), std::vector<int>({103, 2, 3, 1, SEVEN_AXLE_GENERAL}));
    // Robot 1 was never given a speed or a coordinate system, so it reports the simulator's
    // starting values, speed 20 and coordinate 0. Robot 2 keeps teach type 0 because the teach
    // type went to robot 1.
    EXPECT_EQ(get_speed_robot(handle, 1, speed), SUCCESS);
    EXPECT_EQ(get_current_coord_robot(handle, 1, coord), SUCCESS);
    EXPECT_EQ(get_teach_type_robot(handle, 2, teach), SUCCESS);
    EXPECT_EQ(std::vector<int>({speed, coord, teach}), std::vector<int>({20, 0, 0}));
}

TEST_F(SimSettingsTest, FramesAndGlobalDataAreWrittenAndReadBack) {
    start();
    EXPECT_EQ(set_tool_hand_number(handle, 4), SUCCESS);
    EXPECT_EQ(set_user_coord_number(handle, 9), SUCCESS);
    ToolParam tool;
    tool.X = 1.5;
    tool.Y = -2.5;
    tool.Z = 120;
    tool.A = 0.1;
    tool.B = 0.2;
    tool.C = -0.3;
    tool.payloadMass = 7;  // not part of the write
    EXPECT_EQ(set_tool_hand_param(handle, 4, tool), SUCCESS);
    EXPECT_EQ(set_user_coordinate_data(handle, 9, {100, 200, 0, 0, 0, 1.5}), SUCCESS);

    int toolNum = -1, userNum = -1;
    ToolParam read;
    // Seeded with -1 so that the 0 expected below shows the read filled in the payload mass rather
    // than leaving it alone; the 7 set before the write is not sent.
    read.payloadMass = -1;
    std::vector<double> user;
    EXPECT_EQ(get_tool_hand_number(handle, toolNum), SUCCESS);
    EXPECT_EQ(get_user_coord_number(handle, userNum), SUCCESS);
    EXPECT_EQ(get_tool_hand_param(handle, 4, read), SUCCESS);
    EXPECT_EQ(get_user_coord_para(handle, 9, user), SUCCESS);
    EXPECT_EQ(toolNum, 4);
    EXPECT_EQ(userNum, 9);
    expectNear({read.X, read.Y, read.Z, read.A, read.B, read.C, read.payloadMass}, {1.5, -2.5, 120, 0.1, 0.2, -0.3, 0},
               "tool 4");
    expectNear(user, {100, 200, 0, 0, 0, 1.5}, "user frame 9");

    // The global position has fourteen values. The synchronised position below has 21: zero for
    // the first seven and its own index for the rest, so any shifted or dropped entry is caught.
    const std::vector<double> gp{1, 1, 0, 4, 9, 0, 0, 300, -50, 400, 3.14, 0, 1.5, 0};
    std::vector<double> sync(21, 0.0);
    for (std::size_t i = 7; i < sync.size(); ++i) sync[i] = static_cast<double>(i);
    EXPECT_EQ(set_global_position(handle, "GP0007", gp), SUCCESS);
    EXPECT_EQ(set_global_sync_position(handle, "GE0007", sync), SUCCESS);
    std::vector<double> readGp, readSync;
    EXPECT_EQ(get_global_position_robot(handle, 1, "GP0007", readGp), SUCCESS);
    EXPECT_EQ(get_global_sync_position(handle, "GE0007", readSync), SUCCESS);
    expectNear(readGp, gp, "global position");
    expectNear(readSync, sync, "synchronised position");

    // Values come back as their variable's type makes them.
    const std::vector<std::tuple<std::string, double, double>> variables = {
        {"GI007", 41.9, 41.0}, {"GD007", -2.25, -2.25}, {"GB007", 0.5, 1.0}, {"GS007", -2.25, -1.0}};
    // The name's prefix picks the stored type. 41.9 written to GI007 reads 41.0, 0.5 written to
    // GB007 reads 1.0, -2.25 written to GS007 reads -1.0, and GD007 keeps -2.25 exactly.
    for (const auto& [name, written, expected] : variables) {
        double value = 99;
        EXPECT_EQ(set_global_variant(handle, name, written), SUCCESS) << name;
        EXPECT_EQ(get_global_variant(handle, name, value), SUCCESS) << name;
        EXPECT_EQ(value, expected) << name;
    }
    // A name never written is answered with a warning only: the read times out.
    double value = 99;
    EXPECT_EQ(get_global_variant(handle, "GD999", value), RECEIVE_FAILED);
    // The failed read leaves the caller's variable at its seeded value.
    EXPECT_EQ(value, 99);
}

// One robot type with the link and axis values its DH reply must decode to, in the order of the
// expectNear call below, and the text of its 4-5 coupling coefficient, empty where the type has
// none.
struct DhCase {
    int type;
    std::vector<double> values;  // L1..L8, pitch, fiveAxisDirection, conversionratio_x
    std::string coupling45;
};

// GoogleTest calls this to name a failing parameter by its robot type instead of printing the
// struct's bytes.
void PrintTo(const DhCase& c, std::ostream* os) { *os << "robot type " << c.type; }

class SimKinematicsTest : public SimClientTest, public ::testing::WithParamInterface<DhCase> {};

TEST_P(SimKinematicsTest, ParametersOfTheRobotTypeAreDecoded) {
    const DhCase& c = GetParam();
    // Each case starts its own simulator with the case's robot type, so the reply decoded below
    // has that type's layout.
    start({"--robot-type", std::to_string(c.type)});
    RobotDHParam dh;
    ASSERT_EQ(get_robot_dh_param(handle, dh), SUCCESS);
    expectNear({dh.L1, dh.L2, dh.L3, dh.L4, dh.L5, dh.L6, dh.L7, dh.L8, dh.pitch, dh.fiveAxisDirection, dh.conversionratio_x},
               c.values, "type " + std::to_string(c.type));
    EXPECT_EQ(dh.Couple_Coe_4_5, c.coupling45);
    EXPECT_EQ(dh.upsideDown, 0);

    RobotJointParam joint;
    ASSERT_EQ(get_robot_joint_param(handle, 1, joint), SUCCESS);
    // Joint 1's encoder resolution is an exact value; the reduction ratio and software limits are
    // only checked for plausibility.
    EXPECT_EQ(joint.encoderResolution, 131072);
    EXPECT_GT(joint.reducRatio, 1.0);
    EXPECT_LT(joint.negSWLimit, joint.posSWLimit);

    std::vector<double> cycle;
    ASSERT_EQ(get_single_cycle(handle, cycle), SUCCESS);
    // Only the two instantiated types are covered here: the six-axis type reports six single-turn
    // values and the SCARA reports four.
    EXPECT_EQ(cycle.size(), static_cast<std::size_t>(c.type == SIX_AXLE_GENERAL ? 6 : 4));

    // Four-point calibration: solved once every point is marked, then applicable.
    std::vector<double> result;
    int apply = -1;
    // All four points are marked with status 1 first, because the calculation is expected to
    // succeed only once every point is marked.
    for (int point = 1; point <= 4; ++point) ASSERT_EQ(set_four_point_mark(handle, point, 1), SUCCESS);
    ASSERT_EQ(four_point_calculation(handle, 1.0, 2.0, result), SUCCESS);
    // The result is laid out as the success flag, two lengths and two angle offsets; the inputs
    // 1.0 and 2.0 do not appear in it.
    expectNear(result, {1.0, 0.12, -0.08, 0.0015, -0.0009}, "four-point calculation");
    ASSERT_EQ(get_four_point(handle, result), SUCCESS);
    // The stored result puts the four point statuses in front and the success flag at the end.
    expectNear(result, {1, 1, 1, 1, 0.12, -0.08, 0.0015, -0.0009, 1}, "four-point result");
    ASSERT_EQ(set_result_for_DH(handle, apply), SUCCESS);
    EXPECT_EQ(apply, 1);

    std::vector<double> converted;
    // Converting from coordinate system 0 to 1 leaves all seven values as given.
    ASSERT_EQ(get_origin_coord_to_target_coord(handle, 0, {1, 2, 3, 4, 5, 6, 7}, 1, converted), SUCCESS);
    expectNear(converted, {1, 2, 3, 4, 5, 6, 7}, "converted");
    // Zeroing axis 3 sets the third joint value, at index 2, to 0.
    ASSERT_EQ(set_axis_zero_position(handle, 3), SUCCESS);
    EXPECT_EQ(axesOf(handle)[2], 0.0);
}

// Test names come out as type followed by the case's robot type number.
INSTANTIATE_TEST_SUITE_P(
    RobotTypes, SimKinematicsTest,
    ::testing::Values(DhCase{SIX_AXLE_GENERAL, {400, 560, 35, 515, 80, 25, 12.5, 0, 0, -90, 0}, "0.019600"},
                      DhCase{FOUR_AXLE_SCARA, {200, 325, 275, 0, 0, 0, 0, 0, 20, 0, 0}, ""}),
    [](const ::testing::TestParamInfo<DhCase>& info) { return "type" + std::to_string(info.param.type); });

TEST_F(SimSettingsTest, DiagnosticReadsAnswer) {
    start();
    std::string id;
    // The fixed buffer and the 40-character vector start filled with x. The comparisons then show
    // that the id was written in full and that the vector was cut to exactly the id's 13
    // characters.
    char buffer[CONTROLLER_ID_CAPACITY] = "x";
    std::vector<char> chars(40, 'x');
    EXPECT_EQ(get_controller_id(handle, id), SUCCESS);
    EXPECT_EQ(get_controller_id(handle, buffer), SUCCESS);
    EXPECT_EQ(get_controller_id_csharp(handle, chars), SUCCESS);
    EXPECT_EQ(id, "QORSIM-000001");
    EXPECT_STREQ(buffer, "QORSIM-000001");
    EXPECT_EQ(std::string(chars.begin(), chars.end()), "QORSIM-000001");

    bool connected = false;
    std::vector<int> sensor;
    std::vector<double> found;
    EXPECT_EQ(get_teachbox_connection_status(handle, connected), SUCCESS);
    EXPECT_TRUE(connected);
    EXPECT_EQ(get_sensor_data(handle, sensor), SUCCESS);  // the request is the JSON text null
    EXPECT_EQ(sensor, std::vector<int>({0, 0, -49, 0, 0, 0}));
    EXPECT_EQ(get_static_search_position(handle, 1, 2, 0, found), SUCCESS);
    // The static search answers six values, equal to the joint values 0, 0, 90, 0, -90, 0.
    expectNear(found, {0, 0, 90, 0, -90, 0}, "static search");
}

}  // namespace
