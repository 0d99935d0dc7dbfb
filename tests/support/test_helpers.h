// Shared pieces of the tests: a connected client fixture and a recorder for C callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qor_host/qor_host.h"
#include "tests/support/fake_controller.h"

namespace qor::test {

/// A fake controller on 127.0.0.1 and a client handle connected to it.
class ConnectedTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(fake.waitForConnections(1));
    }
    void TearDown() override {
        disconnect_robot(handle);
        EXPECT_EQ(fake.unconsumed(), 0u) << "a scripted reply was never requested";
    }
    FakeController fake;
    SOCKETFD handle = -1;
};

/// Disconnects `handle` and connects to `fake` again; the new handle. A new connection owes no
/// reply to a request of the old one.
inline SOCKETFD reconnect(FakeController& fake, SOCKETFD handle) {
    disconnect_robot(handle);
    const SOCKETFD again = connect_robot(fake.ip(), fake.port());
    EXPECT_GT(again, 0);
    return again;
}

/// Collects calls of a plain C callback (which cannot capture) for a test to wait on.
template <class Entry>
class Recorder {
public:
    void add(Entry entry) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

struct RawFrame {
    int code;
    std::string text;
};
struct Notification {
    int kind;
    std::string data;
    int code;
};

}  // namespace qor::test
