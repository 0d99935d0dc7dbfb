// Shared pieces of the tests: a connected client fixture, a recorder for C callbacks, and a
// loopback address of a test's own for the services whose ports are fixed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <random>
#include <stdexcept>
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

/// A loopback address 127.A.B.C on which every port of `ports` is free, checked by binding each
/// as the servers of the tests bind (address reusable). The servo-streaming (7000) and file
/// (5000) services have fixed ports, so a test that serves or expects one needs an address of
/// its own. Candidates are drawn at random outside 127.0.0.0/24, where the hand-picked addresses
/// of benchmarks and older tests live, so that tests running at the same time do not pick the
/// same one; the address is released again, and the chance that another test binds the same
/// one before the caller does is about one in sixteen million. Throws when none is found.
inline std::string freeLoopbackAddress(std::initializer_list<unsigned short> ports) {
    std::random_device entropy;
    std::mt19937 pick(entropy());
    std::uniform_int_distribution<int> second(1, 254), third(0, 255), fourth(1, 254);
    asio::io_context io;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string address = "127." + std::to_string(second(pick)) + "." + std::to_string(third(pick)) + "." +
                                    std::to_string(fourth(pick));
        bool free = true;
        for (unsigned short port : ports) {
            asio::error_code ec;
            asio::ip::tcp::acceptor probe(io);
            const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
            if (!ec) probe.open(endpoint.protocol(), ec);
            if (!ec) probe.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
            if (!ec) probe.bind(endpoint, ec);
            if (ec) {
                free = false;
                break;
            }
        }
        if (free) return address;
    }
    throw std::runtime_error("no loopback address with the ports asked for free");
}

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
