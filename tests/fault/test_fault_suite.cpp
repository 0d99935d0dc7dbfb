// The faults a controller or the network can inflict, as one table: each row names its peer
// (qor-sim with fault switches, or the scriptable fake), what the client does, the result code
// it must get, and how long it may take at most. Every row also checks that the process is
// left as it was found: the same threads and descriptors after the handle is disconnected
// (counted in /proc/self, in this process), and, under the sanitizer build, no leak.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "api/client_manager.h"
#include "tests/sim/sim_process.h"
#include "tests/support/test_helpers.h"
#include "transport/asio_tcp_backend.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t entriesOf(const char* directory) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        ::closedir(dir);
    }
    return count;
}

struct Resources {
    std::size_t threads = entriesOf("/proc/self/task");
    std::size_t descriptors = entriesOf("/proc/self/fd");
};

/// The peer of one row: the fake controller, or qor-sim started with the row's switches.
struct Peer {
    std::unique_ptr<FakeController> fake;
    std::unique_ptr<SimProcess> sim;
    std::string ip;
    std::string port;
};

/// What one row does once connected; returns the result code to check.
using Action = std::function<int(Peer&, SOCKETFD)>;

/// qor-sim's arguments, made when the row runs (an address found free then, where it needs one).
using SimArgs = std::function<std::vector<std::string>()>;

struct FaultCase {
    const char* name;
    SimArgs simArgs;  ///< none: the fake controller
    Action act;
    int expected;
    std::chrono::seconds bound;  ///< the action ends within this
};

int servoState(Peer&, SOCKETFD handle) {
    int state = 0;
    return get_servo_state(handle, state);
}

// A query answered only after a backlog the client must work through first: it waits up to
// `reply` rather than the default reply time, which a loaded machine (or the sanitizers) can
// use up on the backlog alone. The row's bound still limits the whole action.
int servoStateAfterBacklog(Peer& peer, SOCKETFD handle, std::chrono::milliseconds reply) {
    Timeouts waits;
    waits.replyMs = static_cast<int>(reply.count());
    if (set_timeouts(handle, waits) != SUCCESS) return -100;
    return servoState(peer, handle);
}

// Runs a query the fake does not answer while `disturb` works on the peer, once the request
// reached the fake.
int queryWhile(Peer& peer, SOCKETFD handle, const std::function<void(FakeController&)>& disturb) {
    auto query = std::async(std::launch::async, [handle] {
        int speed = 0;
        return get_speed(handle, speed);
    });
    if (peer.fake->waitForCode(0x2602)) disturb(*peer.fake);
    return query.get();
}

std::vector<std::string> simOn(const std::string& address, std::vector<std::string> faults) {
    std::vector<std::string> args = {"--listen", address + ":0", "--servo-port", "0", "--file-port", "0"};
    args.insert(args.end(), faults.begin(), faults.end());
    return args;
}

// One query per family, against a simulator that wraps every value of its reply in an object.
// Most readers meet a value of the wrong type and report EXCEPTION. Where a family reads a
// nested object key by key, the wrapped object only lacks those keys, which read as 0 as for
// any missing key; the laser-cutting readers report a reply they cannot convert as EXCEPTION.
struct FamilyQuery {
    const char* family;
    unsigned requestCode;
    std::function<int(SOCKETFD)> query;
    int expected = EXCEPTION;
};

const std::vector<FamilyQuery>& familyQueries() {
    static const std::vector<FamilyQuery> queries = {
        {"servo", 0x2002, [](SOCKETFD h) { int s = 0; return get_servo_state(h, s); }},
        {"robot state", 0x2602, [](SOCKETFD h) { int s = 0; return get_speed(h, s); }},
        {"position", 0x2F07, [](SOCKETFD h) { std::vector<double> p; return get_current_position(h, 0, p); }},
        {"frames", 0x3806, [](SOCKETFD h) { ToolParam p; return get_tool_hand_param(h, 1, p); }, SUCCESS},
        {"global data", 0x560B, [](SOCKETFD h) {
             double v = 0;
             set_global_variant(h, "GI001", 7);
             return get_global_variant(h, "GI001", v);
         }},
        {"kinematics", 0x3A02, [](SOCKETFD h) { RobotDHParam p; return get_robot_dh_param(h, p); }},
        {"diagnostics", 0x9305, [](SOCKETFD h) { bool c = false; return get_teachbox_connection_status(h, c); }},
        {"io", 0x3605, [](SOCKETFD h) { std::vector<int> s; return get_digital_input(h, s); }},
        {"remote control", 0x2C05, [](SOCKETFD h) {
             int speed = 0, wait = 0, trigger = 0, programs = 0;
             bool start = false;
             return get_remote_param(h, 1, speed, start, wait, trigger, programs);
         }},
        {"weld", 0x4008, [](SOCKETFD h) { ArcParam p; return weld_get_config(h, 1, p); }, SUCCESS},
        {"vision", 0x4102, [](SOCKETFD h) { VisionParam p; return vision_get_basic_parameter(h, 1, p); }},
        {"conveyor", 0x4802, [](SOCKETFD h) { ConveyorBasicParams p; return conveyor_belt_get_basic_paramters(h, 1, p); }},
        {"laser cutting", 0x4402, [](SOCKETFD h) { LaserCuttingIOParam p; return laser_cutting_get_io_parameter(h, p); }},
    };
    return queries;
}

// qor-sim on 127.0.0.1 with `faults`; its command port is the operating system's choice.
SimArgs simWith(std::vector<std::string> faults) {
    return [faults] { return simOn("127.0.0.1", faults); };
}

std::vector<std::string> wrongTypesArgs() {
    std::vector<std::string> faults;
    for (const FamilyQuery& q : familyQueries()) {
        faults.push_back("--wrong-types-code");
        faults.push_back(std::to_string(q.requestCode));
    }
    return simOn("127.0.0.1", faults);
}

// Every family's query gets its result; the row's code is EXCEPTION when all did.
int everyFamilyWithWrongTypes(Peer&, SOCKETFD handle) {
    int result = EXCEPTION;
    for (const FamilyQuery& q : familyQueries()) {
        const int rc = q.query(handle);
        EXPECT_EQ(rc, q.expected) << q.family;
        if (rc != q.expected) result = rc;
    }
    return result;
}

// A job file of several transfer chunks, uploaded to a simulator that closes the file
// connection after its first answer.
int uploadCutShort(Peer&, SOCKETFD handle) {
    const auto path = std::filesystem::temp_directory_path() / ("FAULT" + std::to_string(::getpid()) + ".JBR");
    {
        std::ofstream out(path, std::ios::binary);
        for (int line = 0; line < 20000; ++line) out << "MOVJ P" << line << " V=50 BL=0\n";
    }
    const int rc = job_upload_by_file(handle, path.string());
    std::filesystem::remove(path);
    return rc;
}

// 65535 payload bytes, the most a frame holds, both ways: sent whole, received whole, and
// one byte more refused before anything is written.
std::string gBigText;
std::atomic<int> gBigFrames{0};
void onBigFrame(int code, const char* text) {
    if (code == 0x0998 && std::string(text) == gBigText) ++gBigFrames;
}

int largestPayload(Peer& peer, SOCKETFD handle) {
    const std::string most(65535, 'x');
    if (send_message(handle, 0x0999, most) != SUCCESS) return -100;
    const auto frame = peer.fake->waitForCode(0x0999);
    if (!frame || frame->payload != most) return -101;
    const std::size_t framesBefore = peer.fake->received().size();
    send_message(handle, 0x0999, most + "y");  // refused by the frame builder
    if (recv_message(handle, &onBigFrame) != SUCCESS) return -102;
    gBigText = std::string(65534, 'z');
    gBigFrames = 0;
    peer.fake->send(0x0998, gBigText + "\n");
    for (auto end = Clock::now() + 3s; gBigFrames == 0 && Clock::now() < end;) std::this_thread::sleep_for(5ms);
    if (gBigFrames != 1) return -103;
    if (peer.fake->received().size() != framesBefore) return -104;
    return servoState(peer, handle);
}

// The peer takes the connection and reads nothing: sends fill the socket buffers, then the
// send timeout breaks the connection.
int neverReadingPeer(Peer& peer, SOCKETFD handle) {
    peer.fake->setReading(false);
    Timeouts t;
    t.sendMs = 300;
    t.replyMs = 300;
    if (set_timeouts(handle, t) != SUCCESS) return -100;
    const std::string payload(60000, 'x');
    int rc = SUCCESS;
    for (int i = 0; i < 100000 && rc == SUCCESS; ++i) rc = send_message(handle, 0x0999, payload);
    return rc;
}

void onAnyNote(int, const char*, int) {}

// Notifications at about 20000 a second on the queried connection, a callback registered:
// every query is answered, within the case's bound.
int floodWhileQuerying(Peer& peer, SOCKETFD handle) {
    if (set_receive_error_or_warnning_message_callback(handle, &onAnyNote) != SUCCESS) return -100;
    // Each reply waits behind the notifications sent before it. Under the sanitizers, with other
    // tests beside it on two cores, reading those can take longer than the default reply wait:
    // this case is about replies getting through the flood at all, within the case's bound.
    Timeouts waits;
    waits.replyMs = 10000;
    if (set_timeouts(handle, waits) != SUCCESS) return -100;
    const std::string note = frameBytes(0x2B03, R"({"code":1,"data":"flood","kind":1})" "\n");
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += note;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding) {
            peer.fake->sendRaw(burst);
            std::this_thread::sleep_for(10ms);
        }
    });
    int rc = SUCCESS;
    for (int i = 0; i < 50 && rc == SUCCESS; ++i) rc = servoState(peer, handle);
    flooding = false;
    flood.join();
    return rc;
}

const std::vector<FaultCase>& faultCases() {
    static const std::vector<FaultCase> cases = {
        {"SilentController", simWith({"--silent-code", "0x2002"}), servoState, RECEIVE_FAILED, 3s},
        {"RepliesLaterThanTheTimeout", simWith({"--reply-delay-ms", "1500"}), servoState, RECEIVE_FAILED, 3s},
        {"DroppedMidFrame", {},
         [](Peer& p, SOCKETFD h) {
             return queryWhile(p, h, [](FakeController& f) {
                 f.sendRaw(frameBytes(0x2003, R"({"state":1})" "\n").substr(0, 9));
                 f.dropConnections();
             });
         },
         DISCONNECT, 3s},
        {"DroppedMidTransfer",
         // The file service's port is fixed: an address of the row's own.
         [] { return simOn(freeLoopbackAddress({5000}), {"--file-port", "5000", "--drop-after", "1"}); },
         uploadCutShort, DISCONNECT, 10s},
        {"BadCrcBurstThenAnswer", {},
         [](Peer& p, SOCKETFD h) {
             std::string bad = frameBytes(0x2003, R"({"state":2})" "\n");
             bad.back() ^= 0x01;
             std::string burst;
             for (int i = 0; i < 5000; ++i) burst += bad;
             p.fake->sendRaw(burst);
             return servoStateAfterBacklog(p, h, 4s);
         },
         SUCCESS, 5s},
        {"EveryFrameWithABadCrc", simWith({"--bad-crc-every", "1"}), servoState, RECEIVE_FAILED, 3s},
        {"WrongJsonTypesInEveryFamily", wrongTypesArgs, everyFamilyWithWrongTypes, EXCEPTION, 30s},
        {"LargestPayloadBothWays", {}, largestPayload, SUCCESS, 5s},
        {"PeerThatNeverReads", {}, neverReadingPeer, DISCONNECT, 5s},
        {"NotificationFloodWhileQuerying", {}, floodWhileQuerying, SUCCESS, 60s},
    };
    return cases;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultSuite : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultSuite, DocumentedResultWithinBoundsAndNothingLeft) {
    const FaultCase& c = GetParam();
    Peer peer;
    if (!c.simArgs) {
        peer.fake = std::make_unique<FakeController>();
        peer.fake->reply(0x2002, 0x2003, R"({"state":1})");
        peer.ip = peer.fake->ip();
        peer.port = peer.fake->port();
    } else {
        const std::vector<std::string> args = c.simArgs();
        peer.sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(peer.sim->waitUntilListening());
        peer.ip = args[1].substr(0, args[1].rfind(':'));
        peer.port = peer.sim->port("command");
    }
    const Resources before;

    const SOCKETFD handle = connect_robot(peer.ip, peer.port);
    ASSERT_GT(handle, 0);
    const auto start = Clock::now();
    const int rc = c.act(peer, handle);
    const auto took = Clock::now() - start;
    EXPECT_EQ(rc, c.expected);
    EXPECT_LT(took, c.bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(disconnect_robot(handle), 0);
    // The fake's side of the connection is a descriptor of this process too.
    if (peer.fake) peer.fake->dropConnections();

    // A detached thread or the fake's closing socket may take a moment to go.
    Resources after;
    const auto same = [&] { return after.threads == before.threads && after.descriptors == before.descriptors; };
    for (auto end = Clock::now() + 3s; !same() && Clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
        after = Resources{};
    }
    EXPECT_EQ(after.threads, before.threads) << "threads left behind";
    EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSuite, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
