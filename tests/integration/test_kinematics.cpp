// Kinematic operations on the wire: exact request texts, the zero-offset and list-length
// refusals, the reply shaping of the calibration reads, and the decoding of the kinematic
// parameters for every robot type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "messaging/dh_param_reply.h"
#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using KinematicsTest = ConnectedTest;

// Each case gives a name, the call, the request code, the exact payload with keys in sorted order
// and a closing line feed, and, for operations that wait for an answer, the reply code. Calls
// without a robot number go out as robot 1. In a zero-offset request, the axis picks the slot in
// "value": axis 3 puts 1.5 at index 2, and every other slot is 0. In a conversion request, a
// seven-entry header comes first, with the origin coordinate in its first slot, and the seven
// positions follow it.
TEST_F(KinematicsTest, OperationsSendTheirRequests) {
    // These variables only receive the reads' results; this test checks the requests alone.
    std::vector<double> out;
    int apply = 0;
    RobotJointParam joint;
    const std::vector<double> pos = {1.5, -2, 3, 4, 5, 6, 7.25};
    // Whole numbers carry ".0" in the request text. For example, -2 is written as "-2.0" and 7.25
    // is written as it stands.
    const std::string posText = "1.5,-2.0,3.0,4.0,5.0,6.0,7.25";
    const std::vector<WireCase> cases = {
        {"zero position", [](SOCKETFD h) { return set_axis_zero_position_robot(h, 2, 4); }, 0x3301,
         "{\"axis\":4,\"clearEncoder\":false,\"robot\":2}\n", 0x3303},
        {"zero offset", [](SOCKETFD h) { return set_zero_pos_deviation(h, 3, 1.5); }, 0x3307,
         "{\"axis\":3,\"robot\":1,\"value\":[0,0,1.5,0,0,0,0]}\n"},
        {"zero offset lower bound", [](SOCKETFD h) { return set_zero_pos_deviation_robot(h, 2, 1, -360.0); }, 0x3307,
         "{\"axis\":1,\"robot\":2,\"value\":[-360.0,0,0,0,0,0,0]}\n"},
        {"zero offset upper bound", [](SOCKETFD h) { return set_zero_pos_deviation(h, 6, 360); }, 0x3307,
         "{\"axis\":6,\"robot\":1,\"value\":[0,0,0,0,0,360.0,0]}\n"},
        {"single cycle", [&](SOCKETFD h) { return get_single_cycle_robot(h, 2, out); }, 0x3309, "{\"robot\":2}\n",
         0x330A},
        {"four point", [&](SOCKETFD h) { return get_four_point(h, out); }, 0x7207, "{\"robot\":1}\n", 0x7208},
        {"four point mark", [](SOCKETFD h) { return set_four_point_mark_robot(h, 2, 3, 1); }, 0x7202,
         "{\"pointNum\":3,\"robot\":2,\"status\":1}\n"},
        {"four point calculation", [&](SOCKETFD h) { return four_point_calculation(h, 1.5, 2, out); }, 0x7201,
         "{\"ParamOf4Points\":[1.5,2.0],\"robot\":1}\n", 0x7204},
        {"apply DH", [&](SOCKETFD h) { return set_result_for_DH_robot(h, 3, apply); }, 0x7205, "{\"robot\":3}\n",
         0x7206},
        {"convert from joints", [&](SOCKETFD h) { return get_origin_coord_to_target_coord(h, 0, pos, 1, out); },
         0x2A12, "{\"name\":\"P0001\",\"pos\":[0,0,0,0,0,0,0," + posText + "],\"robot\":1,\"targetCoord\":1}\n",
         0x2A13},
        {"convert from coord 2", [&](SOCKETFD h) { return get_origin_coord_to_target_coord_robot(h, 2, 2, pos, 0, out); },
         0x2A12, "{\"name\":\"P0001\",\"pos\":[2,1,0,0,0,0,0," + posText + "],\"robot\":2,\"targetCoord\":0}\n",
         0x2A13},
        {"joint param", [&](SOCKETFD h) { return get_robot_joint_param_robot(h, 2, 3, joint); }, 0x3B02,
         "{\"AxisNum\":3,\"robot\":2}\n", 0x3B03},
    };
    // The fake peer and the handle come from the ConnectedTest fixture, so every case runs over
    // the same connection.
    expectRequests(fake, handle, cases);
}

// Argument checks must come before any frame is written. The frame count taken first lets the test
// show that no refused call sent anything.
TEST_F(KinematicsTest, BadOffsetsAndShortPositionsAreRefusedWithoutSending) {
    // The output is preset to {5}, so a refused conversion can be shown to leave it untouched.
    std::vector<double> out = {5};
    const std::size_t before = fake.received().size();
    // Axes 1 through 6 and offsets of exactly ±360 are accepted in the previous test. Axis 7, axis
    // 0, ±360.5 and NaN fall outside those ranges and are refused.
    for (const auto& [axis, deviation] : std::vector<std::pair<int, double>>{
             {7, 1.0}, {0, 1.0}, {3, 360.5}, {3, -360.5}, {3, std::nan("")}}) {
        EXPECT_EQ(set_zero_pos_deviation(handle, axis, deviation), PARAM_ERR) << axis << " " << deviation;
    }
    // Only six positions are given. The conversion accepts seven, as the other cases show, so this
    // call is refused.
    EXPECT_EQ(get_origin_coord_to_target_coord(handle, 0, std::vector<double>(6, 1.0), 1, out), PARAM_ERR);
    EXPECT_EQ(out, std::vector<double>{5});
    expectNothingSentSince(fake, handle, before);
    // On a known handle, axis 7 would give PARAM_ERR. On handle 500 the call gives DISCONNECT
    // instead, which shows the order of the two checks.
    EXPECT_EQ(set_zero_pos_deviation(500, 7, 1.0), DISCONNECT);  // the handle is looked up first
}

// No reply is scripted for 0x3301, so the 0x3303 acknowledgement never comes and the call reports
// a receive failure rather than success.
TEST_F(KinematicsTest, ZeroPositionWithoutAcknowledgementIsReceiveFailed) {
    EXPECT_EQ(set_axis_zero_position(handle, 1), RECEIVE_FAILED);
}

// Each case scripts one reply and checks how the read reshapes a list that starts out already
// filled. This shows which reads replace the list, which pad it and which keep it.
TEST_F(KinematicsTest, CalibrationReadsShapeTheirLists) {
    struct Case {
        const char* name;
        std::function<int(SOCKETFD, std::vector<double>&)> call;
        unsigned code;
        unsigned replyCode;
        std::vector<double> initial;
        std::string reply;
        std::vector<double> expected;
    };
    // These lambdas fix the extra arguments, so every read fits the single call signature the Case
    // struct uses.
    const auto singleCycle = [](SOCKETFD h, std::vector<double>& v) { return get_single_cycle(h, v); };
    const auto fourPoint = [](SOCKETFD h, std::vector<double>& v) { return get_four_point(h, v); };
    const auto calculation = [](SOCKETFD h, std::vector<double>& v) { return four_point_calculation(h, 1, 2, v); };
    const auto convert = [](SOCKETFD h, std::vector<double>& v) {
        return get_origin_coord_to_target_coord(h, 1, std::vector<double>(7, 0.0), 0, v);
    };
    const std::vector<double> five = {9, 8, 7, 6, 5};
    // Single cycle copies "value" at its own length, and a missing key empties the list. Four
    // point flattens status(4), length(2), dtheta(2) and a truncated result into nine entries,
    // with 1.9 becoming 1 and missing keys reading as 0. The calculation pads the list to five
    // entries while result is 0. When result is 1 it writes [1, length0, length1, dtheta0,
    // dtheta1]. Any other result leaves the list alone. The conversion keeps pos[7..13] and drops
    // the header, so ten 9s become seven values.
    const std::vector<Case> cases = {
        {"cycle empties", singleCycle, 0x3309, 0x330A, {9, 9, 9}, R"({"value":[]})", {}},
        {"cycle without list", singleCycle, 0x3309, 0x330A, {9}, R"({"robot":1})", {}},
        {"cycle takes the reply's length", singleCycle, 0x3309, 0x330A, {9}, R"({"value":[1.5,2.5]})", {1.5, 2.5}},
        {"four point", fourPoint, 0x7207, 0x7208, std::vector<double>(12, 3.0),
         R"({"status":[1,2,3,4],"length":[5.5,6.5],"dtheta":[7.5,8.5],"result":1.9})",
         {1, 2, 3, 4, 5.5, 6.5, 7.5, 8.5, 1}},
        {"four point missing keys", fourPoint, 0x7207, 0x7208, {}, R"({"length":[5.5]})",
         {0, 0, 0, 0, 5.5, 0, 0, 0, 0}},
        {"calculation pending keeps values", calculation, 0x7201, 0x7204, five, R"({"result":0,"length":[1,1]})",
         five},
        {"calculation pending pads", calculation, 0x7201, 0x7204, {4}, R"({"result":0})", {4, 0, 0, 0, 0}},
        {"calculation done", calculation, 0x7201, 0x7204, {}, R"({"result":1,"length":[1.5,2.5],"dtheta":[3.5,4.5]})",
         {1, 1.5, 2.5, 3.5, 4.5}},
        {"calculation other result", calculation, 0x7201, 0x7204, {4, 4, 4}, R"({"result":2,"length":[1,1]})",
         {4, 4, 4}},
        {"conversion", convert, 0x2A12, 0x2A13, std::vector<double>(10, 9.0),
         R"({"pos":[1,1,0,0,0,0,0,10,20,30,40,50,60,70]})", {10, 20, 30, 40, 50, 60, 70}},
    };
    // replyOnce scripts exactly one answer, so each case needs its own reply before its call.
    for (const Case& c : cases) {
        replyOnce(fake, c.code, c.replyCode, c.reply);
        // Each case works on a fresh copy of its starting list, so no result carries over into the
        // next case.
        std::vector<double> values = c.initial;
        EXPECT_EQ(c.call(handle, values), SUCCESS) << c.name;
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

// The flag is preset to 7, so each case shows the flag is written every time. Only an "apply" of
// exactly 1 gives 1, while 2 and a missing key both give 0.
TEST_F(KinematicsTest, ApplyFlagIsOneOnlyForApplyOne) {
    for (const auto& [reply, expected] : std::vector<std::pair<std::string, int>>{
             {R"({"apply":1})", 1}, {R"({"apply":2})", 0}, {"{}", 0}}) {
        replyOnce(fake, 0x7205, 0x7206, reply);
        int apply = 7;
        EXPECT_EQ(set_result_for_DH(handle, apply), SUCCESS) << reply;
        EXPECT_EQ(apply, expected) << reply;
    }
}

// The two integer fields are cut toward zero. EncoderResolution 131072.9 becomes 131072, and
// Direction -1.7 becomes -1 rather than the floor, -2. The real fields keep their exact values.
TEST_F(KinematicsTest, JointParametersTruncateTheIntegerFields) {
    replyOnce(fake, 0x3B02, 0x3B03,
              R"({"Joint":{"ReducRatio":1.5,"EncoderResolution":131072.9,"PosSWLimit":170.5,"NegSWLimit":-170.5,)"
              R"("RatedRotSpeed":3000,"RatedDeRotSpeed":2999,"MaxRotSpeed":4500,"MaxDeRotSpeed":4499,)"
              R"("RatedVel":90.5,"DeRatedVel":89.5,"MaxAcc":2.5,"MaxDecel":-2.5,"Direction":-1.7}})");
    RobotJointParam p;
    ASSERT_EQ(get_robot_joint_param(handle, 1, p), SUCCESS);
    EXPECT_EQ(p.encoderResolution, 131072);
    EXPECT_EQ(p.direction, -1);
    const std::vector<double> reals = {p.reducRatio, p.posSWLimit,    p.negSWLimit, p.ratedRotSpeed,
                                       p.ratedDeRotSpeed, p.maxRotSpeed, p.maxDeRotSpeed, p.ratedVel,
                                       p.deRatedVel,      p.maxAcc,      p.maxDecel};
    EXPECT_EQ(reals, (std::vector<double>{1.5, 170.5, -170.5, 3000, 2999, 4500, 4499, 90.5, 89.5, 2.5, -2.5}));
}

// Each reply has the expected key but the wrong JSON type. The read reports an exception and
// leaves the caller's output exactly as it was before.
TEST_F(KinematicsTest, WrongJsonTypesGiveExceptionAndKeepOutputs) {
    RobotJointParam joint;
    // maxAcc is preset to 3, so a partial write of the joint record would show up in the check
    // below.
    joint.maxAcc = 3;
    replyOnce(fake, 0x3B02, 0x3B03, R"({"Joint":[1,2]})");
    expectExceptionResult([&] { return get_robot_joint_param(handle, 1, joint); }, "Joint as array");
    EXPECT_EQ(joint.maxAcc, 3.0);

    std::vector<double> values = {1};
    replyOnce(fake, 0x7207, 0x7208, R"({"length":{"a":1}})");
    expectExceptionResult([&] { return get_four_point(handle, values); }, "length as object");
    EXPECT_EQ(values, std::vector<double>{1});

    // A reply that is not JSON cannot be read either: never success.
    replyOnce(fake, 0x2A12, 0x2A13, "nope");
    expectExceptionResult([&] { return get_origin_coord_to_target_coord(handle, 1, std::vector<double>(7, 0.0), 0, values); },
                          "conversion not JSON");
    EXPECT_EQ(values, std::vector<double>{1});
}

// ---- Kinematic parameters -------------------------------------------------------------------

using P = RobotDHParam;
// The macro pairs each field's name as text with its pointer to member, so the loops below can
// both print and reach every field.
#define QOR_FIELD(name) {#name, &P::name}
// The order here is relied on elsewhere. L1 to L20 must stay first, because named() and the
// collaborative case write kRealFields[n - 1] as Ln.
const std::vector<std::pair<const char*, double P::*>> kRealFields = {
    QOR_FIELD(L1), QOR_FIELD(L2), QOR_FIELD(L3), QOR_FIELD(L4), QOR_FIELD(L5), QOR_FIELD(L6), QOR_FIELD(L7),
    QOR_FIELD(L8), QOR_FIELD(L9), QOR_FIELD(L10), QOR_FIELD(L11), QOR_FIELD(L12), QOR_FIELD(L13), QOR_FIELD(L14),
    QOR_FIELD(L15), QOR_FIELD(L16), QOR_FIELD(L17), QOR_FIELD(L18), QOR_FIELD(L19), QOR_FIELD(L20),
    QOR_FIELD(dynamicLimit_max), QOR_FIELD(dynamicLimit_min), QOR_FIELD(pitch), QOR_FIELD(sliding_lead_value),
    QOR_FIELD(uplift_lead_value), QOR_FIELD(spray_distance), QOR_FIELD(threeAxisDirection),
    QOR_FIELD(fiveAxisDirection), QOR_FIELD(twoAxisConversionRatio), QOR_FIELD(threeAxisConversionRatio),
    QOR_FIELD(amplificationRatio), QOR_FIELD(conversionratio_x), QOR_FIELD(conversionratio_y),
    QOR_FIELD(conversionratio_z), QOR_FIELD(conversionratio_J1), QOR_FIELD(conversionratio_J2),
    QOR_FIELD(conversionratio_J3)};
// This order must match the enum c12…c56 and the kTexts table in couplings(), which both index it
// by position.
const std::vector<std::pair<const char*, std::string P::*>> kTextFields = {
    QOR_FIELD(Couple_Coe_1_2), QOR_FIELD(Couple_Coe_2_3), QOR_FIELD(Couple_Coe_3_2), QOR_FIELD(Couple_Coe_3_4),
    QOR_FIELD(Couple_Coe_4_5), QOR_FIELD(Couple_Coe_4_6), QOR_FIELD(Couple_Coe_5_6)};
#undef QOR_FIELD

// A record whose every field shows whether the decoding wrote it.
P untouched() {
    P p;
    // -1 and "unset" appear in no reply, so any field that still holds them was not written by the
    // decoder.
    for (const auto& field : kRealFields) p.*field.second = -1;
    for (const auto& field : kTextFields) p.*field.second = "unset";
    // upsideDown is in neither table, so it gets its sentinel set by hand.
    p.upsideDown = -1;
    return p;
}

void expectSameRecord(const P& actual, const P& expected, const std::string& name) {
    // Only fields in the two tables and upsideDown are compared. A member of RobotDHParam that is
    // missing from both tables goes unchecked.
    for (const auto& [field, member] : kRealFields) EXPECT_EQ(actual.*member, expected.*member) << name << " " << field;
    for (const auto& [field, member] : kTextFields) EXPECT_EQ(actual.*member, expected.*member) << name << " " << field;
    EXPECT_EQ(actual.upsideDown, expected.upsideDown) << name << " upsideDown";
}

// Replies in the two shapes of "Link". Every value is distinct: Link[i] holds d = 10i + 1,
// a = 10i + 2 and theta = 10i + 3; named lengths Ln hold 100 + n; root lengths 200 + n.
const std::string kCommon =
    R"("CoupleCoe":{"Couple_Coe_1_2":0.5,"Couple_Coe_2_3":1.25,"Couple_Coe_3_2":-2,"Couple_Coe_3_4":3,)"
    R"("Couple_Coe_4_5":0.125,"Couple_Coe_4_6":6.5,"Couple_Coe_5_6":7.75},"pitch":9.5,)"
    R"("dynamicLimit":{"max":11.5,"min":-11.5},"upsideDown":1,)"
    R"("L1":201,"L2":202,"L3":203,"L4":204,"L5":205,"L6":206,"L7":207)";
// The six rows are Link[0] to Link[5], following the numbering the comment above gives.
const std::string kRowsReply =
    R"({"Link":[{"d":1,"a":2,"theta":3},{"d":11,"a":12,"theta":13},{"d":21,"a":22,"theta":23},)"
    R"({"d":31,"a":32,"theta":33},{"d":41,"a":42,"theta":43},{"d":51,"a":52,"theta":53}],)" +
    kCommon + "}";
// Beyond L1 to L14, the named shape carries the conversionRatio list (301 to 303), x_/y_/z_ratio
// (311 to 313), theta 321 and conversionRatio_X/Y/Z (331 to 333), all distinct so the source of
// each field can be told apart.
const std::string kNamedReply =
    R"({"Link":{"L1":101,"L2":102,"L3":103,"L4":104,"L5":105,"L6":106,"L7":107,"L8":108,"L9":109,"L10":110,)"
    R"("L11":111,"L12":112,"L13":113,"L14":114,"conversionRatio":[301,302,303],"x_ratio":311,"y_ratio":312,)"
    R"("z_ratio":313,"theta":321,"conversionRatio_X":331,"conversionRatio_Y":332,"conversionRatio_Z":333},)" +
    kCommon + "}";

// For example, d(4) is 41, a(1) is 12 and theta(2) is 23, which are the values kRowsReply places
// in those rows.
double d(int i) { return 10 * i + 1; }
double a(int i) { return 10 * i + 2; }
double theta(int i) { return 10 * i + 3; }
void named(P& p, int count) {
    // The field at index n-1 of kRealFields is Ln, so named(p, 3) sets L1 to L3 to 101, 102 and
    // 103.
    for (int n = 1; n <= count; ++n) p.*kRealFields[n - 1].second = 100 + n;
}
// The coefficients named by their position in kTextFields, with the "%f" texts of kCommon.
void couplings(P& p, std::initializer_list<int> which) {
    static const char* const kTexts[] = {"0.500000", "1.250000", "-2.000000", "3.000000",
                                         "0.125000", "6.500000", "7.750000"};
    // Only the listed coefficients are written. The rest keep their "unset" sentinel, as a layout
    // that skips them would leave them.
    for (int i : which) p.*kTextFields[i].second = kTexts[i];
}
// These values are positions in kTextFields, in the same order.
enum { c12, c23, c32, c34, c45, c46, c56 };
const std::initializer_list<int> kAll = {c12, c23, c32, c34, c45, c46, c56};

struct DhCase {
    RobotType type;
    // This reference binds to kRowsReply or kNamedReply, which live at namespace scope.
    const std::string& reply;
    std::function<void(P&)> fill;  // the fields the type's layout writes (besides upsideDown)
};

// The decoded record is compared field by field with a sentinel record on which only the type's
// fill has run. A type that writes fields it should not, or skips fields it should write, fails
// the test.
TEST(RobotDhDecoding, EachRobotTypeFillsItsOwnFields) {
    const auto sixAxle = [](P& p) {
        // Six-axle layout in worked numbers: L1 = 1, L2 = 12, L3 = 22, L4 = 41, L5 = 51, L6 = 2,
        // L7 = 11. The directions come from theta of rows 4 and 2, which are 43 and 23.
        p.L1 = d(0), p.L2 = a(1), p.L3 = a(2), p.L4 = d(4), p.L5 = d(5), p.L6 = a(0), p.L7 = d(1);
        p.fiveAxisDirection = theta(4), p.threeAxisDirection = theta(2);
        couplings(p, kAll);
    };
    // The angle types take a from rows 0 to 2 (2, 12 and 22) as the x, y and z conversion ratios.
    const auto angle = [](P& p) { p.conversionratio_x = a(0), p.conversionratio_y = a(1), p.conversionratio_z = a(2); };
    const auto abnormity = [](P& p) {
        p.L1 = d(0), p.L2 = d(1), p.L3 = d(2), p.twoAxisConversionRatio = a(1), p.threeAxisConversionRatio = a(2);
    };
    const std::vector<DhCase> cases = {
        {NOTYPE, kRowsReply, [](P&) {}},
        {ONE_AXLE_GENERAL, kRowsReply, [](P&) {}},
        {static_cast<RobotType>(25), kRowsReply, [](P&) {}},  // not a known type
        {SIX_AXLE_GENERAL, kRowsReply, sixAxle},
        {SIX_AXLE_ONE_GENERAL, kRowsReply, sixAxle},
        {FOUR_AXLE_SCARA, kRowsReply,
         [](P& p) { p.L1 = d(3), p.L2 = a(0), p.L3 = a(1), p.pitch = 9.5, couplings(p, {c12, c23, c34}); }},
        {FOUR_AXLE_STACK, kRowsReply,
         [](P& p) {
             p.L1 = a(0), p.L2 = a(1), p.L3 = a(2), p.L4 = a(3), p.L5 = d(3), p.L6 = d(2);
             // These come from kCommon's "dynamicLimit" object. No other layout here reads that
             // object.
             p.dynamicLimit_max = 11.5, p.dynamicLimit_min = -11.5;
             couplings(p, {c23, c34});
         }},
        {FOUR_AXLE_GENERAL, kRowsReply,
         [](P& p) { p.L1 = a(0), p.L2 = a(1), p.L3 = a(2), p.L4 = a(3), p.L5 = d(3), couplings(p, {c23, c34}); }},
        {FIVE_AXLE_GENERAL, kRowsReply,
         [](P& p) {
             p.L1 = d(0), p.L2 = a(1), p.L3 = a(2), p.L4 = d(3), p.L5 = d(5), p.L6 = a(0), p.L7 = d(1);
             p.fiveAxisDirection = theta(4);
             couplings(p, {c12, c23, c32, c34, c45, c46});
         }},
        {TWO_AXLE_SCARA, kRowsReply, [](P& p) { p.L2 = a(0), p.L3 = a(1); }},
        {THREE_AXLE_SCARA, kRowsReply,
         [](P& p) { p.L1 = d(3), p.L2 = a(0), p.L3 = a(1), p.pitch = 9.5, couplings(p, {c12, c23}); }},
        {THREE_AXLE_ANGLE, kRowsReply, angle},
        {FOUR_AXLE_ANGLE, kRowsReply, angle},
        {THREE_AXLE_ABNORMITY, kRowsReply, abnormity},
        {FOUR_AXLE_POLAR_ABNORMITY, kRowsReply, abnormity},
        {SEVEN_AXLE_GENERAL, kNamedReply, [](P& p) { named(p, 6); }},
        {FOUR_AXLE_SCARA_ABNORMITY, kRowsReply,
         [](P& p) { p.L1 = a(1), p.L2 = a(2), p.L3 = d(3), p.pitch = 9.5, couplings(p, {c34}); }},
        {FOUR_AXLE_PALLET_1, kNamedReply,
         [](P& p) {
             // Besides L1 to L3, the three entries of the conversionRatio list go to the two-axis
             // ratio, the three-axis ratio and the amplification ratio, in that order.
             named(p, 3);
             p.twoAxisConversionRatio = 301, p.threeAxisConversionRatio = 302, p.amplificationRatio = 303;
         }},
        {SIX_AXLE_SPRAY, kNamedReply, [](P& p) { named(p, 8), couplings(p, kAll); }},
        {SIX_AXLE_ABNORMITY, kNamedReply, [](P& p) { named(p, 6), couplings(p, kAll); }},
        {GANTRY_WELD, kNamedReply,
         [](P& p) {
             // Gantry weld reads only L4 and L5 from the named lengths, plus the x_/y_/z_ratio
             // keys.
             p.L4 = 104, p.L5 = 105;
             p.conversionratio_x = 311, p.conversionratio_y = 312, p.conversionratio_z = 313;
         }},
        {R_DELTA, kNamedReply, [](P& p) { named(p, 5); }},
        {R_WINE_CHAMFER, kNamedReply,
         [](P& p) { named(p, 11), p.sliding_lead_value = 112, p.uplift_lead_value = 113, p.spray_distance = 114; }},
        {R_GANTRY_WELD_2_, kNamedReply,
         [](P& p) {
             // This layout reads "theta" (321) into fiveAxisDirection and the upper-case
             // conversionRatio_X/Y/Z keys, not the x_ratio keys.
             p.fiveAxisDirection = 321, p.L4 = 104;
             p.conversionratio_x = 331, p.conversionratio_y = 332, p.conversionratio_z = 333;
         }},
        {R_GENERAL_5S_COLLABORATIVE_, kRowsReply,
         [](P& p) {
             // This type ignores the rows and reads the root lengths L1 to L7 of kCommon, which
             // are 201 to 207.
             for (int n = 1; n <= 7; ++n) p.*kRealFields[n - 1].second = 200 + n;
         }},
        {FOUR_AXLE_SCARA_ABNORMITY_3_, kRowsReply,
         [](P& p) { p.L1 = a(1), p.L2 = a(2), p.L3 = d(0), p.pitch = 9.5, couplings(p, {c34}); }},
    };
    for (const DhCase& c : cases) {
        // The type's number names the failing case in every message.
        const std::string name = "type " + std::to_string(c.type);
        RecvDhParaState reply;
        reply.processingData(c.reply);
        P decoded = untouched();
        ASSERT_TRUE(reply.recvDHpara(c.type, decoded)) << name;
        P expected = untouched();
        c.fill(expected);
        // kCommon's "upsideDown" is 1, and every type writes it, including the ones whose fill is
        // empty.
        expected.upsideDown = 1;
        expectSameRecord(decoded, expected, name);
    }
}

TEST(RobotDhDecoding, UnparsableReplyWritesNothingAndWrongShapeThrows) {
    RecvDhParaState reply;
    // The text is not JSON, so recvDHpara reports false and leaves the record at its sentinels.
    reply.processingData("{not json");
    P p = untouched();
    EXPECT_FALSE(reply.recvDHpara(SIX_AXLE_GENERAL, p));
    expectSameRecord(p, untouched(), "not json");
    // A layout of rows read by name, and named lengths read as rows.
    for (const auto& [type, text] : std::vector<std::pair<RobotType, std::string>>{
             {R_DELTA, kRowsReply}, {SIX_AXLE_GENERAL, kNamedReply}}) {
        // The same state object is reused. Each processingData call replaces the text that
        // recvDHpara then decodes.
        reply.processingData(text);
        // A shape mismatch is thrown as Json::Exception rather than reported as false, and nothing
        // is written before the throw.
        EXPECT_THROW(reply.recvDHpara(type, p), Json::Exception) << type;
        expectSameRecord(p, untouched(), "wrong shape");
    }
}

// The client first asks for the robot type (0x2E02) and then for the parameters (0x3A02), both for
// robot 2. The type in the first reply chooses the layout used to decode the second.
TEST_F(KinematicsTest, DhParametersAreDecodedByTheRobotsType) {
    replyOnce(fake, 0x2E02, 0x2E03, R"({"type":1})");
    replyOnce(fake, 0x3A02, 0x3A03, R"({"CoupleCoe":{"Couple_Coe_1_2":0.5},"Link":[{"d":1.5}],"upsideDown":1})");
    P p = untouched();
    ASSERT_EQ(get_robot_dh_param_robot(handle, 2, p), SUCCESS);
    EXPECT_EQ(p.L1, 1.5);
    EXPECT_EQ(p.L2, 0.0);  // Link[1] is missing and reads 0
    EXPECT_EQ(p.Couple_Coe_1_2, "0.500000");
    // Coefficients missing from the reply are written as "0.000000", not left unset.
    for (const auto& [field, member] : kTextFields) {
        if (member != &P::Couple_Coe_1_2) {
            EXPECT_EQ(p.*member, "0.000000") << field;
        }
    }
    EXPECT_EQ(p.upsideDown, 1);
    // L8 is not part of this layout, so it keeps its sentinel.
    EXPECT_EQ(p.L8, -1.0);
    const auto frames = fake.received();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].code, 0x2E02u);
    EXPECT_EQ(frames[0].payload, "{\"robot\":2}\n");
    EXPECT_EQ(frames[1].code, 0x3A02u);
    EXPECT_EQ(frames[1].payload, "{\"robot\":2}\n");
}

// When the type is unknown, only upsideDown is decoded, and the call still reports success.
TEST_F(KinematicsTest, DhParametersWithoutRobotTypeFillOnlyTheMountingFlag) {
    // The type query stays unanswered; the parameters reply comes.
    replyOnce(fake, 0x3A02, 0x3A03, kRowsReply);
    P p = untouched();
    ASSERT_EQ(get_robot_dh_param(handle, p), SUCCESS);
    P expected = untouched();
    expected.upsideDown = 1;
    expectSameRecord(p, expected, "no type");
}

TEST_F(KinematicsTest, DhReplyOfAnotherShapeGivesException) {
    // Type 20 selects a named layout, so the rows reply that follows does not fit it.
    replyOnce(fake, 0x2E02, 0x2E03, R"({"type":20})");
    replyOnce(fake, 0x3A02, 0x3A03, kRowsReply);
    P p = untouched();
    expectExceptionResult([&] { return get_robot_dh_param(handle, p); }, "rows for a named layout");
    // The exception path leaves every field, upsideDown included, untouched.
    expectSameRecord(p, untouched(), "wrong shape");
}

// Handle 500 was never connected, so each operation reports DISCONNECT. The shared output list
// stays empty throughout, so none of them wrote to it.
TEST(KinematicsNoConnection, UnknownHandleIsDisconnect) {
    std::vector<double> out;
    int apply = 0;
    P dh;
    RobotJointParam joint;
    const SOCKETFD h = 500;
    EXPECT_EQ(set_axis_zero_position(h, 1), DISCONNECT);
    EXPECT_EQ(set_zero_pos_deviation(h, 1, 0), DISCONNECT);
    EXPECT_EQ(get_single_cycle(h, out), DISCONNECT);
    EXPECT_EQ(get_four_point(h, out), DISCONNECT);
    EXPECT_EQ(set_four_point_mark(h, 1, 1), DISCONNECT);
    EXPECT_EQ(four_point_calculation(h, 1, 2, out), DISCONNECT);
    EXPECT_EQ(set_result_for_DH(h, apply), DISCONNECT);
    EXPECT_EQ(get_origin_coord_to_target_coord(h, 0, std::vector<double>(7, 0.0), 1, out), DISCONNECT);
    EXPECT_EQ(get_robot_dh_param(h, dh), DISCONNECT);
    EXPECT_EQ(get_robot_joint_param(h, 1, joint), DISCONNECT);
    EXPECT_TRUE(out.empty());
}

}  // namespace
