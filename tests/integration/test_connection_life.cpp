// A connection's life against the fake controller: its states and their events, every kind of
// wait ending with DISCONNECT the moment the peer goes, reconnect under the same handle with
// nothing replayed, the heartbeat that finds a silent peer, the automatic reconnect, explicit
// roles and service ports, and many cycles that leave no thread or descriptor behind.
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include "api/client_manager.h"
#include "files/file_transfers.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

struct StateEvent {
    SOCKETFD handle;
    int state;
    std::string reason;
};
Recorder<StateEvent> gEvents;
void recordState(SOCKETFD handle, int state, const char* reason) { gEvents.add({handle, state, reason}); }

std::vector<int> statesOf(const std::vector<StateEvent>& events) {
    std::vector<int> states;
    for (const auto& e : events) states.push_back(e.state);
    return states;
}

std::size_t countEntries(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = opendir(directory)) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}
std::size_t threadCount() { return countEntries("/proc/self/task"); }
std::size_t descriptorCount() { return countEntries("/proc/self/fd"); }

// Waits that would run for half a minute unless the loss ends them.
void setPatient(SOCKETFD handle, bool reconnect = false) {
    Timeouts t;
    ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
    t.replyMs = 30000;
    t.pollCount = 100000;
    t.reconnect = reconnect;
    t.reconnectMinMs = 10;
    t.reconnectMaxMs = 40;
    ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
}

class ConnectionLifeTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        handle = connect_robot(fake.ip(), fake.port());
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(fake.waitForConnections(1));
        ASSERT_EQ(set_connection_state_callback(handle, &recordState), SUCCESS);
        fake.reply(0x2002, 0x2003, R"({"state":1})");
    }
    void TearDown() override { disconnect_robot(handle); }

    FakeController fake;
    SOCKETFD handle = -1;
};

TEST_F(ConnectionLifeTest, LossIsReportedAndReconnectKeepsTheHandleAndReplaysNothing) {
    EXPECT_EQ(get_connection_state(handle), CONNECTED);
    MoveCmd cmd;
    ASSERT_EQ(queue_motion_push_back_moveJ(handle, cmd), SUCCESS);
    Timeouts custom;
    ASSERT_EQ(get_timeouts(handle, custom), SUCCESS);
    custom.replyMs = 1234;
    ASSERT_EQ(set_timeouts(handle, custom), SUCCESS);
    ASSERT_EQ(set_file_service_port(handle, "5123"), SUCCESS);

    testing::internal::CaptureStderr();
    fake.dropConnections();
    ASSERT_TRUE(gEvents.waitFor(1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gEvents.entries()[0].handle, handle);
    EXPECT_EQ(gEvents.entries()[0].state, LOST);
    EXPECT_EQ(gEvents.entries()[0].reason, "closed by peer");
    EXPECT_EQ(get_connection_state(handle), LOST);
    int state = -1;
    EXPECT_EQ(get_servo_state(handle, state), DISCONNECT);

    const std::size_t before = fake.received().size();
    ASSERT_EQ(reconnect_robot(handle), SUCCESS);
    ASSERT_TRUE(gEvents.waitFor(2));
    EXPECT_EQ(gEvents.entries()[1].state, CONNECTED);
    EXPECT_EQ(get_connection_state(handle), CONNECTED);
    // Same handle, same settings, same queue; nothing sent by the library itself.
    Timeouts kept;
    ASSERT_EQ(get_timeouts(handle, kept), SUCCESS);
    EXPECT_EQ(kept.replyMs, 1234);
    std::string port;
    ASSERT_EQ(get_file_service_port(handle, port), SUCCESS);
    EXPECT_EQ(port, "5123");
    EXPECT_EQ(ClientManager::getQueueMotion(handle, 1)->size(), 1u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.received().size(), before);
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 1);

    disconnect_robot(handle);
    ASSERT_TRUE(gEvents.waitFor(3));
    EXPECT_EQ(gEvents.entries()[2].state, CLOSED);
    EXPECT_EQ(gEvents.entries()[2].reason, "closed by caller");
    EXPECT_EQ(get_connection_state(handle), CLOSED);
    EXPECT_EQ(statesOf(gEvents.entries()), (std::vector<int>{LOST, CONNECTED, CLOSED}));
}

TEST_F(ConnectionLifeTest, ArgumentsAndUnknownHandles) {
    EXPECT_EQ(set_connection_state_callback(handle, nullptr), PARAM_ERR);
    EXPECT_EQ(set_connection_state_callback(999, &recordState), DISCONNECT);
    EXPECT_EQ(get_connection_state(999), CLOSED);
    EXPECT_EQ(reconnect_robot(999), DISCONNECT);
    std::string port = "unchanged";
    EXPECT_EQ(get_file_service_port(999, port), DISCONNECT);
    EXPECT_EQ(set_file_service_port(999, "5000"), DISCONNECT);
    for (const char* bad : {"", "0", "65536", "50a0", "-1", "05000", "123456"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(set_file_service_port(handle, bad), PARAM_ERR);
    }
    EXPECT_EQ(get_file_service_port(handle, port), SUCCESS);
    EXPECT_EQ(port, "5000");
    // The default applies to connections opened afterwards.
    EXPECT_EQ(get_default_file_service_port(), "5000");
    set_default_file_service_port("x");
    EXPECT_EQ(get_default_file_service_port(), "5000");
    set_default_file_service_port("6001");
    const SOCKETFD second = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(second, 0);
    EXPECT_EQ(get_file_service_port(second, port), SUCCESS);
    EXPECT_EQ(port, "6001");
    EXPECT_EQ(get_file_service_port(handle, port), SUCCESS);
    EXPECT_EQ(port, "5000");
    set_default_file_service_port("5000");
    disconnect_robot(second);
    // Reconnect bounds that make no sense are refused.
    Timeouts t;
    ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
    Timeouts bad = t;
    bad.reconnectMaxMs = bad.reconnectMinMs - 1;
    EXPECT_EQ(set_timeouts(handle, bad), PARAM_ERR);
    bad = t;
    bad.heartbeatMs = -1;
    EXPECT_EQ(set_timeouts(handle, bad), PARAM_ERR);
    bad = t;
    bad.keepaliveMs = -1;
    EXPECT_EQ(set_timeouts(handle, bad), PARAM_ERR);
}

// Each operation waits on a peer that closes the connection 100 ms after the request; every
// wait is half a minute long, so DISCONNECT can only come from the loss.
TEST(ConnectionLoss, EveryKindOfWaitEndsWithDisconnect) {
    const auto dir = std::filesystem::temp_directory_path() / ("qor_life_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string job = (dir / "A.JBR").string();
    std::ofstream(job) << "job text";
    const auto closeSoon = [](const Frame&) { return std::vector<Frame>{{kCloseConnection, "", 100ms}}; };
    struct Case {
        const char* name;
        unsigned code;  // the request the peer answers by closing
        bool onFileService;
        std::function<int(SOCKETFD)> run;
    };
    const std::vector<Case> cases = {
        {"query", 0x2002, false, [](SOCKETFD h) { int s; return get_servo_state(h, s); }},
        {"polling loop", 0x2002, false, [](SOCKETFD h) { return check_servo_state(h, 1, 3); }},
        {"configuration file listing", 0x5507, false,
         [](SOCKETFD h) { std::vector<std::string> names; return fileoperation::backup_get_all_file_list(h, names); }},
        {"job file listing", 0x5532, false,
         [](SOCKETFD h) {
             std::vector<std::vector<std::string>> names(4);
             return fileoperation::job_get_controller_all_fileNumAndName(h, names);
         }},
        {"file upload", 0x5501, true, [&](SOCKETFD h) { return job_upload_by_file(h, job); }},
        {"file download", 0x5504, true,
         [&](SOCKETFD h) { return log_download_by_quantity(h, 1, dir.string()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeController command;
        FakeController files;
        if (std::string(c.name) == "polling loop") {
            // The first state query is answered with a state that is not the target: the loop
            // pauses, asks again, and the second query is answered by the close.
            command.once(0x2002, [](const Frame&) { return std::vector<Frame>{{0x2003, replyPayload(R"({"state":0})")}}; });
        }
        (c.onFileService ? files : command).always(c.code, closeSoon);
        const SOCKETFD h = connect_robot(command.ip(), command.port());
        ASSERT_GT(h, 0);
        setPatient(h);
        ASSERT_EQ(set_file_service_port(h, files.port()), SUCCESS);
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        if (c.onFileService) {
            // The file service goes, and with it the controller's command connection.
            std::thread drop([&] {
                files.waitForCode(c.code, 0, 5000ms);
                std::this_thread::sleep_for(100ms);
                command.dropConnections();
            });
            EXPECT_EQ(c.run(h), DISCONNECT);
            drop.join();
        } else {
            EXPECT_EQ(c.run(h), DISCONNECT);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        disconnect_robot(h);
    }
    std::filesystem::remove_all(dir);
}

TEST(ConnectionLoss, SendsOfAStreamingRunAndAQueueEndWithDisconnect) {
    FakeController fake;
    const SOCKETFD stream = connect_robot_streaming(fake.ip(), fake.port());
    const SOCKETFD command = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(stream, 0);
    ASSERT_GT(command, 0);
    ServoMovePara para;
    para.pos = {{1, 2, 3, 4, 5, 6, 7}};
    para.timeStamp = {0.0};
    // The role is the caller's word, not the port's.
    EXPECT_EQ(servo_move(stream, para), SUCCESS);
    EXPECT_EQ(servo_move(command, para), DISCONNECT);
    MoveCmd cmd;
    ASSERT_EQ(queue_motion_push_back_moveJ(command, cmd), SUCCESS);
    ASSERT_EQ(queue_motion_push_back_moveJ(command, cmd), SUCCESS);
    ASSERT_TRUE(fake.waitForConnections(2));
    testing::internal::CaptureStderr();
    fake.dropConnections();
    int streamed = SUCCESS;
    int queued = SUCCESS;
    for (int i = 0; i < 2000 && (streamed == SUCCESS || queued == SUCCESS); ++i) {
        if (streamed == SUCCESS) streamed = servo_move(stream, para);
        if (queued == SUCCESS) queued = queue_motion_send_to_controller(command, 0);
        std::this_thread::sleep_for(1ms);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(streamed, DISCONNECT);
    EXPECT_EQ(queued, DISCONNECT);
    EXPECT_EQ(queue_motion_send_to_controller(command, 2), DISCONNECT);
    EXPECT_EQ(ClientManager::getQueueMotion(command, 1)->size(), 2u);  // kept, not sent
    // Streaming resumes when the caller streams again, on the same handle.
    ASSERT_EQ(reconnect_robot(stream), SUCCESS);
    EXPECT_EQ(get_connection_state(stream), CONNECTED);
    const std::size_t before = fake.received().size();
    EXPECT_EQ(servo_move(stream, para), SUCCESS);
    ASSERT_TRUE(fake.waitForFrames(before + 1));
    EXPECT_EQ(fake.received().back().code, 0x9521u);
    disconnect_robot(stream);
    disconnect_robot(command);
}

TEST_F(ConnectionLifeTest, HeartbeatFindsAPeerThatStoppedAnsweringAndSparesOneThatAnswers) {
    Timeouts t;
    ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
    t.heartbeatMs = 50;
    t.replyMs = 200;
    ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
    // Answered: the link stays up, and the heartbeat's replies never answer a query.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(get_connection_state(handle), CONNECTED);
    EXPECT_TRUE(fake.waitForCode(0x2002, 0, 10ms).has_value());
    fake.reply(0x2002, 0x2003, R"({"state":7})");
    int state = -1;
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 7);
    EXPECT_TRUE(gEvents.entries().empty());
    // Silent, with the connection open, as a controller that froze.
    fake.setReading(false);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(gEvents.waitFor(1, 5000ms));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gEvents.entries()[0].state, LOST);
    EXPECT_EQ(gEvents.entries()[0].reason, "no reply to heartbeat");
    EXPECT_EQ(get_servo_state(handle, state), DISCONNECT);
}

TEST(ConnectionReconnect, TheLibraryReconnectsByItselfAfterThePeerComesBack) {
    gEvents.clear();
    auto fake = std::make_unique<FakeController>();
    const std::string ip = fake->ip();
    const unsigned short port = static_cast<unsigned short>(std::stoi(fake->port()));
    const SOCKETFD h = connect_robot(ip, fake->port());
    ASSERT_GT(h, 0);
    ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
    setPatient(h, true);
    testing::internal::CaptureStderr();
    fake.reset();  // gone: the attempts fail until it is back
    ASSERT_TRUE(gEvents.waitFor(2));
    std::this_thread::sleep_for(100ms);  // several attempts, with backoff
    EXPECT_EQ(get_connection_state(h), RECONNECTING);
    fake = std::make_unique<FakeController>(ip, port);
    fake->reply(0x2002, 0x2003, R"({"state":2})");
    ASSERT_TRUE(gEvents.waitFor(3, 5000ms));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(statesOf(gEvents.entries()), (std::vector<int>{LOST, RECONNECTING, CONNECTED}));
    int state = -1;
    EXPECT_EQ(get_servo_state(h, state), SUCCESS);
    EXPECT_EQ(state, 2);
    // Only the caller's own query reached the new link.
    ASSERT_EQ(fake->received().size(), 1u);
    EXPECT_EQ(fake->received()[0].code, 0x2002u);
    disconnect_robot(h);
}

TEST(ConnectionReconnect, ManyCyclesLeaveThreadsAndDescriptorsWhereTheyWere) {
    FakeController fake;
    fake.reply(0x2002, 0x2003, R"({"state":1})");
    const std::size_t threadsBefore = threadCount();
    const std::size_t descriptorsBefore = descriptorCount();
    const SOCKETFD h = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(h, 0);
    ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
    testing::internal::CaptureStderr();
    std::size_t threadsConnected = 0;
    std::size_t descriptorsConnected = 0;
    constexpr int kCycles = 1000;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(fake.waitForConnections(static_cast<std::size_t>(i) + 1));
        fake.dropConnections();
        for (int wait = 0; wait < 2000 && get_connection_state(h) != LOST; ++wait) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(get_connection_state(h), LOST) << "cycle " << i;
        ASSERT_EQ(reconnect_robot(h), SUCCESS) << "cycle " << i;
        if (i == 9) {
            // The callback thread is up from the first event on; the fake's side of the
            // dropped connections is closed by now.
            ASSERT_TRUE(fake.waitForConnections(static_cast<std::size_t>(i) + 2));
            std::this_thread::sleep_for(50ms);
            threadsConnected = threadCount();
            descriptorsConnected = descriptorCount();
        }
    }
    int state = -1;
    EXPECT_EQ(get_servo_state(h, state), SUCCESS);
    ASSERT_TRUE(fake.waitForConnections(kCycles + 1));
    std::this_thread::sleep_for(50ms);
    // Counted while the console is still captured (its file is one descriptor), as above.
    EXPECT_EQ(threadCount(), threadsConnected);
    EXPECT_EQ(descriptorCount(), descriptorsConnected);
    testing::internal::GetCapturedStderr();
    disconnect_robot(h);
    fake.dropConnections();  // the fake's side of the last connection
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(descriptorCount(), descriptorsBefore);
}

// Operations of every kind on a shared handle while another thread loses, reconnects and
// finally disconnects it: no crash, no hang, and only the results a lost link may give.
TEST(ConnectionReconnect, DisconnectRacesOperationsOfEveryFamily) {
    FakeController fake;
    fake.reply(0x2002, 0x2003, R"({"state":1})");
    const SOCKETFD h = connect_robot(fake.ip(), fake.port());
    ASSERT_GT(h, 0);
    ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
    testing::internal::CaptureStderr();
    std::atomic<bool> stop{false};
    const std::vector<std::function<int()>> operations = {
        [&] { int s; return get_servo_state(h, s); },
        [&] { return check_servo_state(h, 1, 1); },
        [&] { return queue_motion_push_back_moveJ(h, MoveCmd()); },
        [&] { return queue_motion_send_to_controller(h, 0); },
        [&] { return send_message(h, 0x1234, "x"); },
        [&] { std::vector<std::string> n; return fileoperation::backup_get_all_file_list(h, n); },
        [&] { Timeouts t; return get_timeouts(h, t); },
        [&] { return get_connection_state(h) >= 0 ? SUCCESS : EXCEPTION; },
    };
    std::vector<std::thread> threads;
    for (const auto& op : operations) {
        threads.emplace_back([&stop, op] {
            while (!stop) {
                const int rc = op();
                EXPECT_TRUE(rc == SUCCESS || rc == DISCONNECT || rc == RECEIVE_FAILED) << rc;
            }
        });
    }
    for (int i = 0; i < 30; ++i) {
        fake.dropConnections();
        std::this_thread::sleep_for(2ms);
        reconnect_robot(h);
        std::this_thread::sleep_for(2ms);
    }
    disconnect_robot(h);
    stop = true;
    for (auto& t : threads) t.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_connection_state(h), CLOSED);
}

}  // namespace
