// Track recording against the fake controller: every operation sends its own request exact to
// the byte (save, playback and delete without a robot number), and the recording state is
// read only from a reply that states it; malformed replies give -5, never an exception.
#include <gtest/gtest.h>

#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using TrackRecordTest = ConnectedTest;

constexpr unsigned kSwitch = 0x7507;
constexpr unsigned kStatusGet = 0x7508;
constexpr unsigned kStatusReply = 0x7509;
constexpr unsigned kPlayback = 0x750C;
constexpr unsigned kSave = 0x750D;

TEST_F(TrackRecordTest, OperationsSendTheirRequests) {
    const std::string save = "{\"TrajName\":\"weld seam 1\"}\n";
    const std::string playback = "{\"TrajName\":\"\",\"mode\":1,\"vel\":50}\n";
    const std::string remove = "{\"TrajName\":\"\"}\n";
    expectRequests(
        fake, handle,
        {
            {"start", [](SOCKETFD h) { return track_record_start(h, 1000, 0.01); }, kSwitch,
             "{\"MaxSamplingNum\":1000.0,\"SamplingInterval\":0.01,\"Start\":true,\"robot\":1}\n"},
            {"start robot 2", [](SOCKETFD h) { return track_record_start_robot(h, 2, 5.5, 2); }, kSwitch,
             "{\"MaxSamplingNum\":5.5,\"SamplingInterval\":2.0,\"Start\":true,\"robot\":2}\n"},
            {"stop", [](SOCKETFD h) { return track_record_stop(h); }, kSwitch, "{\"Start\":false,\"robot\":1}\n"},
            {"stop robot 4", [](SOCKETFD h) { return track_record_stop_robot(h, 4); }, kSwitch,
             "{\"Start\":false,\"robot\":4}\n"},
            {"status", [](SOCKETFD h) {
                 bool recording = false;
                 return get_track_record_status(h, recording);
             },
             kStatusGet, "{\"robot\":1}\n", kStatusReply},
            {"status robot 3", [](SOCKETFD h) {
                 bool recording = false;
                 return get_track_record_status_robot(h, 3, recording);
             },
             kStatusGet, "{\"robot\":3}\n", kStatusReply},
            {"save", [](SOCKETFD h) { return track_record_save(h, "weld seam 1"); }, kSave, save},
            {"save robot 3", [](SOCKETFD h) { return track_record_save_robot(h, 3, "weld seam 1"); }, kSave, save},
            {"playback", [](SOCKETFD h) { return track_record_playback(h, 50); }, kPlayback, playback},
            {"playback robot 2", [](SOCKETFD h) { return track_record_playback_robot(h, 2, 50); }, kPlayback,
             playback},
            {"delete", [](SOCKETFD h) { return track_record_delete(h); }, kSave, remove},
            {"delete robot 2", [](SOCKETFD h) { return track_record_delete_robot(h, 2); }, kSave, remove},
        });
}

TEST_F(TrackRecordTest, StatusIsReadOnlyFromAReplyThatStatesIt) {
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        std::string name;
        std::string reply;  // empty: the controller stays silent
        int expected;
        bool initial;
        bool recording;
    };
    std::vector<Case> cases = {
        {"on", R"({"Start":true})", SUCCESS, false, true},
        {"off", R"({"Start":false})", SUCCESS, true, false},
        {"no state", R"({})", SUCCESS, true, true},
        {"silent", "", RECEIVE_FAILED, true, true},
        {"state as text", R"({"Start":"on"})", EXCEPTION, true, true},
        {"state deeply nested", "{\"Start\":" + deep + "}", EXCEPTION, true, true},
        {"reply deeply nested", deep, EXCEPTION, false, false},
    };
    // A reply that cannot be read is never success.
    for (const UnreadableReply& u : unreadableReplies("Start")) cases.push_back({u.name, u.text, EXCEPTION, true, true});
    for (const Case& c : cases) {
        if (!c.reply.empty()) replyOnce(fake, kStatusGet, kStatusReply, c.reply);
        bool recording = c.initial;
        const auto call = [&] { return get_track_record_status(handle, recording); };
        if (c.expected == EXCEPTION) {
            expectExceptionResult(call, c.name);
        } else {
            EXPECT_EQ(call(), c.expected) << c.name;
        }
        EXPECT_EQ(recording, c.recording) << c.name;
        // The reply never sent stays owed on this connection for a while, and the next reply
        // of its code would be taken for it: go on with a new connection.
        if (c.reply.empty()) handle = reconnect(fake, handle);
    }
}

TEST(TrackRecordNoConnection, UnknownHandleIsDisconnect) {
    const SOCKETFD h = 500;
    bool recording = true;
    EXPECT_EQ(track_record_start(h, 10, 1), DISCONNECT);
    EXPECT_EQ(track_record_stop(h), DISCONNECT);
    EXPECT_EQ(get_track_record_status(h, recording), DISCONNECT);
    EXPECT_TRUE(recording);
    EXPECT_EQ(track_record_save(h, "a"), DISCONNECT);
    EXPECT_EQ(track_record_playback(h, 10), DISCONNECT);
    EXPECT_EQ(track_record_delete(h), DISCONNECT);
}

}  // namespace
