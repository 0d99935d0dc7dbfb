// Arc welding on the wire: exact request texts (the asymmetric ramp keys, the weaving types),
// the weld configuration's range checks, and how each reply is read into its record.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"
#include "tests/support/process_records.h"

namespace {

using namespace qor::test;

using WeldTest = ConnectedTest;

// Every field gets its own value so the expected request texts show which fields each weaving type
// sends; radius and LTypeAngle are set to 9, yet no expected payload below contains them.
WaveParam sampleWave(int type) {
    WaveParam w;
    w.type = type;
    w.swingFreq = 2;
    w.swingAmplitude = 3.5;
    w.radius = 9;      // never sent
    w.LTypeAngle = 9;  // never sent
    w.moveWhenEdgeStay = true;
    w.leftStayTime = 0.25;
    w.rightStayTime = 0.75;
    w.initialDir = 1;
    w.horizontalDeflection = 10;
    w.verticalDeflection = -5;
    return w;
}

// Keys that every sent weaving type carries, in the alphabetical order the request text uses;
// types 1 and 3 also carry isMove and the two standing times, which sort between init_direction
// and vertical_angle, so their payloads are written out in full instead of being built from this
// string.
const std::string kPlainWave =
    "\"horizontal_angle\":10.0,\"init_direction\":1,\"vertical_angle\":-5.0,\"weaving_ampli\":3.5,"
    "\"weaving_freq\":2.0,";

// Operations without a _robot suffix send robot 1. Five operations share code 0x401A and differ
// only in "type" (1 enable, 3 hand spot, 4 feed, 5 rewind, 6 gas). The config text carries each
// ramp setting twice in both arc-start and arc-end groups, under a prefixed key and a short key
// with equal values. Weaving types 7 and -1 still succeed but send only the robot.
TEST_F(WeldTest, OperationsSendTheirRequests) {
    ArcParam arc = sampleArc();
    ArcParam arcOut;
    WaveParam waveOut;
    WeldState state;
    std::vector<int> status;
    const std::vector<WireCase> cases = {
        {"config", [&](SOCKETFD h) { return weld_set_config_robot(h, 2, 7, arc); }, 0x4007,
         "{\"arcoff_parameters\":{\"arcoff_current\":120.0,\"arcoff_ramp_enable\":false,\"arcoff_ramp_mode\":1,"
         "\"arcoff_ramp_time\":50.0,\"arcoff_time\":1.0,\"arcoff_voltage\":-18.0,\"ramp_enable\":false,"
         "\"ramp_mode\":1,\"ramp_time\":50.0},"
         "\"arcon_parameters\":{\"arcon_current\":200.0,\"arcon_ramp_enable\":true,\"arcon_ramp_mode\":2,"
         "\"arcon_ramp_time\":100.0,\"arcon_time\":0.5,\"arcon_voltage\":24.0,\"ramp_enable\":true,"
         "\"ramp_mode\":2,\"ramp_time\":100.0},"
         "\"num\":7,\"robot\":2,"
         "\"weld_parameters\":{\"arcon_voltage\":22.5,\"weld_current\":180.0,\"weld_voltage\":22.5}}\n"},
        {"enable", [](SOCKETFD h) { return weld_set_enable(h, 1); }, 0x401A, "{\"robot\":1,\"type\":1,\"value\":1}\n"},
        {"hand spot", [](SOCKETFD h) { return weld_set_hand_spot_robot(h, 2, 0); }, 0x401A,
         "{\"robot\":2,\"type\":3,\"value\":0}\n"},
        {"feed wire", [](SOCKETFD h) { return weld_set_feed_wire(h, 5); }, 0x401A,
         "{\"robot\":1,\"type\":4,\"value\":5}\n"},
        {"rewind wire", [](SOCKETFD h) { return weld_set_rewind_wire_robot(h, 3, -1); }, 0x401A,
         "{\"robot\":3,\"type\":5,\"value\":-1}\n"},
        {"supply gas", [](SOCKETFD h) { return weld_set_supply_gas(h, 1); }, 0x401A,
         "{\"robot\":1,\"type\":6,\"value\":1}\n"},
        {"wave type 0", [](SOCKETFD h) { return weld_set_wave_weld_param(h, 4, sampleWave(0)); }, 0x400B,
         "{\"num\":4,\"parameter\":{" + kPlainWave + "\"weaving_type\":0},\"robot\":1}\n"},
        {"wave type 2 has no dwell", [](SOCKETFD h) { return weld_set_wave_weld_param_robot(h, 2, 4, sampleWave(2)); },
         0x400B, "{\"num\":4,\"parameter\":{" + kPlainWave + "\"weaving_type\":2},\"robot\":2}\n"},
        {"wave type 1", [](SOCKETFD h) { return weld_set_wave_weld_param(h, 5, sampleWave(1)); }, 0x400B,
         "{\"num\":5,\"parameter\":{\"horizontal_angle\":10.0,\"init_direction\":1,\"isMove\":true,"
         "\"left_standing_time\":0.25,\"right_standing_time\":0.75,\"vertical_angle\":-5.0,\"weaving_ampli\":3.5,"
         "\"weaving_freq\":2.0,\"weaving_type\":1},\"robot\":1}\n"},
        {"wave type 3", [](SOCKETFD h) { return weld_set_wave_weld_param(h, 5, sampleWave(3)); }, 0x400B,
         "{\"num\":5,\"parameter\":{\"horizontal_angle\":10.0,\"init_direction\":1,\"isMove\":true,"
         "\"left_standing_time\":0.25,\"right_standing_time\":0.75,\"vertical_angle\":-5.0,\"weaving_ampli\":3.5,"
         "\"weaving_freq\":2.0,\"weaving_type\":3},\"robot\":1}\n"},
        {"wave type 7 sends the robot only", [](SOCKETFD h) { return weld_set_wave_weld_param(h, 5, sampleWave(7)); },
         0x400B, "{\"robot\":1}\n"},
        {"wave type -1", [](SOCKETFD h) { return weld_set_wave_weld_param_robot(h, 2, 5, sampleWave(-1)); }, 0x400B,
         "{\"robot\":2}\n"},
        {"get config", [&](SOCKETFD h) { return weld_get_config_robot(h, 2, 3, arcOut); }, 0x4008,
         "{\"num\":3,\"robot\":2}\n", 0x4009},
        {"get wave", [&](SOCKETFD h) { return weld_get_wave_weld_param(h, 6, waveOut); }, 0x400C,
         "{\"num\":6,\"robot\":1}\n", 0x400D},
        {"get monitor", [&](SOCKETFD h) { return weld_get_monitor_status_robot(h, 2, state); }, 0x4015,
         "{\"robot\":2}\n", 0x4016},
        {"get feed wire status", [&](SOCKETFD h) { return weld_get_feed_wire_status(h, status); }, 0x401B,
         "{\"robot\":1}\n", 0x401C},
    };
    // Query cases name a reply code, so the fake answers each with an empty object and the call
    // must still return SUCCESS.
    expectRequests(fake, handle, cases);
}

// Bounds taken from the cases: arc-start time up to 5, arc-end time from 0, currents 0 to 1000,
// voltages -1000 to 1000, ramp times up to 100000, all inclusive; NaN and infinity fail. Each case
// changes one field of a default ArcParam, so the defaults must themselves pass.
TEST_F(WeldTest, ConfigRangesAreInclusiveAndRejectNaN) {
    struct Case {
        const char* name;
        // Pointer to member, so one table can aim each case at a different double of ArcParam.
        double ArcParam::*field;
        double value;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"arc-start time at 5", &ArcParam::arcOnTime, 5, SUCCESS},
        {"arc-start time above 5", &ArcParam::arcOnTime, 5.001, PARAM_ERR},
        {"arc-end time at 0", &ArcParam::arcOffTime, 0, SUCCESS},
        {"arc-end time below 0", &ArcParam::arcOffTime, -0.001, PARAM_ERR},
        {"weld current -1", &ArcParam::weldCurrent, -1, PARAM_ERR},
        {"weld current 1000", &ArcParam::weldCurrent, 1000, SUCCESS},
        {"arc-start current 1000.5", &ArcParam::arcOnCurrent, 1000.5, PARAM_ERR},
        {"arc-end current 0", &ArcParam::arcOffCurrent, 0, SUCCESS},
        {"weld voltage -1", &ArcParam::weldVoltage, -1, SUCCESS},
        {"weld voltage -1000", &ArcParam::weldVoltage, -1000, SUCCESS},
        {"arc-start voltage -1000.1", &ArcParam::arcOnVoltage, -1000.1, PARAM_ERR},
        {"arc-end voltage 1001", &ArcParam::arcOffVoltage, 1001, PARAM_ERR},
        {"arc-start ramp time 100000", &ArcParam::arcOnRampTime, 100000, SUCCESS},
        {"arc-end ramp time 100001", &ArcParam::arcOffRampTime, 100001, PARAM_ERR},
        {"weld voltage NaN", &ArcParam::weldVoltage, nan, PARAM_ERR},
        {"arc-start time NaN", &ArcParam::arcOnTime, nan, PARAM_ERR},
        {"weld current infinite", &ArcParam::weldCurrent, std::numeric_limits<double>::infinity(), PARAM_ERR},
    };
    for (const Case& c : cases) {
        ArcParam p;
        p.*c.field = c.value;
        // Frames already received are skipped by waitForCode and by the marker check, so earlier
        // cases cannot satisfy this one.
        const std::size_t before = fake.received().size();
        EXPECT_EQ(weld_set_config(handle, 1, p), c.expected) << c.name;
        if (c.expected == SUCCESS) {
            EXPECT_TRUE(fake.waitForCode(0x4007, before)) << c.name;
        } else {
            // A rejected value must fail before anything reaches the wire, not after the request
            // is sent.
            expectNothingSentSince(fake, handle, before);
        }
    }
    // The handle is looked up first.
    ArcParam bad;
    bad.arcOnTime = 6;
    EXPECT_EQ(weld_set_config(999, 1, bad), DISCONNECT);
}

TEST_F(WeldTest, ConfigReadsArcEndRampFromShortKeysOnly) {
    // Arc-start ramp settings come from the prefixed keys (true, 2.9, 100) and the short ones
    // (false, 7, 7) are ignored; arc-end is the reverse: short keys (true, 1, 50) win over
    // arcoff_ramp_* (false, 9, 9). The arcon_voltage of 99 under weld_parameters is not read
    // either; arcOnVoltage is 24 from arcon_parameters.
    replyOnce(fake, 0x4008, 0x4009,
              R"({"weld_parameters":{"weld_voltage":22.5,"weld_current":180,"arcon_voltage":99},)"
              R"("arcon_parameters":{"arcon_current":200,"arcon_voltage":24,"arcon_time":0.5,)"
              R"("arcon_ramp_enable":true,"arcon_ramp_mode":2.9,"arcon_ramp_time":100,)"
              R"("ramp_enable":false,"ramp_mode":7,"ramp_time":7},)"
              R"("arcoff_parameters":{"arcoff_current":120,"arcoff_voltage":-18,"arcoff_time":1,)"
              R"("ramp_enable":true,"ramp_mode":1,"ramp_time":50,)"
              R"("arcoff_ramp_enable":false,"arcoff_ramp_mode":9,"arcoff_ramp_time":9}})");
    ArcParam p;
    ASSERT_EQ(weld_get_config(handle, 1, p), SUCCESS);
    const std::vector<double> got = {p.weldVoltage,  p.weldCurrent,    p.arcOnCurrent,  p.arcOnVoltage,
                                     p.arcOnTime,    p.arcOnRampTime,  p.arcOffCurrent, p.arcOffVoltage,
                                     p.arcOffTime,   p.arcOffRampTime};
    // Same order as got: weld voltage and current, then arc-start current, voltage, time and ramp
    // time, then the arc-end ones.
    const std::vector<double> want = {22.5, 180, 200, 24, 0.5, 100, 120, -18, 1, 50};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(p.arcOnRampEnable);
    EXPECT_EQ(p.arcOnRampMode, 2);  // a number truncated to int
    EXPECT_TRUE(p.arcOffRampEnable);
    EXPECT_EQ(p.arcOffRampMode, 1);

    // Missing keys read 0 or false.
    replyOnce(fake, 0x4008, 0x4009, R"({"weld_parameters":{"weld_current":5}})");
    ASSERT_EQ(weld_get_config(handle, 1, p), SUCCESS);
    EXPECT_EQ(p.weldCurrent, 5.0);
    EXPECT_EQ(p.weldVoltage, 0.0);
    EXPECT_FALSE(p.arcOnRampEnable);
    EXPECT_EQ(p.arcOffRampTime, 0.0);
}

TEST_F(WeldTest, WaveAndMonitorRepliesFillTheirRecords) {
    // L_angle and radius, which the set request never sends, are read back into LTypeAngle and
    // radius.
    replyOnce(fake, 0x400C, 0x400D,
              R"({"parameter":{"weaving_type":3,"weaving_freq":2,"weaving_ampli":3.5,"L_angle":30,"radius":4,)"
              R"("isMove":true,"left_standing_time":0.25,"right_standing_time":0.75,"init_direction":1,)"
              R"("horizontal_angle":10,"vertical_angle":-5}})");
    WaveParam w;
    ASSERT_EQ(weld_get_wave_weld_param(handle, 1, w), SUCCESS);
    EXPECT_EQ(w.type, 3);
    EXPECT_EQ(std::vector<double>({w.swingFreq, w.swingAmplitude, w.LTypeAngle, w.radius, w.leftStayTime,
                                   w.rightStayTime, w.horizontalDeflection, w.verticalDeflection}),
              std::vector<double>({2, 3.5, 30, 4, 0.25, 0.75, 10, -5}));
    EXPECT_TRUE(w.moveWhenEdgeStay);
    EXPECT_EQ(w.initialDir, 1);

    // The keys weldRunTime and weldRunDutyRatio fill weldTime and weldPWM.
    replyOnce(fake, 0x4015, 0x4016,
              R"({"pistolSwitch":1,"arcingSuccess":1,"handWireFeed":0,"weldCurrent":181.5,"weldVoltage":22,)"
              R"("weldRunTime":12.25,"weldRunDutyRatio":48})");
    WeldState s;
    ASSERT_EQ(weld_get_monitor_status(handle, s), SUCCESS);
    EXPECT_EQ(std::vector<double>({double(s.pistolSwitch), double(s.arcingSuccess), double(s.handWireFeed),
                                   s.weldCurrent, s.weldVoltage, s.weldTime, s.weldPWM}),
              std::vector<double>({1, 1, 0, 181.5, 22, 12.25, 48}));
}

// The vector is replaced by exactly five entries in the order feedWire, returnWire, aspiration,
// weldEnabled, spotWeldEnabled; missing keys give 0, and the previous length and contents do not
// matter.
TEST_F(WeldTest, FeedWireStatusIsExactlyFiveValues) {
    struct Case {
        const char* name;
        std::vector<int> initial;
        std::string reply;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"empty list", {},
         R"({"feedWire":1,"returnWire":0,"aspiration":1,"weldEnabled":1,"spotWeldEnabled":0})", {1, 0, 1, 1, 0}},
        {"longer list shrinks", {9, 9, 9, 9, 9, 9, 9}, R"({"spotWeldEnabled":1,"feedWire":2})", {2, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        replyOnce(fake, 0x401B, 0x401C, c.reply);
        std::vector<int> status = c.initial;
        EXPECT_EQ(weld_get_feed_wire_status(handle, status), SUCCESS) << c.name;
        EXPECT_EQ(status, c.expected) << c.name;
    }
}

TEST_F(WeldTest, HostileRepliesLeaveRecordsUntouched) {
    // Wrong JSON types and text that cannot be read: -5 and the console line; the record is
    // left as it was.
    const ArcParam original = sampleArc();
    // A string where a number belongs, an array where an object belongs, an object where a bool
    // belongs, and an array as the root; each must end in EXCEPTION.
    const std::vector<std::string> wrongTypes = {
        R"({"weld_parameters":{"weld_voltage":"high"}})",
        R"({"weld_parameters":[1,2]})",
        R"({"arcon_parameters":{"arcon_ramp_enable":{"on":true}}})",
        R"([1,2,3])",
    };
    for (const std::string& reply : wrongTypes) {
        replyOnce(fake, 0x4008, 0x4009, reply);
        // Copied from the sample so any partial write before the failure would show up as a
        // changed field.
        ArcParam p = original;
        expectExceptionResult([&] { return weld_get_config(handle, 1, p); }, reply);
        EXPECT_EQ(p.weldVoltage, original.weldVoltage) << reply;
        EXPECT_EQ(p.arcOnRampEnable, original.arcOnRampEnable) << reply;
    }
    // Each unreadable text is sent as the reply to every reading operation; each reply code is its
    // request code plus one.
    for (const UnreadableReply& u : unreadableReplies("weld_parameters")) {
        for (unsigned request : {0x4008u, 0x400Cu, 0x4015u, 0x401Bu}) {
            replyOnce(fake, request, request + 1, u.text);
            ArcParam p = original;
            WaveParam wave;
            wave.swingFreq = 7;
            WeldState state;
            state.weldCurrent = 3;
            // Every output starts with a known value; the operations not being called must also
            // leave theirs alone.
            std::vector<int> status = {4};
            expectExceptionResult(
                [&] {
                    switch (request) {
                        case 0x4008: return weld_get_config(handle, 1, p);
                        case 0x400C: return weld_get_wave_weld_param(handle, 1, wave);
                        case 0x4015: return weld_get_monitor_status(handle, state);
                        default: return weld_get_feed_wire_status(handle, status);
                    }
                },
                u.name + " to " + std::to_string(request));
            EXPECT_EQ(p.weldCurrent, original.weldCurrent) << u.name;
            EXPECT_EQ(wave.swingFreq, 7.0) << u.name;
            EXPECT_EQ(state.weldCurrent, 3.0) << u.name;
            EXPECT_EQ(status, std::vector<int>{4}) << u.name;
        }
    }

    // weldCurrent is valid and comes before the bad pistolSwitch, yet stays 3, so the monitor
    // record is written only when the whole reply reads.
    replyOnce(fake, 0x4015, 0x4016, R"({"weldCurrent":5,"pistolSwitch":"on"})");
    WeldState s;
    s.weldCurrent = 3;
    expectExceptionResult([&] { return weld_get_monitor_status(handle, s); }, "monitor");
    EXPECT_EQ(s.weldCurrent, 3.0);

    // An array where an int belongs must leave the one-element vector as it was, not resized to
    // five.
    replyOnce(fake, 0x401B, 0x401C, R"({"feedWire":[1]})");
    std::vector<int> status = {4};
    expectExceptionResult([&] { return weld_get_feed_wire_status(handle, status); }, "feed wire");
    EXPECT_EQ(status, std::vector<int>{4});
}

TEST_F(WeldTest, MissingRepliesAndUnknownHandles) {
    ArcParam p = sampleArc();
    WeldState s;
    std::vector<int> status = {7};
    // A reply of another code does not answer a query.
    replyOnce(fake, 0x4008, 0x4016, "{}");
    EXPECT_EQ(weld_get_config(handle, 1, p), RECEIVE_FAILED);
    // Still the sampleArc value, so a failed receive writes nothing.
    EXPECT_EQ(p.weldCurrent, 180.0);
    // Neither 0 nor 999 is a connected handle; setters and getters alike report DISCONNECT.
    for (SOCKETFD h : {0, 999}) {
        EXPECT_EQ(weld_get_config(h, 1, p), DISCONNECT);
        EXPECT_EQ(weld_set_config(h, 1, p), DISCONNECT);
        EXPECT_EQ(weld_set_enable(h, 1), DISCONNECT);
        EXPECT_EQ(weld_set_wave_weld_param(h, 1, WaveParam{}), DISCONNECT);
        EXPECT_EQ(weld_get_monitor_status(h, s), DISCONNECT);
        EXPECT_EQ(weld_get_feed_wire_status(h, status), DISCONNECT);
    }
    EXPECT_EQ(status, std::vector<int>{7});
}

}  // namespace
