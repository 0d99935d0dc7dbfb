// Execution of one instruction line on the simulation clock, shared by the job programs and
// the motion queue: a motion line moves the robot to its target through the controller's
// motion model, a timer line waits its time, an output line sets its digital output, and any
// other line ends on the next tick. Lines come from files and clients as they are: reading
// them never throws, and a line the model cannot follow runs for a short while instead.
//
// What running a line needs of its instruction is read once into a LinePlan, a record of a
// fixed size: the motion queue keeps its waiting lines in that form, not as parsed JSON trees
// (which cost a few kilobytes each), so its bound of lines is a bound of a few megabytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <json/json.h>

#include "sim/controller.h"

namespace qor::sim {

/// The kind of an instruction: its integer "type", 0 when it has none.
int instructionKind(const Json::Value& instruction);

/// Instruction kinds that light and put out the welding arc.
constexpr int kArcOn = 23;
constexpr int kArcOff = 24;

/// What running one instruction needs of it.
struct LinePlan {
    int kind = 0;                        ///< the instruction's "type", 0 when it has none
    /// A motion target of numbers: the robot's own axes, with the external ones for the
    /// external-axis kinds; added to where the robot is for an incremental move.
    bool targeted = false;
    bool externalAxes = false;
    bool incremental = false;
    std::array<double, kAxisCount> values{};
    double speed = 0.0;                  ///< of that motion, in axis units per second at full override
    double seconds = 0.0;                ///< how long a line without a motion target runs
    std::int8_t outputPort = 0;          ///< a digital output line's literal port (1..16); 0: none
    std::int8_t outputValue = 0;
    int arcConfig = 1;                   ///< the weld configuration an arc-start line names
};

/// Reads `instruction` (any JSON value) for running. Never throws.
LinePlan planLine(const Json::Value& instruction);

/// One line under way.
struct LineRun {
    std::optional<Axes> target;  ///< where the line moves the robot; none: it runs for a time
    double speed = 0.0;          ///< of that motion, in axis units per second at full override
    double remaining = 0.0;      ///< seconds left of a line without motion
};

/// Starts the line planned by `plan` on robot `robot`: its motion begins, or its output is set
/// (or its welding arc lit or put out) at once.
/// The robot reports kRunMoving while the line runs.
LineRun startLine(Controller& c, int robot, const LinePlan& plan);
/// Moves the robot towards the line's target again after a hold.
void resumeLine(Controller& c, int robot, const LineRun& line);
/// The line no longer moves the robot: its motion ends where the robot is.
void haltLine(Controller& c, int robot, const LineRun& line);
/// Moves the line on by `seconds`; true when it has ended: a motion line when the robot
/// stands still (the motion ticker runs first), any other line when its time is up.
bool advanceLine(Controller& c, int robot, LineRun& line, double seconds);

}  // namespace qor::sim
