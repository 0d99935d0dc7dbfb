// Handles, their recycling, broken connections and the per-handle motion queues.
#include <gtest/gtest.h>

#include <set>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <thread>

#include "api/client_manager.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

// The probe is destroyed on return, so its port has no listener any more and a connect to it is
// expected to fail.
std::string closedPort() {
    FakeController probe;
    return probe.port();
}

// Fresh handles come first and freed ones queue behind them. Here 1 and 2 are taken, and the
// failed connect takes 3 and puts it back behind 4..1000, so the next connect gets 4.
// Disconnecting 2 queues it behind 3, so the connect after that gets 5, not 2 or 3.
TEST(Registry, HandlesAreHandedOutAndRecycledFirstInFirstOut) {
    FakeController fake;
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), 1);
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), 2);
    // Swallows whatever the failing connect writes to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(connect_robot("127.0.0.1", closedPort()), -1);  // takes 3, returns it to the back
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), 4);
    EXPECT_EQ(disconnect_robot(2), 0);
    // Disconnecting a handle that is not registered is not an error.
    EXPECT_EQ(disconnect_robot(2), 0);    // unknown now: still 0
    EXPECT_EQ(disconnect_robot(999), 0);
    EXPECT_EQ(get_connection_status(2), DISCONNECT);
    EXPECT_EQ(get_connection_status(1), SUCCESS);
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), 5);
    // The registry outlives each test, so every handle is released for the later tests, which
    // expect to start at handle 1.
    for (int h : {1, 4, 5}) disconnect_robot(h);
}

TEST(Registry, EachHandleHasFourDistinctEmptyQueues) {
    FakeController fake;
    const SOCKETFD h = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(h, 0);
    // Robots are numbered 1 to 4, so 0 and 5 have no queue.
    EXPECT_EQ(ClientManager::getQueueMotion(h, 0), nullptr);
    EXPECT_EQ(ClientManager::getQueueMotion(h, 5), nullptr);
    std::set<QueueMotion*> queues;
    for (int robot = 1; robot <= 4; ++robot) {
        QueueMotion* q = ClientManager::getQueueMotion(h, robot).get();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->empty());
        queues.insert(q);
    }
    // Four distinct addresses prove that no two robots share a queue.
    EXPECT_EQ(queues.size(), 4u);
    disconnect_robot(h);
    EXPECT_EQ(ClientManager::getQueueMotion(h, 1), nullptr);
}

TEST(Registry, BrokenConnectionStaysRegisteredUntilDisconnect) {
    FakeController fake;
    const SOCKETFD h = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(h, 0);
    ASSERT_TRUE(fake.waitForConnections(1));
    testing::internal::CaptureStderr();
    fake.dropConnections();
    // Polls for up to 200 × 10 ms, about two seconds, while the client notices the dropped socket.
    for (int i = 0; i < 200 && get_connection_status(h) == SUCCESS; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(get_connection_status(h), DISCONNECT);
    int state = 42;
    EXPECT_EQ(get_servo_state(h, state), DISCONNECT);
    // A read on a broken connection leaves its output untouched.
    EXPECT_EQ(state, 42);
    EXPECT_NE(ClientManager::getQueueMotion(h, 1), nullptr);  // still registered
    EXPECT_EQ(disconnect_robot(h), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ClientManager::getQueueMotion(h, 1), nullptr);
}

TEST(Registry, ThousandLiveHandlesThenRefusalWithoutConnecting) {
#if !defined(_WIN32)  // Windows sockets are handles, without a per-process descriptor limit
    // Each connection costs a few descriptors on both ends; make room if the limit allows.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit to at most 8192, never above the hard limit.
    if (limit.rlim_cur < 8192 && limit.rlim_max > limit.rlim_cur) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 5000) GTEST_SKIP() << "descriptor limit too low for 1000 connections";
#endif

    FakeController fake;
    fake.setReading(false);  // a listener that only accepts
    std::vector<SOCKETFD> handles;
    // kMaxHandles is 1000, as the last handle shows.
    for (int i = 0; i < ClientManager::kMaxHandles; ++i) handles.push_back(connect_robot(fake.ip(), fake.port()));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 1000);
    ASSERT_TRUE(fake.waitForConnections(1000, 10000ms));
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), -1);
    // Gives the fake time to accept a socket, had one been opened.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.acceptedConnections(), 1000u);  // no socket was opened for the refusal
    for (SOCKETFD h : handles) disconnect_robot(h);
    // After 1..1000 are freed in order, the queue reads 1, 2, ..., so handle 1 comes back first.
    EXPECT_EQ(connect_robot(fake.ip(), fake.port()), 1);
    disconnect_robot(1);
}

}  // namespace
