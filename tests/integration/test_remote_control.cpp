// Remote control and safety IO on the wire: exact request texts, the range checks, the two
// program-list layouts chosen by the controller's program count on writing and reading, the
// reads' DISCONNECT for a missing reply, and malformed or hostile replies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "messaging/remote_replies.h"
#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"
#include "tests/support/remote_lists.h"

namespace {

using namespace qor::test;

// Every list writer sends this count query first, and the controller answers with kParamReply.
constexpr unsigned kParamGet = 0x2C05;
constexpr unsigned kParamReply = 0x2C06;

using RemoteTest = ConnectedTest;

// Each field gets a distinct value so that a misplaced key shows in the payload. Only the
// quick-stop time varies, since it is the range-checked field: 50 and 200 are accepted, while
// 49.9, 200.5 and NaN are refused.
SafeIO sampleSafeIo(double time) {
    SafeIO io;
    io.quickStopPort1 = 1;
    io.quickStopPort2 = 2;
    io.quickStopValue1 = 3;
    io.quickStopValue2 = 4;
    io.quickStopEnable = true;
    io.quickStopShied1 = false;
    io.quickStopShied2 = true;
    io.quickStopTime = time;
    io.quickStopShiedTime = 7;
    io.screenPort1 = 8;
    io.screenPort2 = 9;
    io.screenValue1 = 10;
    io.screenValue2 = 11;
    io.screenEnable = true;
    return io;
}

// Each case gives the call, the request code, the exact payload and, for reads, the reply code.
// Payload keys appear in sorted order, and booleans such as reserveIsStart go out as 1 or 0.
TEST_F(RemoteTest, OperationsSendTheirRequests) {
    RemoteControl control;
    control.clearStashPort = 1;
    control.faultResetPort = 2;
    control.pausePort = 3;
    control.startPort = 4;
    control.stopPort = 5;
    control.clearStashValue = 6;
    control.faultResetValue = 7;
    control.pauseValue = 8;
    control.startValue = 9;
    control.stopValue = 10;
    // The list passed as an argument is what fills "program". With count 2 and programs(3), only
    // the first two entries, ports 1 and 2 with values 101 and 102, are sent.
    control.program = programs(5);  // never sent
    // Outputs for the reads. Their values do not matter here, since only the requests are checked.
    int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    bool flag = false;
    RemoteControl readControl;
    std::vector<RemoteProgram> readPrograms;
    std::vector<RemoteProgramSetting> readSettings;
    SafeIO io;
    // Without the last argument, set_remote_param sends remoteProgramNum 10.
    const std::vector<WireCase> cases = {
        {"remote param default count", [](SOCKETFD h) { return set_remote_param(h, 2, 100, true, 999999, 5); }, 0x2C04,
         "{\"remoteDefaultSpeed\":100,\"remoteProgramNum\":10,\"reserveIsStart\":1,\"reserveTrgTime\":5,\"robot\":2,"
         "\"waitingTime\":999999}\n"},
        {"remote param count 99", [](SOCKETFD h) { return set_remote_param(h, 4, 1, false, 1, -3, 99); }, 0x2C04,
         "{\"remoteDefaultSpeed\":1,\"remoteProgramNum\":99,\"reserveIsStart\":0,\"reserveTrgTime\":-3,\"robot\":4,"
         "\"waitingTime\":1}\n"},
        {"remote function", [&](SOCKETFD h) { return set_remote_function(h, 1, control, programs(3), 2); }, 0x2F01,
         "{\"inPort\":{\"clearoutagekeep\":1,\"faultReset\":2,\"pause\":3,\"start\":4,\"stop\":5},\"inValue\":{"
         "\"clearoutagekeep\":6,\"faultReset\":7,\"pause\":8,\"start\":9,\"stop\":10},\"program\":[{\"port\":1,"
         "\"value\":101},{\"port\":2,\"value\":102}],\"remoteProgramNum\":2,\"robot\":1}\n"},
        {"remote function without programs", [&](SOCKETFD h) { return set_remote_function(h, 3, RemoteControl(), {}, 0); },
         0x2F01,
         "{\"inPort\":{\"clearoutagekeep\":0,\"faultReset\":0,\"pause\":0,\"start\":0,\"stop\":0},\"inValue\":{"
         "\"clearoutagekeep\":0,\"faultReset\":0,\"pause\":0,\"start\":0,\"stop\":0},\"program\":[],"
         "\"remoteProgramNum\":0,\"robot\":3}\n"},
        {"hard enable port has no robot", [](SOCKETFD h) { return set_hard_enable_port(h, 1, 12, 13); }, 0x2304,
         "{\"deadmanMode\":1,\"deadmanPortOne\":12,\"deadmanPortTwo\":13}\n"},
        {"safe IO time 50", [](SOCKETFD h) { return set_safe_IO_function(h, 1, sampleSafeIo(50)); }, 0x2F31,
         "{\"quickStop\":{\"enable\":true,\"port1\":1,\"port2\":2,\"shieldFlag1\":false,\"shieldFlag2\":true,"
         "\"shieldTime\":7,\"time\":50.0,\"value1\":3,\"value2\":4},\"robot\":1,\"safeScreen\":{\"enable\":true,"
         "\"port1\":8,\"port2\":9,\"value1\":10,\"value2\":11}}\n"},
        {"safe IO time 200 robot 4", [](SOCKETFD h) { return set_safe_IO_function(h, 4, sampleSafeIo(200)); }, 0x2F31,
         "{\"quickStop\":{\"enable\":true,\"port1\":1,\"port2\":2,\"shieldFlag1\":false,\"shieldFlag2\":true,"
         "\"shieldTime\":7,\"time\":200.0,\"value1\":3,\"value2\":4},\"robot\":4,\"safeScreen\":{\"enable\":true,"
         "\"port1\":8,\"port2\":9,\"value1\":10,\"value2\":11}}\n"},
        {"get remote param", [&](SOCKETFD h) { return get_remote_param(h, 3, i1, flag, i2, i3, i4); }, 0x2C05,
         "{\"robot\":3}\n", 0x2C06},
        {"get remote function", [&](SOCKETFD h) { return get_remote_function(h, 2, i1, i2, readControl, readPrograms); },
         0x2F02, "{\"robot\":2}\n", 0x2F03},
        {"get status tips", [&](SOCKETFD h) { return get_remote_status_tips(h, 1, i1, i2, i3, readPrograms); }, 0x2F25,
         "{\"robot\":1}\n", 0x2F26},
        {"get remote program", [&](SOCKETFD h) { return get_remote_program(h, 4, i1, readSettings); }, 0x2C02,
         "{\"robot\":4}\n", 0x2C03},
        {"get hard enable port names robot 1", [&](SOCKETFD h) { return get_hard_enable_port(h, i1, i2, i3); }, 0x2305,
         "{\"robot\":1}\n", 0x2306},
        {"get safe IO", [&](SOCKETFD h) { return get_safe_IO_function(h, 2, io); }, 0x2F32, "{\"robot\":2}\n", 0x2F33},
    };
    expectRequests(fake, handle, cases);
}

// The refused cases outline the accepted ranges: program count 10 to 99, speed 1 to 100, waiting
// time 1 to 999999, robot 1 to 4, and a function count that is neither negative nor larger than
// the list. The default count of 10 exceeds programs(9).
TEST_F(RemoteTest, OutOfRangeArgumentsSendNothing) {
    SafeIO io = sampleSafeIo(100);
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const std::vector<Case> cases = {
        {"program count 9", [&] { return set_remote_param(handle, 1, 50, false, 10, 0, 9); }},
        {"program count 100", [&] { return set_remote_param(handle, 1, 50, false, 10, 0, 100); }},
        {"speed 0", [&] { return set_remote_param(handle, 1, 0, false, 10, 0); }},
        {"speed 101", [&] { return set_remote_param(handle, 1, 101, false, 10, 0); }},
        {"waiting time 0", [&] { return set_remote_param(handle, 1, 50, false, 0, 0); }},
        {"waiting time 1000000", [&] { return set_remote_param(handle, 1, 50, false, 1000000, 0); }},
        {"param robot 0", [&] { return set_remote_param(handle, 0, 50, false, 10, 0); }},
        {"param robot 5", [&] { return set_remote_param(handle, 5, 50, false, 10, 0); }},
        {"new SafeIO has time 0", [&] { return set_safe_IO_function(handle, 1, SafeIO()); }},
        {"safe IO time 49.9", [&] { return set_safe_IO_function(handle, 1, sampleSafeIo(49.9)); }},
        {"safe IO time 200.5", [&] { return set_safe_IO_function(handle, 1, sampleSafeIo(200.5)); }},
        {"safe IO time NaN", [&] { return set_safe_IO_function(handle, 1, sampleSafeIo(std::nan(""))); }},
        {"safe IO robot 5", [&] { return set_safe_IO_function(handle, 5, sampleSafeIo(100)); }},
        {"safe IO robot 0", [&] { return set_safe_IO_function(handle, 0, sampleSafeIo(100)); }},
        {"get safe IO robot 5", [&] { return get_safe_IO_function(handle, 5, io); }},
        {"get safe IO robot 0", [&] { return get_safe_IO_function(handle, 0, io); }},
        {"function count negative", [&] { return set_remote_function(handle, 1, RemoteControl(), programs(3), -1); }},
        {"function list shorter than count", [&] { return set_remote_function(handle, 1, RemoteControl(), programs(9)); }},
    };
    // Frames recorded before the calls, so any frame after this index would be a request that
    // escaped the checks.
    const std::size_t before = fake.received().size();
    for (const Case& c : cases) EXPECT_EQ(c.call(), PARAM_ERR) << c.name;
    expectNothingSentSince(fake, handle, before);
    // A refused read leaves its output as it was, still holding the time 100 from sampleSafeIo.
    EXPECT_EQ(io.quickStopTime, 100.0);
}

// The list writers ask for the program count (0x2C05) and write the layout it implies.
struct LayoutCase {
    const char* name;
    // Armed as the single answer to the 0x2C05 query that the writer sends before writing.
    std::string paramReply;  // reply to the count query
    std::function<int(SOCKETFD)> call;
    // Return code that the writer must give.
    int expected;
    std::string payload;  // of the write, when one is expected
    // Request code of the expected write. Zero means no frame may follow the count query.
    unsigned code;
};

// A count reply without remoteProgramNum, even one with other keys, selects the fixed layout of
// ten numbered key pairs. That layout takes the first ten entries and refuses fewer than ten. A
// reported count selects arrays, where the list length must equal the count exactly, 0 gives empty
// arrays and a negative count is refused. The two layouts spell the recovery value key
// differently.
TEST_F(RemoteTest, ListWritersFollowTheControllersProgramCount) {
    // jsoncpp orders keys bytewise: program1, program10, program2, ...
    std::string sorted = "{\"outPut\":[{\"outagerecover\":1,\"outagerecover_value\":0";
    for (const char* prefix : {"program", "program_value"}) {
        for (int k : {1, 10, 2, 3, 4, 5, 6, 7, 8, 9}) {
            // prefix[7] is '_' in "program_value" and the terminator in "program", so k = 10
            // yields "program10":10 and "program_value10":110. This matches programs(n), which
            // gives port i and value 100 + i.
            sorted += ",\"" + std::string(prefix) + std::to_string(k) + "\":" + std::to_string(prefix[7] ? 100 + k : k);
        }
    }
    sorted += "}],\"robot\":2}\n";
    // settings(i) yields job name JOBi with times i, as the count-3 case shows.
    std::string tenJobs = "{\"jobFile\":[";
    for (int i = 1; i <= 10; ++i) {
        tenJobs += (i > 1 ? "," : "") + std::string("{\"name\":\"JOB") + std::to_string(i) + "\",\"times\":" +
                   std::to_string(i) + "}";
    }
    tenJobs += "],\"robot\":1}\n";

    const std::vector<LayoutCase> cases = {
        {"tips, fixed layout: numbered keys", R"({"remoteDefaultSpeed":50})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 2, 1, 0, programs(10)); }, SUCCESS, sorted, 0x2F24},
        {"tips, fixed layout writes the first ten", R"({})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 2, 1, 0, programs(12)); }, SUCCESS, sorted, 0x2F24},
        {"tips, fixed layout needs ten", R"({})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 2, 1, 0, programs(9)); }, PARAM_ERR, "", 0},
        {"tips, count 3", R"({"remoteProgramNum":3})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 4, 5, programs(3)); }, SUCCESS,
         "{\"outPut\":[{\"outagerecover\":4,\"outagerecoverValue\":5,\"program\":[1,2,3],\"program_value\":[101,102,"
         "103]}],\"robot\":1}\n",
         0x2F24},
        {"tips, count 3 with two", R"({"remoteProgramNum":3})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 4, 5, programs(2)); }, PARAM_ERR, "", 0},
        {"tips, count 3 with four", R"({"remoteProgramNum":3})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 4, 5, programs(4)); }, PARAM_ERR, "", 0},
        {"tips, count 0", R"({"remoteProgramNum":0})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 4, 5, {}); }, SUCCESS,
         "{\"outPut\":[{\"outagerecover\":4,\"outagerecoverValue\":5,\"program\":[],\"program_value\":[]}],"
         "\"robot\":1}\n",
         0x2F24},
        {"tips, negative count", R"({"remoteProgramNum":-5})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 4, 5, programs(10)); }, PARAM_ERR, "", 0},
        {"programs, count 3 with two", R"({"remoteProgramNum":3})",
         [](SOCKETFD h) { return set_remote_program(h, 1, settings(2)); }, PARAM_ERR, "", 0},
        {"programs, count 3 with three", R"({"remoteProgramNum":3})",
         [](SOCKETFD h) { return set_remote_program(h, 3, settings(3)); }, SUCCESS,
         "{\"jobFile\":[{\"name\":\"JOB1\",\"times\":1},{\"name\":\"JOB2\",\"times\":2},{\"name\":\"JOB3\","
         "\"times\":3}],\"robot\":3}\n",
         0x2C01},
        {"programs, fixed layout", R"({"waitingTime":3})",
         [](SOCKETFD h) { return set_remote_program(h, 1, settings(11)); }, SUCCESS, tenJobs, 0x2C01},
        {"programs, fixed layout needs ten", R"({})",
         [](SOCKETFD h) { return set_remote_program(h, 1, settings(3)); }, PARAM_ERR, "", 0},
        {"programs, negative count", R"({"remoteProgramNum":-2})",
         [](SOCKETFD h) { return set_remote_program(h, 1, {}); }, PARAM_ERR, "", 0},
        // A count reply that cannot be read: nothing is written.
        {"tips, count reply not JSON", "not json",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 0, 0, programs(10)); }, EXCEPTION, "", 0},
        {"tips, count NaN", R"({"remoteProgramNum":NaN})",
         [](SOCKETFD h) { return set_remote_status_tips(h, 1, 0, 0, programs(10)); }, EXCEPTION, "", 0},
        {"programs, count of the wrong type", R"({"remoteProgramNum":"three"})",
         [](SOCKETFD h) { return set_remote_program(h, 1, settings(10)); }, EXCEPTION, "", 0},
    };
    for (const LayoutCase& c : cases) {
        // Arms exactly one reply for the next count query.
        replyOnce(fake, kParamGet, kParamReply, c.paramReply);
        const std::size_t before = fake.received().size();
        testing::internal::CaptureStderr();  // the wrong-type count writes its "Exception:" line
        const int rc = c.call(handle);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.expected) << c.name;
        const std::vector<Frame> frames = fake.received();
        ASSERT_GT(frames.size(), before) << c.name;
        // The first frame after the calls began must be the count query, whatever the outcome.
        EXPECT_EQ(frames[before].code, kParamGet) << c.name;
        if (c.code != 0) {
            ASSERT_TRUE(fake.waitForCode(c.code, before + 1)) << c.name;
            EXPECT_EQ(fake.received().at(before + 1).payload, c.payload) << c.name;
        } else {
            expectNothingSentSince(fake, handle, before + 1);
        }
    }
}

// Nothing answers the count query, so the writer returns DISCONNECT after sending the query and
// writes nothing.
TEST_F(RemoteTest, ListWritersWithoutACountReplySendNothing) {
    const std::size_t before = fake.received().size();
    EXPECT_EQ(set_remote_program(handle, 1, settings(10)), DISCONNECT);
    ASSERT_TRUE(fake.waitForCode(kParamGet, before));
    expectNothingSentSince(fake, handle, before + 1);
}

// Without remoteProgramNum the count reads -1 and the list grows to ten, each entry filled only
// from a complete numbered pair. In "program5":50 and "program_value5":51 both keys are present.
// program6 and program_value7 each lack their partner, so entries 6 and 7 stay {0,0}. With a
// count, the list is resized to exactly that count, and any entry the arrays do not reach becomes
// {0,0} rather than keeping its old value.
TEST_F(RemoteTest, StatusTipsAreReadInTheReportedLayout) {
    struct Case {
        const char* name;
        std::string reply;
        int count;
        int recover;
        int recoverValue;
        std::vector<RemoteProgram> expected;  // from programs(3), recovery 77/78
    };
    std::string tenKeys = R"({"outPut":[{"outagerecover":1,"outagerecover_value":2)";
    for (int k = 1; k <= 10; ++k) {
        tenKeys += ",\"program" + std::to_string(k) + "\":" + std::to_string(k) + ",\"program_value" +
                   std::to_string(k) + "\":" + std::to_string(100 + k);
    }
    tenKeys += "}]}";
    // Expected list for the one-key case: programs(3) padded to ten, with entry 5 from its
    // complete pair.
    std::vector<RemoteProgram> partial = programs(3);
    partial.resize(10);
    partial[4] = {50, 51};
    const std::vector<Case> cases = {
        {"fixed layout, ten numbered pairs", tenKeys, -1, 1, 2, programs(10)},
        {"fixed layout, an entry with one key keeps its value",
         R"({"outPut":[{"program5":50,"program_value5":51,"program6":60,"program_value7":71}]})", -1, 77, 78, partial},
        {"count 3", R"({"outPut":[{"outagerecover":1,"outagerecoverValue":2,"program":[1,2,3],"program_value":[101,102,103]}],"remoteProgramNum":3})",
         3, 1, 2, programs(3)},
        {"count 4 with short arrays", R"({"outPut":[{"program":[1],"program_value":[101]}],"remoteProgramNum":4})", 4,
         77, 78, {{1, 101}, {0, 0}, {0, 0}, {0, 0}}},
        {"camel case value wins", R"({"outPut":[{"outagerecover":1,"outagerecoverValue":2,"outagerecover_value":3}],"remoteProgramNum":0})",
         0, 1, 2, {}},
        {"recovery without value stays", R"({"outPut":[{"outagerecover":1}],"remoteProgramNum":1})", 1, 77, 78,
         {{0, 0}}},
        {"no outPut leaves the list", R"({"remoteProgramNum":5})", 5, 77, 78, programs(3)},
        {"empty outPut", R"({"outPut":[]})", -1, 77, 78, [] {
             auto l = programs(3);
             l.resize(10);
             return l;
         }()},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x2F25, 0x2F26, c.reply);
        // Sentinel seeds, so that any output the reply does not touch is visible.
        int count = 99, recover = 77, recoverValue = 78;
        std::vector<RemoteProgram> list = programs(3);
        EXPECT_EQ(get_remote_status_tips(handle, 1, count, recover, recoverValue, list), SUCCESS) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(recover, c.recover) << c.name;
        EXPECT_EQ(recoverValue, c.recoverValue) << c.name;
        EXPECT_EQ(text(list), text(c.expected)) << c.name;
    }
}

// In the fixed layout the job list becomes exactly ten entries. Entries the reply lacks are reset
// to default, so JOB2 is cleared when only A arrives. With a count, only that many jobs are taken
// and extra reply entries are dropped. Without jobFile, the list is left alone.
TEST_F(RemoteTest, RemoteProgramsAndFunctionAreRead) {
    struct ProgramCase {
        const char* name;
        std::string reply;
        int count;
        std::vector<RemoteProgramSetting> expected;  // from settings(2)
    };
    const std::vector<ProgramCase> programCases = {
        {"fixed layout is ten", R"({"jobFile":[{"name":"JOB1","times":1},{"name":"JOB2","times":2}]})", -1,
         [] {
             auto l = settings(2);
             l.resize(10);
             return l;
         }()},
        {"fixed layout overwrites", R"({"jobFile":[{"name":"A","times":5}]})", -1, [] {
             std::vector<RemoteProgramSetting> l(10);
             l[0] = {"A", 5};
             return l;
         }()},
        {"count 3", R"({"jobFile":[{"name":"A","times":1},{"name":"B","times":2},{"name":"C","times":3}],"remoteProgramNum":3})",
         3, {{"A", 1}, {"B", 2}, {"C", 3}}},
        {"count 1 of a longer list", R"({"jobFile":[{"name":"A","times":1},{"name":"B","times":2}],"remoteProgramNum":1})",
         1, {{"A", 1}}},
        {"no jobFile leaves the list", R"({"remoteProgramNum":4})", 4, settings(2)},
    };
    for (const ProgramCase& c : programCases) {
        replyOnce(fake, 0x2C02, 0x2C03, c.reply);
        int count = 99;
        std::vector<RemoteProgramSetting> list = settings(2);
        EXPECT_EQ(get_remote_program(handle, 1, count, list), SUCCESS) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(text(list), text(c.expected)) << c.name;
    }

    // Remote function: each group read only when present; "program": [] empties the list.
    replyOnce(fake, 0x2F02, 0x2F03,
              R"({"inPort":{"clearoutagekeep":1,"faultReset":2,"pause":3,"start":4},"program":[],"reserveTrgTime":9})");
    // control.program is seeded to show that the read never touches it; the separate list argument
    // receives "program".
    RemoteControl control;
    control.stopPort = 55;
    control.startValue = 66;
    control.program = programs(1);
    int count = 99, trigger = 0;
    std::vector<RemoteProgram> list = programs(3);
    ASSERT_EQ(get_remote_function(handle, 1, count, trigger, control, list), SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(trigger, 9);
    // inPort is present without "stop", so stopPort reads 0. inValue is absent, so startValue
    // keeps 66.
    EXPECT_EQ(std::vector<int>({control.clearStashPort, control.faultResetPort, control.pausePort, control.startPort,
                                control.stopPort, control.startValue}),
              std::vector<int>({1, 2, 3, 4, 0, 66}));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(text(control.program), text(programs(1)));

    replyOnce(fake, 0x2F02, 0x2F03,
              R"({"inValue":{"stop":1},"program":[{"port":7,"value":8},{"port":9}],"remoteProgramNum":12})");
    // This reply has inValue but no inPort or reserveTrgTime. Ports and trigger keep their values,
    // while the inValue keys that are missing read 0.
    ASSERT_EQ(get_remote_function(handle, 1, count, trigger, control, list), SUCCESS);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(trigger, 9);
    EXPECT_EQ(control.stopValue, 1);
    EXPECT_EQ(control.startValue, 0);
    EXPECT_EQ(control.clearStashPort, 1);
    // The program entry without "value" reads 0.
    EXPECT_EQ(text(list), "(7,8)(9,0)");
}

TEST_F(RemoteTest, ParametersHardEnableAndSafeIoAreRead) {
    replyOnce(fake, kParamGet, kParamReply,
              R"({"remoteDefaultSpeed":30,"reserveIsStart":1,"waitingTime":400,"reserveTrgTime":5})");
    int speed = 0, waiting = 0, trigger = 0, count = 0;
    bool start = false;
    ASSERT_EQ(get_remote_param(handle, 1, speed, start, waiting, trigger, count), SUCCESS);
    // Absent parameter keys keep the previous outputs, except the count, which reads -1 when
    // remoteProgramNum is missing.
    EXPECT_EQ(std::vector<int>({speed, start, waiting, trigger, count}), std::vector<int>({30, 1, 400, 5, -1}));
    // A boolean reserveIsStart is accepted here, whereas the first reply used the number 1.
    replyOnce(fake, kParamGet, kParamReply, R"({"reserveIsStart":false,"remoteProgramNum":20})");
    ASSERT_EQ(get_remote_param(handle, 1, speed, start, waiting, trigger, count), SUCCESS);
    EXPECT_EQ(std::vector<int>({speed, start, waiting, trigger, count}), std::vector<int>({30, 0, 400, 5, 20}));

    replyOnce(fake, 0x2305, 0x2306, R"({"deadmanMode":2,"deadmanPortTwo":14})");
    int mode = 0, one = 77, two = 0;
    ASSERT_EQ(get_hard_enable_port(handle, mode, one, two), SUCCESS);
    // The missing deadmanPortOne leaves its seed of 77.
    EXPECT_EQ(std::vector<int>({mode, one, two}), std::vector<int>({2, 77, 14}));

    // A group present is read whole, missing keys reading 0 or false; an absent group stays.
    SafeIO io = sampleSafeIo(120);
    // The numeric shieldFlag1 of 1 reads as true.
    replyOnce(fake, 0x2F32, 0x2F33, R"({"quickStop":{"port1":21,"enable":false,"time":75.5,"shieldFlag1":1}})");
    ASSERT_EQ(get_safe_IO_function(handle, 3, io), SUCCESS);
    EXPECT_EQ(std::vector<int>({io.quickStopPort1, io.quickStopPort2, io.quickStopValue1, io.quickStopEnable,
                                io.quickStopShied1, io.quickStopShied2, io.quickStopShiedTime}),
              std::vector<int>({21, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(io.quickStopTime, 75.5);
    EXPECT_EQ(std::vector<int>({io.screenPort1, io.screenPort2, io.screenValue1, io.screenValue2, io.screenEnable}),
              std::vector<int>({8, 9, 10, 11, 1}));
    replyOnce(fake, 0x2F32, 0x2F33, R"({"safeScreen":{"port2":5}})");
    ASSERT_EQ(get_safe_IO_function(handle, 3, io), SUCCESS);
    // Only safeScreen is present now, so the quick-stop values from the previous read remain.
    EXPECT_EQ(std::vector<int>({io.quickStopPort1, io.screenPort1, io.screenPort2, io.screenEnable}),
              std::vector<int>({21, 0, 5, 0}));
}

// The outputs of every read, filled with known values, and the read of each reply code.
struct ReadOutputs {
    // Seeds that no reply in the tests produces, so that any write to an output is detected.
    int a = 1, b = 2, c = 3, d = 4;
    bool flag = true;
    RemoteControl control;
    std::vector<RemoteProgram> list = programs(2);
    std::vector<RemoteProgramSetting> jobs = settings(2);
    SafeIO io = sampleSafeIo(60);

    ReadOutputs() { control.stopValue = 6; }

    // Sends the read whose request code is given. Every code not listed, 0x2F32 among them, maps
    // to the safe-IO read.
    int read(SOCKETFD handle, unsigned request) {
        switch (request) {
            case 0x2F25: return get_remote_status_tips(handle, 1, a, b, c, list);
            case 0x2C02: return get_remote_program(handle, 1, a, jobs);
            case 0x2F02: return get_remote_function(handle, 1, a, b, control, list);
            case kParamGet: return get_remote_param(handle, 1, a, flag, b, c, d);
            case 0x2305: return get_hard_enable_port(handle, a, b, c);
            default: return get_safe_IO_function(handle, 1, io);
        }
    }
    // stopPort is 0 by default. The quick-stop port 1 and screen port 8 come from
    // sampleSafeIo(60).
    void expectUnchanged(const std::string& name) const {
        // Fresh seeds, used to compare the list outputs as text.
        const ReadOutputs initial;
        EXPECT_EQ(std::vector<int>({a, b, c, d, flag, control.stopValue, control.stopPort, io.quickStopPort1,
                                    io.screenPort1}),
                  std::vector<int>({1, 2, 3, 4, 1, 6, 0, 1, 8}))
            << name;
        EXPECT_EQ(io.quickStopTime, 60.0) << name;
        EXPECT_EQ(text(list), text(initial.list)) << name;
        EXPECT_EQ(text(jobs), text(initial.jobs)) << name;
    }
};

// Request codes of the six reads.
const unsigned kReads[] = {kParamGet, 0x2F02, 0x2F25, 0x2C02, 0x2305, 0x2F32};

TEST_F(RemoteTest, ReadsWithoutAReplyAreDisconnect) {
    for (unsigned request : kReads) {
        ReadOutputs outputs;
        // std::hex formats the code in the failure message. The name passed to expectUnchanged is
        // built with std::to_string and stays decimal.
        EXPECT_EQ(outputs.read(handle, request), DISCONNECT) << std::hex << request;
        outputs.expectUnchanged("no reply to " + std::to_string(request));
    }
}

// Each reply has a count out of range, a value of the wrong JSON type, or 1001 levels of nested
// arrays. Each must give EXCEPTION with every output left at its seed, so decoding must finish
// before any output is written.
TEST_F(RemoteTest, HostileRepliesGiveExceptionAndKeepOutputs) {
    // 1001 opening brackets followed by 1001 closing ones: a well-formed but very deeply nested
    // array.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Read {
        const char* name;
        unsigned request;
        unsigned reply;
        std::string text;
    };
    const std::vector<Read> cases = {
        {"tips count below -1", 0x2F25, 0x2F26, R"({"outPut":[{}],"remoteProgramNum":-2})"},
        {"tips count above the frame", 0x2F25, 0x2F26, R"({"outPut":[{}],"remoteProgramNum":70000})"},
        {"tips outPut as object", 0x2F25, 0x2F26, R"({"outPut":{"program1":1}})"},
        {"tips entry as number", 0x2F25, 0x2F26, R"({"outPut":[5]})"},
        {"tips program as number", 0x2F25, 0x2F26, R"({"outPut":[{"program":5}],"remoteProgramNum":2})"},
        {"tips deep nesting", 0x2F25, 0x2F26, "{\"outPut\":" + deep + "}"},
        {"programs count as text", 0x2C02, 0x2C03, R"({"remoteProgramNum":"3","jobFile":[]})"},
        {"programs huge count", 0x2C02, 0x2C03, R"({"remoteProgramNum":2147483647,"jobFile":[]})"},
        {"programs name as object", 0x2C02, 0x2C03, R"({"jobFile":[{"name":{"a":1},"times":1}]})"},
        {"programs root array", 0x2C02, 0x2C03, "[1]"},
        {"function program as object", 0x2F02, 0x2F03, R"({"inPort":{"stop":1},"program":{"port":1}})"},
        {"function inPort as array", 0x2F02, 0x2F03, R"({"inPort":[1,2]})"},
        {"function deep nesting", 0x2F02, 0x2F03, "{\"program\":" + deep + "}"},
        {"param speed as text", kParamGet, kParamReply, R"({"remoteDefaultSpeed":"fast","waitingTime":3})"},
        {"hard enable mode as array", 0x2305, 0x2306, R"({"deadmanPortOne":3,"deadmanMode":[1]})"},
        {"safe IO time as text", 0x2F32, 0x2F33, R"({"quickStop":{"port1":3,"time":"slow"}})"},
        {"safe IO deep nesting", 0x2F32, 0x2F33, "{\"safeScreen\":" + deep + "}"},
    };
    for (const Read& c : cases) {
        replyOnce(fake, c.request, c.reply, c.text);
        ReadOutputs outputs;
        expectExceptionResult([&] { return outputs.read(handle, c.request); }, c.name);
        outputs.expectUnchanged(c.name);
    }
    // Nor is any other reply that cannot be read, to any read.
    const std::pair<unsigned, unsigned> reads[] = {{kParamGet, kParamReply}, {0x2F02, 0x2F03}, {0x2F25, 0x2F26},
                                                   {0x2C02, 0x2C03},        {0x2305, 0x2306}, {0x2F32, 0x2F33}};
    for (const auto& [request, reply] : reads) {
        // Each reply from the helper, keyed on remoteProgramNum, is tried against all six reads in
        // turn.
        for (const UnreadableReply& u : unreadableReplies("remoteProgramNum")) {
            replyOnce(fake, request, reply, u.text);
            ReadOutputs outputs;
            const std::string what = u.name + " to " + std::to_string(request);
            expectExceptionResult([&] { return outputs.read(handle, request); }, what);
            outputs.expectUnchanged(what);
        }
    }
}

// The reply classes decode their stored text themselves as well.
TEST(RemoteReplyClasses, DecodeTheStoredReply) {
    RecvIoRemoteTips tips;
    int count = 0, recover = 0, recoverValue = 0;
    std::vector<RemoteProgram> outputs;
    tips.processingData("not json");
    EXPECT_FALSE(tips.receiveIoRemoteTips(count, recover, recoverValue, outputs));
    EXPECT_EQ(count, 0);
    tips.processingData(R"({"outPut":[{"outagerecover":3,"outagerecoverValue":4,"program":[7],"program_value":[8]}],)"
                        R"("remoteProgramNum":1})");
    ASSERT_TRUE(tips.receiveIoRemoteTips(count, recover, recoverValue, outputs));
    EXPECT_EQ(std::vector<int>({count, recover, recoverValue}), std::vector<int>({1, 3, 4}));
    EXPECT_EQ(text(outputs), "(7,8)");

    RecvRemoteProgram jobs;
    std::vector<RemoteProgramSetting> list;
    jobs.processingData(R"({"jobFile":[{"name":"A","times":2}]})");
    ASSERT_TRUE(jobs.receiveRemotePrograms(count, list));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0].job, "A");

    RecvIoControl control;
    RemoteControl inputs;
    int trigger = 0;
    control.processingData(R"({"inPort":{"start":5},"program":{"port":1}})");
    // "program" as an object makes the decode throw. The outputs keep their prior contents,
    // including the list filled by the tips read above.
    EXPECT_ANY_THROW(control.receiveIoControl(count, trigger, inputs, outputs));
    EXPECT_EQ(inputs.startPort, 0);  // a failed decode writes nothing
    EXPECT_EQ(text(outputs), "(7,8)");
}

// No connection is registered under handle 500. Every argument is within range, so each DISCONNECT
// comes from the handle lookup alone.
TEST(RemoteNoConnection, UnknownHandleIsDisconnect) {
    int a = 0, b = 0, c = 0, d = 0;
    bool flag = false;
    RemoteControl control;
    std::vector<RemoteProgram> list;
    std::vector<RemoteProgramSetting> jobs;
    SafeIO io;
    const SOCKETFD h = 500;
    EXPECT_EQ(set_remote_param(h, 1, 50, true, 10, 0), DISCONNECT);
    EXPECT_EQ(get_remote_param(h, 1, a, flag, b, c, d), DISCONNECT);
    EXPECT_EQ(set_remote_function(h, 1, control, programs(10)), DISCONNECT);
    EXPECT_EQ(get_remote_function(h, 1, a, b, control, list), DISCONNECT);
    EXPECT_EQ(set_remote_status_tips(h, 1, 0, 0, programs(10)), DISCONNECT);
    EXPECT_EQ(get_remote_status_tips(h, 1, a, b, c, list), DISCONNECT);
    EXPECT_EQ(set_remote_program(h, 1, settings(10)), DISCONNECT);
    EXPECT_EQ(get_remote_program(h, 1, a, jobs), DISCONNECT);
    EXPECT_EQ(set_hard_enable_port(h, 1, 2, 3), DISCONNECT);
    EXPECT_EQ(get_hard_enable_port(h, a, b, c), DISCONNECT);
    EXPECT_EQ(set_safe_IO_function(h, 1, sampleSafeIo(100)), DISCONNECT);
    EXPECT_EQ(get_safe_IO_function(h, 1, io), DISCONNECT);
}

}  // namespace
