// The waits a caller chooses (connect, reply, servo polling), requests refused before anything
// is sent (numbers that are not finite, requests too large for one frame), and connections
// over IPv6.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Restores the process-wide defaults after each test.
class TimeoutTest : public ::testing::Test {
protected:
    // TearDown runs after every test of this fixture, including one whose assertion failed, so a
    // shortened default never carries into the next test. Timeouts{} holds the default values, and
    // the third test shows these give a reply wait of 1000 ms.
    void TearDown() override { EXPECT_EQ(set_default_timeouts(Timeouts{}), SUCCESS); }
};

TEST_F(TimeoutTest, ConnectToAPeerThatNeverAnswersEndsWithinTheChosenBound) {
    UnansweredListener listener;
    // A connect can only hang when the listener has filled its accept queue. If the system answers
    // anyway, there is nothing to time out, so the test skips instead of failing.
    if (!listener.saturated()) GTEST_SKIP() << "the system answers connections beyond the accept queue";
    Timeouts t;
    t.connectMs = 300;
    ASSERT_EQ(set_default_timeouts(t), SUCCESS);
    // Capture starts before the connect so the message connect_robot prints on failure is caught.
    // GetCapturedStderr below ends the capture.
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(connect_robot(listener.ip(), listener.port()), -1);
    const auto took = Clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    // The lower bound proves the connect really waited the chosen 300 ms. The 3 s ceiling proves
    // that this bound, not some much longer limit, ended it.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    // rfind with start position 0 can only match at index 0, so this checks that the message
    // begins with the prefix.
    EXPECT_EQ(err.rfind("Connect error: ", 0), 0u) << err;
}

// A 100 ms reply wait and three polls 10 ms apart keep each case far under the 2 s ceiling checked
// below.
TEST_F(TimeoutTest, ServoPowerAgainstASilentControllerEndsWithinTheChosenBound) {
    Timeouts t;
    t.replyMs = 100;
    t.pollCount = 3;
    t.pollIntervalMs = 10;
    struct Case {
        const char* name;
        bool acknowledges;
        std::size_t stateQueries;
    };
    // Two cases. With no acknowledgement, no state query may be sent at all. With an
    // acknowledgement followed by silence, exactly pollCount queries (3) go out before the call
    // gives RECEIVE_FAILED.
    for (const Case& c : {Case{"no acknowledgement", false, 0}, Case{"state never answered", true, 3}}) {
        FakeController fake;
        // Only the acknowledgement is canned, so power-on gets past it and then polls a state that
        // is never answered.
        if (c.acknowledges) fake.reply(0x2301, 0x2303, "{}");
        const SOCKETFD h = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(h, 0);
        // The handle took the process defaults at connect, so this per-handle call is what applies
        // t.
        ASSERT_EQ(set_timeouts(h, t), SUCCESS);
        const auto start = Clock::now();
        EXPECT_EQ(set_servo_poweron(h), RECEIVE_FAILED) << c.name;
        EXPECT_LT(Clock::now() - start, 2s) << c.name;
        std::size_t queries = 0;
        // The comparison yields a bool that adds 0 or 1, counting the frames of code 0x2002.
        for (const Frame& f : fake.received()) queries += f.code == 0x2002;
        EXPECT_EQ(queries, c.stateQueries) << c.name;
        disconnect_robot(h);
    }
}

TEST_F(TimeoutTest, HandlesTakeTheDefaultsAtConnectAndKeepTheirOwnSettings) {
    FakeController fake;  // never answers
    Timeouts shortReply;
    shortReply.replyMs = 150;
    ASSERT_EQ(set_default_timeouts(shortReply), SUCCESS);
    // early connects while the 150 ms default is set. late connects after it is restored, which
    // shows a handle copies the defaults at connect time.
    const SOCKETFD early = connect_robot(fake.ip(), fake.port());
    ASSERT_EQ(set_default_timeouts(Timeouts{}), SUCCESS);
    const SOCKETFD late = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(early, 0);
    ASSERT_GT(late, 0);

    Timeouts got;
    ASSERT_EQ(get_timeouts(early, got), SUCCESS);
    EXPECT_EQ(got.replyMs, 150);
    ASSERT_EQ(get_timeouts(late, got), SUCCESS);
    // 1000 ms is the reply wait of a default Timeouts.
    EXPECT_EQ(got.replyMs, 1000);

    // The reply timeout of the handle is the one its queries wait.
    const auto timed = [](SOCKETFD h) {
        int state = 0;
        const auto start = Clock::now();
        // The fake never answers, so the query ends only when the handle's reply wait runs out,
        // and its duration measures that wait.
        EXPECT_EQ(get_servo_state(h, state), RECEIVE_FAILED);
        return Clock::now() - start;
    };
    const auto earlyWait = timed(early);
    EXPECT_GE(earlyWait, 150ms);
    // 900 ms is below the 1000 ms default, so a query that waited the default instead of the
    // handle's value would fail here.
    EXPECT_LT(earlyWait, 900ms);
    Timeouts own;
    own.replyMs = 200;
    // Replaces late's settings only, giving it a 200 ms reply wait.
    ASSERT_EQ(set_timeouts(late, own), SUCCESS);
    const auto lateWait = timed(late);
    EXPECT_GE(lateWait, 200ms);
    EXPECT_LT(lateWait, 900ms);
    ASSERT_EQ(get_timeouts(early, got), SUCCESS);
    EXPECT_EQ(got.replyMs, 150);  // one handle's setting leaves the other alone
    disconnect_robot(early);
    disconnect_robot(late);
}

// A plain TEST without the fixture: it changes no defaults, so it needs no TearDown.
TEST(Ipv6, ConnectsToALoopbackControllerOverIpv6) {
    std::unique_ptr<FakeController> fake;
    try {
        fake = std::make_unique<FakeController>("::1");
    } catch (const std::exception& e) {
        // Constructing the fake on "::1" throws when the host has no IPv6 loopback, and that case
        // is skipped rather than failed.
        GTEST_SKIP() << "no IPv6 loopback: " << e.what();
    }
    fake->reply(0x2002, 0x2003, R"({"state":3})");
    const SOCKETFD h = connect_robot("::1", fake->port());
    ASSERT_GT(h, 0);
    int state = 0;
    EXPECT_EQ(get_servo_state(h, state), SUCCESS);
    EXPECT_EQ(state, 3);
    disconnect_robot(h);
}

using RefusedRequestTest = ConnectedTest;

TEST_F(RefusedRequestTest, NonFiniteOrOversizedRequestsAreRefusedAndNothingIsSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only index 2 of the target and the velocity are set, so each case places exactly one bad
    // value.
    const auto moveTo = [](double value, double velocity) {
        MoveCmd cmd;
        cmd.targetPosValue[2] = value;
        cmd.velocity = velocity;
        return cmd;
    };
    struct Case {
        const char* name;
        std::function<int(SOCKETFD)> call;
    };
    // 10 << 20 gives 10485760 bytes of text. The job name has 1000000 characters, and the spline
    // has 100000 points of 7 values each. All three are meant to exceed one frame.
    const std::vector<Case> cases = {
        {"NaN target", [&](SOCKETFD h) { return robot_movej(h, moveTo(nan, 50)); }},
        {"infinite target", [&](SOCKETFD h) { return robot_movel(h, moveTo(-inf, 50)); }},
        {"infinite velocity", [&](SOCKETFD h) { return robot_movej(h, moveTo(0, inf)); }},
        {"NaN tool parameter",
         [&](SOCKETFD h) {
             ToolParam tool;
             tool.X = nan;
             return set_tool_hand_param(h, 1, tool);
         }},
        {"raw text over one frame", [](SOCKETFD h) { return send_message(h, 0x0999, std::string(10 << 20, 'x')); }},
        {"job name over one frame", [](SOCKETFD h) { return job_create(h, std::string(1000000, 'A')); }},
        {"spline of 100000 points",
         [](SOCKETFD h) { return robot_moves(h, std::vector<std::vector<double>>(100000, std::vector<double>(7, 1.5)), 50, 0, 50, 50); }},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // Each refused call must return PARAM_ERR and print a message starting with "Error sending
        // message: ".
        EXPECT_EQ(c.call(handle), PARAM_ERR) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Error sending message: ", 0), 0u) << c.name << ": " << err;
    }
    // Frames are read in order: once this one is in, nothing was sent before it.
    ASSERT_EQ(send_message(handle, 0x0777, "{}"), SUCCESS);
    ASSERT_TRUE(fake.waitForFrames(1));
    EXPECT_EQ(fake.received().front().code, 0x0777u);
    EXPECT_EQ(get_connection_status(handle), SUCCESS);  // refusing breaks nothing
}

}  // namespace
