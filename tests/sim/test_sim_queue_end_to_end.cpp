// The motion queue and track recording through the library against the real qor-sim: a
// program built on the host and sent in two batches runs in order while the queue mode is on
// (the robot arrives at each target, the timer holds it), suspend holds and restart resumes,
// and a track recorded during a move plays back. No request of these families draws a warning.
#include <gtest/gtest.h>

#include "tests/sim/sim_client.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;

Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

MoveCmd jointTo(std::vector<double> axes, double velocity) {
    MoveCmd cmd;
    cmd.targetPosValue = std::move(axes);
    cmd.velocity = velocity;
    return cmd;
}

class SimQueueTest : public SimClientTest {
protected:
    void SetUp() override {
        gNotices.clear();
        start();
        ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
        ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
        ASSERT_EQ(set_speed(handle, 100), SUCCESS);
    }
    void TearDown() override {
        EXPECT_TRUE(gNotices.entries().empty()) << gNotices.entries().front().data;
        SimClientTest::TearDown();
    }
    bool arrivesAt(double axis0) {
        return eventually([&] { return std::abs(axesOf(handle)[0] - axis0) < 1e-6; });
    }
};

TEST_F(SimQueueTest, ProgramSentInTwoBatchesRunsInOrder) {
    bool open = true;
    ASSERT_EQ(queue_motion_get_status(handle, open), SUCCESS);
    EXPECT_FALSE(open);
    ASSERT_EQ(queue_motion_set_status(handle, true), SUCCESS);
    ASSERT_EQ(queue_motion_get_status(handle, open), SUCCESS);
    EXPECT_TRUE(open);

    ASSERT_EQ(queue_motion_push_back_moveJ(handle, jointTo({40, 0, 90, 0, -90, 0, 0}, 50)), SUCCESS);
    ASSERT_EQ(queue_motion_push_back_timer(handle, 0.5), SUCCESS);
    ASSERT_EQ(queue_motion_push_back_dout(handle, 2, true), SUCCESS);
    MoveCmd linear = jointTo({-30, 0, 90, 0, -90, 0, 0}, 200);
    linear.coord = 1;
    ASSERT_EQ(queue_motion_push_back_moveL(handle, linear), SUCCESS);
    ASSERT_EQ(queue_motion_send_to_controller(handle, 2), SUCCESS);
    ASSERT_TRUE(arrivesAt(40));
    // The timer holds the robot at the first target while the program still runs.
    EXPECT_EQ(runningState(handle), 1);
    ASSERT_EQ(queue_motion_send_to_controller(handle, 2), SUCCESS);
    ASSERT_TRUE(arrivesAt(-30));
    ASSERT_TRUE(waitUntilIdle(handle));
    EXPECT_EQ(queue_motion_send_to_controller(handle, 1), PARAM_ERR);  // the host queue is empty

    ASSERT_EQ(queue_motion_set_status(handle, false), SUCCESS);
    ASSERT_EQ(queue_motion_get_status(handle, open), SUCCESS);
    EXPECT_FALSE(open);
}

TEST_F(SimQueueTest, SuspendHoldsRestartResumesStopKeepsPower) {
    ASSERT_EQ(queue_motion_set_status(handle, true), SUCCESS);
    ASSERT_EQ(queue_motion_push_back_moveJ(handle, jointTo({100, 0, 90, 0, -90, 0, 0}, 10)), SUCCESS);
    ASSERT_EQ(queue_motion_push_back_moveJ(handle, jointTo({0, 0, 90, 0, -90, 0, 0}, 10)), SUCCESS);
    ASSERT_EQ(queue_motion_send_to_controller(handle, 2), SUCCESS);
    ASSERT_TRUE(eventually([&] { return axesOf(handle)[0] > 5; }));
    ASSERT_EQ(queue_motion_suspend(handle), SUCCESS);
    ASSERT_TRUE(waitUntilIdle(handle));
    const double held = axesOf(handle)[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(axesOf(handle)[0], held);
    ASSERT_EQ(queue_motion_restart(handle), SUCCESS);
    ASSERT_TRUE(eventually([&] { return axesOf(handle)[0] > held + 1; }));

    ASSERT_EQ(queue_motion_stop_not_power_off(handle), SUCCESS);
    ASSERT_TRUE(waitUntilIdle(handle));
    int state = 0;
    ASSERT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 3);
    ASSERT_EQ(queue_motion_stop(handle), SUCCESS);
    ASSERT_EQ(check_servo_state(handle, 1, 1), SUCCESS);
}

TEST_F(SimQueueTest, TrackRecordedDuringAMovePlaysBack) {
    bool recording = true;
    ASSERT_EQ(get_track_record_status(handle, recording), SUCCESS);
    EXPECT_FALSE(recording);
    ASSERT_EQ(track_record_start(handle, 1000, 0.01), SUCCESS);
    ASSERT_EQ(get_track_record_status(handle, recording), SUCCESS);
    EXPECT_TRUE(recording);
    ASSERT_EQ(robot_movej(handle, jointTo({30, 0, 90, 0, -90, 0, 0}, 50)), SUCCESS);
    ASSERT_TRUE(arrivesAt(30));
    ASSERT_EQ(track_record_stop(handle), SUCCESS);
    ASSERT_EQ(get_track_record_status(handle, recording), SUCCESS);
    EXPECT_FALSE(recording);
    ASSERT_EQ(track_record_save(handle, "seam"), SUCCESS);

    // From elsewhere, the playback first returns to where recording started.
    ASSERT_EQ(robot_movej(handle, jointTo({-10, 0, 90, 0, -90, 0, 0}, 50)), SUCCESS);
    ASSERT_TRUE(arrivesAt(-10));
    ASSERT_EQ(track_record_playback(handle, 100), SUCCESS);
    ASSERT_TRUE(arrivesAt(30));
    ASSERT_TRUE(waitUntilIdle(handle));
    ASSERT_EQ(track_record_delete(handle), SUCCESS);
    ASSERT_EQ(get_track_record_status(handle, recording), SUCCESS);  // still answering
}

}  // namespace
