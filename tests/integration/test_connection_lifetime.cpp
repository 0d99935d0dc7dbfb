// Connections shared by several threads: disconnect while another thread sends or waits, from
// the connection's own callbacks, and many threads querying one handle. Meant to run clean
// under AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ConnectionLifetime, DisconnectDuringABlockedSendWakesItAndNoByteReachesTheNextConnection) {
    FakeController deaf;
    deaf.setReading(false);
    const SOCKETFD first = connect_robot(deaf.ip(), deaf.port());
    ASSERT_GT(first, 0);
    Timeouts patient;
    patient.sendMs = 60000;  // only the disconnect can end the blocked send in time
    ASSERT_EQ(set_timeouts(first, patient), SUCCESS);

    // When the send in progress began (0: none is).
    std::atomic<Clock::rep> sendingSince{0};
    auto sender = std::async(std::launch::async, [&] {
        const std::string payload(60000, 's');
        for (;;) {
            sendingSince = Clock::now().time_since_epoch().count();
            const int rc = send_message(first, 0x0999, payload);
            sendingSince = 0;
            if (rc != SUCCESS) return rc;
        }
    });
    const auto blocked = [&] {
        const Clock::rep since = sendingSince;
        return since != 0 && Clock::now() - Clock::time_point(Clock::duration(since)) > 200ms;
    };
    for (int i = 0; i < 1000 && !blocked(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(blocked());

    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(disconnect_robot(first), SUCCESS);
    ASSERT_EQ(sender.wait_for(5s), std::future_status::ready);
    EXPECT_NE(sender.get(), SUCCESS);
    EXPECT_LT(Clock::now() - start, 5s);
    testing::internal::GetCapturedStderr();

    // A new connection, very likely on the descriptor number the first one had: it carries
    // exactly the frames sent on it.
    FakeController next;
    next.reply(0x2002, 0x2003, R"({"state":1})");
    const SOCKETFD second = connect_robot(next.ip(), next.port());
    ASSERT_GT(second, 0);
    std::this_thread::sleep_for(100ms);
    int state = 0;
    EXPECT_EQ(get_servo_state(second, state), SUCCESS);
    const auto frames = next.received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, 0x2002u);
    EXPECT_EQ(next.bytesReceived(), frameBytes(0x2002, "{\"robot\":1}\n").size());
    disconnect_robot(second);
}

// A connection to `fake` whose reply timeout is `replyMs`, and a servo state query on it that
// the fake leaves unanswered, already sent.
struct PendingQuery {
    SOCKETFD handle = -1;
    std::future<int> result;
};
PendingQuery startUnansweredQuery(FakeController& fake, int replyMs) {
    PendingQuery pending;
    pending.handle = connect_robot(fake.ip(), fake.port());
    Timeouts t;
    t.replyMs = replyMs;
    EXPECT_EQ(set_timeouts(pending.handle, t), SUCCESS);
    pending.result = std::async(std::launch::async, [h = pending.handle] {
        int state = 0;
        return get_servo_state(h, state);
    });
    EXPECT_TRUE(fake.waitForCode(0x2002));
    return pending;
}

// Every wait ends the moment its connection goes, closed by another thread or by the
// controller, with DISCONNECT: a query waiting for its reply and the servo loops in the pause
// between two polls alike. Their own bounds are a minute, so only the end of the connection
// can end them in time.
TEST(ConnectionLifetime, EveryWaitEndsAtOnceWithDisconnectWhenTheConnectionGoes) {
    struct Operation {
        const char* name;
        std::function<int(SOCKETFD)> call;
        std::size_t framesBeforeTheWait;
    };
    const std::vector<Operation> operations = {
        {"query waiting for its reply", [](SOCKETFD h) { int s = 0; return get_servo_state_robot(h, 2, s); }, 1},
        {"servo power on, polling", [](SOCKETFD h) { return set_servo_poweron(h); }, 2},
        {"servo power off, polling", [](SOCKETFD h) { return set_servo_poweroff(h); }, 2},
        {"servo state, polling", [](SOCKETFD h) { return set_servo_state(h, 1); }, 3},
        {"servo state check, polling", [](SOCKETFD h) { return check_servo_state(h, 1, 3); }, 1},
    };
    struct Ending {
        const char* name;
        std::function<void(FakeController&, SOCKETFD)> end;
    };
    const std::vector<Ending> endings = {
        {"disconnect_robot on another thread", [](FakeController&, SOCKETFD h) { disconnect_robot(h); }},
        {"the controller closes the connection", [](FakeController& fake, SOCKETFD) { fake.dropConnections(); }},
    };
    for (const Operation& op : operations) {
        for (const Ending& ending : endings) {
            const std::string name = std::string(op.name) + ", " + ending.name;
            FakeController fake;
            // Robot 1 stays in state 0 (never a target); robot 2 is never answered.
            fake.always(0x2002, [](const Frame& f) {
                if (f.payload != "{\"robot\":1}\n") return std::vector<Frame>{};
                return std::vector<Frame>{{0x2003, replyPayload(R"({"state":0})")}};
            });
            fake.reply(0x2001, 0x2003, R"({"state":0})");
            fake.reply(0x2301, 0x2303, R"({"deadman":1})");
            const SOCKETFD h = connect_robot(fake.ip(), fake.port());
            ASSERT_GT(h, 0) << name;
            Timeouts patient;
            patient.replyMs = 60000;
            patient.pollCount = 1;
            patient.pollIntervalMs = 60000;
            ASSERT_EQ(set_timeouts(h, patient), SUCCESS) << name;
            auto result = std::async(std::launch::async, op.call, h);
            ASSERT_TRUE(fake.waitForFrames(op.framesBeforeTheWait)) << name;
            std::this_thread::sleep_for(50ms);  // well inside the wait by now
            testing::internal::CaptureStderr();
            ending.end(fake, h);
            const bool ended = result.wait_for(30s) == std::future_status::ready;
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(ended) << name;
            EXPECT_EQ(result.get(), DISCONNECT) << name;
            disconnect_robot(h);
        }
    }
}

// Callbacks that disconnect the connection they are running for.
std::atomic<std::promise<int>*> gDisconnected{nullptr};
std::atomic<int> gCalls{0};
void disconnectOnRaw(int, const char*) {
    ++gCalls;
    gDisconnected.load()->set_value(disconnect_robot(get_callback_handle()));
}
void disconnectOnNote(int, const char*, int) {
    ++gCalls;
    gDisconnected.load()->set_value(disconnect_robot(get_callback_handle()));
}

TEST(ConnectionLifetime, CallbackMayDisconnectItsOwnConnection) {
    struct Case {
        const char* name;
        std::function<int(SOCKETFD)> install;
        unsigned code;
    };
    const std::vector<Case> cases = {
        {"raw receive", [](SOCKETFD h) { return recv_message(h, &disconnectOnRaw); }, 0x0999},
        {"notification", [](SOCKETFD h) { return set_receive_error_or_warnning_message_callback(h, &disconnectOnNote); },
         0x2B04},
    };
    for (const Case& c : cases) {
        FakeController fake;
        const SOCKETFD h = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(h, 0) << c.name;
        ASSERT_TRUE(fake.waitForConnections(1));
        std::promise<int> disconnected;
        gDisconnected = &disconnected;
        gCalls = 0;
        ASSERT_EQ(c.install(h), SUCCESS) << c.name;
        // Two frames in one write: the second is never handled, the connection being closed.
        fake.sendRaw(frameBytes(c.code, replyPayload(R"({"code":1,"data":"x","kind":1})")) +
                     frameBytes(c.code, replyPayload(R"({"code":2,"data":"y","kind":1})")));
        auto result = disconnected.get_future();
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << c.name;
        EXPECT_EQ(result.get(), SUCCESS) << c.name;
        EXPECT_EQ(get_connection_status(h), DISCONNECT) << c.name;
        // The handle number was released: a connection made now works as usual.
        fake.reply(0x2002, 0x2003, R"({"state":1})");
        const SOCKETFD again = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(again, 0) << c.name;
        int state = 0;
        EXPECT_EQ(get_servo_state(again, state), SUCCESS) << c.name;
        EXPECT_EQ(gCalls, 1) << c.name;
        disconnect_robot(again);
    }
}

TEST(ConnectionLifetime, ThreadsShareAHandleAndEachGetsItsOwnReply) {
    FakeController fake;
    // The state reported is the robot number asked for, so a reply taken by the wrong thread
    // shows.
    fake.always(0x2002, [](const Frame& f) {
        const std::string robot = f.payload.substr(f.payload.find(':') + 1, 1);
        return std::vector<Frame>{{0x2003, replyPayload("{\"state\":" + robot + "}")}};
    });
    const SOCKETFD h = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(h, 0);
    auto worker = [h](int robot) {
        int wrong = 0;
        for (int i = 0; i < 1000; ++i) {
            int state = -100;
            if (get_servo_state_robot(h, robot, state) != SUCCESS || state != robot) ++wrong;
        }
        return wrong;
    };
    auto one = std::async(std::launch::async, worker, 1);
    auto two = std::async(std::launch::async, worker, 2);
    EXPECT_EQ(one.get(), 0);
    EXPECT_EQ(two.get(), 0);
    disconnect_robot(h);
}

TEST(ConnectionLifetime, QueriesOfDifferentReplyCodesRunSideBySide) {
    FakeController fake;
    fake.reply(0x2602, 0x2603, R"({"speed":30})");  // 0x2002 stays unanswered
    auto [h, waiting] = startUnansweredQuery(fake, 3000);
    ASSERT_GT(h, 0);
    int speed = 0;
    EXPECT_EQ(get_speed(h, speed), SUCCESS);
    EXPECT_EQ(speed, 30);
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);  // still waiting meanwhile
    EXPECT_EQ(waiting.get(), RECEIVE_FAILED);
    disconnect_robot(h);
}

}  // namespace
