// Execution of one instruction line on the simulation clock, shared by the job programs and
// the motion queue: a motion line moves the robot to its target through the controller's
// motion model, a timer line waits its time, an output line sets its digital output, and any
// other line ends on the next tick. Lines come from files and clients as they are: reading
// them never throws, and a line the model cannot follow runs for a short while instead.
#pragma once

#include <optional>

#include <json/json.h>

#include "sim/controller.h"

namespace qor::sim {

/// The kind of an instruction: its integer "type", 0 when it has none.
int instructionKind(const Json::Value& instruction);

/// Instruction kinds that light and put out the welding arc.
constexpr int kArcOn = 23;
constexpr int kArcOff = 24;

/// One line under way.
struct LineRun {
    std::optional<Axes> target;  ///< where the line moves the robot; none: it runs for a time
    double speed = 0.0;          ///< of that motion, in axis units per second at full override
    double remaining = 0.0;      ///< seconds left of a line without motion
};

/// Starts `instruction` on robot `robot`: its motion begins, or its output is set (or its
/// welding arc lit or put out) at once.
/// The robot reports kRunMoving while the line runs.
LineRun startLine(Controller& c, int robot, const Json::Value& instruction);
/// Moves the robot towards the line's target again after a hold.
void resumeLine(Controller& c, int robot, const LineRun& line);
/// The line no longer moves the robot: its motion ends where the robot is.
void haltLine(Controller& c, int robot, const LineRun& line);
/// Moves the line on by `seconds`; true when it has ended: a motion line when the robot
/// stands still (the motion ticker runs first), any other line when its time is up.
bool advanceLine(Controller& c, int robot, LineRun& line, double seconds);

}  // namespace qor::sim
