/*
 * Renders instructions that carry a condition. An opening instruction keeps three caller lists
 * (comparison groups, a logic list and logic groups) and renders them as one block under a key
 * specific to its kind, next to the base members. Four helpers each render one list; generateJson
 * wraps their results under a name, and withCondition merges that block into the base object. The
 * subclasses differ only in the key name, and JumpCommand adds its flag and label.
 */
#include "instructions/condition_commands.h"

ConditionCommand::ConditionCommand(CmdType kind, const std::vector<std::vector<Condition>>& groups,
                                   const std::vector<int>& logic, const std::vector<std::vector<int>>& logicGroups)
    : Command(kind), groups_(groups), logic_(logic), logicGroups_(logicGroups) {}

ConditionCommand::ConditionCommand(CmdType kind) : Command(kind) {}

Json::Value ConditionCommand::toJson() const { return baseJson(); }

Json::Value ConditionCommand::conditionToJson(const Condition& condition) const {
    Json::Value object(Json::objectValue);
    object["desValue"] = condition.desValue;
    object["key"] = condition.key;
    object["logicType"] = condition.logicType;
    object["paraGroupOne"] = getJsonParaGroup(condition.paraGroupOne);
    object["paraGroupTwo"] = getJsonParaGroup(condition.paraGroupTwo);
    return object;
}

Json::Value ConditionCommand::conditionGroupsToJson() const {
    Json::Value groups(Json::arrayValue);
    for (const auto& group : groups_) {
        Json::Value conditions(Json::arrayValue);
        // An empty comparison group renders as an empty array, unlike an empty logic group, which
        // renders as null.
        for (const Condition& condition : group) conditions.append(conditionToJson(condition));
        groups.append(conditions);
    }
    return groups;
}

namespace {
Json::Value intArray(const std::vector<int>& values) {
    Json::Value array(Json::arrayValue);
    for (int value : values) array.append(value);
    return array;
}
}  // namespace

Json::Value ConditionCommand::logicToJson() const { return intArray(logic_); }

Json::Value ConditionCommand::logicGroupToJson() const {
    Json::Value groups(Json::arrayValue);
    // The controller reads an empty group as null, not as an empty array.
    for (const auto& group : logicGroups_) groups.append(group.empty() ? Json::Value() : intArray(group));
    return groups;
}

Json::Value ConditionCommand::generateJson(const std::string& name) const {
    Json::Value block(Json::objectValue);
    block["conditionGroup"] = conditionGroupsToJson();
    block["logic"] = logicToJson();
    block["logicGroup"] = logicGroupToJson();
    Json::Value object(Json::objectValue);
    object[name] = block;
    return object;
}

Json::Value ConditionCommand::withCondition(const std::string& name) const {
    // The call is qualified so that it takes the base members. An unqualified toJson() would
    // dispatch to the subclass override, which calls withCondition again and would recurse without
    // end.
    Json::Value object = ConditionCommand::toJson();
    // generateJson wraps the block under name, and this line unwraps it again, so the name appears
    // only once in the result.
    object[name] = generateJson(name)[name];
    return object;
}

Json::Value UntilCommand::toJson() const { return withCondition("untilconditionArrayFINAL"); }
Json::Value WhileCommand::toJson() const { return withCondition("whileconditionArrayFINAL"); }
Json::Value IfCommand::toJson() const { return withCondition("ifconditionArrayFINAL"); }

JumpCommand::JumpCommand(CmdType kind, const std::vector<std::vector<Condition>>& groups, const std::vector<int>& logic,
                         const std::vector<std::vector<int>>& logicGroups, bool jumpConditionFlag,
                         const std::string& label)
    : ConditionCommand(kind, groups, logic, logicGroups), jumpConditionFlag_(jumpConditionFlag), label_(label) {}

JumpCommand::JumpCommand(CmdType kind) : ConditionCommand(kind) {}

Json::Value JumpCommand::toJson() const {
    Json::Value object = withCondition("jumpCondition");
    object["jumpConditionFlag"] = jumpConditionFlag_;
    // The label is wrapped in "[$" and "$]": "L1" gives "[$L1$]", and an empty label gives "[$$]".
    object["label"] = "[$" + label_ + "$]";
    return object;
}
