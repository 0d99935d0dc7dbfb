// Table-driven checks of what operations put on the wire, shared by the settings test suites.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

namespace qor::test {

/// One operation and the request it must send: code and exact payload text. A query names
/// the reply code the fake controller answers with (an empty JSON object); 0 for send-only.
struct WireCase {
    const char* name;
    std::function<int(SOCKETFD)> call;
    unsigned code;
    std::string payload;
    unsigned replyCode = 0;
};

/// Scripts one reply carrying `json` to the next request of `code`.
inline void replyOnce(FakeController& fake, unsigned code, unsigned replyCode, const std::string& json) {
    fake.once(code, [replyCode, json](const Frame&) { return std::vector<Frame>{{replyCode, replyPayload(json)}}; });
}

/// Runs every case: it must succeed, and the first frame it sends must be its request.
inline void expectRequests(FakeController& fake, SOCKETFD handle, const std::vector<WireCase>& cases) {
    for (const WireCase& c : cases) {
        if (c.replyCode != 0) replyOnce(fake, c.code, c.replyCode, "{}");
        const std::size_t before = fake.received().size();
        EXPECT_EQ(c.call(handle), SUCCESS) << c.name;
        ASSERT_TRUE(fake.waitForCode(c.code, before)) << c.name;
        const Frame sent = fake.received().at(before);
        EXPECT_EQ(sent.code, c.code) << c.name;
        EXPECT_EQ(sent.payload, c.payload) << c.name;
    }
}

/// Checks that no frame was sent after the first `before`: a marker sent now must be the
/// very next frame the controller receives (frames of one connection arrive in order).
inline void expectNothingSentSince(FakeController& fake, SOCKETFD handle, std::size_t before) {
    constexpr unsigned kMarker = 0x7FFF;
    ASSERT_EQ(send_message(handle, kMarker, "marker"), SUCCESS);
    ASSERT_TRUE(fake.waitForCode(kMarker, before));
    EXPECT_EQ(fake.received().size(), before + 1);
}

/// Runs `call`, which must give -5 and write one "Exception: " line on standard error.
inline void expectExceptionResult(const std::function<int()>& call, const std::string& name) {
    testing::internal::CaptureStderr();
    const int rc = call();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, EXCEPTION) << name;
    EXPECT_EQ(err.rfind("Exception: ", 0), 0u) << name << ": " << err;
}

}  // namespace qor::test
