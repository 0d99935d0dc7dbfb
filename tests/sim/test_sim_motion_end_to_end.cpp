// Motion through the library against the real qor-sim: moves that run and arrive while the
// running state reports them, every kind of move, jogging, servo targets streamed over a
// connection to port 7000, and drive values that follow the motion.
#include <functional>

#include <gtest/gtest.h>

#include "tests/sim/sim_client.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;

const std::vector<double> kHome{0, 0, 90, 0, -90, 0, 0, 0, 0, 0, 0, 0};

// kHome with the values given from index 0 on.
std::vector<double> home(std::vector<double> first) {
    std::vector<double> axes = kHome;
    std::copy(first.begin(), first.end(), axes.begin());
    return axes;
}

class SimMotionTest : public SimClientTest {
protected:
    void powerOn() {
        ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
        ASSERT_EQ(set_speed(handle, 100), SUCCESS);
    }

    // Runs a move that takes a while: the running state reports it at once, every position
    // read on the way lies between the start and the target, and the robot arrives.
    void expectTravel(const std::function<int()>& move, const std::vector<double>& target, const std::string& what) {
        const std::vector<double> from = axesOf(handle);
        ASSERT_EQ(move(), SUCCESS) << what;
        EXPECT_EQ(runningState(handle), 1) << what;
        int reads = 0;
        ASSERT_TRUE(eventually([&] {
            const std::vector<double> now = axesOf(handle);
            ++reads;
            for (std::size_t i = 0; i < target.size(); ++i) {
                EXPECT_GE(now[i], std::min(from[i], target[i]) - 1e-6) << what << ", value " << i;
                EXPECT_LE(now[i], std::max(from[i], target[i]) + 1e-6) << what << ", value " << i;
            }
            return runningState(handle) == 0;
        })) << what;
        expectNear(axesOf(handle), target, what);
        EXPECT_GT(reads, 1) << what;
    }
};

TEST_F(SimMotionTest, JointThenLinearMoveRunToTheirTargets) {
    start();
    powerOn();
    MoveCmd joint;  // "vel" 40: 100 units/s, about 0.8 s for the longest axis
    joint.targetPosValue = {80, -20, 60, 10, -60, 5, 0};
    joint.velocity = 40;
    expectTravel([&] { return robot_movej(handle, joint); }, home({80, -20, 60, 10, -60, 5, 0}), "joint move");

    MoveCmd linear;  // 100 units/s along Cartesian values, about 0.6 s
    linear.coord = 1;
    linear.targetPosValue = {20, 40, 60, 10, -60, 5, 0};
    linear.velocity = 100;
    expectTravel([&] { return robot_movel(handle, linear); }, home({20, 40, 60, 10, -60, 5, 0}), "linear move");
}

TEST_F(SimMotionTest, EveryKindOfMoveArrives) {
    start();
    powerOn();
    const std::vector<double> p1{10, 0, 90, 0, -90, 0, 0}, p2{10, 10, 90, 0, -90, 0, 0}, p3{0, 10, 90, 0, -90, 0, 0};
    const std::vector<double> e1{10, 0, 90, 0, -90, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    MoveCmd extra;
    extra.targetPosValue = {5, 5, 90, 0, -90, 0, 0, 9, 8, 7, 6, 5, 4, 3};
    extra.velocity = 100;
    // The external-axis moves set the five external axes from values 8 to 12.
    const std::vector<std::tuple<const char*, std::function<int()>, std::vector<double>>> moves = {
        {"circle", [&] { return robot_movec(handle, p1, p2, p3, 1000, 1, 50, 50); }, home({0, 10})},
        {"full circle", [&] { return robot_moveca(handle, p1, p2, p3, 1000, 1, 50, 50); }, home({10})},
        {"spline", [&] { return robot_moves(handle, {p3, p2}, 1000, 1, 50, 50); }, home({10, 10})},
        {"external joint move", [&] { return robot_extra_movej(handle, extra); }, {5, 5, 90, 0, -90, 0, 0, 9, 8, 7, 6, 5}},
        {"external linear move", [&] { return robot_extra_movel(handle, extra); }, {5, 5, 90, 0, -90, 0, 0, 9, 8, 7, 6, 5}},
        {"external circle", [&] { return robot_extra_movec(handle, e1, e1, e1, 1000, 1, 50, 50); },
         {10, 0, 90, 0, -90, 0, 0, 1, 2, 3, 4, 5}},
        {"go to the reset position", [&] { return robot_go_to_reset_position(handle); }, {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}},
        {"go home", [&] { return robot_go_home(handle); }, {0, 0, 90, 0, -90, 0, 0, 1, 2, 3, 4, 5}},
    };
    for (const auto& [name, move, target] : moves) {
        ASSERT_EQ(move(), SUCCESS) << name;
        ASSERT_TRUE(waitUntilIdle(handle)) << name;
        expectNear(axesOf(handle), target, name);
    }
}

TEST_F(SimMotionTest, JoggingMovesAnAxisUntilItIsStopped) {
    start();
    powerOn();
    ASSERT_EQ(robot_start_jogging(handle, 1, false), SUCCESS);
    EXPECT_EQ(runningState(handle), 1);
    ASSERT_TRUE(eventually([&] { return axesOf(handle)[0] < -1.0; }));
    ASSERT_EQ(robot_stop_jogging(handle, 1), SUCCESS);
    ASSERT_TRUE(waitUntilIdle(handle));
    const std::vector<double> stopped = axesOf(handle);
    EXPECT_EQ(runningState(handle), 0);
    EXPECT_EQ(axesOf(handle), stopped);
    expectNear(std::vector<double>(stopped.begin() + 1, stopped.end()),
               std::vector<double>(kHome.begin() + 1, kHome.end()), "the other axes");
}

Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

TEST_F(SimMotionTest, ServoTargetsStreamedOverPort7000AreFollowed) {
    // The servo-streaming service listens on the fixed port 7000: an address of its own.
    start({"--servo-port", "7000"}, freeLoopbackAddress({7000}));
    const SOCKETFD stream = connect("7000");
    gNotices.clear();
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);

    ServoMovePara para;
    para.clearBuffer = true;
    para.pos = {{10, 0, 90, 0, -90, 0, 0}, {20, 10}, {}};  // a short row keeps the other axes
    para.timeStamp = {0.3, 0.6, 0.7};
    // Without servo power the stream is an error for every command client.
    ASSERT_EQ(servo_move(stream, para), SUCCESS);
    ASSERT_TRUE(gNotices.waitFor(1));
    EXPECT_EQ(gNotices.entries().front().code, 2001);
    ASSERT_EQ(clear_error(handle), SUCCESS);
    ASSERT_EQ(check_servo_state(handle, 1, 1), SUCCESS);

    powerOn();
    ASSERT_EQ(servo_move(stream, para), SUCCESS);
    ASSERT_TRUE(eventually([&] { return runningState(handle) == 1; }));
    ASSERT_TRUE(eventually([&] { return axesOf(handle)[0] > 12.0; }));  // on the way to the second target
    ASSERT_TRUE(waitUntilIdle(handle));
    expectNear(axesOf(handle), home({20, 10}), "after the stream");
}

TEST_F(SimMotionTest, DriveValuesFollowTheMotion) {
    start();
    powerOn();
    std::vector<int> speed, speedSync, torque, torqueSync;
    std::vector<double> load, loadSync, jointSpeed, jointSpeedSync;
    double lineSpeed = -1;
    ASSERT_EQ(robot_start_jogging(handle, 2, true), SUCCESS);
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(get_curretn_motor_speed(handle, speed, speedSync), SUCCESS);
        return speed[1] > 0;
    }));
    EXPECT_EQ(speed[0], 0);
    EXPECT_EQ(speedSync, std::vector<int>(5, 0));
    ASSERT_EQ(get_curretn_line_speed_and_joint_speed(handle, lineSpeed, jointSpeed, jointSpeedSync), SUCCESS);
    EXPECT_GT(lineSpeed, 0.0);
    EXPECT_GT(jointSpeed[1], 0.0);
    ASSERT_EQ(get_curretn_motor_torque(handle, torque, torqueSync), SUCCESS);
    EXPECT_GT(torque[1], 0);
    ASSERT_EQ(get_curretn_motor_payload(handle, load, loadSync), SUCCESS);
    EXPECT_GT(load[1], 0.0);
    EXPECT_EQ(loadSync.size(), 5u);

    ASSERT_EQ(robot_stop_jogging(handle, 2), SUCCESS);
    ASSERT_EQ(set_servo_poweroff(handle), SUCCESS);
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(get_curretn_motor_speed(handle, speed, speedSync), SUCCESS);
        return speed == std::vector<int>(7, 0);
    }));
    ASSERT_EQ(get_curretn_motor_torque(handle, torque, torqueSync), SUCCESS);
    EXPECT_EQ(torque, std::vector<int>(7, 0));
}

}  // namespace
