// Kinematics family: axis zero positions and offsets, single-turn encoder values, the
// four-point calibration, coordinate conversion, and the kinematic (DH) and joint drive
// parameters. The kinematic parameters are answered in the layout of the robot's type: most
// types send "Link" as an array of DH rows ("a", "d", "theta"), the newer ones as an object of
// named lengths and ratios, one type at the root.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "messaging/json_text.h"
#include "sim/dispatch.h"
#include "sim/robot_models.h"

namespace qor::sim {

namespace {

// Request codes and the codes their replies go out under. Only the handlers that answer use a
// reply code; marking a point and setting a zero offset send nothing back.
constexpr unsigned kAxisZeroSet = 0x3301;
constexpr unsigned kAxisZeroReply = 0x3303;
constexpr unsigned kZeroDeviationSet = 0x3307;
constexpr unsigned kSingleCycleGet = 0x3309;
constexpr unsigned kSingleCycleReply = 0x330A;
constexpr unsigned kFourPointGet = 0x7207;
constexpr unsigned kFourPointReply = 0x7208;
constexpr unsigned kFourPointMark = 0x7202;
constexpr unsigned kFourPointCalculate = 0x7201;
constexpr unsigned kFourPointCalculateReply = 0x7204;
constexpr unsigned kDhResultApply = 0x7205;
constexpr unsigned kDhResultReply = 0x7206;
constexpr unsigned kCoordConvert = 0x2A12;
constexpr unsigned kCoordConvertReply = 0x2A13;
constexpr unsigned kDhParamGet = 0x3A02;
constexpr unsigned kDhParamReply = 0x3A03;
constexpr unsigned kJointParamGet = 0x3B02;
constexpr unsigned kJointParamReply = 0x3B03;

// The kinematic parameters by robot type, without the coupling coefficients and the mounting
// flag, which every reply carries. NOTYPE and ONE_AXLE_GENERAL have no link data.
const std::vector<std::pair<std::vector<int>, const char*>> kLinks = {
    {{1, 7},  // six-axis arms
     R"({"Link":[{"a":25.0,"d":400.0,"theta":0.0},{"a":560.0,"d":12.5,"theta":0.0},{"a":35.0,"d":0.0,"theta":90.0},
                 {"a":0.0,"d":0.0,"theta":0.0},{"a":0.0,"d":515.0,"theta":-90.0},{"a":0.0,"d":80.0,"theta":0.0}]})"},
    {{6},
     R"({"Link":[{"a":30.0,"d":350.0,"theta":0.0},{"a":450.0,"d":10.0,"theta":0.0},{"a":40.0,"d":0.0,"theta":0.0},
                 {"a":0.0,"d":420.0,"theta":0.0},{"a":0.0,"d":0.0,"theta":-90.0},{"a":0.0,"d":75.0,"theta":0.0}]})"},
    {{2},
     R"({"Link":[{"a":325.0,"d":0.0,"theta":0.0},{"a":275.0,"d":0.0,"theta":0.0},{"a":0.0,"d":0.0,"theta":0.0},
                 {"a":0.0,"d":200.0,"theta":0.0}],"pitch":20.0})"},
    {{3},
     R"({"Link":[{"a":220.0,"d":0.0,"theta":0.0},{"a":1250.0,"d":0.0,"theta":0.0},{"a":1400.0,"d":60.0,"theta":0.0},
                 {"a":240.0,"d":180.0,"theta":0.0}],"dynamicLimit":{"max":165.0,"min":25.0}})"},
    {{4},
     R"({"Link":[{"a":150.0,"d":0.0,"theta":0.0},{"a":600.0,"d":0.0,"theta":0.0},{"a":550.0,"d":0.0,"theta":0.0},
                 {"a":120.0,"d":90.0,"theta":0.0}]})"},
    {{8}, R"({"Link":[{"a":200.0,"d":0.0,"theta":0.0},{"a":150.0,"d":0.0,"theta":0.0}]})"},
    {{9},
     R"({"Link":[{"a":250.0,"d":0.0,"theta":0.0},{"a":200.0,"d":0.0,"theta":0.0},{"a":0.0,"d":0.0,"theta":0.0},
                 {"a":0.0,"d":150.0,"theta":0.0}],"pitch":16.0})"},
    {{10, 16}, R"({"Link":[{"a":10.0,"d":0.0,"theta":0.0},{"a":10.0,"d":0.0,"theta":0.0},{"a":5.0,"d":0.0,"theta":0.0}]})"},
    {{11, 17},
     R"({"Link":[{"a":0.0,"d":300.0,"theta":0.0},{"a":10.0,"d":800.0,"theta":0.0},{"a":5.0,"d":200.0,"theta":0.0}]})"},
    {{12}, R"({"Link":{"L1":340.0,"L2":400.0,"L3":400.0,"L4":126.0,"L5":12.0,"L6":85.0}})"},
    {{13},
     R"({"Link":[{"a":0.0,"d":0.0,"theta":0.0},{"a":350.0,"d":0.0,"theta":0.0},{"a":300.0,"d":0.0,"theta":0.0},
                 {"a":0.0,"d":180.0,"theta":0.0}],"pitch":25.0})"},
    {{14}, R"({"Link":{"L1":1500.0,"L2":1300.0,"L3":250.0,"conversionRatio":[1.2,0.9,2.5]}})"},
    {{15}, R"({"Link":{"L1":450.0,"L2":150.0,"L3":700.0,"L4":110.0,"L5":760.0,"L6":100.0,"L7":35.0,"L8":20.0}})"},
    {{18}, R"({"Link":{"L1":495.0,"L2":175.0,"L3":900.0,"L4":175.0,"L5":960.0,"L6":135.0}})"},
    {{19}, R"({"Link":{"L4":320.0,"L5":150.0,"x_ratio":20.0,"y_ratio":20.0,"z_ratio":10.0}})"},
    {{20}, R"({"Link":{"L1":200.0,"L2":450.0,"L3":1000.0,"L4":80.0,"L5":50.0}})"},
    {{21},
     R"({"Link":{"L1":300.0,"L2":250.0,"L3":200.0,"L4":150.0,"L5":120.0,"L6":100.0,"L7":90.0,"L8":80.0,"L9":70.0,
                 "L10":60.0,"L11":50.0,"L12":10.0,"L13":5.0,"L14":200.0}})"},
    {{22}, R"({"Link":{"theta":-90.0,"L4":280.0,"conversionRatio_X":20.0,"conversionRatio_Y":20.0,"conversionRatio_Z":10.0}})"},
    {{23}, R"({"L1":240.0,"L2":425.0,"L3":392.0,"L4":110.0,"L5":95.0,"L6":82.0,"L7":15.0})"},
    {{24},
     R"({"Link":[{"a":0.0,"d":220.0,"theta":0.0},{"a":300.0,"d":0.0,"theta":0.0},{"a":250.0,"d":0.0,"theta":0.0},
                 {"a":0.0,"d":0.0,"theta":0.0}],"pitch":20.0})"},
};

// Coupling coefficients that dhParameters copies unchanged under "CoupleCoe" into the reply of
// every robot type, next to "upsideDown" 0.
constexpr const char* kCouplings =
    R"({"Couple_Coe_1_2":0.0125,"Couple_Coe_2_3":0.025,"Couple_Coe_3_2":-0.025,"Couple_Coe_3_4":0.0125,)"
    R"("Couple_Coe_4_5":0.0196,"Couple_Coe_4_6":-0.0196,"Couple_Coe_5_6":0.02})";

// Parses one of the built-in texts. It throws std::logic_error with the text attached, because a
// failure here lies in the tables and not in any request.
Json::Value parsed(const char* text) {
    Json::Value value;
    if (!qor::json::parse(text, value)) throw std::logic_error(std::string("invalid built-in JSON: ") + text);
    return value;
}

// Four-point calibration: what a calculation finds once all four points are marked.
constexpr int kFourPoints = 4;
// The fixed outcome a solved calibration reports, sent as "length" and "dtheta". fourPoint sends
// two zeros for each instead while the calibration is unsolved.
const std::vector<double> kFoundLength{0.12, -0.08};
const std::vector<double> kFoundAngle{0.0015, -0.0009};

// Reports each point's marked status as stored. The lengths and angles are nonzero and "result" is
// 1 only while fourPointSolved holds, that is, after a successful calculation and before any later
// mark.
void fourPoint(Controller& c, const Json::Value& request, Outbox& out) {
    const Robot& r = c.robot(robotArg(c, request));
    Json::Value body(Json::objectValue);
    body["status"] = Json::Value(Json::arrayValue);
    for (int status : r.fourPointStatus) body["status"].append(status);
    body["length"] = realArray(r.fourPointSolved ? kFoundLength : std::vector<double>(2, 0.0));
    body["dtheta"] = realArray(r.fourPointSolved ? kFoundAngle : std::vector<double>(2, 0.0));
    body["result"] = r.fourPointSolved ? 1 : 0;
    out.reply(kFourPointReply, body);
}

// "pointNum" is 1-based and limited to 1..4, so point 4 writes fourPointStatus[3]. Any mark, even
// one with status 0, clears the solution, so the client must calculate again.
void markFourPoint(Controller& c, const Json::Value& request, Outbox&) {
    Robot& r = c.robot(robotArg(c, request));
    const int point = checkedRange(intArg(request, "pointNum"), {1, kFourPoints}, "point");
    r.fourPointStatus[static_cast<std::size_t>(point - 1)] = intArg(request, "status");
    r.fourPointSolved = false;
}

// Solves once every point is marked; "result" 0 says points are missing.
void calculateFourPoint(Controller& c, const Json::Value& request, Outbox& out) {
    Robot& r = c.robot(robotArg(c, request));
    // The given values are read but not used; the outcome depends only on the marked points.
    realArrayArg(request, "ParamOf4Points", 2);
    // Solved only when no status is zero. With statuses {1, 1, 0, 1} the reply is {"result":0}
    // with no "length" or "dtheta" keys, unlike fourPoint, which sends zeros.
    r.fourPointSolved = std::all_of(r.fourPointStatus.begin(), r.fourPointStatus.end(), [](int s) { return s != 0; });
    Json::Value body(Json::objectValue);
    body["result"] = r.fourPointSolved ? 1 : 0;
    if (r.fourPointSolved) {
        body["length"] = realArray(kFoundLength);
        body["dtheta"] = realArray(kFoundAngle);
    }
    out.reply(kFourPointCalculateReply, body);
}

// A 1-based axis number limited to the axis count of the robot's type. Callers subtract 1 to index
// the per-axis arrays.
int axisArg(const Controller& c, const Json::Value& request, int robot, const char* key) {
    return checkedRange(intArg(request, key), {1, axisCount(c.robot(robot).robotType)}, "axis");
}

// The axis's current position becomes its zero.
void setAxisZero(Controller& c, const Json::Value& request, Outbox& out) {
    const int number = robotArg(c, request);
    const int axis = axisArg(c, request, number, "axis");
    boolArg(request, "clearEncoder");
    Robot& r = c.robot(number);
    // Refused while a motion is active, so the new zero is taken at a standing position.
    if (r.motion.active()) throw RequestError(notice::kRefused, "robot " + std::to_string(number) + " is moving");
    // Only the position is reset; the axis's zero offset is left as it was. The reply echoes the
    // axis number.
    r.position[static_cast<std::size_t>(axis - 1)] = 0.0;
    out.reply(kAxisZeroReply, member("axis", axis));
}

void setZeroDeviation(Controller& c, const Json::Value& request, Outbox&) {
    const int number = robotArg(c, request);
    const int axis = axisArg(c, request, number, "axis");
    // The request carries a full array of kJointCount offsets, but only the chosen axis's entry is
    // used: axis 3 takes values[2].
    const std::vector<double> values = realArrayArg(request, "value", kJointCount);
    const double deviation = checkedRange(values[static_cast<std::size_t>(axis - 1)], -360.0, 360.0, "deviation");
    c.robot(number).zeroOffsets[static_cast<std::size_t>(axis - 1)] = deviation;
}

// Where each motor stands within its current turn, in encoder counts.
void singleCycle(Controller& c, const Json::Value& request, Outbox& out) {
    const Robot& r = c.robot(robotArg(c, request));
    Json::Value values(Json::arrayValue);
    // Motor turns are the axis angle plus its offset, divided by 360 and multiplied by the
    // reduction ratio. For example, 45° with ratio 10 gives 1.25 turns, so the fraction is 0.25
    // and the value is a quarter of kEncoderResolution, rounded down. A negative angle gives -0.25
    // turns, floor -1, fraction 0.75, so values stay within 0..kEncoderResolution.
    for (int axis = 1; axis <= axisCount(r.robotType); ++axis) {
        const std::size_t i = static_cast<std::size_t>(axis - 1);
        const double turns = (r.position[i] + r.zeroOffsets[i]) / 360.0 * axisDrive(axis).reductionRatio;
        values.append(std::floor((turns - std::floor(turns)) * kEncoderResolution));
    }
    out.reply(kSingleCycleReply, member("value", values));
}

// Without kinematics a position has the same values in every coordinate system: the answer
// is the position array with the target's coordinate system in its header.
void convertCoordinates(Controller& c, const Json::Value& request, Outbox& out) {
    robotArg(c, request);
    // Target systems 0..3. pos must hold 14 numbers; only its first two are rewritten. pos[0]
    // becomes the target, and pos[1] becomes 1 for any nonzero target and 0 otherwise. Target 2
    // gives pos[0]=2 and pos[1]=1.
    const int target = checkedRange(intArg(request, "targetCoord"), {0, 3}, "target coordinate system");
    std::vector<double> pos = realArrayArg(request, "pos", 14);
    pos[0] = target;
    pos[1] = target != 0 ? 1 : 0;
    Json::Value body(Json::objectValue);
    // The optional "name" is echoed back, or sent as an empty text when absent.
    body["name"] = request.isMember("name") ? textArg(request, "name") : std::string();
    body["pos"] = realArray(pos);
    out.reply(kCoordConvertReply, body);
}

void dhParameters(Controller& c, const Json::Value& request, Outbox& out) {
    // Built once, on the first call. Every type from 0 to kMaxRobotType starts as an empty object,
    // and the kLinks entries then replace the ones they list. Every type then gets the couplings
    // and "upsideDown", so a type without link data answers with those two keys only.
    static const std::map<int, Json::Value> replies = [] {
        std::map<int, Json::Value> byType;
        for (int type = 0; type <= kMaxRobotType; ++type) byType[type] = Json::Value(Json::objectValue);
        for (const auto& [types, links] : kLinks) {
            for (int type : types) byType[type] = parsed(links);
        }
        for (auto& [type, reply] : byType) {
            reply["CoupleCoe"] = parsed(kCouplings);
            reply["upsideDown"] = 0;
        }
        return byType;
    }();
    // at() throws std::out_of_range for a robot type outside 0..kMaxRobotType.
    out.reply(kDhParamReply, replies.at(c.robot(robotArg(c, request)).robotType));
}

// The same drives serve every robot type; only the number of axes differs.
void jointParameters(Controller& c, const Json::Value& request, Outbox& out) {
    const int number = robotArg(c, request);
    const AxisDrive& drive = axisDrive(axisArg(c, request, number, "AxisNum"));
    // Motor rpm × 360 / 60 gives motor degrees per second, and dividing by the reduction ratio
    // gives the axis speed. For example, 3000 rpm with ratio 100 gives 180 °/s.
    const double ratedAxisSpeed = kRatedMotorSpeed * 6.0 / drive.reductionRatio;  // rpm to degrees per second
    Json::Value joint(Json::objectValue);
    joint["ReducRatio"] = drive.reductionRatio;
    joint["EncoderResolution"] = kEncoderResolution;
    joint["PosSWLimit"] = drive.highLimit;
    joint["NegSWLimit"] = drive.lowLimit;
    joint["RatedRotSpeed"] = kRatedMotorSpeed;
    joint["RatedDeRotSpeed"] = kRatedMotorSpeed;
    joint["MaxRotSpeed"] = kMaxMotorSpeed;
    joint["MaxDeRotSpeed"] = kMaxMotorSpeed;
    joint["RatedVel"] = ratedAxisSpeed;
    joint["DeRatedVel"] = ratedAxisSpeed;
    // Acceleration and deceleration are both set to three times the rated axis speed. The rated
    // and maximum speeds are the same in both directions.
    joint["MaxAcc"] = 3.0 * ratedAxisSpeed;
    joint["MaxDecel"] = 3.0 * ratedAxisSpeed;
    joint["Direction"] = drive.direction;
    out.reply(kJointParamReply, member("Joint", joint));
}

}  // namespace

void registerKinematicHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kAxisZeroSet, setAxisZero);
    t.add(kZeroDeviationSet, setZeroDeviation);
    t.add(kSingleCycleGet, singleCycle);
    t.add(kFourPointGet, fourPoint);
    t.add(kFourPointMark, markFourPoint);
    t.add(kFourPointCalculate, calculateFourPoint);
    // Reports whether a solved calibration exists, without changing any state.
    t.add(kDhResultApply, [](Controller& c, const Json::Value& request, Outbox& out) {
        out.reply(kDhResultReply, member("apply", c.robot(robotArg(c, request)).fourPointSolved ? 1 : 0));
    });
    t.add(kCoordConvert, convertCoordinates);
    t.add(kDhParamGet, dhParameters);
    t.add(kJointParamGet, jointParameters);
}

}  // namespace qor::sim
