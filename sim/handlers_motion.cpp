// Motion family: joint and linear moves, circles and splines (also with external axes), go
// home and go to the reset position, jogging, and streamed servo targets. A motion request is
// checked whole first; then, while servo power is off, it is an error condition of the robot
// (servo state 2, error 2001 to every client). Otherwise it replaces the motion under way and
// the simulation clock moves the robot (see Motion); the running state reports the motion.
#include <algorithm>
#include <functional>

#include "sim/dispatch.h"
#include "sim/robot_models.h"

namespace qor::sim {

namespace {

constexpr unsigned kJogStart = 0x2901;
constexpr unsigned kJogStop = 0x2902;
constexpr unsigned kGoHome = 0x3002;
constexpr unsigned kGoToReset = 0x3007;
constexpr unsigned kMoveJoint = 0x4501;
constexpr unsigned kMoveLinear = 0x4502;
constexpr unsigned kMoveCurve = 0x4503;  // circle, full circle and spline
constexpr unsigned kExtraMoveJoint = 0x4507;
constexpr unsigned kExtraMoveLinear = 0x4508;
constexpr unsigned kExtraMoveCircle = 0x4509;
constexpr unsigned kServoMove = 0x9521;

// Values per target: the robot's axes, or the robot's axes followed by seven external-axis
// values, of which the simulated robot has five.
constexpr std::size_t kRobotValues = kJointCount;
constexpr std::size_t kExtraValues = 14;

// Commanded speeds: a joint speed is a percentage of the fastest joint motion, a linear speed
// is in units per second. Both are scaled by the robot's speed override.
struct Speed {
    const char* name;
    double max;    // the highest "vel" accepted
    double scale;  // units per second for a "vel" of 1
    double of(double velocity) const { return checkedRange(velocity, kMinVelocity, max, name) * scale; }
};
constexpr Speed kJointSpeed{"joint velocity", kMaxJointPercent, kMaxJointSpeed / kMaxJointPercent};
constexpr Speed kLinearSpeed{"linear velocity", kMaxLinearSpeed, 1.0};
constexpr double kHomeVelocity = 20.0;  // percent, for go home and go to the reset position
constexpr double kJogVelocity = 10.0;   // percent

constexpr double kMaxRamp = 100.0;  // acceleration and deceleration, percent

// A checked motion request: the robot, whether it moves (and so needs servo power), and how
// its motion starts from the current axes.
struct Plan {
    int robot;
    bool moves;
    std::function<void(Motion&, const Axes&)> start;
};
using Planner = Plan (*)(const Controller&, const Json::Value&);

// `current` with the values of a target: the robot's axes first, then the external axes.
Axes target(const Axes& current, const std::vector<double>& values) {
    Axes axes = current;
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), kAxisCount), axes.begin());
    return axes;
}

// Checks the motion parameters every move carries (reals in joint and linear moves, integers
// in circles and splines) and returns its speed.
double moveSpeed(const Json::Value& request, const Speed& speed, bool integers) {
    const auto number = [&](const char* key) { return integers ? intArg(request, key) : realArg(request, key); };
    checkedRange(intArg(request, "coord"), kCoordRange, "coordinate system");
    checkedRange(number("acc"), 1.0, kMaxRamp, "acceleration");
    checkedRange(number("dec"), 1.0, kMaxRamp, "deceleration");
    return speed.of(number("vel"));
}

// Target values are checked before anything moves, so that no motion runs to infinity.
void checkTargetValues(const std::vector<double>& values) {
    for (double value : values) checkedRange(value, -kMaxAxisValue, kMaxAxisValue, "target value");
}

Plan path(int robot, double speed, std::vector<std::vector<double>> points) {
    for (const auto& point : points) checkTargetValues(point);
    return {robot, true, [speed, points = std::move(points)](Motion& m, const Axes& current) {
                std::vector<Axes> waypoints;
                for (const auto& point : points) waypoints.push_back(target(current, point));
                m.path(std::move(waypoints), speed);
            }};
}

Plan singleMove(const Controller& c, const Json::Value& request, std::size_t values, const Speed& speed) {
    const int robot = robotArg(c, request);
    const double unitsPerSecond = moveSpeed(request, speed, false);
    return path(robot, unitsPerSecond, {realArrayArg(request, "pos", values)});
}

// A circle runs through its three points, a full circle back to the first.
Plan circle(const Controller& c, const Json::Value& request, std::size_t values) {
    const int robot = robotArg(c, request);
    const double speed = moveSpeed(request, kLinearSpeed, true);
    std::vector<std::vector<double>> points;
    for (const char* key : {"posOne", "posTwo", "posThree"}) points.push_back(realArrayArg(request, key, values));
    if (request.isMember("isFull") && boolArg(request, "isFull")) points.push_back(points.front());
    return path(robot, speed, std::move(points));
}

// Circles and splines share a code: a circle carries "posOne"; a spline carries its points
// under "pos", or no points at all.
Plan curve(const Controller& c, const Json::Value& request) {
    if (request.isMember("posOne")) return circle(c, request, kRobotValues);
    const int robot = robotArg(c, request);
    const double speed = moveSpeed(request, kLinearSpeed, true);
    std::vector<std::vector<double>> points;
    if (request.isMember("pos")) {
        const Json::Value& list = request["pos"];
        if (!list.isArray()) throw RequestError(notice::kMalformedRequest, "\"pos\" is not an array of points");
        for (const Json::Value& point : list) points.push_back(realValues(point, kRobotValues, "pos"));
    }
    return path(robot, speed, std::move(points));
}

// Go home and go to the reset position: a joint move of the robot's own axes.
Plan moveTo(const Controller& c, const Json::Value& request, const Position& position) {
    const std::vector<double> values(position.begin(), position.end());
    return path(robotArg(c, request), kJointSpeed.of(kHomeVelocity), {values});
}

// Jogging names no robot: it moves robot 1 (or the robot a "robot" key names).
int jogAxis(const Controller& c, const Json::Value& request, int robot) {
    return checkedRange(intArg(request, "axis"), {1, axisCount(c.robot(robot).robotType)}, "axis");
}

Plan startJog(const Controller& c, const Json::Value& request) {
    const int robot = robotArg(c, request);
    const int axis = jogAxis(c, request, robot);
    const int direction = intArg(request, "direction");
    if (direction != 1 && direction != -1) {
        throw RequestError(notice::kValueOutOfRange, "direction " + std::to_string(direction) + " is neither 1 nor -1");
    }
    const AxisDrive& drive = axisDrive(axis);
    const double limit = direction > 0 ? drive.highLimit : drive.lowLimit;
    return {robot, true, [axis, direction, limit](Motion& m, const Axes&) {
                m.jog(axis - 1, direction, kJointSpeed.of(kJogVelocity), limit);
            }};
}

// Stopping a jog needs no power; it ends only the jog of the axis named.
Plan stopJog(const Controller& c, const Json::Value& request) {
    const int robot = robotArg(c, request);
    const int axis = jogAxis(c, request, robot);
    return {robot, false, [axis](Motion& m, const Axes&) {
                if (m.jogging(axis - 1)) m.stop();
            }};
}

// One streamed row: its time stamp and its values; a row without values holds the previous target.
struct Row {
    double time;
    std::vector<double> values;
};

// Streamed targets: "cfg"."coord" is "ACS" (joint space) or "MCS" (Cartesian), the same to a
// simulator without kinematics. A row's values set the robot's axes and, with "extMove", then
// the external axes; axes a row leaves out keep the previous target's values. A batch with
// "clearBuffer" starts a new stream; one without targets then only ends the stream under way.
Plan servoMove(const Controller& c, const Json::Value& request) {
    const int robot = robotArg(c, request);
    const bool restart = boolArg(request, "clearBuffer");
    for (const char* key : {"targetMode", "sendMode", "runMode"}) intArg(request, key);
    const Json::Value& cfg = objectArg(request, "cfg");
    const std::string coord = textArg(cfg, "coord");
    if (coord != "ACS" && coord != "MCS") {
        throw RequestError(notice::kValueOutOfRange, "coordinate system \"" + coord + "\" is neither ACS nor MCS");
    }
    const std::size_t width = intArg(cfg, "extMove") != 0 ? kAxisCount : kRobotValues;
    std::vector<Row> rows;
    if (request.isMember("targetVec")) {
        const Json::Value& list = request["targetVec"];
        if (!list.isArray()) throw RequestError(notice::kMalformedRequest, "\"targetVec\" is not an array of targets");
        for (const Json::Value& row : list) {
            if (!row.isObject()) throw RequestError(notice::kMalformedRequest, "a target is not an object");
            const Json::Value& values = row.isMember("pos") ? row["pos"] : Json::Value(Json::arrayValue);
            rows.push_back({realArg(row, "timeStamp"), realValues(values, values.size(), "pos")});
            checkTargetValues(rows.back().values);
        }
    }
    return {robot, !rows.empty(), [restart, width, rows = std::move(rows)](Motion& m, const Axes& current) {
                std::vector<StreamTarget> targets;
                Axes previous = restart ? current : m.streamEnd(current);
                for (const Row& row : rows) {
                    std::vector<double> values(row.values.begin(),
                                               row.values.begin() + std::min(width, row.values.size()));
                    previous = target(previous, values);
                    targets.push_back({row.time, previous});
                }
                if (!m.stream(current, restart, targets)) {
                    throw RequestError(notice::kValueOutOfRange,
                                       "time stamps must not be negative and must increase along the stream");
                }
            }};
}

Handler motionHandler(Planner plan) {
    return [plan](Controller& c, const Json::Value& request, Outbox& out) {
        const Plan p = plan(c, request);
        if (p.moves && !c.canMove(p.robot)) {
            c.raiseError(p.robot);
            out.error(notice::kMotionWithoutPower,
                      "robot " + std::to_string(p.robot) + ": motion refused, servo power is off");
            return;
        }
        c.startMotion(p.robot, p.start);
    };
}

}  // namespace

void registerMotionHandlers(HandlerTables& tables) {
    const std::pair<unsigned, Planner> commands[] = {
        {kMoveJoint, [](const Controller& c, const Json::Value& r) { return singleMove(c, r, kRobotValues, kJointSpeed); }},
        {kMoveLinear, [](const Controller& c, const Json::Value& r) { return singleMove(c, r, kRobotValues, kLinearSpeed); }},
        {kExtraMoveJoint, [](const Controller& c, const Json::Value& r) { return singleMove(c, r, kExtraValues, kJointSpeed); }},
        {kExtraMoveLinear, [](const Controller& c, const Json::Value& r) { return singleMove(c, r, kExtraValues, kLinearSpeed); }},
        {kMoveCurve, curve},
        {kExtraMoveCircle, [](const Controller& c, const Json::Value& r) { return circle(c, r, kExtraValues); }},
        {kGoHome, [](const Controller& c, const Json::Value& r) {
             intArg(r, "type");
             return moveTo(c, r, kHomePosition);
         }},
        {kGoToReset, [](const Controller& c, const Json::Value& r) { return moveTo(c, r, Position{}); }},
        {kJogStart, startJog},
        {kJogStop, stopJog},
    };
    for (const auto& [code, plan] : commands) tables.command.add(code, motionHandler(plan));
    tables.streaming.add(kServoMove, motionHandler(servoMove));
    tables.tickers.push_back([](Controller& c, double seconds, Outbox&) { c.advance(seconds); });
}

}  // namespace qor::sim
