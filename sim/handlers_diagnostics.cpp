// Diagnostics family: teach pendant, controller identity, sensor data, static search and the
// live drive values. The drive values follow the simulated motion: motor speed from the axis
// speed and the reduction ratio, torque from a holding load that depends on the axis angle
// plus friction, both zero without servo power; load is torque relative to the rated torque.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "sim/dispatch.h"
#include "sim/robot_models.h"

namespace qor::sim {

namespace {

constexpr unsigned kTeachboxGet = 0x9305;
constexpr unsigned kTeachboxReply = 0x9306;
constexpr unsigned kControllerIdGet = 0x5052;
constexpr unsigned kControllerIdReply = 0x5053;
constexpr unsigned kSensorDataGet = 0x930B;
constexpr unsigned kSensorDataReply = 0x930C;
constexpr unsigned kStaticSearchGet = 0x930D;
constexpr unsigned kStaticSearchReply = 0x930E;

constexpr const char* kControllerId = "QORSIM-000001";
// A force sensor at rest carrying a 5 kg gripper: Fx, Fy, Fz in N, Tx, Ty, Tz in N·m.
const std::vector<int> kSensorReading{0, 0, -49, 0, 0, 0};
constexpr std::size_t kSearchValues = 6;

// Holding torque of each of the robot's own axes at angle 0, in per mille of the rated
// torque; the external axes carry no load.
constexpr std::array<double, kJointCount> kHoldingTorque{0.0, 350.0, 180.0, 20.0, 40.0, 5.0, 0.0};
constexpr double kFrictionPerRpm = 0.05;  // per mille of rated torque per motor rpm
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Axis index `i` of `r` (0..11: the robot's own, then the external axes).
double motorRpm(const Robot& r, int i) {
    const int axis = std::min(i + 1, kJointCount);  // the external axes share the drive of axis 7
    return r.velocity[static_cast<std::size_t>(i)] * axisDrive(axis).reductionRatio / 6.0;
}

double torque(const Robot& r, int i) {
    if (r.servoState != kServoRunning) return 0.0;
    const double rpm = motorRpm(r, i);
    const double holding = i < kJointCount ? kHoldingTorque[static_cast<std::size_t>(i)] *
                                                 std::cos(r.position[static_cast<std::size_t>(i)] * kDegree)
                                           : 0.0;
    return holding + kFrictionPerRpm * rpm;
}

// One live drive read: its codes, the keys of the robot's and the external axes' values, and
// the value of one axis.
struct DriveRead {
    unsigned request;
    unsigned reply;
    const char* key;
    const char* syncKey;
    std::function<Json::Value(const Robot&, int)> value;
};
const DriveRead kDriveReads[] = {
    {0x2A06, 0x2A07, "torq", "torqSync",
     [](const Robot& r, int i) { return Json::Value(static_cast<int>(std::lround(torque(r, i)))); }},
    {0x2A04, 0x2A05, "vel", "velSync",
     [](const Robot& r, int i) { return Json::Value(static_cast<int>(std::lround(motorRpm(r, i)))); }},
    {0x2A0A, 0x2A0B, "motorOverload", "motorOverloadSync",
     [](const Robot& r, int i) { return Json::Value(std::fabs(torque(r, i)) / 10.0); }},
    {0x2A22, 0x2A23, "axisActualVel", "axisActualVelSync",
     [](const Robot& r, int i) { return Json::Value(r.velocity[static_cast<std::size_t>(i)]); }},
};
constexpr unsigned kLineSpeedReply = 0x2A23;

void registerDriveRead(HandlerTable& table, const DriveRead& read) {
    table.add(read.request, [&read](Controller& c, const Json::Value& request, Outbox& out) {
        const Robot& r = c.robot(robotArg(c, request));
        Json::Value body(Json::objectValue);
        for (int i = 0; i < kAxisCount; ++i) body[i < kJointCount ? read.key : read.syncKey].append(read.value(r, i));
        // Without kinematics the first three values are taken as X, Y and Z.
        if (read.reply == kLineSpeedReply) body["actualLineVel"] = std::hypot(r.velocity[0], r.velocity[1], r.velocity[2]);
        out.reply(read.reply, body);
    });
}

// The position found: where the robot stands, in whole units.
void staticSearch(Controller& c, const Json::Value& request, Outbox& out) {
    const Robot& r = c.robot(robotArg(c, request));
    const Json::Value& config = objectArg(request, "typeCfg");
    for (const char* key : {"craftid", "tableid", "delaytime"}) intArg(config, key);
    Json::Value pos(Json::arrayValue);
    for (std::size_t i = 0; i < kSearchValues; ++i) pos.append(static_cast<int>(std::lround(r.position[i])));
    out.reply(kStaticSearchReply, member("pos", pos));
}

}  // namespace

void registerDiagnosticHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kTeachboxGet, [](Controller& c, const Json::Value& request, Outbox& out) {
        robotArg(c, request);
        out.reply(kTeachboxReply, member("connected", true));
    });
    t.add(kControllerIdGet, [](Controller& c, const Json::Value& request, Outbox& out) {
        robotArg(c, request);
        out.reply(kControllerIdReply, member("controllerID", kControllerId));
    });
    // The request is the JSON text null: it names no robot.
    t.add(kSensorDataGet, [](Controller&, const Json::Value&, Outbox& out) {
        Json::Value data(Json::arrayValue);
        for (int value : kSensorReading) data.append(value);
        out.reply(kSensorDataReply, member("data", data));
    });
    t.add(kStaticSearchGet, staticSearch);
    for (const DriveRead& read : kDriveReads) registerDriveRead(t, read);
}

}  // namespace qor::sim
