// Digital and analog IO on the wire: exact request texts (payload null, the padded reset table,
// the keys each request carries or lacks), how replies shape the caller's lists, and replies
// that are malformed or hostile.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using IoTest = ConnectedTest;

// "[v0,v1,...]" of `values` followed by zeros up to `size` entries.
std::string paddedArray(const std::vector<int>& values, std::size_t size) {
    // Builds the text of a JSON integer array of exactly `size` entries, taking `values` in order
    // and writing 0 for each index past its end; entries beyond `size` are dropped. For example,
    // paddedArray({1,2,3}, 5) gives "[1,2,3,0,0]", and paddedArray({}, 0) gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text += ",";
        // The index check is what pads: once `i` reaches values.size(), every remaining entry is
        // 0.
        text += std::to_string(i < values.size() ? values[i] : 0);
    }
    return text + "]";
}

// Fills the four fields of an AlarmdIO so expected lists can be written inline, in the order
// msgType, value, enable, msg.
AlarmdIO alarm(int msgType, int value, int enable, const std::string& msg) {
    AlarmdIO a;
    a.msgType = msgType;
    a.value = value;
    a.enable = enable;
    a.msg = msg;
    return a;
}

// Renders a list as one "{msgType,value,enable,msg}" group per entry, so two lists compare as
// strings and a failure prints both readably. For example, alarm(1, 2, 1, "door open") renders as
// "{1,2,1,door open}", and an empty list renders as "".
std::string text(const std::vector<AlarmdIO>& list) {
    std::string out;
    for (const AlarmdIO& a : list) {
        out += "{" + std::to_string(a.msgType) + "," + std::to_string(a.value) + "," + std::to_string(a.enable) + "," +
               a.msg + "}";
    }
    return out;
}

// Each case gives a call, the request code and the exact payload expected on the wire. The reads
// add a second code, which is the reply code of the same pair that replyOnce takes below. Every
// payload lists its keys in alphabetical order and ends in a newline.
TEST_F(IoTest, OperationsSendTheirRequests) {
    std::vector<int> ints;
    std::vector<double> reals;
    std::vector<AlarmdIO> alarms;
    const std::vector<int> three = {1, 2, 3};
    // The 128-entry table is the largest that set_IO_reset_function accepts, so it goes out with
    // no padding. Its entries cycle 0..6 from i % 7, so an order or padding mistake would show.
    std::vector<int> full(128);
    for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<int>(i % 7);
    // The second alarm has a negative value and an empty message, so the serialized arrays must
    // carry -4 and "".
    const std::vector<AlarmdIO> two = {alarm(1, 2, 1, "door open"), alarm(0, -4, 0, "")};
    // Points worth noting in these cases: analog 50 goes out as 50.0 and 0.1 with 17 significant
    // digits; analog output carries no robot key; releasing a forced input sends status 0 though 1
    // was passed; an empty alarm list and the forced-input read send the literal null.
    const std::vector<WireCase> cases = {
        {"digital output", [](SOCKETFD h) { return set_digital_output(h, 5, 1); }, 0x3601,
         "{\"port\":5,\"robot\":1,\"status\":1}\n"},
        {"get digital output", [&](SOCKETFD h) { return get_digital_output(h, ints); }, 0x3602, "{\"robot\":1}\n",
         0x3603},
        {"get digital input", [&](SOCKETFD h) { return get_digital_input(h, ints); }, 0x3605, "{\"robot\":1}\n",
         0x3606},
        {"analog output has no robot", [](SOCKETFD h) { return set_analog_output(h, 2, 50); }, 0x3607,
         "{\"port\":2,\"value\":50.0}\n"},
        {"analog output fraction", [](SOCKETFD h) { return set_analog_output(h, 1, 0.1); }, 0x3607,
         "{\"port\":1,\"value\":0.10000000000000001}\n"},
        {"get analog output", [&](SOCKETFD h) { return get_analog_output(h, reals); }, 0x3608, "{\"robot\":1}\n",
         0x3609},
        {"get analog input", [&](SOCKETFD h) { return get_analog_input(h, reals); }, 0x360A, "{\"robot\":1}\n",
         0x360B},
        {"force input", [](SOCKETFD h) { return set_force_digital_input(h, 3, 1, 1); }, 0x360C,
         "{\"enable\":1,\"port\":3,\"status\":1}\n"},
        {"release forced input sends status 0", [](SOCKETFD h) { return set_force_digital_input(h, 3, 0, 1); },
         0x360C, "{\"enable\":0,\"port\":3,\"status\":0}\n"},
        {"get forced inputs sends null", [&](SOCKETFD h) { return get_force_digital_input(h, ints, reals); }, 0x360D,
         "null\n", 0x360E},
        {"reset table of 3 is padded", [&](SOCKETFD h) { return set_IO_reset_function(h, 2, 3, three, {}); }, 0x2F0D,
         "{\"enable\":" + paddedArray(three, 128) + ",\"robot\":2,\"type\":3,\"value\":" + paddedArray({}, 128) +
             "}\n"},
        {"reset table of 128 is sent as is", [&](SOCKETFD h) { return set_IO_reset_function(h, 4, 1, full, full); },
         0x2F0D,
         "{\"enable\":" + paddedArray(full, 128) + ",\"robot\":4,\"type\":1,\"value\":" + paddedArray(full, 128) +
             "}\n"},
        {"get reset table", [&](SOCKETFD h) { return get_IO_reset_function(h, 7, 0, ints, ints); }, 0x2F0E,
         "{\"robot\":7,\"type\":0}\n", 0x2F0F},
        {"input alarms", [&](SOCKETFD h) { return set_error_msg_of_digital_input(h, two); }, 0x2F41,
         "{\"enable\":[1,0],\"msg\":[\"door open\",\"\"],\"msgType\":[1,0],\"value\":[2,-4]}\n"},
        {"no input alarms sends null", [](SOCKETFD h) { return set_error_msg_of_digital_input(h, {}); }, 0x2F41,
         "null\n"},
        {"get input alarms sends null", [&](SOCKETFD h) { return get_error_msg_of_digital_input(h, alarms); }, 0x2F42,
         "null\n", 0x2F43},
        {"output alarms", [&](SOCKETFD h) { return set_error_msg_of_digital_output(h, {two[0]}); }, 0x2F44,
         "{\"enable\":[1],\"msg\":[\"door open\"],\"msgType\":[1],\"value\":[2]}\n"},
        {"no output alarms sends null", [](SOCKETFD h) { return set_error_msg_of_digital_output(h, {}); }, 0x2F44,
         "null\n"},
        {"get output alarms sends null", [&](SOCKETFD h) { return get_error_msg_of_digital_output(h, alarms); },
         0x2F45, "null\n", 0x2F46},
    };
    expectRequests(fake, handle, cases);
}

// The limits shown here and in the request cases are as follows. A table of 128 passes and one of
// 129 fails. Robots 2 and 4 pass while 0 and 5 fail, and types 1 and 3 pass while 0 and 4 fail. A
// NaN or infinite analog value is refused.
TEST_F(IoTest, RefusedArgumentsSendNothing) {
    const std::vector<int> ok(3, 1);
    const std::vector<int> tooLong(129, 1);
    // Counting the frames first lets the check afterwards see whether any refused call still
    // reached the controller.
    const std::size_t before = fake.received().size();
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const std::vector<Case> cases = {
        {"enable of 129", [&] { return set_IO_reset_function(handle, 1, 1, tooLong, ok); }},
        {"value of 129", [&] { return set_IO_reset_function(handle, 1, 1, ok, tooLong); }},
        {"robot 5", [&] { return set_IO_reset_function(handle, 5, 1, ok, ok); }},
        {"robot 0", [&] { return set_IO_reset_function(handle, 0, 1, ok, ok); }},
        {"type 0", [&] { return set_IO_reset_function(handle, 1, 0, ok, ok); }},
        {"type 4", [&] { return set_IO_reset_function(handle, 1, 4, ok, ok); }},
        {"analog NaN", [&] { return set_analog_output(handle, 1, std::nan("")); }},
        {"analog infinity", [&] { return set_analog_output(handle, 1, -HUGE_VAL); }},
    };
    // Every refused call must return PARAM_ERR; none may report success or a connection fault.
    for (const Case& c : cases) EXPECT_EQ(c.call(), PARAM_ERR) << c.name;
    expectNothingSentSince(fake, handle, before);
    // The handle is looked up before the reset table's arguments are checked.
    EXPECT_EQ(set_IO_reset_function(500, 5, 0, tooLong, ok), DISCONNECT);
}

// Digital and analog lists: resized to the reply's list only when it holds values.
TEST_F(IoTest, ValueListsFollowTheReplyOnlyWhenItHoldsValues) {
    // Each reply is tried on a list that starts as four 7s, so an untouched list stays
    // distinguishable from one the reply resized.
    struct Case {
        const char* reply;
        std::vector<double> expected;  // from a list holding {7, 7, 7, 7}
    };
    // An empty array and a reply without the key both leave the list alone. Sixteen values grow
    // the list to 16, and one value shrinks it to 1.
    const std::vector<Case> cases = {
        {R"({"status":[],"value":[]})", {7, 7, 7, 7}},
        {R"({"status":[1,0,1,1,0,0,0,0,1,1,1,1,0,0,0,1],"value":[1,0,1,1,0,0,0,0,1,1,1,1,0,0,0,1]})",
         {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1}},
        {R"({"status":[1],"value":[1]})", {1}},
        {R"({"robot":1})", {7, 7, 7, 7}},
    };
    // Every reply carries both "status" and "value", so one text serves the two digital reads and
    // the two analog reads alike.
    for (const Case& c : cases) {
        // The digital reads fill int lists, so the expected doubles are converted for them.
        const std::vector<int> expectedInts(c.expected.begin(), c.expected.end());
        // Each pair is a request code and its reply code; replyOnce arms the fake to answer that
        // request a single time.
        for (auto [request, reply] : {std::pair{0x3602u, 0x3603u}, std::pair{0x3605u, 0x3606u}}) {
            replyOnce(fake, request, reply, c.reply);
            std::vector<int> status(4, 7);
            EXPECT_EQ(request == 0x3602u ? get_digital_output(handle, status) : get_digital_input(handle, status),
                      SUCCESS)
                << c.reply;
            // std::hex makes the request code print in hex in a failure message, the way the codes
            // are written here.
            EXPECT_EQ(status, expectedInts) << std::hex << request << " " << c.reply;
        }
        for (auto [request, reply] : {std::pair{0x3608u, 0x3609u}, std::pair{0x360Au, 0x360Bu}}) {
            replyOnce(fake, request, reply, c.reply);
            std::vector<double> value(4, 7.0);
            EXPECT_EQ(request == 0x3608u ? get_analog_output(handle, value) : get_analog_input(handle, value), SUCCESS)
                << c.reply;
            EXPECT_EQ(value, c.expected) << std::hex << request << " " << c.reply;
        }
    }
    // Analog values keep their fractions.
    replyOnce(fake, 0x360A, 0x360B, R"({"value":[2.5,-0.125]})");
    // The list starts empty, so a reply of two values must grow it. 2.5 and -0.125 are exact in
    // binary, which is why exact equality is safe here.
    std::vector<double> value;
    ASSERT_EQ(get_analog_input(handle, value), SUCCESS);
    EXPECT_EQ(value, (std::vector<double>{2.5, -0.125}));
}

// Forced inputs and the reset table: two lists of the length of the first.
TEST_F(IoTest, PairedListsTakeTheLengthOfTheGoverningList) {
    struct Case {
        const char* reply;        // keys of the forced-input reply; the reset reply uses enable/value
        std::vector<int> first;   // from {9, 9}
        std::vector<int> second;  // from {8}
    };
    // The second list always takes the length of the first. With [3,5] and status [1], the second
    // becomes [1,0]. An empty or missing first list leaves both outputs as they were, even when
    // the second key holds values.
    const std::vector<Case> cases = {
        {R"({"port":[3,5,6],"status":[1,0,1]})", {3, 5, 6}, {1, 0, 1}},
        {R"({"port":[3,5],"status":[1]})", {3, 5}, {1, 0}},      // missing values read 0
        {R"({"port":[3],"status":[1,1,1]})", {3}, {1}},          // surplus values are dropped
        {R"({"port":[],"status":[1,1]})", {9, 9}, {8}},          // nothing forced: both untouched
        {R"({"status":[1,1]})", {9, 9}, {8}},
    };
    // Each reply serves twice: as is for the forced-input read, then rewritten to the reset
    // table's keys.
    for (const Case& c : cases) {
        replyOnce(fake, 0x360D, 0x360E, c.reply);
        std::vector<int> port = {9, 9};
        std::vector<double> status = {8};
        EXPECT_EQ(get_force_digital_input(handle, port, status), SUCCESS) << c.reply;
        EXPECT_EQ(port, c.first) << c.reply;
        EXPECT_EQ(status, std::vector<double>(c.second.begin(), c.second.end())) << c.reply;

        // The rewrite swaps the first "status" for "value" and the first "port" for "enable". For
        // example, {"port":[3,5],"status":[1]} becomes {"enable":[3,5],"value":[1]}. Every case
        // holds "status", so that find never misses; "port" may be absent and is checked.
        std::string reset = c.reply;
        reset.replace(reset.find("status"), 6, "value");
        if (const auto p = reset.find("port"); p != std::string::npos) reset.replace(p, 4, "enable");
        replyOnce(fake, 0x2F0E, 0x2F0F, reset);
        std::vector<int> enable = {9, 9};
        std::vector<int> value = {8};
        // The robot and type arguments only shape the request; the reply alone decides the
        // outputs.
        EXPECT_EQ(get_IO_reset_function(handle, 1, 1, enable, value), SUCCESS) << reset;
        EXPECT_EQ(enable, c.first) << reset;
        EXPECT_EQ(value, c.second) << reset;
    }
}

TEST_F(IoTest, AlarmMessagesTakeTheLengthOfMsg) {
    // Two entries of 9s and "old" make an untouched list easy to spot in the rendered text.
    const std::vector<AlarmdIO> initial = {alarm(9, 9, 9, "old"), alarm(9, 9, 9, "old")};
    struct Case {
        const char* name;
        const char* reply;
        std::vector<AlarmdIO> expected;
    };
    const std::vector<Case> cases = {
        {"empty msg empties", R"({"enable":[],"msg":[],"msgType":[],"value":[]})", {}},
        {"three entries",
         R"({"enable":[1,0,1],"msg":["a","b","\u00fcber"],"msgType":[2,3,4],"value":[5,6,7]})",
         {alarm(2, 5, 1, "a"), alarm(3, 6, 0, "b"), alarm(4, 7, 1, "\xC3\xBC" "ber")}},
        {"no msgType reads 0", R"({"enable":[1],"msg":["a"],"value":[5]})", {alarm(0, 5, 1, "a")}},
        {"no enable or value reads 0", R"({"msg":["a","b"],"msgType":[1,2]})", {alarm(1, 0, 0, "a"), alarm(2, 0, 0, "b")}},
        {"short parallel arrays read 0", R"({"enable":[1],"msg":["a","b"],"msgType":[1],"value":[3]})",
         {alarm(1, 3, 1, "a"), alarm(0, 0, 0, "b")}},
        {"no msg leaves the list", R"({"enable":[1],"msgType":[1],"value":[3]})", initial},
    };
    for (const Case& c : cases) {
        // The input and output alarm reads share the reply shape, so each case is run against
        // both.
        for (auto [request, reply] : {std::pair{0x2F42u, 0x2F43u}, std::pair{0x2F45u, 0x2F46u}}) {
            replyOnce(fake, request, reply, c.reply);
            std::vector<AlarmdIO> messages = initial;
            const int rc = request == 0x2F42u ? get_error_msg_of_digital_input(handle, messages)
                                              : get_error_msg_of_digital_output(handle, messages);
            EXPECT_EQ(rc, SUCCESS) << c.name;
            EXPECT_EQ(text(messages), text(c.expected)) << std::hex << request << " " << c.name;
        }
    }
}

// A reply that cannot be read is never success: not JSON (a NaN and a number beyond the range
// of a double are not JSON), not an object, of the wrong shape or nested too deeply.
TEST_F(IoTest, HostileRepliesGiveExceptionAndKeepTheLists) {
    // There are 1001 nested arrays, one level more than the depth the reader accepts.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Case {
        std::string name;
        std::string reply;
    };
    // Each case sets every key any of the five reads looks at, so the same text is wrong for all
    // of them. For value and msg the out-of-range case uses a nested element instead: 1e20 fits in
    // a double, so it would not fail the analog read.
    std::vector<Case> cases = {
        {"list as object", R"({"status":{"a":1},"value":{"a":1},"port":{"a":1},"enable":{"a":1},"msg":{"a":"b"}})"},
        {"list as number", R"({"status":5,"value":5,"port":5,"enable":5,"msg":5})"},
        {"text elements", R"({"status":["x"],"value":["x"],"port":["x"],"enable":["x"],"msg":[[1]]})"},
        {"element out of int range", R"({"status":[1e20],"value":[[1]],"port":[1e20],"enable":[1e20],"msg":[{}]})"},
        {"root array", "[1,2,3]"},
        {"deep nesting", "{\"status\":" + deep + ",\"value\":" + deep + ",\"port\":" + deep + ",\"enable\":" + deep +
                             ",\"msg\":" + deep + "}"},
    };
    for (const UnreadableReply& u : unreadableReplies("status")) cases.push_back({u.name, u.text});
    // The `unchanged` flag lets each call report whether its outputs kept their starting values
    // after the failed read.
    struct Read {
        const char* name;
        unsigned request;
        unsigned reply;
        std::function<int(SOCKETFD, bool& unchanged)> call;
    };
    // The five reads cover the list shapes above: one digital, one analog, the two paired forms
    // and the alarms.
    const std::vector<Read> reads = {
        {"digital output", 0x3602, 0x3603,
         [](SOCKETFD h, bool& unchanged) {
             std::vector<int> v = {4};
             const int rc = get_digital_output(h, v);
             unchanged = v == std::vector<int>{4};
             return rc;
         }},
        {"analog input", 0x360A, 0x360B,
         [](SOCKETFD h, bool& unchanged) {
             std::vector<double> v = {4};
             const int rc = get_analog_input(h, v);
             unchanged = v == std::vector<double>{4};
             return rc;
         }},
        {"forced inputs", 0x360D, 0x360E,
         [](SOCKETFD h, bool& unchanged) {
             std::vector<int> p = {4};
             std::vector<double> s = {4};
             const int rc = get_force_digital_input(h, p, s);
             unchanged = p == std::vector<int>{4} && s == std::vector<double>{4};
             return rc;
         }},
        {"reset table", 0x2F0E, 0x2F0F,
         [](SOCKETFD h, bool& unchanged) {
             std::vector<int> e = {4}, v = {4};
             const int rc = get_IO_reset_function(h, 1, 1, e, v);
             unchanged = e == std::vector<int>{4} && v == std::vector<int>{4};
             return rc;
         }},
        {"alarms", 0x2F42, 0x2F43,
         [](SOCKETFD h, bool& unchanged) {
             std::vector<AlarmdIO> m = {alarm(1, 1, 1, "keep")};
             const int rc = get_error_msg_of_digital_input(h, m);
             // Only the size and the message are checked here; the numeric fields of the kept
             // entry are not compared.
             unchanged = m.size() == 1 && m[0].msg == "keep";
             return rc;
         }},
    };
    for (const Case& c : cases) {
        for (const Read& r : reads) {
            // The fake is armed anew for every read, since each arming answers one request.
            replyOnce(fake, r.request, r.reply, c.reply);
            bool unchanged = false;
            // The parentheses make ", " + c.name a std::string before r.name is joined to it.
            // Without them, two raw char pointers would be added, which does not compile.
            expectExceptionResult([&] { return r.call(handle, unchanged); }, r.name + (", " + c.name));
            EXPECT_TRUE(unchanged) << r.name << ", " << c.name;
        }
    }
    // The connection is still usable afterwards.
    replyOnce(fake, 0x3602, 0x3603, R"({"status":[1,1]})");
    // After the hostile replies, a plain reply must still fill an empty list with its two values.
    std::vector<int> status;
    EXPECT_EQ(get_digital_output(handle, status), SUCCESS);
    EXPECT_EQ(status, (std::vector<int>{1, 1}));
}

// Nothing is armed for these requests, so no reply comes. Both calls must give RECEIVE_FAILED and
// leave their lists untouched.
TEST_F(IoTest, MissingReplyIsReceiveFailedWithListsUntouched) {
    std::vector<int> status = {3};
    std::vector<AlarmdIO> messages = {alarm(1, 1, 1, "keep")};
    EXPECT_EQ(get_digital_input(handle, status), RECEIVE_FAILED);
    EXPECT_EQ(get_error_msg_of_digital_output(handle, messages), RECEIVE_FAILED);
    EXPECT_EQ(status, std::vector<int>{3});
    EXPECT_EQ(messages.size(), 1u);
}

// Handle 500 names no connection. Every IO call, setter or getter, must return DISCONNECT and
// write no output.
TEST(IoNoConnection, UnknownHandleIsDisconnect) {
    std::vector<int> ints = {1};
    std::vector<double> reals = {1};
    std::vector<AlarmdIO> alarms(1);
    const SOCKETFD h = 500;
    EXPECT_EQ(set_digital_output(h, 1, 1), DISCONNECT);
    EXPECT_EQ(get_digital_output(h, ints), DISCONNECT);
    EXPECT_EQ(get_digital_input(h, ints), DISCONNECT);
    EXPECT_EQ(set_analog_output(h, 1, 1), DISCONNECT);
    EXPECT_EQ(get_analog_output(h, reals), DISCONNECT);
    EXPECT_EQ(get_analog_input(h, reals), DISCONNECT);
    EXPECT_EQ(set_force_digital_input(h, 1, 1, 1), DISCONNECT);
    EXPECT_EQ(get_force_digital_input(h, ints, reals), DISCONNECT);
    // The empty lists are within bounds, so the result can only come from the handle lookup.
    EXPECT_EQ(set_IO_reset_function(h, 1, 1, {}, {}), DISCONNECT);
    EXPECT_EQ(get_IO_reset_function(h, 1, 1, ints, ints), DISCONNECT);
    EXPECT_EQ(set_error_msg_of_digital_input(h, alarms), DISCONNECT);
    EXPECT_EQ(get_error_msg_of_digital_input(h, alarms), DISCONNECT);
    EXPECT_EQ(set_error_msg_of_digital_output(h, alarms), DISCONNECT);
    EXPECT_EQ(get_error_msg_of_digital_output(h, alarms), DISCONNECT);
    // The outputs must hold their starting values after every call has failed.
    EXPECT_EQ(ints, std::vector<int>{1});
    EXPECT_EQ(reals, std::vector<double>{1});
    EXPECT_EQ(alarms.size(), 1u);
}

}  // namespace
