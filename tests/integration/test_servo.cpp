// Servo, power and error operations on the wire: exact request texts, reply readings,
// polling, refusals and the handling of late, missing and malformed replies.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "qor_host/version.h"
#include "messaging/json_text.h"
#include "messaging/message_strategy.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

using ServoTest = ConnectedTest;

// A controller whose servo state changes when commanded, as a real one does.
struct ServoModel {
    std::atomic<int> state{1};
    void install(FakeController& fake) {
        fake.always(0x2002, [this](const Frame&) {
            return std::vector<Frame>{{0x2003, replyPayload("{\"state\":" + std::to_string(state) + "}")}};
        });
        fake.always(0x2301, [this](const Frame& f) {
            state = f.payload == "{\"deadman\":1}\n" ? 3 : 1;
            return std::vector<Frame>{{0x2303, replyPayload("{\"deadman\":1}")}};
        });
        fake.always(0x2001, [this](const Frame& f) {
            Json::Value v;
            qor::json::parse(f.payload, v);
            if (v.isMember("state")) state = v["state"].asInt();
            return std::vector<Frame>{{0x2003, replyPayload("{\"state\":" + std::to_string(state) + "}")}};
        });
    }
};

struct WireCase {
    const char* name;
    std::function<int(SOCKETFD)> call;
    unsigned code;
    std::string payload;
};

TEST_F(ServoTest, SendOnlyOperationsWriteExactRequests) {
    ServoModel model;
    model.install(fake);
    const std::vector<WireCase> cases = {
        {"parallel on", [](SOCKETFD h) { return set_robots_parallel(h, true); }, 0x2001, "{\"mode\":1,\"robot\":1}\n"},
        {"parallel off", [](SOCKETFD h) { return set_robots_parallel(h, false); }, 0x2001, "{\"mode\":0,\"robot\":1}\n"},
        {"clear error robot 2", [](SOCKETFD h) { return clear_error_robot(h, 2); }, 0x3201, "{\"robot\":2}\n"},
        {"clear error", [](SOCKETFD h) { return clear_error(h); }, 0x3201, "{\"robot\":1}\n"},
        {"raw message", [](SOCKETFD h) { return send_message(h, 0x12345, "hello"); }, 0x2345, "hello"},
        {"raw empty", [](SOCKETFD h) { return send_message(h, 0x4401, ""); }, 0x4401, "{robot:1}"},
    };
    for (const auto& c : cases) {
        const std::size_t before = fake.received().size();
        EXPECT_EQ(c.call(handle), SUCCESS) << c.name;
        const auto sent = fake.waitForCode(c.code, before);
        ASSERT_TRUE(sent) << c.name;
        EXPECT_EQ(sent->payload, c.payload) << c.name;
    }
}

TEST_F(ServoTest, ServoStateReadsStateBeforeStatus) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"{\"status\":1}", 1}, {"{\"state\":0,\"status\":1}", 0}, {"{\"other\":5}", 77}};
    for (const auto& [reply, expected] : cases) {
        fake.once(0x2002, [reply = reply](const Frame&) { return std::vector<Frame>{{0x2003, replyPayload(reply)}}; });
        int state = 77;
        EXPECT_EQ(get_servo_state_robot(handle, 2, state), SUCCESS) << reply;
        EXPECT_EQ(state, expected) << reply;
    }
    EXPECT_EQ(fake.received().front().payload, "{\"robot\":2}\n");
}

TEST_F(ServoTest, WrongJsonTypeGivesExceptionResult) {
    fake.reply(0x2002, 0x2003, "{\"state\":{\"nested\":1}}");
    int state = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_servo_state(handle, state), EXCEPTION);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Exception: ", 0), 0u) << err;
    EXPECT_EQ(state, 5);
    // A reply that is not JSON cannot be read either: never success.
    fake.reply(0x2002, 0x2003, "not json");
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_servo_state(handle, state), EXCEPTION);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Exception: ", 0), 0u);
    EXPECT_EQ(state, 5);
}

TEST_F(ServoTest, ReplyOfAnotherClassOrNoReplyIsReceiveFailed) {
    fake.reply(0x2002, 0x2103, "{\"state\":3}");  // answered under the wrong code
    int state = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get_servo_state(handle, state), RECEIVE_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
}

Recorder<RawFrame> gRaw;
void onRaw(int code, const char* text) { gRaw.add({code, text}); }

TEST_F(ServoTest, LateReplyNeverAnswersTheNextQuery) {
    ASSERT_EQ(recv_message(handle, &onRaw), SUCCESS);
    const auto silent = [](const Frame&) { return std::vector<Frame>{}; };
    fake.once(0x2002, silent);
    int state = 0;
    EXPECT_EQ(get_servo_state(handle, state), RECEIVE_FAILED);
    fake.send(0x2003, replyPayload("{\"state\":5}"));  // the reply comes too late
    ASSERT_TRUE(gRaw.waitFor(1));
    // The late reply is discarded when the next request goes out: unanswered, it fails...
    fake.once(0x2002, silent);
    EXPECT_EQ(get_servo_state(handle, state), RECEIVE_FAILED);
    EXPECT_EQ(state, 0);
    // ...answered, it reads its own reply.
    fake.send(0x2003, replyPayload("{\"state\":6}"));
    ASSERT_TRUE(gRaw.waitFor(2));
    fake.once(0x2002, [](const Frame&) { return std::vector<Frame>{{0x2003, replyPayload("{\"state\":7}")}}; });
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 7);
}

// The late reply of a query that gave up arrives after the next request went out, just
// before that request's own reply: it is dropped, and each later query reads its own reply.
// A reply that never comes is expected only for a bounded time, so it costs no query after.
TEST_F(ServoTest, ReplyOwedByAQueryThatGaveUpNeverAnswersALaterOne) {
    Timeouts quick;
    quick.replyMs = 100;
    ASSERT_EQ(set_timeouts(handle, quick), SUCCESS);
    const auto answer = [](std::vector<int> states) {
        return [states](const Frame&) {
            std::vector<Frame> frames;
            for (int state : states) frames.push_back({0x2003, replyPayload("{\"state\":" + std::to_string(state) + "}")});
            return frames;
        };
    };
    struct Step {
        const char* name;
        std::vector<int> sent;  // the replies the controller sends for this request, in order
        int result;
        int state;
    };
    const std::vector<Step> steps = {
        {"unanswered for now", {}, RECEIVE_FAILED, -100},
        {"the late reply, then its own", {5, 7}, SUCCESS, 7},
        {"nothing owed any more", {8}, SUCCESS, 8},
        {"two unanswered for now", {}, RECEIVE_FAILED, -100},
        {"the second unanswered for now", {}, RECEIVE_FAILED, -100},
        {"both late replies, then its own", {10, 11, 12}, SUCCESS, 12},
        {"never answered", {}, RECEIVE_FAILED, -100},
    };
    for (const Step& step : steps) {
        fake.once(0x2002, answer(step.sent));
        int state = -100;
        EXPECT_EQ(get_servo_state(handle, state), step.result) << step.name;
        EXPECT_EQ(state, step.state) << step.name;
    }
    // The reply of the last query is expected for a bounded time only; after it, a reply is
    // taken as the answer again.
    std::this_thread::sleep_for(std::chrono::milliseconds(MessageBaseStrategy::kOwedReplyMinMs + 100));
    fake.once(0x2002, answer({13}));
    int state = -100;
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 13);
}

// A reply damaged on the way (a bad CRC) costs its own query only: the next query reads its
// own reply, whether the damage shows before the first query gave up or after.
TEST_F(ServoTest, DamagedReplyCostsOnlyItsOwnQuery) {
    Timeouts quick;
    quick.replyMs = 300;
    ASSERT_EQ(set_timeouts(handle, quick), SUCCESS);
    std::string damaged = frameBytes(0x2003, replyPayload(R"({"state":5})"));
    damaged.back() ^= 0x5A;
    const std::string notification = frameBytes(0x2B03, replyPayload(R"({"code":1,"data":"x","kind":1})"));
    struct Case {
        const char* name;
        std::string after;  // sent right after the damaged reply
    };
    for (const Case& c : {Case{"nothing after it", ""}, Case{"a frame right after it", notification}}) {
        fake.once(0x2002, [](const Frame&) { return std::vector<Frame>{}; });
        const std::size_t before = fake.received().size();
        int state = -100;
        testing::internal::CaptureStdout();
        auto first = std::async(std::launch::async, [&] { return get_servo_state(handle, state); });
        ASSERT_TRUE(fake.waitForCode(0x2002, before)) << c.name;
        fake.sendRaw(damaged + c.after);
        EXPECT_EQ(first.get(), RECEIVE_FAILED) << c.name;
        fake.once(0x2002, [](const Frame&) { return std::vector<Frame>{{0x2003, replyPayload(R"({"state":7})")}}; });
        EXPECT_EQ(get_servo_state(handle, state), SUCCESS) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(state, 7) << c.name;
    }
}

TEST_F(ServoTest, PowerOnAndOffPollUntilTheStateIsReached) {
    ServoModel model;
    model.install(fake);
    EXPECT_EQ(set_servo_poweron(handle), SUCCESS);
    EXPECT_EQ(model.state, 3);
    EXPECT_EQ(set_servo_poweroff_robot(handle, 2), SUCCESS);
    EXPECT_EQ(model.state, 1);
    const auto frames = fake.received();
    EXPECT_EQ(frames[0].code, 0x2301u);
    EXPECT_EQ(frames[0].payload, "{\"deadman\":1}\n");
    EXPECT_EQ(frames[1].payload, "{\"robot\":1}\n");  // polling robot 1
    EXPECT_EQ(frames.back().payload, "{\"robot\":2}\n");
}

TEST_F(ServoTest, PollingGivesUpAfterTwentyFiveQueries) {
    fake.reply(0x2301, 0x2303, "{}");
    fake.reply(0x2002, 0x2003, "{\"state\":0}");  // never reaches 3
    EXPECT_EQ(set_servo_poweron(handle), RECEIVE_FAILED);
    std::size_t queries = 0;
    for (const Frame& f : fake.received()) queries += f.code == 0x2002;
    EXPECT_EQ(queries, 25u);
}

TEST_F(ServoTest, PowerWithoutAcknowledgementIsReceiveFailed) {
    EXPECT_EQ(set_servo_poweroff(handle), RECEIVE_FAILED);
    EXPECT_EQ(fake.received().size(), 1u);  // no polling without the acknowledgement
}

TEST_F(ServoTest, SetServoStateSendsBothKeysAndPolls) {
    ServoModel model;
    model.state = 0;
    model.install(fake);
    EXPECT_EQ(set_servo_state_robot(handle, 1, 1), SUCCESS);
    const auto frames = fake.received();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[1].code, 0x2001u);
    EXPECT_EQ(frames[1].payload, "{\"robot\":1,\"state\":1,\"status\":1}\n");
}

TEST_F(ServoTest, SetServoStateRefusedInStatesTwoThreeAndTarget) {
    ServoModel model;
    model.install(fake);
    for (const auto& [current, target] : std::vector<std::pair<int, int>>{{2, 0}, {3, 1}, {1, 1}}) {
        model.state = current;
        const std::size_t before = fake.received().size();
        EXPECT_EQ(set_servo_state(handle, target), OPERATION_NOT_ALLOWED) << current << "->" << target;
        const auto frames = fake.received();
        ASSERT_EQ(frames.size(), before + 1);  // only the state query went out
        EXPECT_EQ(frames.back().code, 0x2002u);
    }
}

TEST_F(ServoTest, ClearErrorLooksAtRobotOneOnly) {
    fake.always(0x2002, [](const Frame& f) {
        const int state = f.payload == "{\"robot\":1}\n" ? 3 : 1;
        return std::vector<Frame>{{0x2003, replyPayload("{\"state\":" + std::to_string(state) + "}")}};
    });
    EXPECT_EQ(clear_error_robot(handle, 2), OPERATION_NOT_ALLOWED);
    for (const Frame& f : fake.received()) EXPECT_NE(f.code, 0x3201u);
}

TEST(ServoNoConnection, UnknownHandleResults) {
    int state = 9;
    EXPECT_EQ(get_servo_state(500, state), DISCONNECT);
    EXPECT_EQ(set_servo_state_robot(500, 1, 1), DISCONNECT);
    EXPECT_EQ(set_servo_poweron(500), DISCONNECT);
    EXPECT_EQ(set_servo_poweroff(500), DISCONNECT);
    EXPECT_EQ(clear_error(500), DISCONNECT);
    EXPECT_EQ(set_robots_parallel(500, true), DISCONNECT);
    EXPECT_EQ(check_servo_state(500, 1, 3), DISCONNECT);  // no connection to poll: at once
    EXPECT_EQ(state, 9);
}

TEST(Library, VersionAndDelay) {
    // The text is the build's: the fixed stamp by default, the build's own date and revision
    // when it was stamped.
    EXPECT_EQ(get_library_version(), QOR_HOST_VERSION_TEXT);
    if (QOR_HOST_BUILD_STAMP_FIXED) EXPECT_EQ(get_library_version(), "2.0.4-20250312-c24a7bb");
    const auto start = std::chrono::steady_clock::now();
    delay(-5);
    delay(0);
    delay(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
