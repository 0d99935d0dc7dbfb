// A controller that sends what no controller should: frames nested deeper than the JSON reader
// allows, floods of job names, replies that cannot be read, and a peer that stops reading.
// Whatever it does, the host process lives, the connection reads on or fails within its
// bounds, and no failure is reported as success.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/client_manager.h"
#include "messaging/message_strategy.h"
#include "tests/support/test_helpers.h"
#include "transport/frame_splitter.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Recorder<Notification> gNotes;
void onNote(int kind, const char* data, int code) { gNotes.add({kind, data, code}); }

class HostilePeerTest : public ConnectedTest {
protected:
    void SetUp() override {
        gNotes.clear();
        ConnectedTest::SetUp();
        fake.reply(0x2002, 0x2003, R"({"state":1})");
    }
    // The connection still answers a query.
    void expectAlive(const std::string& what) {
        int state = 0;
        EXPECT_EQ(get_servo_state(handle, state), SUCCESS) << what;
        EXPECT_EQ(state, 1) << what;
        EXPECT_EQ(get_connection_status(handle), SUCCESS) << what;
    }
    RecvAllJobFileName* jobNames() {
        auto backend = ClientManager::getClient(handle);
        return backend ? dynamic_cast<RecvAllJobFileName*>(backend->getMessageByStrategy(0x5534)) : nullptr;
    }
};

// A text nested `depth` levels deep: one object whose member is nested arrays.
std::string deepObject(const std::string& prefix, std::size_t depth) {
    return "{" + prefix + nested(depth - 1, "1") + "}";
}

TEST_F(HostilePeerTest, DeeplyNestedFramesAreDroppedAndTheConnectionReadsOn) {
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNote), SUCCESS);
    struct Kind {
        const char* name;
        unsigned code;
        std::string codeText;
        std::string prefix;
        bool listing;
    };
    const std::string names = R"("robot":1,"listnum":1,"jobfilelist":)";
    const std::string note = R"("code":1,"data":"deep","kind":)";
    const std::vector<Kind> kinds = {
        {"job names", 0x5534, "0x5534", names, false},
        {"job names while listing", 0x5534, "0x5534", names, true},
        {"warning", 0x2B03, "0x2B03", note, false},
        {"error", 0x2B04, "0x2B04", note, false},
    };
    ASSERT_NE(jobNames(), nullptr);
    for (const Kind& kind : kinds) {
        for (std::size_t depth : {1000u, 1001u, 1002u, 5000u}) {
            const std::string what = std::string(kind.name) + " at depth " + std::to_string(depth);
            if (kind.listing) jobNames()->startCollecting();
            testing::internal::CaptureStderr();
            fake.send(kind.code, replyPayload(deepObject(kind.prefix, depth)));
            expectAlive(what);  // frames are handled in order: the deep one is done with
            const std::string err = testing::internal::GetCapturedStderr();
            // Names are parsed only while a listing collects them.
            if (depth > 1000 && (kind.listing || kind.code != 0x5534)) {
                EXPECT_NE(err.find("Exception while handling frame " + kind.codeText + ": "), std::string::npos)
                    << what << ": " << err;
            }
            jobNames()->stopCollecting();
        }
    }
    EXPECT_TRUE(gNotes.entries().empty());  // no deep notification had an integer "kind"
    EXPECT_EQ(jobNames()->storedNameCount(), 0u);
}

void throwingCallback(int, const char*) { throw std::runtime_error("callback failed"); }

TEST_F(HostilePeerTest, ThrowingRawCallbackCostsOnlyItsFrame) {
    ASSERT_EQ(recv_message(handle, &throwingCallback), SUCCESS);
    testing::internal::CaptureStderr();
    fake.send(0x0999, replyPayload("{}"));
    int state = 0;
    // The reply reaches its waiter before the callback throws for it, too.
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Exception while handling frame 0x0999: callback failed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Exception while handling frame 0x2003: callback failed\n"), std::string::npos) << err;
    EXPECT_EQ(get_connection_status(handle), SUCCESS);
}

TEST_F(HostilePeerTest, DeeplyNestedReplyToAQueryIsAnException) {
    for (std::size_t depth : {1001u, 5000u}) {
        fake.once(0x2002, [depth](const Frame&) {
            return std::vector<Frame>{{0x2003, replyPayload(deepObject(R"("state":)", depth))}};
        });
        int state = 42;
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_servo_state(handle, state), EXCEPTION) << depth;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Exception: ", 0), 0u) << err;
        EXPECT_EQ(state, 42);
    }
    expectAlive("after the nested replies");
}

TEST_F(HostilePeerTest, UnsolicitedJobNameFloodKeepsNothing) {
    Timeouts slowMachine;
    slowMachine.replyMs = 30000;  // the query below is answered once the flood is read
    ASSERT_EQ(set_timeouts(handle, slowMachine), SUCCESS);
    const std::string one = frameBytes(0x5534, replyPayload(R"({"robot":1,"listnum":1,"jobfilelist":[{"name":"FLOOD"}]})"));
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += one;
    for (int i = 0; i < 100; ++i) fake.sendRaw(burst);  // 100000 frames
    expectAlive("after the flood");
    ASSERT_NE(jobNames(), nullptr);
    EXPECT_EQ(jobNames()->storedNameCount(), 0u);
}

Recorder<RawFrame> gRaw;
void onRaw(int code, const char* text) { gRaw.add({code, text}); }

// Bytes out of step with the frames: the connection finds the next frame (one whose header
// and CRC check out) and answers as before, also after a stray byte whose misread header
// announces some 26000 bytes; frames of another magic are still taken.
TEST_F(HostilePeerTest, BytesOutOfStepAreSkippedToTheNextFrame) {
    gRaw.clear();
    ASSERT_EQ(recv_message(handle, &onRaw), SUCCESS);
    std::string badCrc = frameBytes(0x0998, replyPayload("{}"));
    badCrc.back() ^= 0x5A;
    std::string otherMagic = frameBytes(0x0999, replyPayload(R"({"magic":"other"})"));
    otherMagic[0] = 'X';
    otherMagic[1] = 'Y';
    std::string garbage(3000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 0x4E);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"one stray byte", "\x01"},
        {"two stray bytes", std::string("\x00\x4E", 2)},
        {"a run of garbage", garbage},
        {"a frame with a bad CRC", badCrc},
        {"a frame with a bad CRC and one of another magic", badCrc + otherMagic},
        {"half a header", frameBytes(0x0998, "{}").substr(0, 3)},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        fake.sendRaw(c.bytes);
        expectAlive(c.name);
    }
    testing::internal::GetCapturedStdout();
    // Of all those bytes, only the frame of another magic was a frame.
    std::size_t others = 0;
    for (const RawFrame& f : gRaw.entries()) others += f.code == 0x0999 ? 1 : 0;
    EXPECT_EQ(others, 1u);
}

// A stream that has lost its frames for good (no frame boundary within the window after a
// frame failed its check) is a broken connection: reported with the usual line, its waits end
// at once, and it never again counts as connected.
TEST_F(HostilePeerTest, NoFrameBoundaryWithinTheWindowBreaksTheConnection) {
    Timeouts patient;
    patient.replyMs = 60000;
    ASSERT_EQ(set_timeouts(handle, patient), SUCCESS);
    auto waiting = std::async(std::launch::async, [this] {
        int speed = 0;
        return get_speed(handle, speed);  // never answered
    });
    ASSERT_TRUE(fake.waitForCode(0x2602));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fake.sendRaw(std::string(qor::frame::FrameSplitter::kResyncWindow + 1000, '\x01'));
    const bool ended = waiting.wait_for(30s) == std::future_status::ready;
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    EXPECT_EQ(waiting.get(), DISCONNECT);
    EXPECT_EQ(get_connection_status(handle), DISCONNECT);
    EXPECT_NE(err.find("Service IP = 127.0.0.1. Connect break.\n"), std::string::npos) << err;
    // Frames that come now are not read: the connection stays broken.
    fake.send(0x2603, replyPayload(R"({"speed":30})"));
    int state = 0;
    EXPECT_EQ(get_servo_state(handle, state), DISCONNECT);
    EXPECT_EQ(get_connection_status(handle), DISCONNECT);
}

// A peer that takes the connection and never reads it: the client's sends fill the socket's
// buffers and then wait for room that never comes.
class NeverReadingPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.setReading(false);
        handle = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(handle, 0);
        Timeouts t;
        t.sendMs = 300;
        t.replyMs = 400;
        ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
    }
    void TearDown() override { disconnect_robot(handle); }
    FakeController fake;
    SOCKETFD handle = -1;
};

TEST_F(NeverReadingPeerTest, SendsFailWithinTheSendTimeoutAndBreakTheConnection) {
    testing::internal::CaptureStderr();
    const std::string payload(60000, 'x');
    std::atomic<bool> blocked{false};
    auto sender = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100000; ++i) {
            const auto start = Clock::now();
            const int rc = send_message(handle, 0x0999, payload);
            if (Clock::now() - start > 100ms) blocked = true;
            if (rc != SUCCESS) return std::make_pair(rc, Clock::now() - start);
        }
        return std::make_pair(int{SUCCESS}, Clock::duration{});
    });
    // A query that queues behind the blocked sender ends within its own bound.
    while (!blocked && sender.wait_for(5ms) != std::future_status::ready) {
    }
    const auto queryStart = Clock::now();
    int state = 0;
    const int queryRc = get_servo_state(handle, state);
    const auto queryTime = Clock::now() - queryStart;

    ASSERT_EQ(sender.wait_for(10s), std::future_status::ready);
    const auto [sendRc, sendTime] = sender.get();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sendRc, DISCONNECT);
    EXPECT_LT(sendTime, 3s);
    EXPECT_TRUE(queryRc == DISCONNECT || queryRc == RECEIVE_FAILED) << queryRc;
    EXPECT_LT(queryTime, 3s);
    EXPECT_EQ(get_connection_status(handle), DISCONNECT);
    EXPECT_NE(err.find("Error sending message to 127.0.0.1:" + fake.port() + ". Exception: "), std::string::npos)
        << err;
}

}  // namespace
