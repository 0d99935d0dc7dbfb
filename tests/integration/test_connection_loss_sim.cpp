// The real qor-sim killed (kill -9) in the middle of each kind of wait, and frozen (kill -STOP):
// every wait ends with DISCONNECT, the state callback hears LOST, and after the simulator is
// back on the same ports the same handle works again, by reconnect_robot or by itself, with
// nothing sent again behind the caller's back (the restarted simulator's trace shows only what
// the caller asked for afterwards).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "api/client_manager.h"
#include "files/file_transfers.h"
#include "tests/sim/sim_process.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

// One report from the state callback; the reason is copied into a std::string so it can still be
// read after the callback returns.
struct StateEvent {
    int state;
    std::string reason;
};
// Filled by recordState on whatever thread the library calls it from, and read by the test through
// sawState and entries(); SetUp and each loop case clear it, so earlier runs leave no events
// behind.
Recorder<StateEvent> gEvents;
// The handle argument is ignored, so reports from every handle with this callback land in one
// shared list.
void recordState(SOCKETFD, int state, const char* reason) { gEvents.add({state, reason}); }

// Goes through the events in arrival order, starting again from the first on every call, and
// returns true at the first one with the wanted state, or false once the deadline passes. For
// example, after sawState(LOST) has matched, sawState(CONNECTED) looks at the LOST entry again,
// skips it, and waits for later ones.
bool sawState(int state, std::chrono::milliseconds timeout = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (std::size_t seen = 0;; ++seen) {
        // Each wait gets only the time left before the shared deadline, clamped at zero so a
        // deadline already passed gives a zero wait instead of a negative duration; with a 5000 ms
        // timeout and 4990 ms gone, it waits 10 ms.
        if (!gEvents.waitFor(seen + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::max(end - std::chrono::steady_clock::now(), 
                                                    std::chrono::steady_clock::duration::zero())))) {
            return false;
        }
        if (gEvents.entries()[seen].state == state) return true;
    }
}

// Starts from the handle's current timeouts so unset fields keep their values. The ASSERTs here
// return only from this helper, not from the calling test.
void setWaits(SOCKETFD handle, bool reconnect, int heartbeatMs = 0, int replyMs = 30000) {
    Timeouts t;
    ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
    t.replyMs = replyMs;  // far beyond the test: only a loss ends a wait early
    // A huge poll count, so a polling loop does not end on its count before the loss does.
    t.pollCount = 100000;
    t.heartbeatMs = heartbeatMs;
    t.reconnect = reconnect;
    // Short reconnect delays of 20 to 200 ms keep automatic reconnection quick when the reconnect
    // flag is on.
    t.reconnectMinMs = 20;
    t.reconnectMaxMs = 200;
    ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
}

// A port nothing listens on right now (port 0 switches a service of the simulator off).
std::string freePort() {
    // Binding port 0 lets the operating system pick a free port; the acceptor closes on return,
    // which frees that number for the simulator to bind.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return std::to_string(probe.local_endpoint().port());
}

// The fixture owns the simulator process and every handle it connected; TearDown disconnects those
// handles and stops the simulator.
class SimLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        // The command port starts as "0", while servo and file get fixed free numbers; startSim
        // then replaces all three with the ports the simulator reports.
        ports = {"0", freePort(), freePort()};
    }
    void TearDown() override {
        for (SOCKETFD h : handles) disconnect_robot(h);
        if (sim) sim->stop();
    }

    // Starts the simulator, on the ports of the last one when there was one.
    void startSim(const std::vector<std::string>& extra = {}) {
        // The trace lines written because of --trace are what requests() and waitForLine read;
        // extra arguments go after the port options.
        std::vector<std::string> args{"--trace", "--listen", "127.0.0.1:" + ports[0], "--servo-port", ports[1],
                                      "--file-port", ports[2]};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->waitUntilListening());
        // Keeping the reported ports means a restarted simulator listens where the old one did, so
        // an existing handle can reach it again.
        ports = {sim->port("command"), sim->port("servo"), sim->port("file")};
    }
    SOCKETFD connectCommand() {
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        const SOCKETFD h = connect_robot("127.0.0.1", ports[0]);
        EXPECT_GT(h, 0);
        handles.push_back(h);
        // Points file transfers and listings at this simulator's file port.
        EXPECT_EQ(set_file_service_port(h, ports[2]), SUCCESS);
        return h;
    }
    // The requests the current simulator received, as their trace lines.
    std::vector<std::string> requests() const {
        // Only the current simulator's trace is read, so requests seen by a killed one are never
        // counted.
        std::vector<std::string> found;
        for (const auto& line : sim->lines()) {
            if (line.find("] recv 0x") != std::string::npos) found.push_back(line);
        }
        return found;
    }

    std::vector<std::string> ports;
    std::unique_ptr<SimProcess> sim;
    std::vector<SOCKETFD> handles;
};

TEST_F(SimLossTest, KilledDuringEachKindOfWaitEndsItWithDisconnectAndReconnectReplaysNothing) {
    // The process id in the name keeps concurrent runs out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qor_sim_loss_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string job = (dir / "A.JBR").string();
    std::ofstream(job) << "job text";
    struct Case {
        const char* name;
        const char* request;  // the trace text of the request in flight when the simulator dies
        // Streaming cases connect to the servo port with connect_robot_streaming instead of the
        // command port.
        bool streaming;
        std::function<int(SOCKETFD)> run;
    };
    const std::vector<Case> cases = {
        {"query", "recv 0x2002", false, [](SOCKETFD h) { int s; return get_servo_state(h, s); }},
        {"polling loop", "recv 0x2002", false, [](SOCKETFD h) { return check_servo_state(h, 1, 99); }},
        {"file transfer", "recv 0x5501", false, [&](SOCKETFD h) { return job_upload_by_file(h, job); }},
        {"listing", "recv 0x5532", false,
         [](SOCKETFD h) {
             std::vector<std::vector<std::string>> names(4);
             return fileoperation::job_get_controller_all_fileNumAndName(h, names);
         }},
        {"streaming run", nullptr, true,
         [](SOCKETFD h) {
             ServoMovePara para;
             para.pos = {{0, 0, 0, 0, 0, 0, 0}};
             para.timeStamp = {0.0};
             int rc = SUCCESS;
             // Sends one zero point every millisecond, for at most 100000 sends, and returns the
             // first result that is not SUCCESS.
             for (int i = 0; i < 100000 && rc == SUCCESS; ++i) {
                 rc = servo_move(h, para);
                 std::this_thread::sleep_for(1ms);
             }
             return rc;
         }},
        {"queue send", nullptr, false,
         [](SOCKETFD h) {
             // Queues a single move, then keeps sending the queue until a send fails.
             int rc = queue_motion_push_back_moveJ(h, MoveCmd());
             for (int i = 0; i < 100000 && rc == SUCCESS; ++i) {
                 rc = queue_motion_send_to_controller(h, 0);
                 std::this_thread::sleep_for(1ms);
             }
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEvents.clear();
        // Every reply comes five seconds late: the wait is surely under way when the
        // simulator dies.
        startSim({"--reply-delay-ms", "5000"});
        // A streaming handle is not made through connectCommand, so it is added to handles by
        // hand.
        const SOCKETFD h = c.streaming ? connect_robot_streaming("127.0.0.1", ports[1]) : connectCommand();
        ASSERT_GT(h, 0);
        if (c.streaming) handles.push_back(h);
        // Automatic reconnection is off here, so only the reconnect_robot call below brings the
        // handle back.
        setWaits(h, false);
        ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
        testing::internal::CaptureStderr();
        auto result = std::async(std::launch::async, c.run, h);
        // With a request text, the kill waits until the trace shows that request arrived, so the
        // call is inside its five-second wait; cases with no single request just wait 200 ms.
        if (c.request) {
            ASSERT_TRUE(sim->waitForLine(c.request));
        } else {
            std::this_thread::sleep_for(200ms);
        }
        sim->kill();
        EXPECT_EQ(result.get(), DISCONNECT);
        ASSERT_TRUE(sawState(LOST));
        EXPECT_EQ(get_connection_state(h), LOST);

        startSim();
        // The restarted simulator listens on the same ports, which lets the same handle reconnect.
        ASSERT_EQ(reconnect_robot(h), SUCCESS);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sawState(CONNECTED));
        if (c.streaming) {
            ServoMovePara para;
            para.pos = {{0, 0, 0, 0, 0, 0, 0}};
            para.timeStamp = {0.0};
            EXPECT_EQ(servo_move(h, para), SUCCESS);
            ASSERT_TRUE(sim->waitForLine("recv 0x9521"));
        } else {
            int state = -1;
            EXPECT_EQ(get_servo_state(h, state), SUCCESS);
            ASSERT_TRUE(sim->waitForLine("recv 0x2002"));
        }
        std::this_thread::sleep_for(100ms);  // anything sent behind the caller's back shows by now
        const auto seen = requests();
        // Exactly one request line is expected, the call just made; a request replayed from before
        // the kill would make two. On failure, the last line is printed.
        ASSERT_EQ(seen.size(), 1u) << (seen.empty() ? "" : seen.back());
        EXPECT_NE(seen[0].find(c.streaming ? "recv 0x9521" : "recv 0x2002"), std::string::npos) << seen[0];
        disconnect_robot(h);
        // The handle is already disconnected, so it is dropped from the list that TearDown
        // disconnects.
        handles.clear();
        sim->stop();
    }
    std::filesystem::remove_all(dir);
}

// A stopped process keeps its socket open but answers nothing, so only a heartbeat (every 200 ms,
// 300 ms reply limit) can reveal the loss.
TEST_F(SimLossTest, AFrozenSimulatorIsFoundLostByTheHeartbeat) {
    startSim();
    const SOCKETFD h = connectCommand();
    setWaits(h, false, 200, 300);
    ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
    testing::internal::CaptureStderr();
    ASSERT_EQ(::kill(sim->pid(), SIGSTOP), 0);
    const bool lost = sawState(LOST);
    // The process is resumed before any ASSERT can end the test, so it does not stay stopped.
    ASSERT_EQ(::kill(sim->pid(), SIGCONT), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lost);
    EXPECT_EQ(gEvents.entries().back().reason, "no reply to heartbeat");
    int state = -1;
    // Even though the simulator is running again, the handle stays lost until reconnect_robot,
    // because reconnection is off.
    EXPECT_EQ(get_servo_state(h, state), DISCONNECT);
    ASSERT_EQ(reconnect_robot(h), SUCCESS);
    EXPECT_EQ(get_servo_state(h, state), SUCCESS);
}

TEST_F(SimLossTest, TheLibraryReconnectsByItselfWhenTheSimulatorIsBack) {
    startSim();
    const SOCKETFD h = connectCommand();
    // Reconnect on: after LOST the library reports RECONNECTING and reaches CONNECTED by itself
    // once the simulator is back.
    setWaits(h, true);
    ASSERT_EQ(set_connection_state_callback(h, &recordState), SUCCESS);
    testing::internal::CaptureStderr();
    sim->kill();
    ASSERT_TRUE(sawState(LOST));
    ASSERT_TRUE(sawState(RECONNECTING));
    startSim();
    ASSERT_TRUE(sawState(CONNECTED));
    testing::internal::GetCapturedStderr();
    // Reconnecting by itself leaves no request in the new simulator's trace.
    EXPECT_TRUE(requests().empty());
    int state = -1;
    EXPECT_EQ(get_servo_state(h, state), SUCCESS);
    ASSERT_TRUE(sim->waitForLine("recv 0x2002"));
    std::this_thread::sleep_for(100ms);
    // After one query the trace holds that one request and nothing else.
    EXPECT_EQ(requests().size(), 1u);
}

}  // namespace
