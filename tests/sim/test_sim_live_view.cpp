// The live view of qor-sim (--http): /state follows what the library makes the simulator do
// (a move, an output, a running program, the frames with their names), the page comes with the
// state in it and the history of the last minute, long jobs are sent as a window with the rest
// on demand, and hostile HTTP clients (garbage, huge heads, silence, too many clients) are
// refused or dropped while the controller serves on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

#include "instructions/command_to_json.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"
#include "sim/http_server.h"
#include "sim/instruction_text.h"
#include "sim/sim_live_view.h"
#include "tests/sim/http_client.h"
#include "tests/sim/sim_client.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr const char* kLoopback = "127.0.0.1";

// The live view's port from the line "qor-sim live view on http://ADDRESS:PORT/"; 0 when absent.
int liveViewPort(const SimProcess& sim) {
    static const std::regex line(R"(qor-sim live view on http://[^ ]+:(\d+)/)");
    for (const std::string& text : sim.lines()) {
        std::smatch match;
        if (std::regex_search(text, match, line)) return std::stoi(match[1]);
    }
    return 0;
}

Json::Value parsed(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(qor::json::parse(text, value)) << text.substr(0, 200);
    return value;
}

class SimLiveViewTest : public SimClientTest {
protected:
    /// Starts qor-sim with its live view; its jobs in `jobs` (made by the caller, removed by the
    /// test), or in a new directory.
    void startLive(std::vector<std::string> args = {}, const std::string& jobs = std::string()) {
        jobDir = jobs.empty() ? newDirectory() : jobs;
        args.insert(args.end(), {"--http", "127.0.0.1:0", "--job-dir", jobDir});
        start(args);
        ASSERT_TRUE(sim->waitForLine("qor-sim live view on"));
        port = liveViewPort(*sim);
        ASSERT_GT(port, 0);
    }
    static std::string newDirectory() {
        std::string pattern = (fs::path(testing::TempDir()) / "qor-sim-live-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
    void TearDown() override {
        SimClientTest::TearDown();
        std::error_code ec;
        if (!jobDir.empty()) fs::remove_all(jobDir, ec);
    }
    Json::Value state() {
        const std::string response = httpGet(kLoopback, port, "/state");
        EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.substr(0, 200);
        return parsed(httpBody(response));
    }
    // Polls /state until `done(state)` holds.
    template <class Done>
    bool stateEventually(Done&& done) {
        return eventually([&] { return done(state()); });
    }

    std::string jobDir;
    int port = 0;
};

bool jointsNear(const Json::Value& joints, const std::vector<double>& expected) {
    if (!joints.isArray() || joints.size() != expected.size()) return false;
    for (Json::ArrayIndex i = 0; i < joints.size(); ++i) {
        if (!joints[i].isNumeric() || std::abs(joints[i].asDouble() - expected[i]) > 1e-6) return false;
    }
    return true;
}

bool hasFrame(const Json::Value& frames, const std::string& dir, const std::string& code, const std::string& level) {
    for (const Json::Value& f : frames) {
        if (f["dir"].asString() == dir && f["code"].asString() == code && f["level"].asString() == level) return true;
    }
    return false;
}

TEST_F(SimLiveViewTest, StateFollowsAMoveAnOutputAndARunningProgram) {
    startLive();
    Json::Value s = state();
    ASSERT_EQ(s["robots"].size(), 1u);
    const Json::Value& robot = s["robots"][0];
    EXPECT_EQ(robot["servo"].asInt(), 1);
    EXPECT_EQ(robot["servoName"].asString(), "ready");
    EXPECT_TRUE(jointsNear(robot["joints"], {0, 0, 90, 0, -90, 0, 0}));
    EXPECT_EQ(s["io"]["digitalOutputs"].size(), 16u);
    EXPECT_EQ(robot["program"]["job"].asString(), "");

    // A move: the joints travel to the target, and the request is in the frame log.
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    MoveCmd move;
    move.targetPosValue = {10, 20, 30, 40, 50, 60, 0};
    move.velocity = 100;
    ASSERT_EQ(robot_movej(handle, move), SUCCESS);
    EXPECT_TRUE(stateEventually([&](const Json::Value& now) {
        return jointsNear(now["robots"][0]["joints"], move.targetPosValue) && now["robots"][0]["running"].asInt() == 0;
    }));
    s = state();
    EXPECT_EQ(s["robots"][0]["servoName"].asString(), "running");
    std::set<std::string> directions;
    std::set<std::string> names;
    for (const Json::Value& f : s["frames"]) {
        directions.insert(f["service"].asString() + " " + f["dir"].asString());
        names.insert(f["code"].asString() + " " + f["name"].asString());
    }
    EXPECT_EQ(directions, (std::set<std::string>{"command recv", "command send"}));
    EXPECT_TRUE(names.count("0x4501 move joint")) << *names.begin();
    EXPECT_TRUE(names.count("0x2303 servo power (deadman)"));

    // An output lights its lamp.
    ASSERT_EQ(set_digital_output(handle, 3, 1), SUCCESS);
    EXPECT_TRUE(stateEventually([](const Json::Value& now) { return now["io"]["digitalOutputs"][2].asInt() == 1; }));

    // A warning is in the frame log, highlighted.
    ASSERT_EQ(send_message(handle, 0x7ABC, "{}"), SUCCESS);
    EXPECT_TRUE(stateEventually([](const Json::Value& now) { return hasFrame(now["frames"], "send", "0x2B03", "warning"); }));

    // A running program: its job, its lines and its current line, which moves on.
    ASSERT_EQ(job_create(handle, "Live"), SUCCESS);
    for (int line = 1; line <= 3; ++line) ASSERT_EQ(job_insert_timer_command(handle, line, 0.5), SUCCESS);
    EXPECT_TRUE(stateEventually([](const Json::Value& now) {
        const Json::Value& program = now["robots"][0]["program"];
        return program["job"].asString() == "Live" && program["lines"].asInt() == 3 && program["text"].size() == 3;
    }));
    EXPECT_EQ(state()["robots"][0]["program"]["text"][0].asString(), "TIMER 0.5 s");
    ASSERT_EQ(job_run(handle, "Live"), SUCCESS);
    std::set<int> lines;
    EXPECT_TRUE(stateEventually([&](const Json::Value& now) {
        const Json::Value& program = now["robots"][0]["program"];
        if (program["state"].asString() == "running") lines.insert(program["line"].asInt());
        return lines.count(1) && lines.count(3);
    })) << "lines seen: " << lines.size();
    EXPECT_TRUE(stateEventually([](const Json::Value& now) { return now["robots"][0]["program"]["state"].asString() == "idle"; }));
}

// The state embedded in a page: the text of its element "initial-state".
Json::Value pageState(const std::string& page) {
    const std::string open = "<script id=\"initial-state\" type=\"application/json\">";
    const std::size_t start = page.find(open);
    const std::size_t end = page.find("</script>", start);
    if (start == std::string::npos || end == std::string::npos) return Json::Value();
    return parsed(page.substr(start + open.size(), end - start - open.size()));
}

// A page opened in the middle of a run paints the state at once and plots the last minute,
// which the server kept while no page was open.
TEST_F(SimLiveViewTest, APageOpenedLateShowsTheStateAndTheLastMinute) {
    startLive();
    // Samples at the start position first.
    ASSERT_TRUE(stateEventually([](const Json::Value& now) { return now["history"]["time"].size() >= 3; }));
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    MoveCmd move;
    move.targetPosValue = {30, -20, 60, 10, -60, 30, 0};
    move.velocity = 100;
    ASSERT_EQ(robot_movej(handle, move), SUCCESS);
    ASSERT_TRUE(stateEventually([&](const Json::Value& now) {
        return jointsNear(now["robots"][0]["joints"], move.targetPosValue) && now["robots"][0]["running"].asInt() == 0;
    }));
    std::this_thread::sleep_for(300ms);  // a few samples at the target

    const std::string response = httpGet(kLoopback, port, "/");
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    const Json::Value s = pageState(httpBody(response));
    EXPECT_EQ(s["source"].asString(), "qor-sim");
    EXPECT_TRUE(jointsNear(s["robots"][0]["joints"], move.targetPosValue));
    EXPECT_FALSE(s["frames"].empty());
    const Json::Value& history = s["history"];
    const Json::Value& samples = history["joints"]["1"];
    ASSERT_TRUE(history["time"].isArray());
    ASSERT_EQ(samples.size(), history["time"].size());
    ASSERT_GE(samples.size(), 5u);
    EXPECT_TRUE(jointsNear(samples[0u], {0, 0, 90, 0, -90, 0, 0})) << samples[0u];
    EXPECT_TRUE(jointsNear(samples[samples.size() - 1], move.targetPosValue));
    const double span = history["time"][history["time"].size() - 1].asDouble() - history["time"][0u].asDouble();
    EXPECT_GT(span, 0.3);
    EXPECT_LE(span, 60.0);
    // The events carry no history: the page adds each state to what it holds.
    HttpConnection events(kLoopback, port);
    ASSERT_TRUE(events.send("GET /events HTTP/1.1\r\n\r\n"));
    const std::string stream = events.read(10s, "}\n\n");
    EXPECT_NE(stream.find("event: state\ndata: {\"source\":\"qor-sim\""), std::string::npos) << stream.substr(0, 300);
    EXPECT_EQ(stream.find("\"history\""), std::string::npos);
}

// Long jobs on every robot: the state holds a window of lines around each current line, so it
// stays far below the bound of a client's output (the whole jobs did not fit, and /state and
// /events came back empty), and the other lines, and the JSON of a line, come from /job.
TEST_F(SimLiveViewTest, LongJobsAreSentAsAWindowAndTheRestOnDemand) {
    constexpr int kRobots = 4;
    constexpr int kLines = 2500;
    const std::string jobs = newDirectory();
    MoveCmd target;
    target.targetPosValue = {1, 2, 3, 4, 5, 6, 7};
    target.velocity = 30;
    std::string line = qor::json::write(MoveCommand(MOVJ, target, 0).toJson());
    line.pop_back();  // the line feed of a request
    for (int robot = 1; robot <= kRobots; ++robot) {
        fs::create_directories(fs::path(jobs) / ("R" + std::to_string(robot)));
        std::ofstream file(fs::path(jobs) / ("R" + std::to_string(robot)) / "Long.JBR");
        file << "{\"lines\": [";
        for (int i = 0; i < kLines; ++i) file << (i ? "," : "") << "\n  " << line;
        file << "\n]}\n";
        ASSERT_TRUE(file.good());
    }
    startLive({"--robots", std::to_string(kRobots)}, jobs);
    for (int robot = 1; robot <= kRobots; ++robot) ASSERT_EQ(job_open_robot(handle, robot, "Long"), SUCCESS);
    ASSERT_TRUE(stateEventually([&](const Json::Value& now) {
        for (const Json::Value& robot : now["robots"]) {
            if (robot["program"]["lines"].asInt() != kLines) return false;
        }
        return now["robots"].size() == static_cast<unsigned>(kRobots);
    }));

    const std::string response = httpGet(kLoopback, port, "/state");
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.substr(0, 200);
    EXPECT_LT(response.size(), qor::view::HttpServer::kMaxClientOutput / 2);
    const Json::Value s = parsed(httpBody(response));
    ASSERT_EQ(s["robots"].size(), static_cast<unsigned>(kRobots));
    const std::string readable = "MOVJ RF (1, 2, 3, 4, 5, 6, 7) V=30";
    for (const Json::Value& robot : s["robots"]) {
        const Json::Value& program = robot["program"];
        EXPECT_EQ(program["job"].asString(), "Long");
        EXPECT_EQ(program["lines"].asInt(), kLines);
        EXPECT_EQ(program["first"].asInt(), 1);
        ASSERT_EQ(program["text"].size(), static_cast<unsigned>(2 * qor::view::kJobBlock));
        EXPECT_EQ(program["text"][0u].asString().rfind(readable, 0), 0u) << program["text"][0u];
    }
    const std::string page = httpGet(kLoopback, port, "/");
    EXPECT_EQ(pageState(httpBody(page))["robots"].size(), static_cast<unsigned>(kRobots)) << page.substr(0, 200);

    HttpConnection events(kLoopback, port);
    ASSERT_TRUE(events.send("GET /events HTTP/1.1\r\n\r\n"));
    const std::string stream = events.read(10s, "}\n\n");
    const std::size_t data = stream.find("data: ");
    ASSERT_NE(data, std::string::npos) << stream.substr(0, 200);
    EXPECT_EQ(parsed(stream.substr(data + 6))["robots"][3]["program"]["text"].size(),
              static_cast<unsigned>(2 * qor::view::kJobBlock));

    struct Case {
        std::string query;
        int first;
        unsigned count;
    };
    const Case cases[] = {
        {"robot=3&first=2001&count=500", 2001, qor::view::kMaxJobRequestLines},  // at most 200 a request
        {"robot=3&first=2490&count=50", 2490, 11},                                // up to the last line
        {"robot=2&first=9999&count=10", 9999, 0},                                 // beyond the job
        {"count=1&first=1&robot=4", 1, 1},                                         // any order
    };
    for (const Case& c : cases) {
        const std::string answer = httpGet(kLoopback, port, "/job?" + c.query);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.query;
        const Json::Value lines = parsed(httpBody(answer));
        EXPECT_EQ(lines["first"].asInt(), c.first) << c.query;
        EXPECT_EQ(lines["lines"].asInt(), kLines) << c.query;
        EXPECT_EQ(lines["text"].size(), c.count) << c.query;
        if (c.count) {
            EXPECT_EQ(lines["text"][0u].asString().rfind(readable, 0), 0u) << c.query;
        }
    }
    // A line's JSON, as the job holds it.
    const Json::Value raw = parsed(httpBody(httpGet(kLoopback, port, "/job?robot=1&first=2496&count=50&raw=1")));
    ASSERT_EQ(raw["text"].size(), 5u);
    EXPECT_EQ(raw["text"][0u].asString(), line);
    for (const std::string bad : {"robot=x&first=1&count=1", "first=1&count=1", "robot=1&first=1&count=1&raw=2",
                                  "robot=1&first=-1&count=1", "robot=1&first=1&count=999999"}) {
        EXPECT_EQ(httpGet(kLoopback, port, "/job?" + bad).rfind("HTTP/1.1 400 Bad Request", 0), 0u) << bad;
    }
    EXPECT_EQ(httpGet(kLoopback, port, "/job?robot=9&first=1&count=1").rfind("HTTP/1.1 404 Not Found", 0), 0u);
}

TEST_F(SimLiveViewTest, ServesThePageAndEvents) {
    startLive();
    struct Case {
        std::string request;
        std::string status;
        std::string contains;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "200 OK", "<title>qor-sim live view</title>"},
        {"GET /app.js HTTP/1.1\r\n\r\n", "200 OK", "new EventSource(\"/events\")"},
        {"GET /state?x=1 HTTP/1.0\r\nAccept: */*\r\n\r\n", "200 OK", "\"robots\":["},
        {"GET /missing HTTP/1.1\r\n\r\n", "404 Not Found", ""},
        {"POST /state HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed", ""},
    };
    for (const Case& c : cases) {
        HttpConnection connection(kLoopback, port);
        ASSERT_TRUE(connection.send(c.request));
        bool closed = false;
        const std::string response = connection.read(10s, std::string(), &closed);
        EXPECT_TRUE(closed) << c.request;
        EXPECT_EQ(response.rfind("HTTP/1.1 " + c.status + "\r\n", 0), 0u) << c.request << response.substr(0, 100);
        EXPECT_NE(response.find(c.contains), std::string::npos) << c.request;
    }

    // Events keep coming, each a complete state; the job text and frames are sent once.
    HttpConnection events(kLoopback, port);
    ASSERT_TRUE(events.send("GET /events HTTP/1.1\r\n\r\n"));
    std::string stream = events.read(10s, "\n\n");
    EXPECT_EQ(stream.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", 0), 0u) << stream;
    int states = 0;
    std::size_t framesSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (states < 3 && std::chrono::steady_clock::now() < deadline) {
        stream += events.read(2s, "\n\n");
        std::size_t start;
        while ((start = stream.find("event: state\ndata: ")) != std::string::npos) {
            const std::size_t end = stream.find("\n\n", start);
            if (end == std::string::npos) break;
            const std::size_t data = start + std::string("event: state\ndata: ").size();
            const Json::Value s = parsed(stream.substr(data, end - data));
            EXPECT_EQ(s["robots"].size(), 1u);
            framesSeen += s["frames"].size();
            stream.erase(0, end + 2);
            ++states;
        }
        int servo = -1;
        EXPECT_EQ(get_servo_state(handle, servo), SUCCESS);
    }
    EXPECT_GE(states, 3);
    EXPECT_GT(framesSeen, 0u);
}

// Hostile clients are answered with an error or closed, within bounds, and neither the page nor
// the controller stops serving.
TEST_F(SimLiveViewTest, HostileClientsAreRefusedAndServingGoesOn) {
    startLive();
    struct Case {
        const char* what;
        std::string bytes;
        std::string status;  // empty: closed without a response
    };
    const Case cases[] = {
        {"garbage", "\x00\xff\x13\x37 garbage\r\n\r\n"s, "400 Bad Request"},
        {"no version", "GET /\r\n\r\n", "400 Bad Request"},
        {"huge header", "GET / HTTP/1.1\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n",
         "431 Request Header Fields Too Large"},
        {"endless request line", std::string(100000, 'G'), "431 Request Header Fields Too Large"},
        {"slowloris", "GET / HTTP/1.1\r\nX-Slow: ", ""},
        {"request line cut short", "GET /state HTT", ""},
    };
    for (const Case& c : cases) {
        HttpConnection connection(kLoopback, port);
        connection.send(c.bytes);  // the server may close before it has read everything
        bool closed = false;
        const auto begin = std::chrono::steady_clock::now();
        const std::string response = connection.read(20s, std::string(), &closed);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s) << c.what;
        if (!c.status.empty()) {
            EXPECT_EQ(response.rfind("HTTP/1.1 " + c.status, 0), 0u) << c.what << ": " << response;
        }
    }

    // Frames whose text is not UTF-8, or nested deeply, still give valid JSON.
    EXPECT_EQ(send_message(handle, 0x2002, std::string("{\"robot\":\"\xff\xfe\xc3\"}")), SUCCESS);
    EXPECT_EQ(send_message(handle, 0x2002, std::string(1001, '[') + std::string(1001, ']')), SUCCESS);
    EXPECT_TRUE(state()["frames"].isArray());

    // More clients than the bound: the surplus is told to come back later.
    std::vector<std::unique_ptr<HttpConnection>> idle;
    for (std::size_t i = 0; i < qor::view::HttpServer::kMaxClients; ++i) {
        idle.push_back(std::make_unique<HttpConnection>(kLoopback, port));
        ASSERT_TRUE(idle.back()->connected());
    }
    int servo = -1;
    EXPECT_EQ(get_servo_state(handle, servo), SUCCESS);  // the connections are accepted by now
    const std::string refused = httpGet(kLoopback, port, "/state");
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable", 0), 0u) << refused;
    idle.clear();

    EXPECT_TRUE(eventually([&] { return httpGet(kLoopback, port, "/state").rfind("HTTP/1.1 200 OK", 0) == 0; }));
    EXPECT_EQ(get_servo_state(handle, servo), SUCCESS);
    EXPECT_EQ(servo, 1);
}

TEST(SimLiveViewOptions, AddressesAreLoopbackUnlessNamed) {
    struct Case {
        std::string text;
        std::string address;
        unsigned short port;
    };
    const Case good[] = {
        {"8080", "127.0.0.1", 8080}, {":8080", "127.0.0.1", 8080}, {"0", "127.0.0.1", 0},
        {"0.0.0.0:80", "0.0.0.0", 80}, {"[::1]:9000", "::1", 9000}, {"127.0.0.9:65535", "127.0.0.9", 65535},
    };
    for (const Case& c : good) {
        const qor::view::HttpOptions options = qor::view::parseHttpAddress(c.text);
        EXPECT_EQ(options.address, c.address) << c.text;
        EXPECT_EQ(options.port, c.port) << c.text;
    }
    for (const std::string bad : {"", ":", "x", "65536", "-1", "host:80", "1.2.3:80", "127.0.0.1:", "80 ", "+80", "999999999999"}) {
        EXPECT_THROW(qor::view::parseHttpAddress(bad), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(qor::view::isLoopback("127.0.0.5"));
    EXPECT_TRUE(qor::view::isLoopback("::1"));
    EXPECT_FALSE(qor::view::isLoopback("0.0.0.0"));
}

TEST(SimLiveViewOptions, StartupNamesTheAddressAndWarnsBeyondLoopback) {
    struct Case {
        std::string value;
        std::string url;
        bool warned;
    };
    const Case cases[] = {
        {"0", "http://127.0.0.1:", false},
        {":0", "http://127.0.0.1:", false},
        {"127.0.0.7:0", "http://127.0.0.7:", false},
        {"0.0.0.0:0", "http://0.0.0.0:", true},
    };
    for (const Case& c : cases) {
        SimProcess sim({"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--http", c.value});
        ASSERT_TRUE(sim.waitUntilListening()) << c.value;
        EXPECT_TRUE(sim.waitForLine("qor-sim live view on " + c.url)) << c.value;
        EXPECT_GT(liveViewPort(sim), 0);
        if (c.warned) {
            EXPECT_TRUE(sim.waitForLine("not a loopback address")) << c.value;
        }
        EXPECT_EQ(sim.stop(), 0) << c.value;
        bool warned = false;
        for (const std::string& line : sim.lines()) warned = warned || line.find("not a loopback address") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.value;
    }
}

// A browser that stops reading its event stream is dropped once its unsent output passes the
// bound, while other clients are served: the server of this test runs in this process, and
// frames are recorded faster than a client with a tiny receive buffer takes the events.
TEST(SimLiveViewServer, AnEventClientThatDoesNotReadIsDropped) {
    struct Pipe {
        int fd[2] = {-1, -1};
        ~Pipe() {
            for (int f : fd) ::close(f);
        }
    } logPipe;  // outlives the log that writes into it
    ASSERT_EQ(pipe(logPipe.fd), 0);
    asio::io_context io;
    qor::sim::Controller controller;
    qor::sim::LiveView view(controller, nullptr, nullptr);
    qor::sim::Log log(logPipe.fd[1], logPipe.fd[1]);
    qor::view::HttpServer server(io, view, qor::view::HttpOptions{kLoopback, 0},
                                 [&log](const std::string& line) { log.line(qor::sim::Log::Stream::Error, line); });
    server.start();
    const int port = server.port();

    // Frames of 500 bytes, 200 every 20 ms: each event carries up to the whole ring.
    asio::steady_timer feed(io);
    bool stopping = false;  // on the I/O thread only
    const std::string payload(500, 'x');
    std::function<void()> record = [&] {
        for (int i = 0; i < 200; ++i) view.frames().record("command", 1, true, 0x2003, payload);
        feed.expires_after(20ms);
        feed.async_wait([&](const asio::error_code& ec) {
            // A wait that had ended before the cancel is not cancelled: the flag keeps it from
            // arming the timer again, or the I/O context would never run out of work.
            if (!ec && !stopping) record();
        });
    };
    record();
    std::thread runner([&] { io.run(); });

    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ASSERT_EQ(setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kLoopback, &peer.sin_addr);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
    const std::string request = "GET /events HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    // The drop is reported on standard error; another client is served meanwhile.
    std::string errors;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (errors.find("live view client dropped") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{logPipe.fd[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buffer[512];
            const ssize_t n = ::read(logPipe.fd[0], buffer, sizeof buffer);
            if (n > 0) errors.append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_NE(errors.find("live view client dropped"), std::string::npos) << errors;
    EXPECT_EQ(httpGet(kLoopback, port, "/state").rfind("HTTP/1.1 200 OK", 0), 0u);

    asio::post(io, [&] {
        stopping = true;
        feed.cancel();
        server.stop();
    });
    runner.join();
    ::close(stalled);
}

TEST(SimLiveViewText, JsonTextIsValidWhateverTheBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {std::string("nul\0tab\t", 8), "\"nul\\u0000tab\\u0009\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bad \xff\xfe end", "\"bad ?? end\""},
        {"cut \xe2\x82", "\"cut ??\""},
        {"overlong \xc0\xaf", "\"overlong ??\""},
        // Escaped so that the text can sit inside the page's script element.
        {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(qor::view::jsonQuoted(text), quoted) << text;
}


TEST(SimLiveViewText, JobLinesReadAsAPersonReadsThem) {
    MoveCmd cmd;
    cmd.targetPosValue = {10, -20.5, 30, 0, 0, 0, 0};
    cmd.velocity = 40;
    cmd.pl = 2;
    IOCommandParams io;
    io.groupType = "OT#";
    io.paraGroupNum.data = 4;
    io.paraGroupValue.data = 1;
    const auto text = [](const Command& command) { return qor::json::write(command.toJson()); };
    const std::pair<std::string, std::string> cases[] = {
        {text(MoveCommand(MOVJ, cmd, 0)), "MOVJ RF (10, -20.5, 30, 0, 0, 0, 0) V=40 PL=2 ACC="},
        {text(MoveCommand(MOVL, cmd, 0)), "MOVL RF (10, -20.5, 30, 0, 0, 0, 0) V=40 PL=2"},
        {text(TimerCommand(1.5)), "TIMER 1.5 s"},
        {text(IOCommand(DOUT, io)), "DOUT OT#4 = 1"},
        {text(MoveCommCommand("MovL", 30.5, 20, 10, 2, 1)), "MOVE MovL V=30 ACC=20 DEC=10 PL=1"},
        {R"({"type":50,"label":"[$loop$]","jumpConditionFlag":false})", "LABEL loop"},
        {R"({"type":51,"label":"[$loop$]","jumpConditionFlag":true})", "JUMP loop if ..."},
        {R"({"type":4242,"speed":{"data":3,"varname":""},"name":"x","list":[1]})", "type 4242 name=x speed=3"},
        {R"({"type":7,"paraTime":{"data":0,"varname":"GD001"}})", "TIMER GD001 s"},
        {R"({"type":1,"RobotPos":"not an object","ParaV":[]})", "MOVJ"},
        {R"([1,2,3])", "(not an instruction)"},
        {R"({"type":"MOVJ"})", "(not an instruction)"},
        {"MOVJ P1", "(not JSON)"},
        {std::string(100000, '[') + std::string(100000, ']'), "(not JSON)"},
    };
    for (const auto& [json, readable] : cases) {
        EXPECT_EQ(qor::view::describeInstruction(json).rfind(readable, 0), 0u)
            << qor::view::describeInstruction(json) << " <- " << json.substr(0, 120);
    }
    // However many members a line has, its description stays short.
    std::string wide = R"({"type":999)";
    for (int i = 0; i < 200; ++i) wide += ",\"k" + std::to_string(i) + "\":\"" + std::string(50, 'v') + "\"";
    const std::string described = qor::view::describeInstruction(wide + "}");
    EXPECT_LE(described.size(), qor::view::kMaxDescription);
    EXPECT_EQ(described.substr(described.size() - 3), "...");
}

TEST(SimLiveViewText, TheJobWindowMovesByBlocks) {
    using qor::view::jobWindow;
    constexpr int B = qor::view::kJobBlock;
    const struct {
        int line, lines, first, count;
    } cases[] = {
        {0, 0, 1, 0},       {0, 10, 1, 10},         {5, 10, 1, 10},
        {1, 1000, 1, 2 * B}, {B, 1000, 1, 2 * B},   {B + 1, 1000, 1, 3 * B},
        {2 * B + 1, 1000, B + 1, 3 * B},            {999, 1000, 1000 - 2 * B + 1, 2 * B},
        {5000, 1000, 1000 - 2 * B + 1, 2 * B},      {-3, 1000, 1, 2 * B},
    };
    for (const auto& c : cases) {
        const qor::view::JobWindow w = jobWindow(c.line, c.lines);
        EXPECT_EQ(w.first, c.first) << c.line << " of " << c.lines;
        EXPECT_EQ(w.count, c.count) << c.line << " of " << c.lines;
    }
}

}  // namespace
