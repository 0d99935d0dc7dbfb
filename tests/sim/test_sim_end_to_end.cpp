// The client library against the real qor-sim executable: servo, power, error clearing and
// notifications end to end, several clients on one simulator, every fault the simulator can
// inject, a simulator that dies while a client waits, and its command line.
#include <gtest/gtest.h>

#include <future>

#include <asio.hpp>

#include "qor_host/qor_host.h"
#include "tests/sim/sim_process.h"
#include "tests/support/test_helpers.h"
#include "transport/frame_codec.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

// The test's own ports only: the fixed servo-streaming and file ports are off.
std::vector<std::string> simArgs(std::vector<std::string> extra = {}) {
    // Port 0 on --listen lets the system pick the command port, which tests then read back with
    // sim->port("command"). --trace is kept on so that log lines such as "recv 0x2002" can be
    // awaited with waitForLine.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--trace"};
    // A test's own options are appended after these defaults.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A joint move request as the library writes it.
std::string jointMove(int robot) {
    // The payload ends with a newline like every other request payload in this file; tests send it
    // as request 0x4501.
    return R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],"robot":)" + std::to_string(robot) +
           ",\"vel\":50.0}\n";
}

int stateOf(SOCKETFD handle, int robot) {
    // The return code of the query is dropped, so a query that fails and leaves `state` untouched
    // shows up as -100, which matches none of the states the tests expect.
    int state = -100;
    get_servo_state_robot(handle, robot, state);
    return state;
}

// Waits until the library has noticed that the connection broke.
bool waitForBreak(SOCKETFD handle, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms, so the default 5 s allows about 500 checks before giving up with false.
    while (get_connection_status(handle) == SUCCESS) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The callbacks are plain function pointers with no user data, so each client that needs its
// notices kept apart gets its own global recorder and its own callback.
Recorder<Notification> gNotices;
Recorder<Notification> gOtherNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }
void onOtherNotice(int kind, const char* data, int code) { gOtherNotices.add({kind, data, code}); }

class SimTest : public ::testing::Test {
protected:
    // The recorders are globals that outlive each test, so they are emptied before the new
    // simulator can send anything. If the simulator never listens, the ASSERT returns from start()
    // with `handle` still -1.
    void start(const std::vector<std::string>& extra = {}) {
        gNotices.clear();
        gOtherNotices.clear();
        sim = std::make_unique<SimProcess>(simArgs(extra));
        ASSERT_TRUE(sim->waitUntilListening());
        handle = connect();
    }
    // Every handle is recorded here, so TearDown can disconnect it, including the second clients
    // that tests open themselves.
    SOCKETFD connect() {
        const SOCKETFD h = connect_robot("127.0.0.1", sim->port("command"));
        EXPECT_GT(h, 0);
        handles.push_back(h);
        return h;
    }
    void TearDown() override {
        // Clients disconnect before the simulator is stopped, so its exit status reflects only its
        // own shutdown.
        for (SOCKETFD h : handles) disconnect_robot(h);
        // Every simulator must survive its test and stop cleanly (a sanitizer report or a
        // crash gives another status).
        if (sim && !simKilled) {
            EXPECT_EQ(sim->stop(), 0);
        }
    }
    std::unique_ptr<SimProcess> sim;
    // Set by a test that kills the simulator, whose exit status is then not 0.
    bool simKilled = false;
    std::vector<SOCKETFD> handles;
    SOCKETFD handle = -1;
};

TEST_F(SimTest, ServoStateAndPowerFollowTheModel) {
    start();
    // A new simulator starts in state 1. Setting 0 and back again works while power is off.
    // Power-on gives 3, and power-off returns to 1.
    EXPECT_EQ(stateOf(handle, 1), 1);
    EXPECT_EQ(set_servo_state(handle, 0), SUCCESS);
    EXPECT_EQ(stateOf(handle, 1), 0);
    EXPECT_EQ(set_servo_state(handle, 1), SUCCESS);
    EXPECT_EQ(set_servo_poweron(handle), SUCCESS);
    EXPECT_EQ(stateOf(handle, 1), 3);
    // While powered, both the servo-state change and error clearing are refused.
    EXPECT_EQ(set_servo_state(handle, 0), OPERATION_NOT_ALLOWED);
    EXPECT_EQ(clear_error(handle), OPERATION_NOT_ALLOWED);
    EXPECT_EQ(set_servo_poweroff(handle), SUCCESS);
    EXPECT_EQ(stateOf(handle, 1), 1);

    // SIGTERM stops it cleanly while a client is connected; the client then sees the break.
    EXPECT_EQ(sim->stop(), 0);
    // sim->stop() returned, but the library's noticing of the closed socket happens on its own, so
    // the test waits for it before expecting DISCONNECT.
    EXPECT_TRUE(waitForBreak(handle));
    int state = 0;
    EXPECT_EQ(get_servo_state(handle, state), DISCONNECT);
}

TEST_F(SimTest, MotionWithoutPowerRaisesAnErrorThatClearErrorRemoves) {
    // Two robots are needed so the error can be raised on robot 2 while robot 1 stays unaffected.
    start({"--robots", "2"});
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    ASSERT_EQ(send_message(handle, 0x4501, jointMove(2)), SUCCESS);
    ASSERT_TRUE(gNotices.waitFor(1));
    const Notification error = gNotices.entries().front();
    // Errors arrive as kind 2 with codes in the 2000s; the warnings in the next test are kind 1
    // with codes in the 1000s.
    EXPECT_EQ(error.kind, 2);
    EXPECT_EQ(error.code, 2001);
    EXPECT_EQ(error.data, "robot 2: motion refused, servo power is off");
    EXPECT_EQ(stateOf(handle, 2), 2);
    EXPECT_EQ(stateOf(handle, 1), 1);
    // A robot in the error state (2) refuses a servo-state change; only clear_error leaves it.
    EXPECT_EQ(set_servo_state_robot(handle, 2, 1), OPERATION_NOT_ALLOWED);

    // Power reaches robot 1 but not robot 2, which keeps its error; clearing it needs robot 1
    // powered off.
    gNotices.clear();
    // The call as a whole reports RECEIVE_FAILED because robot 2 refuses. The refusal also arrives
    // as notice 1005, while robot 1 powers on anyway.
    EXPECT_EQ(set_servo_poweron_robot(handle, 2), RECEIVE_FAILED);
    ASSERT_TRUE(gNotices.waitFor(1));
    EXPECT_EQ(gNotices.entries().front().code, 1005);
    EXPECT_EQ(stateOf(handle, 1), 3);
    EXPECT_EQ(clear_error_robot(handle, 2), OPERATION_NOT_ALLOWED);
    EXPECT_EQ(set_servo_poweroff(handle), SUCCESS);
    EXPECT_EQ(clear_error_robot(handle, 2), SUCCESS);
    // After clearing, robot 2 is back in state 1.
    EXPECT_EQ(check_servo_state(handle, 2, 1), SUCCESS);
}

TEST_F(SimTest, RequestsItCannotServeAreAnsweredWithWarnings) {
    start();
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    // Each case is request code, payload, expected warning code and its text. The payload "{bad"
    // has no newline and is still answered.
    const std::vector<std::tuple<int, std::string, int, std::string>> cases = {
        {0x1234, "{}\n", 1001, "unsupported request 0x1234"},
        {0x2002, "{bad", 1002, "request 0x2002 is not a JSON object"},
        {0x2002, "{\"robot\":2}\n", 1003, "request 0x2002: robot 2 does not exist (robots 1 to 1)"},
        {0x2601, "{\"robot\":1,\"speed\":500}\n", 1004, "request 0x2601: speed 500 is outside 0..103"},
    };
    // The recorder is cleared each round, so front() is always this case's warning.
    for (const auto& [code, text, noticeCode, data] : cases) {
        gNotices.clear();
        ASSERT_EQ(send_message(handle, code, text), SUCCESS);
        ASSERT_TRUE(gNotices.waitFor(1)) << text;
        const Notification n = gNotices.entries().front();
        EXPECT_EQ(n.kind, 1) << text;
        EXPECT_EQ(n.code, noticeCode) << text;
        EXPECT_EQ(n.data, data);
    }
    EXPECT_EQ(stateOf(handle, 1), 1);  // still serving
}

TEST_F(SimTest, TwoClientsShareOneController) {
    start();
    const SOCKETFD other = connect();
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(other, &onOtherNotice), SUCCESS);

    EXPECT_EQ(set_servo_poweron(handle), SUCCESS);
    // Power turned on through one connection is seen through the other, and the reverse holds for
    // power-off.
    EXPECT_EQ(stateOf(other, 1), 3);
    EXPECT_EQ(set_servo_poweroff(other), SUCCESS);
    EXPECT_EQ(stateOf(handle, 1), 1);

    // An error reaches every client; a warning only the client whose request caused it.
    ASSERT_EQ(send_message(other, 0x4501, jointMove(1)), SUCCESS);
    // The error comes from `other`'s request, yet `handle` receives it too.
    ASSERT_TRUE(gNotices.waitFor(1));
    ASSERT_TRUE(gOtherNotices.waitFor(1));
    EXPECT_EQ(gNotices.entries().front().code, 2001);
    EXPECT_EQ(gOtherNotices.entries().front().code, 2001);
    ASSERT_EQ(send_message(other, 0x1234, "{}\n"), SUCCESS);
    // `other` now holds two notices. `handle` still holding only the error shows the 1001 warning
    // went to its sender alone.
    ASSERT_TRUE(gOtherNotices.waitFor(2));
    EXPECT_EQ(gNotices.entries().size(), 1u);
    // One client clears an error that the other client's request caused.
    EXPECT_EQ(clear_error(handle), SUCCESS);
    EXPECT_EQ(check_servo_state(other, 1, 1), SUCCESS);

    // Both clients query at the same time, each on its own connection.
    auto queries = [](SOCKETFD h) {
        int failures = 0;
        // Any reply other than state 1 counts as a failure, including the -100 of a query that
        // returned nothing.
        for (int i = 0; i < 20; ++i) failures += stateOf(h, 1) != 1;
        return failures;
    };
    auto first = std::async(std::launch::async, queries, handle);
    auto second = std::async(std::launch::async, queries, other);
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    // Each entry is the expected return code of one get_servo_state call, made in order.
    std::vector<int> results;  // of successive servo state queries
    bool dropsConnection;      // then the connection breaks and a further query gives -2
};

// gtest prints the case by its name instead of dumping the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimFaultTest : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimFaultTest, LibraryKeepsItsResultCodes) {
    const FaultCase& c = GetParam();
    start(c.args);
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        int state = -100;
        // stderr is captured per query so that an EXCEPTION result can be checked against the
        // library's "Exception: " message.
        testing::internal::CaptureStderr();
        const int rc = get_servo_state(handle, state);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.results[i]) << "query " << i;
        if (rc == SUCCESS) {
            EXPECT_EQ(state, 1) << "query " << i;
        }
        if (rc == EXCEPTION) {
            EXPECT_NE(err.find("Exception: "), std::string::npos) << err;
        }
    }
    if (c.dropsConnection) {
        ASSERT_TRUE(waitForBreak(handle));
        int state = 0;
        EXPECT_EQ(get_servo_state(handle, state), DISCONNECT);
    }
}

// Request 0x2002 is the servo-state query (0x2003 is its reply). Silencing it gives -1 twice,
// while silencing 0x2301 leaves it working. A bad CRC on every reply gives -1 twice; on every
// second reply, only the second query fails. A 1300 ms delay outlasts the library's wait, 100 ms
// does not. dropAfter 2 serves two queries and then breaks the connection.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaultTest,
    ::testing::Values(FaultCase{"silent", {"--silent-code", "0x2002"}, {-1, -1}, false},
                      FaultCase{"silentOtherCode", {"--silent-code", "0x2301"}, {0}, false},
                      FaultCase{"badCrcAlways", {"--bad-crc-every", "1"}, {-1, -1}, false},
                      FaultCase{"badCrcEverySecond", {"--bad-crc-every", "2"}, {0, -1, 0}, false},
                      FaultCase{"delayPastTimeout", {"--reply-delay-ms", "1300"}, {-1}, false},
                      FaultCase{"shortDelay", {"--reply-delay-ms", "100"}, {0, 0}, false},
                      FaultCase{"wrongTypes", {"--wrong-types-code", "0x2002"}, {-5, -5}, false},
                      FaultCase{"dropAfterTwo", {"--drop-after", "2"}, {0, 0}, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(SimTest, KilledSimulatorNeverHangsAWaitingClient) {
    // The state query is never answered, so the async call stays blocked waiting for a reply.
    start({"--silent-code", "0x2002"});
    auto waiting = std::async(std::launch::async, [h = handle] {
        int state = 0;
        return get_servo_state(h, state);
    });
    // Waiting for the simulator to log the request makes sure the client is already waiting when
    // the process is killed.
    ASSERT_TRUE(sim->waitForLine("recv 0x2002"));
    sim->kill();
    simKilled = true;
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const int rc = waiting.get();
    // Either code is accepted, as long as the blocked call returns rather than hangs.
    EXPECT_TRUE(rc == RECEIVE_FAILED || rc == DISCONNECT) << rc;
    ASSERT_TRUE(waitForBreak(handle));
    EXPECT_EQ(set_servo_poweron(handle), DISCONNECT);
}

Recorder<RawFrame> gLateFrames;
// Frames that no query claims are handed to this callback by the library, with their code and
// text.
void onLateFrame(int code, const char* text) { gLateFrames.add({code, text}); }

TEST_F(SimTest, LateRepliesNeverAnswerALaterQuery) {
    start({"--reply-delay-ms", "1200"});  // every reply comes after a 1000 ms wait gave up
    gLateFrames.clear();
    ASSERT_EQ(recv_message(handle, &onLateFrame), SUCCESS);
    // Tools 1 and 2 differ, so a reply shows which query it answers. Setting needs no reply.
    for (int tool : {1, 2}) {
        ToolParam param;
        // X carries the tool number, so a reply's X shows which tool it answers.
        param.X = tool;
        ASSERT_EQ(set_tool_hand_param(handle, tool, param), SUCCESS);
    }
    ToolParam got;
    // -1 marks "not filled"; it must survive a failed query.
    got.X = -1;
    EXPECT_EQ(get_tool_hand_param(handle, 1, got), RECEIVE_FAILED);
    ASSERT_TRUE(gLateFrames.waitFor(1, 3s));  // the reply to tool 1 is in, unclaimed
    EXPECT_EQ(got.X, -1);

    // With a wait long enough for the delay, the next query gets its own reply, not tool 1's.
    Timeouts patient;
    // 2500 ms exceeds the simulator's 1200 ms delay.
    patient.replyMs = 2500;
    ASSERT_EQ(set_timeouts(handle, patient), SUCCESS);
    EXPECT_EQ(get_tool_hand_param(handle, 2, got), SUCCESS);
    EXPECT_EQ(got.X, 2);

    // Servo power: with the short wait the acknowledgement is missed and said so (-1); the
    // next operations read the controller's real state, never a stale acknowledgement.
    ASSERT_EQ(set_timeouts(handle, Timeouts{}), SUCCESS);
    EXPECT_EQ(set_servo_poweron(handle), RECEIVE_FAILED);
    ASSERT_EQ(set_timeouts(handle, patient), SUCCESS);
    // Reading state 3 shows the power-on still took effect, even though its acknowledgement was
    // missed.
    EXPECT_EQ(stateOf(handle, 1), 3);
    EXPECT_EQ(set_servo_poweroff(handle), SUCCESS);
    EXPECT_EQ(stateOf(handle, 1), 1);
}

TEST(SimServices, FrameWithBadCrcIsDroppedAndTheNextOneServed) {
    SimProcess sim(simArgs());
    ASSERT_TRUE(sim.waitUntilListening());
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(sim.port("command")))});
    // The flipped bit is in the last byte, which falls in the 4 bytes that follow the payload; the
    // simulator must drop this frame.
    std::string corrupt = frameBytes(0x2002, "{\"robot\":1}\n");
    corrupt.back() = static_cast<char>(corrupt.back() ^ 0x01);
    // Both frames go in one write, so the simulator has to find the good frame in the same stream
    // after discarding the bad one.
    asio::write(socket, asio::buffer(corrupt + frameBytes(0x2002, "{\"robot\":1}\n")));

    // The 6-byte header holds the payload length at offset 2 and the code at offset 4.
    std::string reply(6, '\0');
    asio::read(socket, asio::buffer(reply));
    const unsigned length = qor::frame::readU16(reply.data() + 2);
    EXPECT_EQ(qor::frame::readU16(reply.data() + 4), 0x2003u);
    // The whole frame is 6 + length + 4; for the payload {"state":1}\n of 12 bytes, that is 22
    // bytes.
    reply.resize(6 + length + 4);
    asio::read(socket, asio::buffer(&reply[6], length + 4));
    // Comparing all bytes with a locally built frame checks the header, the payload and the
    // trailing bytes at once.
    EXPECT_EQ(reply, frameBytes(0x2003, "{\"state\":1}\n"));
    EXPECT_TRUE(sim.waitForLine("recv 0x2002 dropped: bad CRC"));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimServices, StreamingAndFileServicesListenOnTheSameAddress) {
    // Fixed ports, so an address of their own.
    const std::string address = freeLoopbackAddress({5000, 7000});
    SimProcess sim({"--listen", address + ":0"});
    ASSERT_TRUE(sim.waitUntilListening());
    EXPECT_EQ(sim.port("servo"), "7000");
    EXPECT_EQ(sim.port("file"), "5000");
    // All three ports, including the fixed 7000 and 5000, accept a library connection and answer
    // an unsupported request with the same warning.
    for (const std::string& port : {sim.port("command"), std::string("7000"), std::string("5000")}) {
        const SOCKETFD h = connect_robot(address, port);
        ASSERT_GT(h, 0) << port;
        gNotices.clear();
        ASSERT_EQ(set_receive_error_or_warnning_message_callback(h, &onNotice), SUCCESS);
        ASSERT_EQ(send_message(h, 0x1234, "{}\n"), SUCCESS);
        ASSERT_TRUE(gNotices.waitFor(1)) << port;
        EXPECT_EQ(gNotices.entries().front().data, "unsupported request 0x1234") << port;
        disconnect_robot(h);
    }
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimCommandLine, PortInUseIsAClearErrorWithExitStatusOne) {
    asio::io_context io;
    // Binding port 0 gets a free port from the system, and keeping the acceptor open holds it
    // taken for every case.
    asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::string port = std::to_string(taken.local_endpoint().port());
    // Each case puts the taken port on a different service, and the error must name that service.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--listen", "127.0.0.1:" + port, "--servo-port", "0", "--file-port", "0"}, "command"},
        {{"--listen", "127.0.0.1:0", "--servo-port", port, "--file-port", "0"}, "servo"},
        {{"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", port}, "file"},
    };
    for (const auto& [args, service] : cases) {
        SimProcess sim(args);
        EXPECT_EQ(sim.waitForExit(), 1) << service;
        // The process has already exited, so all its output is in and no waiting is needed.
        EXPECT_TRUE(sim.waitForLine("qor-sim: cannot listen on 127.0.0.1:" + port + " for the " + service + " service", 0ms))
            << service;
    }
}

TEST(SimCommandLine, HelpDocumentsEveryOptionAndBadOptionsFail) {
    SimProcess help({"--help"});
    EXPECT_EQ(help.waitForExit(), 0);
    // Each option must appear somewhere in the help output.
    for (const char* option : {"--listen", "--servo-port", "--file-port", "--robots", "--robot-type", "--trace",
                               "--reply-delay-ms", "--silent-code", "--drop-after", "--bad-crc-every",
                               "--wrong-types-code", "--refuse-code", "--mute-after", "--control",
                               "--job-write-delay-ms", "--help"}) {
        EXPECT_TRUE(help.waitForLine(option, 0ms)) << option;
    }
    // An unacceptable option value ends with status 2, unlike status 1 for a port that is in use,
    // and the message names the option.
    SimProcess bad({"--robots", "7"});
    EXPECT_EQ(bad.waitForExit(), 2);
    EXPECT_TRUE(bad.waitForLine("--robots", 0ms));
}

}  // namespace
