// Which instruction object an operation builds: the one place that pairs an instruction kind
// with its class and constructor arguments. Job insertion renders the object into an
// insertion request at once; the host motion queue keeps it and renders it when its batch is
// sent. Both therefore emit the same instruction for the same arguments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "instructions/command.h"
#include "qor_host/instructions.h"
#include "qor_host/motion.h"

namespace qor::instructions {

using Groups = std::vector<std::vector<Condition>>;
using Logic = std::vector<int>;
using LogicGroups = std::vector<std::vector<int>>;

/// A move of `kind` to `cmd`'s target: the incremental move (IMOVE, which has no extra
/// parameter) or any other move kind with the extra parameter `para`.
std::unique_ptr<Command> moveInstruction(CmdType kind, MoveCmd cmd, int para = 0);
/// A wait of `time`.
std::unique_ptr<Command> timerInstruction(double time);
/// An opening loop or if instruction (UNTIL, WHILE, IF) with its compound condition, or its
/// closing instruction (END_UNTIL, END_WHILE, END_IF) with empty lists.
std::unique_ptr<Command> conditionInstruction(CmdType kind, const Groups& groups = {}, const Logic& logic = {},
                                              const LogicGroups& logicGroups = {});
/// The label `label`.
std::unique_ptr<Command> labelInstruction(const std::string& label);
/// A jump to `label`, conditional when `jumpConditionFlag` is true.
std::unique_ptr<Command> jumpInstruction(const Groups& groups, const Logic& logic, const LogicGroups& logicGroups,
                                         bool jumpConditionFlag, const std::string& label);
/// A vision step of `kind` for process `id` (with the position name for VISION_CRAFT_GET_POS).
std::unique_ptr<Command> visionInstruction(CmdType kind, int id, std::string position = std::string());
/// A conveyor step of `kind` for conveyor `id` (with the position name for CONVEYOR_POS).
std::unique_ptr<Command> conveyorInstruction(CmdType kind, int id, std::string position = std::string());
/// Conveyor tracking on.
std::unique_ptr<Command> conveyorOnInstruction(int id, int postype, std::vector<double> pos, int velocity, int acc);
/// Clearing conveyor `id` with removal type `removeType`.
std::unique_ptr<Command> conveyorClearInstruction(int id, int removeType);

}  // namespace qor::instructions
