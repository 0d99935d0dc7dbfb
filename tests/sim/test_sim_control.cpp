// qor-sim for the connection tests: a restart on the same ports right after a kill -9, a
// connection that stops answering while it stays open (--mute-after, SIGSTOP), and the control
// port that changes the fault switches while the simulator runs and shows what it received.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "messaging/json_text.h"
#include "messaging/message_strategy.h"
#include "qor_host/qor_host.h"
#include "sim/control.h"
#include "sim/options.h"
#include "tests/sim/control_client.h"
#include "tests/sim/raw_client.h"
#include "tests/sim/sim_client.h"
#include "tests/sim/sim_process.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;

constexpr unsigned kUnknownRequest = 0x1234;
constexpr unsigned kWarning = 0x2B03;
constexpr int kRefusedNotice = 1005;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

int servoState(SOCKETFD handle) {
    int state = -1;
    return get_servo_state(handle, state);
}

// Answers an unknown request with a warning: what every service does, the file and servo
// services included.
bool warnsAboutAnUnknownRequest(RawClient& client) {
    return client.sendFrame(kUnknownRequest, "{}\n") && client.receiveCode(kWarning).has_value();
}

TEST(SimRestart, AKilledSimulatorIsStartedAgainOnTheSamePortsAtOnce) {
    // The servo and file ports are fixed (0 switches them off), so an address of the test's own.
    const std::string address = freeLoopbackAddress({5000, 7000});
    const auto args = [&](const std::string& command, const std::string& control) {
        return std::vector<std::string>{"--listen", address + ":" + command, "--control", address + ":" + control};
    };
    SimProcess first(args("0", "0"));
    ASSERT_TRUE(first.waitUntilListening());
    const std::vector<std::string> ports = {first.port("command"), first.port("servo"), first.port("file"),
                                            first.port("control")};
    // Opens a connection on every port and checks that each is served.
    struct Connections {
        RawClient command, servo, files;
        SimControl control;
        bool served() {
            return command.answersServoState() && warnsAboutAnUnknownRequest(servo) &&
                   warnsAboutAnUnknownRequest(files) && control.command("reset") == "ok";
        }
    };
    const auto connect = [&] {
        return std::unique_ptr<Connections>(new Connections{RawClient(address, ports[0]), RawClient(address, ports[1]),
                                                            RawClient(address, ports[2]), SimControl(address, ports[3])});
    };
    // Connections on every port, open when the simulator dies: its ends of them stay on the
    // ports (FIN_WAIT, then TIME_WAIT), which is what keeps a restart from binding.
    const auto before = connect();
    ASSERT_TRUE(before->served());

    first.kill();
    SimProcess second(args(ports[0], ports[3]));
    ASSERT_TRUE(second.waitUntilListening()) << joined(second.lines());
    EXPECT_EQ((std::vector<std::string>{second.port("command"), second.port("servo"), second.port("file"),
                                        second.port("control")}),
              ports);
    EXPECT_TRUE(connect()->served());
    EXPECT_EQ(second.stop(), 0);
}

Recorder<Notification> gMutedNotices;
Recorder<Notification> gOtherNotices;
void onMutedNotice(int kind, const char* data, int code) { gMutedNotices.add({kind, data, code}); }
void onOtherNotice(int kind, const char* data, int code) { gOtherNotices.add({kind, data, code}); }

class SimMuteTest : public SimClientTest {};

TEST_F(SimMuteTest, MuteAfterAnswersNRequestsOfEachConnectionThenNothingWhileItStaysOpen) {
    gMutedNotices.clear();
    gOtherNotices.clear();
    start({"--mute-after", "2", "--trace"});
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onMutedNotice), SUCCESS);
    EXPECT_EQ(servoState(handle), SUCCESS);
    EXPECT_EQ(servoState(handle), SUCCESS);
    EXPECT_EQ(servoState(handle), RECEIVE_FAILED);
    EXPECT_TRUE(sim->waitForLine("muted: 0x2002 not answered"));
    EXPECT_EQ(get_connection_status(handle), SUCCESS);  // open: the simulator closed nothing

    // The count is the connection's: another one is answered twice as well. Its motion without
    // power is an error for every command client, but the muted one hears nothing of it.
    const SOCKETFD other = connect(sim->port("command"));
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(other, &onOtherNotice), SUCCESS);
    ASSERT_EQ(send_message(other, 0x4501,
                           R"({"acc":50.0,"coord":0,"dec":50.0,"pos":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],"robot":1,"vel":50.0})" "\n"),
              SUCCESS);
    ASSERT_TRUE(gOtherNotices.waitFor(1));
    EXPECT_EQ(gOtherNotices.entries().front().code, 2001);
    EXPECT_EQ(servoState(other), SUCCESS);
    EXPECT_EQ(servoState(other), RECEIVE_FAILED);
    // Sent at the same moment as the other's: had it been sent, it would be here by now.
    EXPECT_FALSE(gMutedNotices.waitFor(1, 300ms));
}

TEST_F(SimMuteTest, AFrozenSimulatorAnswersNothingUntilItContinues) {
    start();
    ASSERT_EQ(servoState(handle), SUCCESS);
    ASSERT_EQ(::kill(sim->pid(), SIGSTOP), 0);
    struct Continue {
        pid_t pid;
        ~Continue() { ::kill(pid, SIGCONT); }
    } resume{sim->pid()};
    EXPECT_EQ(servoState(handle), RECEIVE_FAILED);
    EXPECT_EQ(get_connection_status(handle), SUCCESS);  // a frozen peer closes nothing
    ASSERT_EQ(::kill(sim->pid(), SIGCONT), 0);
    // The request it missed is answered late; the connection then works as before.
    EXPECT_TRUE(eventually([&] { return servoState(handle) == SUCCESS; }));
    EXPECT_EQ(set_servo_poweron(handle), SUCCESS);
    int state = -1;
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    EXPECT_EQ(state, 3);
}

Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

struct SwitchCase {
    const char* name;
    std::string line;     ///< the control command that switches the fault on
    int result;           ///< of the next servo state query
    int notice;           ///< a notification that comes with it, 0 for none
    bool closes;          ///< the simulator closes the connection after answering
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SimControlTest : public SimClientTest, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void startControlled(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--control", "0"});
        start(args);
        control = std::make_unique<SimControl>("127.0.0.1", sim->port("control"));
        ASSERT_TRUE(control->connected());
    }
    std::unique_ptr<SimControl> control;
};

TEST_P(SimControlTest, ASwitchChangedWhileRunningActsOnTheNextRequestAndResetUndoesIt) {
    const SwitchCase& c = GetParam();
    gNotices.clear();
    // A switch given at startup is what reset returns to.
    startControlled({"--silent-code", "0x2301"});
    ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    ASSERT_EQ(servoState(handle), SUCCESS);  // the connection has answered one request
    const Json::Value before = control->switches();
    ASSERT_TRUE(before.isObject());
    Json::Value startupCodes(Json::arrayValue);
    startupCodes.append(0x2301);
    EXPECT_EQ(before["silent-code"], startupCodes);

    ASSERT_EQ(control->command(c.line), "ok");
    EXPECT_NE(control->switches(), before);
    testing::internal::CaptureStderr();  // the wrong types' "Exception: ..." line
    EXPECT_EQ(servoState(handle), c.result);
    testing::internal::GetCapturedStderr();
    if (c.notice) {
        ASSERT_TRUE(gNotices.waitFor(1));
        EXPECT_EQ(gNotices.entries().front().code, c.notice);
    }
    ASSERT_TRUE(control->reset());
    EXPECT_EQ(control->switches(), before);
    if (c.closes) {
        EXPECT_TRUE(eventually([&] { return get_connection_status(handle) == DISCONNECT; }));
        return;
    }
    // The same connection is served again (a late reply of the fault's may come first). A
    // request the fault left unanswered is owed for a while: a query sent meanwhile would
    // have its reply taken for that one, so the first query comes after the owed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * MessageBaseStrategy::kOwedReplyMinMs + 200));
    EXPECT_TRUE(eventually([&] { return servoState(handle) == SUCCESS; }));
    EXPECT_EQ(get_connection_status(handle), SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SimControlTest,
    ::testing::Values(SwitchCase{"replyDelay", "set reply-delay-ms 1300", RECEIVE_FAILED, 0, false},
                      SwitchCase{"silent", "set silent-code 0x2002,0x2301", RECEIVE_FAILED, 0, false},
                      SwitchCase{"badCrc", "set bad-crc-every 1", RECEIVE_FAILED, 0, false},
                      SwitchCase{"wrongTypes", "set wrong-types-code 0x2002", EXCEPTION, 0, false},
                      SwitchCase{"refused", "set refuse-code 8194", RECEIVE_FAILED, kRefusedNotice, false},
                      SwitchCase{"muteAfter", "set mute-after 1", RECEIVE_FAILED, 0, false},
                      SwitchCase{"mute", "set mute on", RECEIVE_FAILED, 0, false},
                      SwitchCase{"dropAfter", "set drop-after 1", SUCCESS, 0, true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(SimControlTest, TraceShowsEachRequestOnceWithItsConnection) {
    startControlled();
    const SOCKETFD other = connect(sim->port("command"));
    ASSERT_EQ(servoState(handle), SUCCESS);
    ASSERT_EQ(servoState(other), SUCCESS);
    ASSERT_EQ(set_speed(handle, 30), SUCCESS);
    ASSERT_TRUE(waitUntilServed(handle));  // one more 0x2002 on `handle`

    const Json::Value trace = control->trace();
    ASSERT_EQ(trace.size(), 4u) << trace;
    const Json::Value& first = trace[0];
    EXPECT_EQ(first["service"], "command");
    EXPECT_EQ(first["code"], 0x2002);
    EXPECT_EQ(first["text"], "{\"robot\":1}");
    EXPECT_EQ(first["size"], 12);
    EXPECT_NE(trace[1]["connection"], first["connection"]);
    EXPECT_EQ(trace[2]["connection"], first["connection"]);
    EXPECT_EQ(trace[2]["code"], 0x2601);
    for (Json::ArrayIndex i = 1; i < trace.size(); ++i) EXPECT_EQ(trace[i]["seq"].asUInt64(), first["seq"].asUInt64() + i);

    const Json::Value last = control->trace(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], trace[3]);
    EXPECT_EQ(control->command("trace clear"), "ok");
    EXPECT_EQ(control->trace().size(), 0u);
    ASSERT_EQ(servoState(handle), SUCCESS);
    ASSERT_EQ(control->trace().size(), 1u);  // numbering goes on after a clear
    EXPECT_EQ(control->trace()[0]["seq"].asUInt64(), trace[3]["seq"].asUInt64() + 1);
}

TEST_F(SimControlTest, AControlPortNamedOutsideLoopbackIsSaidSo) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--control", "0.0.0.0:0"});
    ASSERT_TRUE(sim.waitUntilListening());
    EXPECT_TRUE(sim.waitForLine("the control port listens on 0.0.0.0, not a loopback address"));
    EXPECT_EQ(sim.stop(), 0);
}

// The protocol itself, without sockets: every line gets one answer line.
TEST(SimControlProtocol, EachLineGetsOneAnswerLine) {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    {
        qor::sim::Log log(devNull, devNull);
        asio::io_context io;
        qor::sim::Faults faults;
        faults.silentCodes = {0x2301};
        qor::sim::ControlServer control(io, faults, {}, log);
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"get", R"({"bad-crc-every":0,"drop-after":0,"mute":false,"mute-after":0,"refuse-code":[],"reply-delay-ms":0,"silent-code":[8961],"wrong-types-code":[]})"},
            {" \tset  reply-delay-ms\t1500 ", "ok"},
            {"set silent-code 0x2002,3", "ok"},
            {"set refuse-code none", "ok"},
            {"set wrong-types-code 0x10", "ok"},
            {"set mute on", "ok"},
            {"set mute-after 4", "ok"},
            {"set drop-after 0", "ok"},
            {"set bad-crc-every 2", "ok"},
            {"get", R"({"bad-crc-every":2,"drop-after":0,"mute":true,"mute-after":4,"refuse-code":[],"reply-delay-ms":1500,"silent-code":[3,8194],"wrong-types-code":[16]})"},
            {"set reply-delay-ms 3600001", R"(error invalid value "3600001" for reply-delay-ms: expected 0 to 3600000)"},
            {"set reply-delay-ms -1", R"(error invalid value "-1" for reply-delay-ms: expected 0 to 3600000)"},
            {"set drop-after 2147483648", R"(error invalid value "2147483648" for drop-after: expected 0 to 2147483647)"},
            {"set silent-code 0x2002,,1",
             R"(error invalid value "0x2002,,1" for silent-code: expected codes 0 to 65535 (0x0 to 0xFFFF) separated by commas, or none)"},
            {"set silent-code 0x10000",
             R"(error invalid value "0x10000" for silent-code: expected codes 0 to 65535 (0x0 to 0xFFFF) separated by commas, or none)"},
            {"set mute yes", R"(error invalid value "yes" for mute: expected on or off)"},
            {"set tick-ms 5", R"(error unknown switch "tick-ms" (see help))"},
            {"set mute", "error wrong number of words for set (see help)"},
            {"get all", "error wrong number of words for get (see help)"},
            {"trace 1 2", "error wrong number of words for trace (see help)"},
            {"trace x", R"(error invalid value "x" for trace: expected 0 to 2147483647)"},
            {"trace 0", "[]"},
            {"", "error empty line"},
            {"GET", R"(error unknown command "GET" (see help))"},
            {std::string("\x01\xFF\0z", 4), R"(error unknown command "\x01\xFF\x00z" (see help))"},
            {std::string(100, 'a'), "error unknown command \"" + std::string(64, 'a') + "...\" (see help)"},
            {"set mute-after " + std::string(300, '9'), "error invalid value \"" + std::string(241, '9') + "..."},
        };
        for (const auto& [line, expected] : cases) {
            const std::string answer = control.answer(line);
            ASSERT_FALSE(answer.empty());
            EXPECT_EQ(answer.back(), '\n') << line;
            EXPECT_EQ(answer.find('\n'), answer.size() - 1) << line;
            EXPECT_EQ(answer.substr(0, answer.size() - 1).substr(0, expected.size()), expected) << line;
        }
        EXPECT_EQ(faults.replyDelayMs, 1500);  // refused values changed nothing
        EXPECT_TRUE(faults.mute);
        EXPECT_EQ(control.answer("reset"), "ok\n");
        EXPECT_EQ(faults.silentCodes, std::set<unsigned>{0x2301});
        EXPECT_EQ(faults.replyDelayMs, 0);
        EXPECT_FALSE(faults.mute);
        EXPECT_EQ(control.answer("help").rfind("commands: get | set NAME VALUE", 0), 0u);
    }
    ::close(devNull);
}

TEST(SimControlProtocol, CommandLine) {
    using qor::sim::parseOptions;
    EXPECT_FALSE(parseOptions({}).control.has_value());
    const std::vector<std::tuple<std::string, std::string, int>> controls = {
        {"0", "127.0.0.1", 0}, {":9100", "127.0.0.1", 9100}, {"[::1]:0", "::1", 0}, {"0.0.0.0:7", "0.0.0.0", 7}};
    for (const auto& [value, address, port] : controls) {
        const auto options = parseOptions({"--control", value});
        ASSERT_TRUE(options.control.has_value()) << value;
        EXPECT_EQ(options.control->address, address) << value;
        EXPECT_EQ(options.control->port, port) << value;
    }
    const auto o = parseOptions({"--mute-after", "3", "--refuse-code", "0x2002,0x2301", "--refuse-code", "5",
                                 "--silent-code", "1,2"});
    EXPECT_EQ(o.server.faults.muteAfter, 3);
    EXPECT_EQ(o.server.faults.refuseCodes, (std::set<unsigned>{5, 0x2002, 0x2301}));
    EXPECT_EQ(o.server.faults.silentCodes, (std::set<unsigned>{1, 2}));
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--control", "x:1"}, {"--control", "70000"}, {"--control", ""}, {"--control"}, {"--mute-after", "0"},
             {"--refuse-code", "0x10000"}, {"--silent-code", "1,"}}) {
        EXPECT_THROW(parseOptions(bad), std::invalid_argument) << bad.front() << " " << (bad.size() > 1 ? bad[1] : "");
    }
}

}  // namespace
