// Until-loops, while-loops, if-blocks, labels and jumps. An opening instruction carries a
// compound condition (three lists, see qor_host/instructions.h); a closing instruction carries
// empty lists. Nothing is validated or paired here: list lengths, operator codes and label
// names reach the controller as the caller gave them.
#pragma once

#include <string>
#include <vector>

#include "instructions/command.h"

class ConditionCommand : public Command {
public:
    ConditionCommand(CmdType kind, const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                     const std::vector<std::vector<int>>& logicGroups);
    /// Empty lists: the closing instructions.
    explicit ConditionCommand(CmdType kind);

    /// {"type", "logout": false, "userParamInt": 0, "userParamString": ""}.
    Json::Value toJson() const override;

    /// One comparison: {"desValue", "key", "logicType", "paraGroupOne", "paraGroupTwo"}.
    Json::Value conditionToJson(const Condition& condition) const;
    /// One array of comparison objects per group.
    Json::Value conditionGroupsToJson() const;
    /// The logic list as an array of integers.
    Json::Value logicToJson() const;
    /// One array of integers per logic group; an empty group gives null.
    Json::Value logicGroupToJson() const;
    /// {name: {"conditionGroup", "logic", "logicGroup"}}.
    Json::Value generateJson(const std::string& name) const;

protected:
    /// The base object with the condition block under `name`.
    Json::Value withCondition(const std::string& name) const;

private:
    std::vector<std::vector<Condition>> groups_;
    std::vector<int> logic_;
    std::vector<std::vector<int>> logicGroups_;
};

class UntilCommand : public ConditionCommand {
public:
    using ConditionCommand::ConditionCommand;
    Json::Value toJson() const override;
};

class WhileCommand : public ConditionCommand {
public:
    using ConditionCommand::ConditionCommand;
    Json::Value toJson() const override;
};

class IfCommand : public ConditionCommand {
public:
    using ConditionCommand::ConditionCommand;
    Json::Value toJson() const override;
};

/// A label (LABEL, empty lists) or a jump to one (JUMP), rendered with "label" "[$name$]".
class JumpCommand : public ConditionCommand {
public:
    JumpCommand(CmdType kind, const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                const std::vector<std::vector<int>>& logicGroups, bool jumpConditionFlag, const std::string& label);
    /// Empty lists, flag false, empty label.
    explicit JumpCommand(CmdType kind);
    Json::Value toJson() const override;

private:
    bool jumpConditionFlag_ = false;
    std::string label_;
};
