// The TCP backend against a real loopback peer: framing on the stream, CRC failures, the
// raw receive callback by port role, broken and refused connections, concurrent senders.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "messaging/message_strategy.h"
#include "tests/support/fake_controller.h"
#include "tests/support/test_helpers.h"
#include "transport/asio_tcp_backend.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

// Frames passed to the raw receive callback. `recordRaw` gets no context argument, so it appends
// here; `SetUp` clears it so each test counts from zero.
Recorder<RawFrame> gRaw;
void recordRaw(int code, const char* text) { gRaw.add({code, text}); }

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override { gRaw.clear(); }
    // Returns the text stored under `code`, waiting with a limit of 2000. It returns an empty
    // string and fails the test, printing the code in hex, when nothing arrived.
    std::string waitText(AsioTCPBackend& backend, unsigned code) {
        std::string text;
        EXPECT_NE(backend.waitingMessageText(code, 2000, text), nullptr) << std::hex << code;
        return text;
    }
};

// The peer's line feed is not part of the stored text. The first write holds two frames that the
// backend must split. The byte-by-byte write makes it keep partial frames until the rest arrives.
TEST_F(BackendTest, SplitAndCoalescedFramesArriveIntactAndInOrder) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));

    // Two frames in one write.
    fake.sendRaw(frameBytes(0x2003, "{\"state\":1}\n") + frameBytes(0x2103, "{\"mode\":2}\n"));
    EXPECT_EQ(waitText(backend, 0x2003), "{\"state\":1}");
    EXPECT_EQ(waitText(backend, 0x2103), "{\"mode\":2}");

    // One frame written byte by byte.
    for (char byte : frameBytes(0x2603, "{\"speed\":50}\n")) {
        fake.sendRaw(std::string(1, byte));
    }
    EXPECT_EQ(waitText(backend, 0x2603), "{\"speed\":50}");
    // Closing an open connection reports true; compare the second close in the peer-close test.
    EXPECT_TRUE(backend.closeConnection());
}

TEST_F(BackendTest, BadCrcFrameIsDroppedAndNextFrameDelivered) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    backend.setCallbackWhenRecv(&recordRaw);
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));

    std::string bad = frameBytes(0x2003, "{\"state\":9}\n");
    // XOR with a nonzero byte always changes the last byte, so this frame fails its CRC check.
    bad.back() ^= 0x5A;
    testing::internal::CaptureStdout();
    fake.sendRaw(bad + frameBytes(0x2003, "{\"state\":3}\n"));
    EXPECT_EQ(waitText(backend, 0x2003), "{\"state\":3}");
    const std::string out = testing::internal::GetCapturedStdout();
    // Exactly one line is printed, the CRC failure, and the good frame that follows adds none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("数据包CRC校验失败"), std::string::npos);
    ASSERT_TRUE(gRaw.waitFor(1));
    EXPECT_EQ(gRaw.entries().size(), 1u);  // the dropped frame never reached the callback
    backend.closeConnection();
}

TEST_F(BackendTest, RawCallbackSeesEveryFrameOnCommandPortOnly) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    backend.setCallbackWhenRecv(&recordRaw);
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));

    // The raw callback sees this frame, but with no strategy it is never stored, so
    // `waitingMessage` finds nothing for 0x7777 below.
    fake.send(0x7777, "{\"x\":1}\n");  // no strategy for this code
    fake.send(0x2003, "{\"state\":1}\n");
    // With a zero-length payload, the callback and the store both get the substitute text checked
    // below.
    fake.send(0x2003, "");              // L = 0: empty text
    ASSERT_TRUE(gRaw.waitFor(3));
    const auto raw = gRaw.entries();
    EXPECT_EQ(raw[0].code, 0x7777);
    EXPECT_EQ(raw[0].text, "{\"x\":1}");
    EXPECT_EQ(raw[1].code, 0x2003);
    EXPECT_EQ(raw[2].text, "{robot:1");  // the codec's substitute, less its last byte
    EXPECT_EQ(waitText(backend, 0x2003), "{robot:1");
    EXPECT_EQ(backend.waitingMessage(0x7777, 50), nullptr);
    backend.closeConnection();
}

// Frames of a streaming connection still reach the stores that `waitText` reads. The 100 ms wait
// shows the raw callback stays silent for them.
TEST_F(BackendTest, StreamingConnectionDeliversToStoresButNeverToRawCallback) {
    // The role is the caller's word, whatever the port.
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port(), ConnectionRole::Streaming);
    backend.setCallbackWhenRecv(&recordRaw);
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));
    fake.send(0x2003, "{\"state\":1}\n");
    EXPECT_EQ(waitText(backend, 0x2003), "{\"state\":1}");
    EXPECT_FALSE(gRaw.waitFor(1, 100ms));
    backend.closeConnection();
}

TEST_F(BackendTest, PeerCloseBreaksConnectionButCloseStillSucceeds) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));
    testing::internal::CaptureStderr();
    fake.dropConnections();
    // Polls up to 200 × 10 ms = 2 s for the backend to notice the peer's close.
    for (int i = 0; i < 200 && backend.getConnectState(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(backend.getConnectState());
    // Closing a broken connection still succeeds once. The second close reports false because
    // nothing is left open.
    EXPECT_TRUE(backend.closeConnection());
    EXPECT_FALSE(backend.closeConnection());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Service IP = 127.0.0.1. Connect break.\n"), std::string::npos) << err;
}

TEST_F(BackendTest, FailedConnectsReturnFalseWithOneLine) {
    // A port where nothing listens: bind one, then close it.
    std::string freePort;
    {
        // Leaving the scope destroys the probe and frees its port, so a connect there is refused.
        FakeController probe;
        freePort = probe.port();
    }
    // Three different failures: a refused port, a name under the reserved .invalid domain that
    // never resolves, and a non-numeric port. Each must print exactly one "Connect error: " line
    // and leave the backend unconnected.
    for (const auto& [ip, port] : std::vector<std::pair<std::string, std::string>>{
             {"127.0.0.1", freePort}, {"no-such-host.invalid", "9000"}, {"127.0.0.1", "not-a-port"}}) {
        AsioTCPBackend backend(ip, port);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(backend.connect()) << ip << ":" << port;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Connect error: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(backend.getConnectState());
        EXPECT_FALSE(backend.closeConnection());  // never connected
    }
}

// 4 threads × 200 frames = 800 frames of 3000 bytes each. If two senders' writes interleaved, the
// fake would decode a frame with a wrong code or a damaged payload.
TEST_F(BackendTest, ConcurrentSendersNeverInterleaveFrames) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    ASSERT_TRUE(backend.connect());
    constexpr int kThreads = 4;
    constexpr int kFrames = 200;
    const std::string payload(3000, 'p');  // large enough to need several writes
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(backend.sendData(0x1000 + t, payload));
        });
    }
    for (auto& s : senders) s.join();
    // Waits up to 5 s for all 800 frames to be decoded.
    ASSERT_TRUE(fake.waitForFrames(kThreads * kFrames, 5000ms));
    for (const Frame& f : fake.received()) {
        EXPECT_GE(f.code, 0x1000u);
        EXPECT_LT(f.code, 0x1000u + kThreads);
        EXPECT_EQ(f.payload, payload);
    }
    backend.closeConnection();
}

// 65536 bytes is refused with a printed error. 65535 is the largest payload accepted.
TEST_F(BackendTest, OversizedPayloadIsRefusedAndNothingIsSent) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    ASSERT_TRUE(backend.connect());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.sendData(0x2002, std::string(65536, 'x')));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error sending message: ", 0), 0u) << err;
    EXPECT_TRUE(backend.sendData(0x2002, std::string(65535, 'x')));
    ASSERT_TRUE(fake.waitForFrames(1));
    // Only the 65535-byte frame arrives, so the refused send put nothing on the stream.
    EXPECT_FALSE(fake.waitForFrames(2, 100ms));
    EXPECT_EQ(fake.received()[0].payload.size(), 65535u);
    backend.closeConnection();
}

TEST_F(BackendTest, SendOnClosedSocketReportsFailure) {
    // `connect` is never called here; the ip and port only appear in the error line.
    AsioTCPBackend backend("127.0.0.1", "1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.sendData(0x2002, "{}"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error sending message to 127.0.0.1:1. Exception: ", 0), 0u) << err;
}

TEST_F(BackendTest, GarbageFromPeerNeverCrashesOrHangs) {
    FakeController fake;
    AsioTCPBackend backend(fake.ip(), fake.port());
    backend.setCallbackWhenRecv(&recordRaw);
    ASSERT_TRUE(backend.connect());
    ASSERT_TRUE(fake.waitForConnections(1));
    // A fixed seed makes the same junk on every run: 50 writes, each of 1 to 300 random bytes.
    std::mt19937 random(12345);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 50; ++round) {
        std::string junk(1 + random() % 300, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        fake.sendRaw(junk);
    }
    // Whatever the stream did to the framing, closing returns promptly and cleanly.
    fake.dropConnections();
    for (int i = 0; i < 200 && backend.getConnectState(); ++i) std::this_thread::sleep_for(10ms);
    // The captured output, whatever the junk made the backend print, is discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(backend.getConnectState());
    EXPECT_TRUE(backend.closeConnection());
}

}  // namespace
