// Error and warning notifications and the raw receive callback on a live connection.
#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

// The callbacks are plain function pointers with no context argument, so they record into globals
// that the fixture clears before each test.
Recorder<Notification> gNotes;
Recorder<RawFrame> gRaw;
void onNote(int kind, const char* data, int code) { gNotes.add({kind, data, code}); }
void onRaw(int code, const char* text) { gRaw.add({code, text}); }

class NotificationTest : public ConnectedTest {
protected:
    void SetUp() override {
        gNotes.clear();
        gRaw.clear();
        ConnectedTest::SetUp();
    }
};

TEST_F(NotificationTest, WarningsAndErrorsReachTheCallback) {
    fake.send(0x2B03, replyPayload(R"({"code":1,"data":"early","kind":1})"));  // before registration
    // Frames are handled in order: once this reply is in, the early notification was dropped.
    fake.reply(0x2002, 0x2003, R"({"state":1})");
    int state = 0;
    ASSERT_EQ(get_servo_state(handle, state), SUCCESS);
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNote), SUCCESS);
    fake.send(0x2B03, replyPayload(R"({"code":1001,"data":"abc","kind":2})"));
    // These two frames, one without a code and one whose code is an array, must be dropped, so
    // only the kind-2 and kind-3 notifications reach the recorder.
    fake.send(0x2B04, replyPayload(R"({"data":"no code","kind":2})"));
    fake.send(0x2B04, replyPayload(R"({"code":[1],"data":"bad type","kind":2})"));
    fake.send(0x2B04, replyPayload(R"({"code":7,"data":"error","kind":3})"));
    ASSERT_TRUE(gNotes.waitFor(2));
    // Waiting 100 ms for a third entry checks that the dropped frames do not show up late.
    EXPECT_FALSE(gNotes.waitFor(3, 100ms));
    const auto notes = gNotes.entries();
    EXPECT_EQ(notes[0].kind, 2);
    EXPECT_EQ(notes[0].data, "abc");
    EXPECT_EQ(notes[0].code, 1001);
    EXPECT_EQ(notes[1].data, "error");
    EXPECT_EQ(get_connection_status(handle), SUCCESS);  // the I/O thread lives on
}

TEST_F(NotificationTest, RawCallbackSeesRepliesAfterTheWaiter) {
    ASSERT_EQ(recv_message(handle, &onRaw), SUCCESS);
    fake.reply(0x2002, 0x2003, R"({"state":3})");
    int state = 0;
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 3);
    // A code that no waiter expects still reaches the raw callback, as its second entry.
    fake.send(0x0999, replyPayload("unregistered"));
    ASSERT_TRUE(gRaw.waitFor(2));
    const auto raw = gRaw.entries();
    EXPECT_EQ(raw[0].code, 0x2003);
    EXPECT_EQ(raw[0].text, R"({"state":3})");
    EXPECT_EQ(raw[1].code, 0x0999);
}

TEST_F(NotificationTest, RegistrationResults) {
    EXPECT_EQ(recv_message(handle, nullptr), PARAM_ERR);
    EXPECT_EQ(recv_message(777, nullptr), PARAM_ERR);  // the callback is checked first
    EXPECT_EQ(recv_message(777, &onRaw), DISCONNECT);
    EXPECT_EQ(set_receive_error_or_warnning_message_callback(handle, nullptr), PARAM_ERR);
    EXPECT_EQ(set_receive_error_or_warnning_message_callback(777, &onNote), DISCONNECT);
    EXPECT_EQ(send_message(777, 0x2002, "{}"), DISCONNECT);
}

TEST_F(NotificationTest, SendMessageOnBrokenConnectionSendsNothing) {
    // Whatever the library writes to stderr while the connection breaks is captured and then
    // discarded by GetCapturedStderr below.
    testing::internal::CaptureStderr();
    fake.dropConnections();
    // Polls up to 200 times with 10 ms sleeps, about 2 s, until the connection status stops being
    // SUCCESS.
    for (int i = 0; i < 200 && get_connection_status(handle) == SUCCESS; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(send_message(handle, 0x2002, "{}"), DISCONNECT);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fake.received().empty());
}

}  // namespace
