// qor-sim against clients that misbehave: deeply nested requests, requests whose replies could
// not be framed, job lines too long to be read back, a client that never reads, bad frames while
// nobody reads the simulator's output, clients beyond the descriptor limit, and every request
// code with hostile payloads. Whatever a client does, the simulator keeps answering the others
// (and the client itself, where it still can) and stops cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "qor_host/qor_host.h"
#include "sim/control.h"
#include "sim/dispatch.h"
#include "tests/sim/control_client.h"
#include "tests/sim/raw_client.h"
#include "tests/sim/sim_client.h"
#include "tests/sim/sim_process.h"
#include "tests/support/test_helpers.h"
#include "transport/frame_codec.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr unsigned kServoStateGet = 0x2002;
constexpr unsigned kServoStateReply = 0x2003;
constexpr unsigned kWarning = 0x2B03;
constexpr unsigned kPositionGet = 0x2F07;
constexpr unsigned kJobCreate = 0x3113;
constexpr unsigned kJobDelete = 0x3111;
constexpr unsigned kJobOpen = 0x3114;
constexpr unsigned kLineInsert = 0x3121;
constexpr unsigned kTotalLinesGet = 0x9307;
constexpr unsigned kTotalLinesReply = 0x9308;
constexpr unsigned kLineContentGet = 0x9309;
constexpr int kMalformed = 1002;
constexpr int kReplyTooLarge = 1008;

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']') + "\n"; }

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}') + "\n";
}

// A frame whose length field is 0: no payload, and a CRC the receiver does not check.
std::string emptyFrame(unsigned code) {
    return std::string{'\x4E', '\x66', '\0', '\0', static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} +
           std::string(4, '\0');
}

// `text` as a JSON string literal, quotes and backslashes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
    return out + "\"";
}

// A field of /proc/<pid>/status in kB ("VmRSS:").
long statusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
}

// User and system CPU time of a process so far.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (values.size() < 13) return -1;
    return static_cast<double>(std::stoll(values[11]) + std::stoll(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class HostileSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "qor-sim-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        jobDir = root / "jobs";
    }
    void TearDown() override {
        for (SOCKETFD h : handles) disconnect_robot(h);
        if (sim) {
            EXPECT_EQ(sim->stop(), 0);  // still alive after the test, and stops cleanly
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> all{"--listen",    "127.0.0.1:0", "--servo-port", "0", "--file-port", "0",
                                     "--job-dir", jobDir.string()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    void start(std::vector<std::string> extra = {}, const SimLaunch& launch = {}) {
        sim = std::make_unique<SimProcess>(args(std::move(extra)), launch);
        ASSERT_TRUE(sim->waitUntilListening());
    }
    std::unique_ptr<RawClient> client() {
        auto c = std::make_unique<RawClient>("127.0.0.1", sim->port("command"));
        EXPECT_TRUE(c->connected());
        return c;
    }
    SOCKETFD connect() {
        const SOCKETFD h = connect_robot("127.0.0.1", sim->port("command"));
        EXPECT_GT(h, 0);
        handles.push_back(h);
        return h;
    }
    // The library's view: a query on a connection of its own is answered.
    void expectLibraryAnswers() {
        const SOCKETFD h = connect();
        int state = -1;
        EXPECT_EQ(get_servo_state(h, state), SUCCESS);
    }

    fs::path root;
    fs::path jobDir;
    std::unique_ptr<SimProcess> sim;
    std::vector<SOCKETFD> handles;
};

TEST_F(HostileSimTest, DeeplyNestedRequestsAreRefusedOneByOne) {
    struct Case {
        std::string name;
        std::string payload;
        bool refused;  // else a plain object the request may be answered from
    };
    const std::vector<Case> cases = {
        {"arrays 1000", nestedArrays(1000), true},   {"arrays 1001", nestedArrays(1001), true},
        {"arrays 5000", nestedArrays(5000), true},   {"objects 1000", nestedObjects(1000), false},
        {"objects 1001", nestedObjects(1001), true}, {"objects 5000", nestedObjects(5000), true},
    };
    start();
    auto c = client();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(c->sendFrame(kServoStateGet, row.payload));
        const auto answer = c->receive();
        ASSERT_TRUE(answer.has_value());
        if (row.refused) {
            EXPECT_EQ(answer->code, kWarning);
            EXPECT_EQ(noticeOf(*answer).code, kMalformed);
        } else {
            EXPECT_TRUE(answer->code == kServoStateReply || answer->code == kWarning) << answer->code;
        }
        EXPECT_TRUE(c->answersServoState());
    }
    expectLibraryAnswers();
}

TEST_F(HostileSimTest, EchoesOfLongNamesAreCutToABoundedWarning) {
    const std::string name(60000, 'N');
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {kJobCreate, R"({"jobName":")" + name + R"(","robot":1,"suffixname":".JBR"})" "\n"},
        {kJobOpen, R"({"jobName":")" + name + R"(","robot":1})" "\n"},
        {kJobDelete, R"({"jobfilename":")" + name + R"(","robot":1})" "\n"},
    };
    start();
    auto c = client();
    for (const auto& [code, payload] : cases) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(c->sendFrame(code, payload));
        const auto answer = c->receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, kWarning);
        const NoticeText notice = noticeOf(*answer);
        EXPECT_EQ(notice.kind, 1);
        EXPECT_LE(notice.data.size(), qor::sim::notice::kMaxNoticeText);
        EXPECT_TRUE(c->answersServoState());
    }
    expectLibraryAnswers();
}

TEST_F(HostileSimTest, JobLinesThatCouldNotBeReadBackAreNeitherStoredNorSent) {
    // 20000 quote characters: 40000 bytes as an instruction text, 80000 once quoted in the reply.
    const std::string quotes(20000, '"');
    const std::string poisoned = R"({"note":)" + quoted(quotes) + R"(,"type":7})";
    fs::create_directories(jobDir / "R1");
    // Files that reach the job directory by other ways than the simulator's own requests.
    std::ofstream(jobDir / "R1" / "Disk.JBR") << "{\"lines\": [" << poisoned << "]}\n";
    std::ofstream(jobDir / "R1" / "Deep.JBR") << "{\"lines\": [" << nestedArrays(1001) << "]}\n";
    start();
    auto c = client();

    // Stored through a request: refused, the job stays empty.
    ASSERT_TRUE(c->sendFrame(kJobCreate, R"({"jobName":"Fresh","robot":1,"suffixname":".JBR"})" "\n"));
    ASSERT_TRUE(c->sendFrame(kJobOpen, R"({"jobName":"Fresh","robot":1})" "\n"));
    ASSERT_TRUE(c->sendFrame(kLineInsert, R"({"cmd":)" + poisoned + R"(,"pos":1,"robot":1})" "\n"));
    auto answer = c->receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, kWarning);
    EXPECT_EQ(noticeOf(*answer).code, kReplyTooLarge);
    ASSERT_TRUE(c->sendFrame(kTotalLinesGet, R"({"robot":1})" "\n"));
    answer = c->receiveCode(kTotalLinesReply);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->payload, "{\"totalLines\":0}\n");

    // Already on disk: reading the line is refused, every time, and the simulator answers on.
    const std::vector<std::pair<std::string, int>> files = {{"Disk", kReplyTooLarge}, {"Deep", kMalformed}};
    for (const auto& [job, code] : files) {
        SCOPED_TRACE(job);
        ASSERT_TRUE(c->sendFrame(kJobOpen, R"({"jobName":")" + job + R"(","robot":1})" "\n"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(c->sendFrame(kLineContentGet, R"({"line":1,"robot":1})" "\n"));
            answer = c->receive();
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->code, kWarning);
            EXPECT_EQ(noticeOf(*answer).code, code);
        }
        EXPECT_TRUE(c->answersServoState());
    }
    expectLibraryAnswers();
}

TEST_F(HostileSimTest, AClientThatNeverReadsIsHeldBackWithBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the resident size says nothing
    // about what the simulator holds; the plain build measures it.
    GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
#endif
    start();
    auto flood = client();
    // A job line of 30000 bytes: every request of 33 bytes that reads it gets a reply of 30 kB.
    ASSERT_TRUE(flood->sendFrame(kJobCreate, R"({"jobName":"Big","robot":1,"suffixname":".JBR"})" "\n"));
    ASSERT_TRUE(flood->sendFrame(kJobOpen, R"({"jobName":"Big","robot":1})" "\n"));
    ASSERT_TRUE(flood->sendFrame(
        kLineInsert, R"({"cmd":{"note":")" + std::string(30000, 'x') + R"(","type":7},"pos":1,"robot":1})" "\n"));
    ASSERT_TRUE(flood->sendFrame(kTotalLinesGet, R"({"robot":1})" "\n"));
    ASSERT_TRUE(flood->receiveCode(kTotalLinesReply).has_value());

    const long before = statusKb(sim->pid(), "VmRSS:");
    ASSERT_GT(before, 0);
    // 20000 reads (600 MB of replies) that are never taken: the simulator must stop reading
    // them, not queue their replies. Watched for a while, its memory stays where it was.
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += frameBytes(kLineContentGet, R"({"line":1,"robot":1})" "\n");
    for (int i = 0; i < 20; ++i) flood->send(requests, 200ms);  // taken in part once the simulator holds back
    long peak = before;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end && peak - before < 64 * 1024) {
        peak = std::max(peak, statusKb(sim->pid(), "VmRSS:"));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(peak - before, 64 * 1024) << "VmRSS " << before << " kB before, up to " << peak << " kB after";
    // The others are served meanwhile; once the flooding client goes, all is as before.
    auto other = client();
    EXPECT_TRUE(other->answersServoState());
    flood->close();
    EXPECT_TRUE(other->answersServoState());
    expectLibraryAnswers();
}

TEST_F(HostileSimTest, BadFramesNeverStallASimulatorWhoseOutputIsNotRead) {
    std::string corrupt = frameBytes(kServoStateGet, R"({"robot":1})" "\n");
    corrupt.back() = static_cast<char>(corrupt.back() ^ 0xFF);
    // Untraced, a bad frame prints nothing (nor does the library's CRC check); traced, each is a
    // line, and 30000 of them overflow both the pipe and the simulator's queue of lines.
    const std::vector<std::pair<bool, int>> cases = {{false, 5000}, {true, 5000}, {true, 30000}};
    for (const auto& [traced, count] : cases) {
        SCOPED_TRACE(std::string(traced ? "traced, " : "not traced, ") + std::to_string(count) + " frames");
        start(traced ? std::vector<std::string>{"--trace"} : std::vector<std::string>{}, SimLaunch{0, false, ""});
        std::string flood;
        for (int i = 0; i < count; ++i) flood += corrupt;
        auto c = client();
        ASSERT_TRUE(c->send(flood));
        EXPECT_TRUE(c->answersServoState());
        expectLibraryAnswers();
        for (SOCKETFD h : handles) disconnect_robot(h);
        handles.clear();
        EXPECT_EQ(sim->stop(), 0);  // even with its output still unread
        sim.reset();
    }
}

TEST_F(HostileSimTest, AcceptBacksOffAtTheDescriptorLimit) {
    start({}, SimLaunch{16, true, ""});
    const SOCKETFD handle = connect();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) clients.push_back(client());
    EXPECT_TRUE(sim->waitForLine("accept on the command service failed"));  // reported once
    const double before = cpuSeconds(sim->pid());
    std::this_thread::sleep_for(2s);
    const double spent = cpuSeconds(sim->pid()) - before;
    EXPECT_LT(spent, 0.5) << "CPU seconds in 2 s at the descriptor limit";
    int state = -1;
    EXPECT_EQ(get_servo_state(handle, state), SUCCESS);
    // Descriptors free again: the clients waiting are taken.
    clients.clear();
    auto late = client();
    EXPECT_TRUE(late->answersServoState());
}

TEST_F(HostileSimTest, StopsCleanlyWhileRepliesAreBeingWritten) {
    // Clients busy reading replies when SIGTERM arrives: writes complete while their
    // connections close, which must neither crash the simulator nor fail its exit.
    std::string requests;
    for (int i = 0; i < 3000; ++i) requests += frameBytes(kPositionGet, R"({"coord":0,"robot":1})" "\n");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        start();
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(client());
            ASSERT_TRUE(clients.back()->send(requests));
        }
        for (auto& c : clients) ASSERT_TRUE(c->receive().has_value());  // the replies are flowing
        std::atomic<bool> reading{true};
        std::vector<std::thread> readers;
        for (auto& c : clients) {
            readers.emplace_back([&reading, &c] {
                while (reading && c->receive(1s)) {
                }
            });
        }
        EXPECT_EQ(sim->stop(), 0);
        sim.reset();
        reading = false;
        for (auto& t : readers) t.join();
    }
}

// The control port against clients that misbehave: bytes of every kind, lines past the limit,
// more clients than it serves, one that never reads its answers, a trace of huge frames.
class HostileControlTest : public HostileSimTest {
protected:
    void SetUp() override {
        HostileSimTest::SetUp();
        start({"--control", "0"});
    }
    std::unique_ptr<HttpConnection> raw() {
        auto c = std::make_unique<HttpConnection>("127.0.0.1", std::stoi(sim->port("control")));
        EXPECT_TRUE(c->connected());
        return c;
    }
    // Everyone else is still served: a new control client and the command service.
    void expectOthersServed() {
        SimControl other("127.0.0.1", sim->port("control"));
        EXPECT_TRUE(other.switches().isObject());
        expectLibraryAnswers();
    }
};

bool printableLine(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

TEST_F(HostileControlTest, EveryLineOfAnyBytesGetsOnePrintableAnswer) {
    std::mt19937 random(25);
    std::uniform_int_distribution<int> byte(0, 255), length(0, static_cast<int>(qor::sim::ControlServer::kMaxLine));
    auto c = raw();
    // Batches of lines sent at once, so that several wait in the simulator's buffer together.
    for (int batch = 0; batch < 40; ++batch) {
        std::string lines;
        for (int i = 0; i < 50; ++i) {
            std::string line(static_cast<std::size_t>(length(random)), ' ');
            for (char& b : line) {
                do b = static_cast<char>(byte(random));
                while (b == '\n');
            }
            lines += line + "\n";
        }
        ASSERT_TRUE(c->send(lines));
        std::string answers;
        while (std::count(answers.begin(), answers.end(), '\n') < 50) {
            const std::string more = c->read(5s, "\n");
            ASSERT_FALSE(more.empty()) << "batch " << batch << ": " << std::count(answers.begin(), answers.end(), '\n')
                                       << " answers";
            answers += more;
        }
        ASSERT_EQ(answers.back(), '\n');
        std::istringstream split(answers);
        int count = 0;
        for (std::string line; std::getline(split, line); ++count) EXPECT_TRUE(printableLine(line)) << line;
        EXPECT_EQ(count, 50);
    }
    expectOthersServed();
}

TEST_F(HostileControlTest, ALineOverTheLimitIsRefusedAndItsClientClosed) {
    const std::size_t limit = qor::sim::ControlServer::kMaxLine;
    {
        // At the limit: answered, and the connection goes on.
        SimControl c("127.0.0.1", sim->port("control"));
        EXPECT_EQ(c.command(std::string(limit, 'x')).rfind("error unknown command \"xxx", 0), 0u);
        EXPECT_TRUE(c.switches().isObject());
    }
    for (const std::size_t size : {limit + 1, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        auto c = raw();
        c->send(std::string(size, 'x'), 1s);  // the simulator may stop taking it
        bool closed = false;
        const std::string answer = c->read(5s, std::string(), &closed);
        EXPECT_EQ(answer, "error line longer than " + std::to_string(limit) + " bytes\n");
        EXPECT_TRUE(closed);
    }
    expectOthersServed();
}

TEST_F(HostileControlTest, ClientsBeyondTheLimitAreToldSoAndClosed) {
    const std::size_t limit = qor::sim::ControlServer::kMaxClients;
    std::vector<std::unique_ptr<SimControl>> served;
    for (std::size_t i = 0; i < limit; ++i) {
        served.push_back(std::make_unique<SimControl>("127.0.0.1", sim->port("control")));
        ASSERT_EQ(served.back()->command("reset"), "ok") << i;
    }
    // Many more at once: each is told so (the first ones) or closed, and none is served.
    std::vector<std::unique_ptr<HttpConnection>> beyond;
    for (int i = 0; i < 40; ++i) beyond.push_back(raw());
    for (auto& c : beyond) {
        c->send("get\n");
        bool closed = false;
        const std::string answer = c->read(5s, std::string(), &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(answer.empty() || answer == "error too many control clients (at most " + std::to_string(limit) + ")\n")
            << answer;
    }
    beyond.clear();
    // A client that never reads its answers keeps its place but holds up nobody else.
    ASSERT_TRUE(served.back()->set("reply-delay-ms", "0"));
    served.pop_back();
    std::unique_ptr<HttpConnection> greedy;
    ASSERT_TRUE(eventually([&] {  // the refused ones may still be closing
        greedy = raw();
        if (greedy->send("help\n") && greedy->read(5s, "\n").rfind("commands:", 0) == 0) return true;
        // A refused try holds a place until the simulator sees it close: closed before the
        // next try connects, or each try would find its predecessor still there.
        greedy.reset();
        return false;
    }));
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += "help\n";
    greedy->send(flood, 1s);
    EXPECT_TRUE(served.front()->switches().isObject());
    expectLibraryAnswers();
    // Once one leaves, a newcomer is served.
    served.pop_back();
    EXPECT_TRUE(eventually([&] { return SimControl("127.0.0.1", sim->port("control")).command("reset", 1s) == "ok"; }));
}

TEST_F(HostileControlTest, TheTraceOfHugeFramesStaysBounded) {
    std::mt19937 random(28);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string payload(20000, ' ');
    for (char& b : payload) b = static_cast<char>(byte(random));
    auto flood = client();
    std::string frames;
    for (int i = 0; i < 300; ++i) frames += frameBytes(kServoStateGet, payload);
    ASSERT_TRUE(flood->send(frames, 20s));
    ASSERT_TRUE(flood->answersServoState(20s));  // all of them read

    SimControl control("127.0.0.1", sim->port("control"));
    const Json::Value trace = control.trace(1000);
    ASSERT_EQ(trace.size(), qor::sim::ControlServer::kTraceEntries);
    EXPECT_EQ(trace[trace.size() - 1]["seq"].asUInt64() - trace[0]["seq"].asUInt64(), trace.size() - 1);
    for (const Json::Value& entry : trace) {
        const std::string text = entry["text"].asString();
        EXPECT_TRUE(printableLine(text));
        EXPECT_LE(text.size(), 4 * qor::sim::ControlServer::kTraceText + 3);
    }
    EXPECT_EQ(trace[0]["size"], 20000);
    EXPECT_EQ(trace[trace.size() - 1]["text"], "{\"robot\":1}");
}

// Payloads no well-behaved client sends, for any request code.
std::vector<std::string> hostileFrames(unsigned code) {
    const std::vector<std::string> keys = {
        "robot", "AxisNum", "axis", "cfg", "clearBuffer", "clearEncoder", "cmd", "continueRun", "coord", "deadman",
        "direction", "extMove", "index", "inquire", "isFull", "jobName", "jobfilename", "jobname", "line", "mode",
        "name", "num", "parameter", "point", "pointNum", "pos", "posOne", "position", "startOver", "state", "status",
        "stepRun", "suffix", "suffixname", "targetCoord", "targetVec", "timeStamp", "type", "typeCfg", "value",
        "varName", "varType", "varValue", "vel", "acc", "dec", "speed", "tool", "user", "data", "O", "X", "Y",
        "paraTime", "RobotPos", "velocity", "savejobfile", "times"};
    std::vector<std::string> frames;
    for (const char* text : {"\xff\xfe{\x01", "{", "}\n", "{\"a\":\n", "[1,2", "nul"}) frames.push_back(frameBytes(code, text));
    // Every key at once, with a value of one wrong type after another.
    for (const char* wrong : {"\"x\"", "{}", "[]", "null", "true", "1e308", "-1", "2147483648", "1.5", "[\"x\",{}]",
                              "[1e308,-1e308,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"}) {
        std::string body = "{";
        for (const std::string& key : keys) body += (body.size() > 1 ? ",\"" : "\"") + key + "\":" + wrong;
        frames.push_back(frameBytes(code, body + "}\n"));
    }
    frames.push_back(frameBytes(code, nestedArrays(1001)));
    frames.push_back(frameBytes(code, nestedObjects(1001)));
    frames.push_back(frameBytes(code, R"({"robot":1,"cmd":)" + nestedObjects(1001) + "}"));
    frames.push_back(emptyFrame(code));
    // The largest payload a frame can carry: a long text, and a long list of numbers.
    const std::size_t max = qor::frame::kMaxPayload;
    std::string text = R"({"robot":1,"jobName":")";
    text += std::string(max - text.size() - 3, 'J') + "\"}\n";
    frames.push_back(frameBytes(code, text));
    std::string numbers = R"({"robot":1,"pos":[1.5)";
    while (numbers.size() + 8 < max) numbers += ",1.5";
    numbers += "]";
    numbers += std::string(max - numbers.size() - 2, ' ') + "}\n";
    frames.push_back(frameBytes(code, numbers));
    return frames;
}

// Every request code of every service, with every hostile payload. After each code the
// simulator must still answer on the connection that sent them (a marker request of a code no
// service knows is answered with its warning) and on a command connection of its own; a frame
// cut off by the closing client must not matter either.
TEST(HostileSimSweep, EveryRegisteredRequestSurvivesHostilePayloads) {
    std::string pattern = (fs::path(testing::TempDir()) / "qor-sim-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    // A loopback address of its own: the servo-streaming and file services have fixed ports.
    const std::string address = freeLoopbackAddress({5000, 7000});
    SimProcess sim({"--listen", address + ":0", "--job-dir", (root / "jobs").string(), "--robots", "2"});
    ASSERT_TRUE(sim.waitUntilListening());
    const qor::sim::HandlerTables tables = qor::sim::makeHandlerTables((root / "unused").string());
    const std::vector<std::pair<std::string, const qor::sim::HandlerTable*>> services = {
        {"command", &tables.command}, {"servo", &tables.streaming}, {"file", &tables.files}};
    RawClient probe(address, sim.port("command"));
    ASSERT_TRUE(probe.connected());
    constexpr unsigned kMarker = 0xFFFE;
    for (const auto& [service, table] : services) {
        ASSERT_EQ(table->find(kMarker), nullptr);
        if (table->empty()) continue;
        ASSERT_NE(sim.port(service), "off") << service;
        RawClient hostile(address, sim.port(service));
        ASSERT_TRUE(hostile.connected()) << service;
        for (const unsigned code : table->codes()) {
            SCOPED_TRACE(service + " " + qor::sim::hexCode(code));
            std::string batch;
            for (const std::string& frame : hostileFrames(code)) batch += frame;
            ASSERT_TRUE(hostile.send(batch + frameBytes(kMarker, "{}\n")));
            bool marked = false;
            while (auto frame = hostile.receive()) {
                if (frame->code == kWarning && noticeOf(*frame).data.find(qor::sim::hexCode(kMarker)) != std::string::npos) {
                    marked = true;
                    break;
                }
            }
            ASSERT_TRUE(marked) << "no answer after the hostile payloads";
            ASSERT_TRUE(probe.answersServoState());
            {
                RawClient cut(address, sim.port(service));
                const std::string frame = frameBytes(code, R"({"robot":1,"pos":[1,2,3]})" "\n");
                ASSERT_TRUE(cut.send(frame.substr(0, frame.size() / 2)));
            }
            ASSERT_TRUE(probe.answersServoState());
        }
    }
    EXPECT_EQ(sim.stop(), 0);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
