// Laser cutting on the wire: exact request texts (field names as keys, sorted, no line feed,
// no robot number, null for the reads), and the all-or-nothing reading of each reply.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/integration/unreadable_replies.h"
#include "tests/integration/wire_cases.h"
#include "tests/support/process_records.h"

namespace {

using namespace qor::test;

using LaserTest = ConnectedTest;

// Only a few fields are set here. The rest keep their defaults, which kIoText shows as 0.
LaserCuttingIOParam sampleIo() {
    LaserCuttingIOParam p;
    p.io.AO_laserPower = 1;
    p.io.DI_capacitance_ = 4;
    p.io.DO_redLight = 16;
    p.io.pwm_port_ = 17;
    p.laser_fault.input_port = 21;
    p.water_cooler_fault.input_port = 24;
    return p;
}

// The expected text for sampleIo(). The robot-3 call and the plain call both produce this same
// text, because no robot number is sent.
const std::string kIoText =
    "{\"io\":{\"AO_laserPower\":1,\"AO_pressure\":0,\"DI_backMiddleArrival\":0,\"DI_capacitance_\":4,"
    "\"DI_followArrival\":0,\"DI_liftUpArrival\":0,\"DI_perforateArrival\":0,\"DO_aspiration\":0,"
    "\"DO_backMiddle\":0,\"DO_capacitance_\":0,\"DO_follow\":0,\"DO_highPressgas\":0,\"DO_liftUp\":0,"
    "\"DO_lightGate\":0,\"DO_lowPressgas\":0,\"DO_redLight\":16,\"pwm_port_\":17},"
    "\"laser_fault\":{\"input_port\":21},\"pressure_fault\":{\"input_port\":0},"
    "\"regulator_fault\":{\"input_port\":0},\"water_cooler_fault\":{\"input_port\":24}}";

// The expected text for sampleGlobal(). Real fields left at zero print as "0.0", integer fields
// print as 0, and the boolean prints as true.
const std::string kEquipmentText =
    "{\"RetreatDistance\":1.5,\"arrivalOutLightMode\":2,\"collisionDistance\":0.0,\"delAspiratedMode\":0,"
    "\"delAspiratedTime\":0.0,\"focusCompensation\":true,\"focusCompensationConstant\":0.0,"
    "\"focusCompensationPower\":0.0,\"focusCompensationTime\":0.0,\"focusFormula\":0,\"follow\":1,"
    "\"preAspiratedTime\":0.0,\"rePerforate\":0,\"waitFollowTime\":0.0,\"waitLiftUpTime\":0.25}";

LaserCuttingGlobalParam sampleGlobal() {
    LaserCuttingGlobalParam p;
    p.equipment.RetreatDistance = 1.5;
    p.equipment.arrivalOutLightMode = 2;
    p.equipment.focusCompensation = true;
    p.equipment.follow = 1;
    p.equipment.waitLiftUpTime = 0.25;
    return p;
}

// A reading's result; -5 must come with its console line.
void expectResult(const std::function<int()>& call, int expected, const std::string& name) {
    // An EXCEPTION result is routed through expectExceptionResult, which also checks the
    // accompanying console line. Every other result is compared directly.
    if (expected == EXCEPTION) {
        expectExceptionResult(call, name);
    } else {
        EXPECT_EQ(call(), expected) << name;
    }
}

TEST_F(LaserTest, OperationsSendTheirRequests) {
    LaserCuttingCraftParam craft;
    craft.num = 4;
    craft.cut.dutyRatio = 50;
    craft.cut.focusPosition = -1.5;
    craft.cut.power = 2000;
    craft.cut.note = "steel 2mm";
    LaserCuttingAnalogParam analog;
    // The x list has three points and the y list two. The request text shows both lists sent
    // exactly as given.
    analog.analogMatch.laserPower = {1, {0, 50, 100}, {0, 5}};  // unequal lengths go as they are
    analog.analogMatch.pressure = {2, {}, {1.5}};
    LaserCuttingGlobalParam globalOut;
    LaserCuttingIOParam ioOut;
    LaserCuttingAnalogParam analogOut;
    LaserCuttingCraftParam craftOut;
    // The craft read sends only the record number, so craftOut.num appears in the request as
    // {"num":4}.
    craftOut.num = 4;
    const std::vector<WireCase> cases = {
        {"io robot 3", [](SOCKETFD h) { return laser_cutting_set_io_parameter_robot(h, 3, sampleIo()); }, 0x4401,
         kIoText},
        {"io plain", [](SOCKETFD h) { return laser_cutting_set_io_parameter(h, sampleIo()); }, 0x4401, kIoText},
        {"global", [](SOCKETFD h) { return laser_cutting_set_global_parameter_robot(h, 2, sampleGlobal()); }, 0x4404,
         "{\"equipment\":" + kEquipmentText + "}"},
        {"craft", [&](SOCKETFD h) { return laser_cutting_set_craft_parameter(h, craft); }, 0x440A,
         "{\"cut\":{\"dutyRatio\":50,\"focusPosition\":-1.5,\"followHeight\":0.0,\"freq\":0,\"note\":\"steel 2mm\","
         "\"power\":2000,\"pressure\":0.0},\"num\":4}"},
        {"analog", [&](SOCKETFD h) { return laser_cutting_set_analog_parameter(h, analog); }, 0x4407,
         "{\"analogMatch\":{\"laserPower\":{\"level\":1,\"x\":[0.0,50.0,100.0],\"y\":[0.0,5.0]},"
         "\"pressure\":{\"level\":2,\"x\":[],\"y\":[1.5]}}}"},
        {"get global", [&](SOCKETFD h) { return laser_cutting_get_global_parameter(h, globalOut); }, 0x4405, "null",
         0x4406},
        {"get io", [&](SOCKETFD h) { return laser_cutting_get_io_parameter_robot(h, 2, ioOut); }, 0x4402, "null",
         0x4403},
        {"get analog", [&](SOCKETFD h) { return laser_cutting_get_analog_parameter(h, analogOut); }, 0x4408, "null",
         0x4409},
        {"get craft", [&](SOCKETFD h) { return laser_cutting_get_craft_parameter(h, craftOut); }, 0x440B,
         "{\"num\":4}", 0x440C},
    };
    // The scripted replies ({}) lack every key: the reads give -5 and are checked below.
    for (const WireCase& c : cases) {
        // Only the reads wait for an answer, so only they get a scripted "{}" reply. The sends get
        // none.
        if (c.replyCode != 0) replyOnce(fake, c.code, c.replyCode, "{}");
        const std::size_t before = fake.received().size();
        // "{}" lacks every key, so each read ends in EXCEPTION, while each send ends in SUCCESS.
        expectResult([&] { return c.call(handle); }, c.replyCode != 0 ? EXCEPTION : SUCCESS, c.name);
        // The search starts at the count taken before the call, so a frame left over from an
        // earlier case cannot match.
        const auto sent = fake.waitForCode(c.code, before);
        ASSERT_TRUE(sent) << c.name;
        EXPECT_EQ(sent->payload, c.payload) << c.name;
    }
}

// The read fills the record only when every key is present. A key the record does not use, such as
// "extra", does not stop the read.
TEST_F(LaserTest, CraftReplyFillsTheRecordOnlyWhenComplete) {
    LaserCuttingCraftParam p;
    p.num = 4;
    p.cut.note = "before";
    replyOnce(fake, 0x440B, 0x440C,
              R"({"cut":{"dutyRatio":50,"focusPosition":-1.5,"followHeight":2,"freq":500,"power":2000,)"
              R"("pressure":0.8,"note":"steel"},"num":4,"extra":true})");
    ASSERT_EQ(laser_cutting_get_craft_parameter(handle, p), SUCCESS);
    EXPECT_EQ(std::vector<double>({double(p.num), double(p.cut.dutyRatio), p.cut.focusPosition, p.cut.followHeight,
                                   double(p.cut.freq), double(p.cut.power), p.cut.pressure}),
              std::vector<double>({4, 50, -1.5, 2, 500, 2000, 0.8}));
    EXPECT_EQ(p.cut.note, "steel");

    // A reply lacking "note" cannot be read: -5, and the record stays as it was.
    replyOnce(fake, 0x440B, 0x440C,
              R"({"cut":{"dutyRatio":1,"focusPosition":1,"followHeight":1,"freq":1,"power":1,"pressure":1},"num":9})");
    expectExceptionResult([&] { return laser_cutting_get_craft_parameter(handle, p); }, "no note");
    // The reply held num 9 and dutyRatio 1, yet neither was applied because "note" was missing.
    EXPECT_EQ(p.num, 4);
    EXPECT_EQ(p.cut.dutyRatio, 50);
    EXPECT_EQ(p.cut.note, "steel");
}

TEST_F(LaserTest, EveryReplyConvertsAllOrNothing) {
    const std::string deep = nestedArrays(1001);
    const std::string io = kIoText;
    struct Case {
        std::string name;
        std::string reply;
        int expected;
    };
    // Replaces the first occurrence of from in the text. from must be present, or
    // std::string::replace throws on the npos position.
    auto withIo = [&](const std::string& from, const std::string& to) {
        std::string text = io;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A fraction in an integer field is cut, so 2.9 reads as 2. Text, booleans, null, 1e300, wrong
    // containers, deep nesting, a half-length cut and non-JSON text are all rejected.
    std::vector<Case> cases = {
        {"complete", io, SUCCESS},
        {"a number with a fraction is truncated", withIo("\"AO_pressure\":0", "\"AO_pressure\":2.9"), SUCCESS},
        {"missing fault", withIo(",\"pressure_fault\":{\"input_port\":0}", ""), EXCEPTION},
        {"missing key inside", withIo("\"AO_pressure\":0,", ""), EXCEPTION},
        {"text for an int", withIo("\"AO_pressure\":0", "\"AO_pressure\":\"0\""), EXCEPTION},
        {"boolean for an int", withIo("\"AO_pressure\":0", "\"AO_pressure\":true"), EXCEPTION},
        {"null for an int", withIo("\"AO_pressure\":0", "\"AO_pressure\":null"), EXCEPTION},
        {"out of int range", withIo("\"AO_pressure\":0", "\"AO_pressure\":1e300"), EXCEPTION},
        {"array for an object", withIo("\"laser_fault\":{\"input_port\":21}", "\"laser_fault\":[21]"), EXCEPTION},
        {"deeply nested", withIo("\"laser_fault\":{\"input_port\":21}", "\"laser_fault\":" + deep), EXCEPTION},
        {"deeply nested root", deep, EXCEPTION},
        {"truncated", io.substr(0, io.size() / 2), EXCEPTION},
        {"not JSON", "garbage", EXCEPTION},
        {"JSON null", "null", EXCEPTION},
    };
    // The shared unreadable replies are built around the "laser_fault" key, and each is expected
    // to fail.
    for (const UnreadableReply& u : unreadableReplies("laser_fault")) cases.push_back({u.name, u.text, EXCEPTION});
    for (const Case& c : cases) {
        replyOnce(fake, 0x4402, 0x4403, c.reply);
        LaserCuttingIOParam p;
        // 7 appears in no reply. On success, DO_follow takes kIoText's 0. On failure, it stays 7
        // and laser_fault.input_port keeps its default 0 rather than 21.
        p.io.DO_follow = 7;
        expectResult([&] { return laser_cutting_get_io_parameter(handle, p); }, c.expected, c.name);
        EXPECT_EQ(p.io.DO_follow, c.expected == SUCCESS ? 0 : 7) << c.name;
        EXPECT_EQ(p.laser_fault.input_port, c.expected == SUCCESS ? 21 : 0) << c.name;
    }

    // Kinds of the other records: a boolean field, curve point lists.
    struct Other {
        const char* name;
        unsigned request;
        unsigned reply;
        std::string text;
        int expected;
    };
    const std::string curve = R"({"level":1,"x":[0,50,100],"y":[0,5]})";
    const std::vector<Other> others = {
        {"equipment", 0x4405, 0x4406, "{\"equipment\":" + kEquipmentText + "}", SUCCESS},
        {"number for a boolean", 0x4405, 0x4406,
         "{\"equipment\":" + std::string(kEquipmentText).replace(kEquipmentText.find("true"), 4, "1") + "}",
         EXCEPTION},
        {"curves", 0x4408, 0x4409, "{\"analogMatch\":{\"laserPower\":" + curve + ",\"pressure\":" + curve + "}}",
         SUCCESS},
        {"text in a point list", 0x4408, 0x4409,
         "{\"analogMatch\":{\"laserPower\":" + curve + R"(,"pressure":{"level":1,"x":["0"],"y":[]}}})",
         EXCEPTION},
        {"missing curve", 0x4408, 0x4409, "{\"analogMatch\":{\"laserPower\":" + curve + "}}", EXCEPTION},
    };
    for (const Other& c : others) {
        replyOnce(fake, c.request, c.reply, c.text);
        LaserCuttingGlobalParam global;
        // Both sentinels are 9. A successful read changes them to 1, taken from "follow" and from
        // the curve's "level".
        global.equipment.follow = 9;
        LaserCuttingAnalogParam analog;
        analog.analogMatch.pressure.level = 9;
        expectResult(
            [&] {
                // The request code decides which read runs and which record the checks below
                // inspect.
                return c.request == 0x4405 ? laser_cutting_get_global_parameter(handle, global)
                                           : laser_cutting_get_analog_parameter(handle, analog);
            },
            c.expected, c.name);
        if (c.request == 0x4405) {
            EXPECT_EQ(global.equipment.follow, c.expected == SUCCESS ? 1 : 9) << c.name;
            if (c.expected == SUCCESS) {
                EXPECT_TRUE(global.equipment.focusCompensation);
            }
        } else {
            EXPECT_EQ(analog.analogMatch.pressure.level, c.expected == SUCCESS ? 1 : 9) << c.name;
            if (c.expected == SUCCESS) {
                EXPECT_EQ(analog.analogMatch.laserPower.y, (std::vector<double>{0, 5}));
            }
        }
    }
}

TEST_F(LaserTest, NonFiniteNumbersAndUnknownHandlesSendNothing) {
    const std::size_t before = fake.received().size();
    LaserCuttingGlobalParam global;
    // NaN in any real field makes the send refuse with PARAM_ERR, and so does the infinity in the
    // curve below.
    global.equipment.waitFollowTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(laser_cutting_set_global_parameter(handle, global), PARAM_ERR);
    LaserCuttingAnalogParam analog;
    analog.analogMatch.pressure.y = {1, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(laser_cutting_set_analog_parameter(handle, analog), PARAM_ERR);
    // A curve too long for one request frame.
    analog.analogMatch.pressure.y.assign(20000, 0.123456789);
    EXPECT_EQ(laser_cutting_set_analog_parameter_robot(handle, 2, analog), PARAM_ERR);
    expectNothingSentSince(fake, handle, before);

    LaserCuttingCraftParam craft;
    // Handle 0 and handle 999 are both unknown, so sends and reads alike report DISCONNECT.
    for (SOCKETFD h : {0, 999}) {
        EXPECT_EQ(laser_cutting_set_craft_parameter(h, craft), DISCONNECT);
        EXPECT_EQ(laser_cutting_get_craft_parameter(h, craft), DISCONNECT);
        EXPECT_EQ(laser_cutting_set_io_parameter_robot(h, 1, LaserCuttingIOParam{}), DISCONNECT);
    }
    // No reply in time.
    EXPECT_EQ(laser_cutting_get_global_parameter(handle, global), RECEIVE_FAILED);
    // The read that timed out wrote nothing, so the NaN set earlier is still there.
    EXPECT_TRUE(std::isnan(global.equipment.waitFollowTime));
}

}  // namespace
