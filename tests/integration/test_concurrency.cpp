// Several threads at once: each on its own handle, several on one handle, one handle closed
// while others work, callbacks that query connections. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "api/client_manager.h"
#include "tests/support/test_helpers.h"
#include "transport/asio_tcp_backend.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

constexpr int kRounds = 100;

/// A fake controller answering the servo-state and speed queries, and a handle to it.
struct Controller {
    Controller() {
        fake.reply(0x2002, 0x2003, R"({"state":1})");
        fake.reply(0x2602, 0x2603, R"({"speed":42})");
        handle = connect_robot(fake.ip(), fake.port());
        // The library is connected once the kernel has taken the connection; the fake sends
        // only to connections it has accepted itself.
        EXPECT_TRUE(fake.waitForConnections(1));
    }
    ~Controller() { disconnect_robot(handle); }
    FakeController fake;
    SOCKETFD handle = -1;
};

// How one thread exercises a handle: `kRounds` queries of `Query`, each of which must answer
// `expected`; returns how many went wrong.
template <int (*Query)(SOCKETFD, int&), int expected>
int rounds(SOCKETFD handle) {
    int wrong = 0;
    for (int i = 0; i < kRounds; ++i) {
        int value = 0;
        wrong += Query(handle, value) != SUCCESS || value != expected;
    }
    return wrong;
}
constexpr auto servoRounds = rounds<get_servo_state, 1>;
constexpr auto speedRounds = rounds<get_speed, 42>;

TEST(Concurrency, ThreadsOnTheirOwnHandlesAndOnASharedOne) {
    struct Layout {
        const char* name;
        int controllers;
        int threads;  // thread i uses controller i % controllers, alternating the two queries
    };
    for (const Layout& layout : {Layout{"own handles", 6, 6}, Layout{"one shared handle", 1, 6},
                                 Layout{"pairs sharing", 3, 6}}) {
        std::vector<std::unique_ptr<Controller>> controllers;
        for (int i = 0; i < layout.controllers; ++i) {
            controllers.push_back(std::make_unique<Controller>());
            ASSERT_GT(controllers.back()->handle, 0);
        }
        std::vector<std::future<int>> threads;
        for (int t = 0; t < layout.threads; ++t) {
            const SOCKETFD h = controllers[t % layout.controllers]->handle;
            threads.push_back(std::async(std::launch::async, t % 2 ? speedRounds : servoRounds, h));
        }
        for (auto& t : threads) EXPECT_EQ(t.get(), 0) << layout.name;
    }
}

TEST(Concurrency, DisconnectingOneHandleLeavesTheOthersWorking) {
    std::vector<std::unique_ptr<Controller>> controllers;
    for (int i = 0; i < 4; ++i) controllers.push_back(std::make_unique<Controller>());
    const SOCKETFD closed = controllers[1]->handle;
    std::atomic<bool> stop{false};
    std::vector<std::future<int>> others;
    for (int i : {0, 2, 3}) others.push_back(std::async(std::launch::async, servoRounds, controllers[i]->handle));
    // The closed handle's thread goes on querying through the close: every result is success
    // or a failure code, never a crash or a hang.
    auto victim = std::async(std::launch::async, [&] {
        int bad = 0;
        while (!stop) {
            int state = 0;
            const int rc = get_servo_state(closed, state);
            bad += rc != SUCCESS && rc != DISCONNECT && rc != RECEIVE_FAILED;
        }
        return bad;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(disconnect_robot(closed), 0);
    EXPECT_EQ(get_connection_status(closed), DISCONNECT);
    for (auto& o : others) EXPECT_EQ(o.get(), 0);
    stop = true;
    EXPECT_EQ(victim.get(), 0);
    controllers[1]->handle = -1;
}

// A callback cannot take arguments of its own: the handle it queries comes through globals.
std::atomic<SOCKETFD> gQueried{-1};
Recorder<int> gResults;
void queryFromCallback(int code, const char*) {
    if (code != 0x0999) return;
    int state = 0;
    gResults.add(get_servo_state(gQueried, state) == SUCCESS && state == 1 ? SUCCESS : RECEIVE_FAILED);
}

TEST(Concurrency, CallbacksQueryOtherConnectionsAndTheirOwn) {
    Controller first, second;
    for (const auto& [name, target] : {std::pair{"another connection", second.handle}, {"its own connection", first.handle}}) {
        gResults.clear();
        gQueried = target;
        ASSERT_EQ(recv_message(first.handle, &queryFromCallback), SUCCESS);
        // While callbacks run, this thread queries both connections as well.
        for (int i = 0; i < 5; ++i) first.fake.send(0x0999, "{}\n");
        EXPECT_EQ(servoRounds(first.handle), 0) << name;
        EXPECT_EQ(servoRounds(second.handle), 0) << name;
        ASSERT_TRUE(gResults.waitFor(5, 10s)) << name;
        for (int rc : gResults.entries()) EXPECT_EQ(rc, SUCCESS) << name;
    }
}

// A callback that holds up its thread: replies are read and answered all the same, and the
// frames beyond the queue's bound are counted, not kept.
std::atomic<bool> gRelease{false};
std::atomic<int> gSlowCalls{0};
void slowCallback(int, const char*, int) {
    ++gSlowCalls;
    while (!gRelease) std::this_thread::sleep_for(1ms);
}

TEST(Concurrency, SlowCallbackDelaysNoReplyAndDropsAreCounted) {
    Controller c;
    gRelease = false;
    Timeouts slowMachine;
    slowMachine.replyMs = 30000;  // the first reply is read after the whole burst, on any machine
    ASSERT_EQ(set_timeouts(c.handle, slowMachine), SUCCESS);
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(c.handle, &slowCallback), SUCCESS);
    const std::string note = frameBytes(0x2B03, R"({"code":1,"data":"x","kind":1})" "\n");
    std::string burst;
    for (std::size_t i = 0; i < AsioTCPBackend::kMaxQueuedCallbacks + 500; ++i) burst += note;
    c.fake.sendRaw(burst);
    // Every reply comes while the callback thread is stuck in its first call.
    EXPECT_EQ(servoRounds(c.handle), 0);
    auto backend = std::dynamic_pointer_cast<AsioTCPBackend>(ClientManager::getClient(c.handle));
    ASSERT_NE(backend, nullptr);
    EXPECT_GE(backend->droppedCallbackFrames(), 499u);
    EXPECT_EQ(gSlowCalls.load(), 1);
    testing::internal::CaptureStderr();
    gRelease = true;
    for (int i = 0; i < 1000 && gSlowCalls < static_cast<int>(AsioTCPBackend::kMaxQueuedCallbacks); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(servoRounds(c.handle), 0);  // meanwhile the callback thread reports the drops
    std::this_thread::sleep_for(200ms);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("frames not passed to the callbacks: they did not keep up."), std::string::npos) << err;
}

}  // namespace
