// Frames, global data, kinematics and diagnostics on the model: what is stored where, the
// replies' layouts, the user-frame arithmetic, the kinematic replies of every robot type as
// the library decodes them, and drive values that follow the motion.
#include <cmath>

#include <gtest/gtest.h>

#include "messaging/dh_param_reply.h"
#include "sim/frames.h"
#include "tests/sim/sim_model.h"

namespace {

using namespace qor::sim;
using qor::test::Model;
using qor::test::warning;

using Frames = std::vector<std::string>;
// Used for the expected angles in radians and for the degree conversions in the drive test.
constexpr double kPi = 3.14159265358979323846;

TEST(SimSettingsModel, FramesAreStoredPerRobotAndNumber) {
    // Two robots, so that each write to one robot can be checked against the other's untouched
    // defaults.
    Model m(2);
    // Each entry is a request code, its payload and the frames expected in reply, where an empty
    // list means no reply. The tool number set for robot 2 is not seen by robot 1. Tool numbers
    // must lie in 0..999 and user numbers in 1..999. A user frame is echoed at full double
    // precision, so 0.1 comes back as 0.10000000000000001.
    m.run({
        {0x380A, R"({"curToolNum":5,"robot":2})", {}},
        {0x380B, R"({"robot":2})", {R"(0x380C {"Tool":5,"curToolNum":5})"}},
        {0x380B, R"({"robot":1})", {R"(0x380C {"Tool":0,"curToolNum":0})"}},
        {0x380A, R"({"curToolNum":1000,"robot":1})", {warning(1004, "request 0x380A: curToolNum 1000 is outside 0..999")}},
        // Written in upper case, read back with the position in lower case, payload included.
        {0x3805, R"({"parameter":{"A":0.5,"B":-0.5,"C":1.5,"X":10.0,"Y":20.0,"Z":30.0},"robot":1,"tool":4,"toolNum":4})", {}},
        {0x3806, R"({"robot":1,"toolNum":4})",
         {R"(0x3807 {"tool":{"A":0.5,"B":-0.5,"C":1.5,"payload_inertia":0.0,"payload_mass":0.0,)"
          R"("payload_mass_center_X":0.0,"payload_mass_center_Y":0.0,"payload_mass_center_Z":0.0,"x":10.0,"y":20.0,"z":30.0}})"}},
        {0x3806, R"({"robot":2,"toolNum":4})",
         {R"(0x3807 {"tool":{"A":0.0,"B":0.0,"C":0.0,"payload_inertia":0.0,"payload_mass":0.0,)"
          R"("payload_mass_center_X":0.0,"payload_mass_center_Y":0.0,"payload_mass_center_Z":0.0,"x":0.0,"y":0.0,"z":0.0}})"}},
        {0x3C0A, R"({"robot":1,"userNum":7})", {}},
        {0x3C0B, R"({"robot":1})", {R"(0x3C0C {"curUserNum":7,"user":7})"}},
        // The user-frame write names no robot: robot 1.
        {0x3C07, R"({"pos":[1,2,3,0.1,0.2,0.3],"position":[1,2,3,0.1,0.2,0.3],"user":3,"userNum":3})", {}},
        {0x3C08, R"({"inquire":"Calibration","require":"Calibration","robot":1,"user":3,"userNum":3})",
         {R"(0x3C09 {"pos":[1.0,2.0,3.0,0.10000000000000001,0.20000000000000001,0.29999999999999999],)"
          R"("position":[1.0,2.0,3.0,0.10000000000000001,0.20000000000000001,0.29999999999999999]})"}},
        {0x3C08, R"({"robot":2,"userNum":3})", {R"(0x3C09 {"pos":[0.0,0.0,0.0,0.0,0.0,0.0],"position":[0.0,0.0,0.0,0.0,0.0,0.0]})"}},
        {0x3C08, R"({"robot":1,"userNum":0})", {warning(1004, "request 0x3C08: userNum 0 is outside 1..999")}},
    });
}

TEST(SimSettingsModel, UserFrameIsComputedFromItsThreeRecordedPoints) {
    // Origin at X 100, X axis along the base X, XY plane turned up onto the base XZ plane.
    Model m;
    // The robot's position is set directly before each recording request, so each calibration
    // point is exactly the given position.
    Robot& r = m.controller.robot(1);
    // The origin is at X 100, the X point lies 100 further along base X, and the third point is 50
    // up base Z. This makes the frame's Y axis the base Z axis, a +90 degree turn about X, which
    // is the pi/2 in the fourth entry of the expected frame.
    const Position origin{100, 0, 0, 0, 0, 0, 0}, onX{200, 0, 0, 0, 0, 0, 0}, inPlane{100, 0, 50, 0, 0, 0, 0};
    // Before any point is recorded, computing the frame is refused and names point 1 as missing.
    EXPECT_EQ(m.request(0x3C01, R"({"robot":1,"userNum":2})"),
              Frames{warning(1005, "request 0x3C01: point 1 of the user 2 calibration is not recorded")});
    const std::pair<Position, const char*> points[] = {{origin, "O"}, {onX, "X"}, {inPlane, "Y"}};
    for (const auto& [position, name] : points) {
        r.position = position;
        // Each recording names its point by letter and takes the robot's current position; the
        // request answers with no frame.
        EXPECT_EQ(m.request(0x3C03, std::string(R"({"inquire":")") + name + R"(","robot":1,"userNum":2})"), Frames{});
    }
    // A letter other than O, X or Y is refused with code 1004, and the quotes in the message
    // arrive escaped inside the JSON text.
    EXPECT_EQ(m.request(0x3C03, R"({"inquire":"Z","robot":1,"userNum":2})"),
              Frames{warning(1004, "request 0x3C03: calibration point \\\"Z\\\" is none of O, X, Y")});
    EXPECT_EQ(m.request(0x3C01, R"({"robot":1,"userNum":2})"), Frames{});
    const Frame expected{100, 0, 0, kPi / 2, 0, 0};
    // The result lands in the robot's user frame 2 and is compared with a tolerance, since its
    // angle comes out of trigonometry.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(r.userFrames[2][i], expected[i], 1e-12) << i;

    // A frame turned about Z, and points that span no plane.
    const auto turned = frameThroughPoints({0, 0, 0}, {0, 5, 0}, {-5, 0, 0});
    ASSERT_TRUE(turned);
    EXPECT_NEAR((*turned)[5], kPi / 2, 1e-12);
    EXPECT_NEAR((*turned)[3], 0.0, 1e-12);
    // Three points on one line span no plane, and neither does an X point equal to the origin, so
    // in both cases no frame is returned.
    EXPECT_FALSE(frameThroughPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
    EXPECT_FALSE(frameThroughPoints({1, 2, 3}, {1, 2, 3}, {0, 0, 0}));
}

TEST(SimSettingsModel, ToolCalibrationsCheckTheirPoints) {
    Model m;
    // Points 0 to 6 of tool 3 are recorded, seven in all.
    for (int point = 0; point < 7; ++point) {
        m.request(0x3802, R"({"pointNum":)" + std::to_string(point) + R"(,"toolNum":3})");
    }
    const std::string notComputed = "the 7-point tool calibration is not computed: the tool frame keeps its values";
    // Even with every point present, the 7-point calculation leaves the tool frame as it was and
    // answers with code 1006.
    EXPECT_EQ(m.request(0x3801, R"({"calibrationPointNum":7,"toolNum":3})"), Frames{warning(1006, "request 0x3801: " + notComputed)});
    // After the request with pointNum 2, the calculation reports point 3 as not recorded. Requests
    // count points from 0, while the messages count them from 1.
    m.request(0x3817, R"({"pointNum":2,"toolNum":3})");
    EXPECT_EQ(m.request(0x3801, R"({"calibrationPointNum":7,"toolNum":3})"),
              Frames{warning(1005, "request 0x3801: point 3 of the 7-point tool 3 calibration is not recorded")});
    // The points belong to their tool.
    EXPECT_EQ(m.request(0x3801, R"({"calibrationPointNum":7,"toolNum":4})"),
              Frames{warning(1005, "request 0x3801: point 1 of the 7-point tool 4 calibration is not recorded")});
    // The 2-or-20-point calibration takes point numbers 0 to 19, so 20 is refused with 1004.
    EXPECT_EQ(m.request(0x7102, R"({"pointNum":20})"), Frames{warning(1004, "request 0x7102: point 20 is outside 0..19")});
    m.request(0x7102, R"({"pointNum":0})");
    m.request(0x7102, R"({"pointNum":1})");
    // Two recorded points reach the calculation, which again keeps the tool frame and answers
    // 1006.
    EXPECT_EQ(m.request(0x7101, R"({"calNum":2,"noCalZero":false})"),
              Frames{warning(1006, "request 0x7101: the 2-or-20-point tool calibration is not computed: the tool frame "
                                   "keeps its values")});
}

// Two robots show that global names are shared: what one robot writes, the other reads.
TEST(SimSettingsModel, GlobalDataIsSharedByNameAndTyped) {
    Model m(2);
    // Written as integers, these values come back as doubles with .0 in the reply.
    const std::string position = "[1,0,0,0,0,0,0,10,20,30,0.5,0.25,0,0]";
    // A position written with robot 0 is read by robot 2, and an undefined name answers 1007. A GP
    // name is not found through the synchronised-position read, so the two kinds of global are
    // stored apart.
    m.run({
        // Written for no robot, read by any.
        {0x5604, R"({"coord":1.0,"pos":)" + position + R"(,"posName":"GP0001","robot":0})", {}},
        {0x5605, R"({"posName":"GP0001","robot":2})",
         {R"(0x5606 {"posValue":[1.0,0.0,0.0,0.0,0.0,0.0,0.0,10.0,20.0,30.0,0.5,0.25,0.0,0.0]})"}},
        {0x5605, R"({"posName":"GP0002","robot":1})", {warning(1007, "request 0x5605: global position \\\"GP0002\\\" is not defined")}},
        {0x561A, R"({"coord":0.0,"pos":[0,0,0,0,0,0,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14],"robot":1,"varname":"GE0001"})", {}},
        {0x561B, R"({"robot":1,"varname":"GE0001"})",
         {R"(0x561C {"posValue":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0]})"}},
        {0x561B, R"({"robot":1,"varname":"GP0001"})",
         {warning(1007, "request 0x561B: global synchronised position \\\"GP0001\\\" is not defined")}},
    });
    // Each variable keeps the value converted to its type.
    const std::vector<std::tuple<std::string, int, std::string>> variables = {
        {"GI001", 0, R"({"varType":0,"varValue":-2})"},
        {"GD001", 1, R"({"varType":1,"varValue":-2.75})"},
        {"GB001", 2, R"({"varType":2,"varValue":true})"},
        {"GS001", 3, R"({"varType":3,"varValue":"-2.75"})"},
    };
    // Robot 1 writes -2.75 to each variable and robot 2 reads it back. The integer holds -2 with
    // the fraction dropped toward zero, the double keeps -2.75, the bool turns true, and the
    // string holds the text -2.75.
    for (const auto& [name, type, reply] : variables) {
        EXPECT_EQ(m.request(0x5607, R"({"robot":1,"varName":")" + name + R"(","varType":)" + std::to_string(type) +
                                        R"(,"varValue":-2.75})"),
                  Frames{})
            << name;
        EXPECT_EQ(m.request(0x560B, R"({"robot":2,"varName":")" + name + R"(","varType":)" + std::to_string(type) + "}"),
                  Frames{"0x560C " + reply})
            << name;
    }
    // Variable types outside 0..3 are refused with 1004.
    EXPECT_EQ(m.request(0x5607, R"({"robot":1,"varName":"GX001","varType":-1,"varValue":1.0})"),
              Frames{warning(1004, "request 0x5607: variable type -1 is outside 0..3")});
    // 1e12 lies outside the 32-bit integer range given in the message, so the write is refused.
    // The read below then finds GI002 undefined: a refused write stores nothing.
    EXPECT_EQ(m.request(0x5607, R"({"robot":1,"varName":"GI002","varType":0,"varValue":1e12})"),
              Frames{warning(1004, "request 0x5607: integer value 1e+12 is outside -2.14748e+09..2.14748e+09")});
    EXPECT_EQ(m.request(0x560B, R"({"robot":1,"varName":"GI002","varType":0})"),
              Frames{warning(1007, "request 0x560B: global variable \\\"GI002\\\" is not defined")});
}

// Every double and text field of the record, to see which ones a decoding filled.
using P = RobotDHParam;
// Each of these fields is set to NaN before decoding, so a field that is still NaN afterwards was
// not filled by the decoding.
const std::vector<double P::*> kDhNumbers = {
    &P::L1, &P::L2, &P::L3, &P::L4, &P::L5, &P::L6, &P::L7, &P::L8, &P::L9, &P::L10, &P::L11, &P::L12, &P::L13,
    &P::L14, &P::L15, &P::L16, &P::L17, &P::L18, &P::L19, &P::L20, &P::dynamicLimit_max, &P::dynamicLimit_min,
    &P::pitch, &P::sliding_lead_value, &P::uplift_lead_value, &P::spray_distance, &P::threeAxisDirection,
    &P::fiveAxisDirection, &P::twoAxisConversionRatio, &P::threeAxisConversionRatio, &P::amplificationRatio,
    &P::conversionratio_x, &P::conversionratio_y, &P::conversionratio_z, &P::conversionratio_J1,
    &P::conversionratio_J2, &P::conversionratio_J3};
// These start as the text unset; a coefficient the decoding filled must not read 0.000000.
const std::vector<std::string P::*> kDhTexts = {&P::Couple_Coe_1_2, &P::Couple_Coe_2_3, &P::Couple_Coe_3_2,
                                                &P::Couple_Coe_3_4, &P::Couple_Coe_4_5, &P::Couple_Coe_4_6,
                                                &P::Couple_Coe_5_6};

TEST(SimSettingsModel, KinematicRepliesFitTheLayoutOfEveryRobotType) {
    // The library's decoding reads each type's layout: a reply of the wrong shape throws, a
    // key spelt wrongly reads 0. Every value the simulator sends is non-zero, so each field the
    // decoding fills must come out non-zero.
    for (int type = 0; type <= kMaxRobotType; ++type) {
        Model m(1, type);
        const Json::Value reply = m.reply(0x3A02, R"({"robot":1})");
        P param;
        for (double P::*field : kDhNumbers) param.*field = NAN;
        for (std::string P::*field : kDhTexts) param.*field = "unset";
        // Seeded with -1 so the check below shows that the decoding set upsideDown to 0 for every
        // type.
        param.upsideDown = -1;
        ASSERT_NO_THROW(RecvDhParaState::decode(reply, static_cast<RobotType>(type), param)) << "type " << type;
        int filled = 0;
        for (double P::*field : kDhNumbers) {
            if (std::isnan(param.*field)) continue;
            ++filled;
            EXPECT_NE(param.*field, 0.0) << "type " << type;
        }
        for (std::string P::*field : kDhTexts) {
            if (param.*field == "unset") continue;
            ++filled;
            EXPECT_NE(param.*field, "0.000000") << "type " << type;
        }
        EXPECT_EQ(param.upsideDown, 0) << "type " << type;
        // Only NOTYPE and ONE_AXLE_GENERAL may leave every field unfilled; every other type must
        // fill at least one.
        const bool withoutLinks = type == NOTYPE || type == ONE_AXLE_GENERAL;
        EXPECT_EQ(filled == 0, withoutLinks) << "type " << type << ": " << filled << " fields";
    }
}

TEST(SimSettingsModel, KinematicCalibrationAndEncoders) {
    Model m(1, FOUR_AXLE_SCARA);
    Robot& r = m.controller.robot(1);
    // One single-turn value per axis of the type: axis 3 stands at 90 degrees, 25.25 turns of
    // its motor (reduction 101), a quarter of a turn into the last.
    const Json::Value cycle = m.reply(0x3309, R"({"robot":1})")["value"];
    ASSERT_EQ(cycle.size(), 4u);
    // floor(0.25 * 131072) = 32768, a quarter turn in counts of the 131072-count encoder.
    EXPECT_EQ(cycle[2].asDouble(), std::floor(0.25 * 131072));
    // After the request that gives axis 3 the value 90, the same axis reads half a turn, 65536
    // counts.
    m.request(0x3307, R"({"axis":3,"robot":1,"value":[0,0,90.0,0,0,0,0]})");
    EXPECT_EQ(m.reply(0x3309, R"({"robot":1})")["value"][2].asDouble(), std::floor(0.5 * 131072));

    // Axis numbers are checked against the four axes of the type. The four-point calculation
    // answers result 0, and apply stays 0, until all four points are marked. After the fourth mark
    // it returns the lengths and angle offsets, and the stored result lists the four statuses with
    // them.
    m.run({
        {0x3301, R"({"axis":3,"clearEncoder":false,"robot":1})", {R"(0x3303 {"axis":3})"}},
        {0x3301, R"({"axis":5,"clearEncoder":false,"robot":1})", {warning(1004, "request 0x3301: axis 5 is outside 1..4")}},
        {0x3B02, R"({"AxisNum":5,"robot":1})", {warning(1004, "request 0x3B02: axis 5 is outside 1..4")}},
        {0x7201, R"({"ParamOf4Points":[1.0,2.0],"robot":1})", {R"(0x7204 {"result":0})"}},
        {0x7202, R"({"pointNum":1,"robot":1,"status":1})", {}},
        {0x7202, R"({"pointNum":2,"robot":1,"status":1})", {}},
        {0x7202, R"({"pointNum":3,"robot":1,"status":1})", {}},
        {0x7205, R"({"robot":1})", {R"(0x7206 {"apply":0})"}},
        {0x7202, R"({"pointNum":4,"robot":1,"status":1})", {}},
        {0x7201, R"({"ParamOf4Points":[1.0,2.0],"robot":1})",
         {R"(0x7204 {"dtheta":[0.0015,-0.00089999999999999998],"length":[0.12,-0.080000000000000002],"result":1})"}},
        {0x7207, R"({"robot":1})",
         {R"(0x7208 {"dtheta":[0.0015,-0.00089999999999999998],"length":[0.12,-0.080000000000000002],"result":1,"status":[1,1,1,1]})"}},
        {0x7205, R"({"robot":1})", {R"(0x7206 {"apply":1})"}},
        // Without kinematics a conversion changes only the header's coordinate system.
        {0x2A12, R"({"name":"P0001","pos":[0,0,0,0,0,0,0,1,2,3,4,5,6,7],"robot":1,"targetCoord":1})",
         {R"(0x2A13 {"name":"P0001","pos":[1.0,1.0,0.0,0.0,0.0,0.0,0.0,1.0,2.0,3.0,4.0,5.0,6.0,7.0]})"}},
    });
    // Axis 3, which stood at 90 before the requests above, now stands at 0.
    EXPECT_EQ(r.position[2], 0.0);
    const Json::Value joint = m.reply(0x3B02, R"({"AxisNum":1,"robot":1})")["Joint"];
    // Joint 1 of the SCARA has reduction 121, not the 101 of axis 3.
    EXPECT_EQ(joint["ReducRatio"].asDouble(), 121.0);
    EXPECT_EQ(joint["EncoderResolution"].asInt(), 131072);
    EXPECT_LT(joint["NegSWLimit"].asDouble(), joint["PosSWLimit"].asDouble());
}

TEST(SimSettingsModel, DriveValuesFollowTheMotion) {
    Model m;
    // Deadman 1 and full speed let the jog on axis 2 move at its full rate during the one-second
    // tick.
    m.request(0x2301, R"({"deadman":1})");
    m.request(0x2601, R"({"robot":1,"speed":100})");
    m.request(0x2901, R"({"axis":2,"direction":1})");  // 25 units/s
    m.tick(1.0);
    // Motor speed 25 * 121 / 6 rpm; torque 350 * cos(25 degrees) plus friction; load a tenth of it.
    const double rpm = 25.0 * 121.0 / 6.0;
    // 350 * cos(25 degrees) is about 317.2, and the friction 0.05 * 504.17 adds about 25.2, about
    // 342.4 in all. The torque reply should therefore hold 342 and the overload about 34.24.
    const double torque = 350.0 * std::cos(25.0 * kPi / 180.0) + 0.05 * rpm;
    EXPECT_EQ(m.reply(0x2A04, R"({"robot":1})"), qor::test::parse(R"({"vel":[0,504,0,0,0,0,0],"velSync":[0,0,0,0,0]})"));
    const Json::Value torques = m.reply(0x2A06, R"({"robot":1})");
    EXPECT_EQ(torques["torq"][1].asInt(), std::lround(torque));
    // Axis 3 stands at 90 degrees, so its expected torque 180 * cos(90 degrees) rounds to 0.
    EXPECT_EQ(torques["torq"][2].asInt(), std::lround(180.0 * std::cos(90.0 * kPi / 180.0)));
    EXPECT_EQ(torques["torqSync"].size(), 5u);
    EXPECT_NEAR(m.reply(0x2A0A, R"({"robot":1})")["motorOverload"][1].asDouble(), torque / 10.0, 1e-9);
    const Json::Value line = m.reply(0x2A22, R"({"robot":1})");
    // The line speed equals the jog speed of axis 2, 25 units per second.
    EXPECT_DOUBLE_EQ(line["actualLineVel"].asDouble(), 25.0);
    EXPECT_DOUBLE_EQ(line["axisActualVel"][1].asDouble(), 25.0);
    EXPECT_EQ(line["axisActualVelSync"].size(), 5u);
    // The answer is the first six joint values after the jog, with axis 2 moved from 0 to 25.
    EXPECT_EQ(m.reply(0x930D, R"({"robot":1,"typeCfg":{"craftid":1,"delaytime":0,"tableid":2}})"),
              qor::test::parse(R"({"pos":[0,25,90,0,-90,0]})"));

    // Standing still without power: no speed, no torque.
    m.request(0x2301, R"({"deadman":0})");
    // One short tick after the deadman is released is enough for the reads below to show zero
    // torque and zero line speed.
    m.tick(0.1);
    EXPECT_EQ(m.reply(0x2A06, R"({"robot":1})"), qor::test::parse(R"({"torq":[0,0,0,0,0,0,0],"torqSync":[0,0,0,0,0]})"));
    EXPECT_EQ(m.reply(0x2A22, R"({"robot":1})")["actualLineVel"].asDouble(), 0.0);

    // The identity reads; the sensor request is the JSON text null.
    m.run({
        {0x9305, R"({"robot":1})", {R"(0x9306 {"connected":true})"}},
        {0x5052, R"({"robot":1})", {R"(0x5053 {"controllerID":"QORSIM-000001"})"}},
        {0x930B, "null\n", {R"(0x930C {"data":[0,0,-49,0,0,0]})"}},
    });
}

}  // namespace
