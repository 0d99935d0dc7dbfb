// Replies that come late, against the real qor-sim delaying every reply: no query ever returns
// the reply to another request, whether the late reply comes before or after the next request
// goes out, from one thread or two sharing a handle; and a simulator killed in the middle of a
// wait ends the wait at once with DISCONNECT.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/sim/sim_client.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

using SimLateReplyTest = SimClientTest;

void setReplyTime(SOCKETFD handle, int replyMs) {
    Timeouts t;
    ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
    t.replyMs = replyMs;
    ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
}

// Speed settings need no reply and are carried out in order with the queries, so the speed a
// reply reports tells which query it answers.
TEST_F(SimLateReplyTest, NoQueryReturnsTheReplyToAnEarlierOne) {
    struct Case {
        const char* name;
        int delayMs;
    };
    // The reply time is 1000 ms throughout the first query.
    for (const Case& c : {Case{"below the reply time", 500}, Case{"at the reply time", 1000},
                          Case{"above the reply time", 1500}}) {
        SCOPED_TRACE(c.name);
        start({"--reply-delay-ms", std::to_string(c.delayMs)});
        setReplyTime(handle, 1000);
        ASSERT_EQ(set_speed(handle, 30), SUCCESS);
        int speed = -1;
        const int first = get_speed(handle, speed);
        if (c.delayMs < 1000) {
            EXPECT_EQ(first, SUCCESS);
        } else if (c.delayMs > 1000) {
            EXPECT_EQ(first, RECEIVE_FAILED);
        }
        EXPECT_EQ(speed, first == SUCCESS ? 30 : -1);

        // The first reply, if it came late, arrives while the second query waits: never taken.
        setReplyTime(handle, 5000);
        for (int value : {70, 50}) {
            ASSERT_EQ(set_speed(handle, value), SUCCESS);
            speed = -1;
            EXPECT_EQ(get_speed(handle, speed), SUCCESS) << value;
            EXPECT_EQ(speed, value);
        }
        TearDown();
        sim.reset();
        handles.clear();
    }
}

// Two threads take turns on one handle with the same reply code, each asking for its own
// robot: while every reply comes too late, none is taken by the other thread; once the reply
// time allows, each reads its own robot again.
TEST_F(SimLateReplyTest, TwoThreadsSharingAHandleNeverTakeEachOthersReplies) {
    start({"--robots", "2", "--reply-delay-ms", "1500"});
    const std::vector<int> speeds = {30, 70};  // of robots 1 and 2
    for (int robot : {1, 2}) ASSERT_EQ(set_speed_robot(handle, robot, speeds[robot - 1]), SUCCESS);
    struct Outcome {
        int wrong = 0;
        int answered = 0;
    };
    const auto asker = [&](int robot, int queries) {
        Outcome outcome;
        for (int i = 0; i < queries; ++i) {
            int speed = -1;
            const int rc = get_speed_robot(handle, robot, speed);
            if (rc == SUCCESS) ++outcome.answered;
            if ((rc == SUCCESS && speed != speeds[robot - 1]) || (rc != SUCCESS && rc != RECEIVE_FAILED)) {
                ++outcome.wrong;
            }
        }
        return outcome;
    };
    for (const auto& [replyMs, queries] : {std::pair{1000, 2}, std::pair{5000, 1}}) {
        setReplyTime(handle, replyMs);
        auto one = std::async(std::launch::async, asker, 1, queries);
        auto two = std::async(std::launch::async, asker, 2, queries);
        const Outcome a = one.get();
        const Outcome b = two.get();
        EXPECT_EQ(a.wrong + b.wrong, 0) << "reply time " << replyMs;
        // With the long reply time every query is answered, by its own reply.
        if (replyMs == 5000) {
            EXPECT_EQ(a.answered + b.answered, 2);
        }
    }
}

// A kill -9 of the simulator ends the waits of the connection at once, with DISCONNECT, where
// the reply time alone would hold them for a minute.
TEST_F(SimLateReplyTest, KilledSimulatorEndsEveryWaitWithDisconnect) {
    start({"--reply-delay-ms", "600000", "--trace"});
    Timeouts patient;
    patient.replyMs = 60000;
    patient.pollIntervalMs = 60000;
    ASSERT_EQ(set_timeouts(handle, patient), SUCCESS);
    auto query = std::async(std::launch::async, [h = handle] {
        int speed = 0;
        return get_speed(h, speed);
    });
    auto power = std::async(std::launch::async, [h = handle] { return set_servo_poweron(h); });
    // Both are waiting for their replies once the simulator has their requests.
    ASSERT_TRUE(sim->waitForLine("recv 0x2602"));
    ASSERT_TRUE(sim->waitForLine("recv 0x2301"));
    sim->kill();
    sim.reset();
    for (auto* waiting : {&query, &power}) {
        ASSERT_EQ(waiting->wait_for(30s), std::future_status::ready);
        EXPECT_EQ(waiting->get(), DISCONNECT);
    }
    EXPECT_EQ(get_connection_status(handle), DISCONNECT);
}

}  // namespace
