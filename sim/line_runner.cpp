#include "sim/line_runner.h"

#include <algorithm>
#include <cmath>

namespace qor::sim {

namespace {

// Instruction kinds ("type").
constexpr int kTimer = 7;
constexpr int kIncrementalMove = 5;
constexpr int kMotionKinds[] = {1, 2, 3, 4, 5, 6, 28, 32, 33, 34, 58, 99};
constexpr int kJointKinds[] = {1, 32};          // velocity in percent of the fastest joint motion
constexpr int kExternalAxisKinds[] = {32, 33, 34};  // the target moves the external axes too

// A motion line whose target the model cannot follow (a stored position it does not hold, a
// move given by its kind alone) takes this long.
constexpr double kUntargetedMotionSeconds = 0.1;

// Position array of a motion line: the robot's axes from index 7, external axes from 14.
constexpr Json::ArrayIndex kRobotAxesIndex = 7;
constexpr Json::ArrayIndex kExternalAxesIndex = 14;

// The member `key` of `value`, null when `value` is not an object: lines come from files and
// clients as they are, and reading them must never throw.
const Json::Value& memberOf(const Json::Value& value, const char* key) {
    static const Json::Value none;
    return value.isObject() ? value[key] : none;
}

template <std::size_t N>
bool isOneOf(int kind, const int (&kinds)[N]) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// How long a line without a motion target runs: a timer its time in seconds, a motion the
// model cannot follow a short while, anything else no time of its own (it ends on the next tick).
double lineSeconds(const Json::Value& instruction, int kind) {
    if (kind == kTimer) {
        const Json::Value& time = memberOf(memberOf(instruction, "paraTime"), "data");
        return time.isNumeric() ? std::max(0.0, time.asDouble()) : 0.0;
    }
    return isOneOf(kind, kMotionKinds) ? kUntargetedMotionSeconds : 0.0;
}

// The motion target of a motion line into `plan`: the robot's axes of its position array, with
// the external axes for the external-axis kinds. None when the line carries no complete target
// of numbers.
void readTarget(const Json::Value& instruction, LinePlan& plan) {
    if (!isOneOf(plan.kind, kMotionKinds)) return;
    const Json::Value& data = memberOf(memberOf(instruction, "RobotPos"), "data");
    if (!data.isArray()) return;
    const auto take = [&](Json::ArrayIndex from, int firstAxis, int count) {
        for (int i = 0; i < count; ++i) {
            const Json::Value& value = data[from + static_cast<Json::ArrayIndex>(i)];
            if (!value.isNumeric() || std::fabs(value.asDouble()) > kMaxAxisValue) return false;
            plan.values[static_cast<std::size_t>(firstAxis + i)] = value.asDouble();
        }
        return true;
    };
    plan.externalAxes = isOneOf(plan.kind, kExternalAxisKinds);
    plan.targeted = take(kRobotAxesIndex, 0, kJointCount) &&
                    (!plan.externalAxes || take(kExternalAxesIndex, kJointCount, kExternalAxisCount));
    plan.incremental = plan.kind == kIncrementalMove;
}

// The speed of a motion line in axis units per second at full override.
double motionSpeed(const Json::Value& instruction, int kind) {
    const bool joint = isOneOf(kind, kJointKinds);
    const double max = joint ? kMaxJointPercent : kMaxLinearSpeed;
    const Json::Value& velocity = memberOf(instruction, "velocity");
    const double value = std::clamp(velocity.isNumeric() ? velocity.asDouble() : max, kMinVelocity, max);
    return joint ? value * kMaxJointSpeed / kMaxJointPercent : value;
}

// Digital output lines: the port and value are literal parameters ("ParaGroupNum" and
// "ParaGroupValue"); an output named by a variable, or no port of the controller, is skipped.
constexpr int kDigitalOutput = 16;

void readOutput(const Json::Value& instruction, LinePlan& plan) {
    const Json::Value& number = memberOf(instruction, "ParaGroupNum");
    const Json::Value& value = memberOf(instruction, "ParaGroupValue");
    const auto literal = [](const Json::Value& para) {
        const Json::Value& source = memberOf(para, "value");
        return memberOf(para, "data").isNumeric() && (source.isNull() || (source.isInt() && source.asInt() == 0));
    };
    if (!literal(number) || !literal(value)) return;
    const double port = memberOf(number, "data").asDouble();
    if (!(port >= 1 && port <= kDigitalPortCount)) return;
    plan.outputPort = static_cast<std::int8_t>(port);
    plan.outputValue = memberOf(value, "data").asDouble() != 0.0 ? 1 : 0;
}

// Where the planned motion takes the robot from `current`.
Axes targetFrom(const LinePlan& plan, const Axes& current) {
    Axes target = current;
    const int axes = plan.externalAxes ? kAxisCount : kJointCount;
    for (std::size_t i = 0; i < static_cast<std::size_t>(axes); ++i) {
        target[i] = plan.values[i] + (plan.incremental ? current[i] : 0.0);
    }
    return target;
}

}  // namespace

int instructionKind(const Json::Value& instruction) {
    const Json::Value& type = memberOf(instruction, "type");
    return type.isInt() ? type.asInt() : 0;
}

LinePlan planLine(const Json::Value& instruction) {
    LinePlan plan;
    plan.kind = instructionKind(instruction);
    readTarget(instruction, plan);
    if (plan.targeted) {
        plan.speed = motionSpeed(instruction, plan.kind);
    } else {
        plan.seconds = lineSeconds(instruction, plan.kind);
    }
    if (plan.kind == kDigitalOutput) readOutput(instruction, plan);
    if (plan.kind == kArcOn) {
        const Json::Value& config = memberOf(instruction, "arcParameterId");
        plan.arcConfig = config.isInt() ? config.asInt() : 1;
    }
    return plan;
}

LineRun startLine(Controller& c, int robot, const LinePlan& plan) {
    LineRun line;
    if (plan.targeted) line.target = targetFrom(plan, c.robot(robot).axes());
    line.remaining = plan.seconds;
    line.speed = plan.speed;
    if (plan.outputPort != 0) c.io().setDigitalOutput(plan.outputPort, plan.outputValue);
    if (plan.kind == kArcOn) {
        c.process().lightArc(robot, plan.arcConfig);
    } else if (plan.kind == kArcOff) {
        c.process().extinguishArc(robot);
    }
    resumeLine(c, robot, line);
    return line;
}

void resumeLine(Controller& c, int robot, const LineRun& line) {
    if (line.target) {
        c.startMotion(robot, [&line](Motion& m, const Axes&) { m.path({*line.target}, line.speed); });
    }
    // Between its motions, too, the robot runs its program.
    c.robot(robot).runningState = kRunMoving;
}

void haltLine(Controller& c, int robot, const LineRun& line) {
    if (line.target) {
        c.stopMotion(robot);
    } else if (!c.robot(robot).motion.active()) {
        // A motion of its own (a jog, a direct move) keeps the robot reported as moving.
        c.robot(robot).runningState = kRunIdle;
    }
}

bool advanceLine(Controller& c, int robot, LineRun& line, double seconds) {
    if (line.target) return !c.robot(robot).motion.active();
    return (line.remaining -= seconds) <= 0.0;
}

}  // namespace qor::sim
