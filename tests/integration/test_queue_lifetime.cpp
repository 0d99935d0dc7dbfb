// The motion queues of a handle stay alive while an operation uses them: a disconnect on
// another thread in the middle of batch sends and appends only ends them with DISCONNECT.
// Run under AddressSanitizer and ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;

constexpr int kRounds = 40;
constexpr int kBatch = 4;

MoveCmd reachable() {
    MoveCmd cmd;
    cmd.targetPosValue = {10, 5, 90, 0, -90, 0, 0};
    return cmd;
}

// Appends and sends batches of `robot` until the handle is gone; each result is recorded.
std::set<int> sendUntilGone(SOCKETFD handle, int robot, const std::atomic<bool>& gone) {
    std::set<int> results;
    const MoveCmd cmd = reachable();
    while (!gone) {
        for (int i = 0; i < kBatch; ++i) results.insert(queue_motion_push_back_moveJ_robot(handle, robot, cmd));
        results.insert(queue_motion_send_to_controller_robot(handle, robot, kBatch));
    }
    // Once more after the disconnect: the handle has no queue any more.
    results.insert(queue_motion_send_to_controller_robot(handle, robot, 0));
    return results;
}

// Only appends (with a wait among them) until the handle is gone.
std::set<int> appendUntilGone(SOCKETFD handle, int robot, const std::atomic<bool>& gone) {
    std::set<int> results;
    const MoveCmd cmd = reachable();
    while (!gone) {
        results.insert(queue_motion_push_back_moveL_robot(handle, robot, cmd));
        results.insert(queue_motion_push_back_timer_robot(handle, robot, 0.5));
    }
    results.insert(queue_motion_push_back_timer_robot(handle, robot, 0.5));
    return results;
}

// Each round: one thread sends batches of robot 1, one appends to the queue of robot 2 and
// one to the queue of robot 1 as well, while the main thread disconnects the handle after a
// growing pause. Every operation ends with SUCCESS, or with DISCONNECT once the handle is
// gone (a batch larger than what another thread left in the queue is PARAM_ERR).
TEST(QueueLifetime, DisconnectRacingBatchSendsAndAppends) {
    FakeController fake;
    for (int round = 0; round < kRounds; ++round) {
        const SOCKETFD handle = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(handle, 0);
        std::atomic<bool> gone{false};
        auto sender = std::async(std::launch::async, sendUntilGone, handle, 1, std::cref(gone));
        auto sameQueue = std::async(std::launch::async, appendUntilGone, handle, 1, std::cref(gone));
        auto otherQueue = std::async(std::launch::async, appendUntilGone, handle, 2, std::cref(gone));
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 10)));
        EXPECT_EQ(disconnect_robot(handle), 0);
        gone = true;
        for (auto* results : {&sender, &sameQueue, &otherQueue}) {
            const std::set<int> seen = results->get();
            for (const int rc : seen) EXPECT_TRUE(rc == SUCCESS || rc == DISCONNECT || rc == PARAM_ERR) << rc;
            EXPECT_EQ(seen.count(DISCONNECT), 1u) << "round " << round;
        }
    }
}

}  // namespace
