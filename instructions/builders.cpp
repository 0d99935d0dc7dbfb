/*
 * Maps each instruction operation's arguments to its command class and returns the new object as a
 * unique_ptr the caller owns. The class is chosen only by the instruction kind, so equal arguments
 * always give an equal object.
 */
#include "instructions/builders.h"

#include "instructions/command_to_json.h"
#include "instructions/condition_commands.h"

namespace qor::instructions {

std::unique_ptr<Command> moveInstruction(CmdType kind, MoveCmd cmd, int para) {
    // IMOVE builds an IMoveCommand, which takes no extra parameter, so `para` is dropped for it;
    // any other kind gets a MoveCommand carrying `para`.
    if (kind == IMOVE) return std::make_unique<IMoveCommand>(kind, std::move(cmd));
    return std::make_unique<MoveCommand>(kind, std::move(cmd), para);
}

std::unique_ptr<Command> timerInstruction(double time) { return std::make_unique<TimerCommand>(time); }

std::unique_ptr<Command> conditionInstruction(CmdType kind, const Groups& groups, const Logic& logic,
                                              const LogicGroups& logicGroups) {
    switch (kind) {
        case UNTIL:
        case END_UNTIL:
            return std::make_unique<UntilCommand>(kind, groups, logic, logicGroups);
        case WHILE:
        case END_WHILE:
            return std::make_unique<WhileCommand>(kind, groups, logic, logicGroups);
        default:
            // Every kind other than the four loop kinds, IF and END_IF included, becomes an
            // IfCommand.
            return std::make_unique<IfCommand>(kind, groups, logic, logicGroups);
    }
}

std::unique_ptr<Command> labelInstruction(const std::string& label) {
    // A label is a JumpCommand of kind LABEL with empty condition lists and the flag false, so
    // only its label text carries data.
    return std::make_unique<JumpCommand>(LABEL, Groups{}, Logic{}, LogicGroups{}, false, label);
}

std::unique_ptr<Command> jumpInstruction(const Groups& groups, const Logic& logic, const LogicGroups& logicGroups,
                                         bool jumpConditionFlag, const std::string& label) {
    return std::make_unique<JumpCommand>(JUMP, groups, logic, logicGroups, jumpConditionFlag, label);
}

std::unique_ptr<Command> visionInstruction(CmdType kind, int id, std::string position) {
    return std::make_unique<VisionCommand>(kind, id, std::move(position));
}

std::unique_ptr<Command> conveyorInstruction(CmdType kind, int id, std::string position) {
    return std::make_unique<ConveyorBeltTrackCommand>(kind, id, std::move(position));
}

std::unique_ptr<Command> conveyorOnInstruction(int id, int postype, std::vector<double> pos, int velocity, int acc) {
    return std::make_unique<ConveyorBeltTrackCommand>(CONVEYOR_ON, id, postype, std::move(pos), velocity, acc);
}

std::unique_ptr<Command> conveyorClearInstruction(int id, int removeType) {
    auto command = std::make_unique<ConveyorBeltTrackCommand>(CONVEYOR_CLEAR, id);
    // The removal type is set after construction because the constructor used here takes only the
    // kind and the id.
    command->setRemoveType(removeType);
    return command;
}

}  // namespace qor::instructions
