// Until, while, if, label and jump instructions with their compound conditions, compared as
// wire text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instructions/condition_commands.h"
#include "messaging/json_text.h"

namespace {

// The request's trailing line feed is dropped before comparing, as in the instruction tests.
std::string text(const Json::Value& value) {
    std::string written = qor::json::write(value);
    if (!written.empty() && written.back() == '\n') written.pop_back();
    return written;
}

// A default Condition renders key "I001", logicType 1 and desValue "0", with two real-zero
// parameter groups.
const std::string kDefaultComparison =
    "{\"desValue\":\"0\",\"key\":\"I001\",\"logicType\":1,"
    "\"paraGroupOne\":{\"data\":0.0,\"secondvalue\":0,\"value\":0,\"varname\":\"\"},"
    "\"paraGroupTwo\":{\"data\":0.0,\"secondvalue\":0,\"value\":0,\"varname\":\"\"}}";
// Used where the condition member sorts before "logout"; the until and while members sort after
// "userParamString", so those texts are written out in full.
const std::string kTail = ",\"logout\":false,\"type\":";
const std::string kUserParams = ",\"userParamInt\":0,\"userParamString\":\"\"}";
// Rendering of a block built from the kind alone: all three lists empty.
const std::string kEmptyBlock = "{\"conditionGroup\":[],\"logic\":[],\"logicGroup\":[]}";

Condition comparison(const std::string& key, LogicType logic) {
    Condition condition;
    condition.key = key;
    condition.logicType = logic;
    return condition;
}

TEST(ConditionInstructions, IfWithOneDefaultComparison) {
    // The empty inner logic-group list renders as null, not [], giving [null].
    const IfCommand command(IF, {{Condition()}}, {}, {{}});
    EXPECT_EQ(text(command.toJson()), "{\"ifconditionArrayFINAL\":{\"conditionGroup\":[[" + kDefaultComparison +
                                          "]],\"logic\":[],\"logicGroup\":[null]}" + kTail + "9" + kUserParams);
}

TEST(ConditionInstructions, EachKindUnderItsOwnMember) {
    struct Case {
        const char* name;
        Json::Value rendered;
        std::string expected;
    };
    // An empty condition list inside a group stays [], as while's [[]] shows, while an empty logic
    // group becomes null. Labels are wrapped as [$name$], or [$$] without a name, and the bare
    // ConditionCommand has no condition member at all.
    const std::vector<Case> cases = {
        {"end if", IfCommand(END_IF).toJson(), "{\"ifconditionArrayFINAL\":" + kEmptyBlock + kTail + "12" + kUserParams},
        {"until", UntilCommand(UNTIL, {}, {3}, {}).toJson(),
         "{\"logout\":false,\"type\":85,\"untilconditionArrayFINAL\":{\"conditionGroup\":[],\"logic\":[3],"
         "\"logicGroup\":[]},\"userParamInt\":0,\"userParamString\":\"\"}"},
        {"end until", UntilCommand(END_UNTIL).toJson(),
         "{\"logout\":false,\"type\":86,\"untilconditionArrayFINAL\":" + kEmptyBlock +
             ",\"userParamInt\":0,\"userParamString\":\"\"}"},
        {"while", WhileCommand(WHILE, {{}}, {}, {{2}}).toJson(),
         "{\"logout\":false,\"type\":13,\"userParamInt\":0,\"userParamString\":\"\",\"whileconditionArrayFINAL\":"
         "{\"conditionGroup\":[[]],\"logic\":[],\"logicGroup\":[[2]]}}"},
        {"end while", WhileCommand(END_WHILE).toJson(),
         "{\"logout\":false,\"type\":14,\"userParamInt\":0,\"userParamString\":\"\",\"whileconditionArrayFINAL\":" +
             kEmptyBlock + "}"},
        {"label", JumpCommand(LABEL, {}, {}, {}, false, "LOOP1").toJson(),
         "{\"jumpCondition\":" + kEmptyBlock + ",\"jumpConditionFlag\":false,\"label\":\"[$LOOP1$]\"" + kTail + "50" +
             kUserParams},
        {"jump", JumpCommand(JUMP, {{Condition()}}, {}, {{}}, true, "LOOP1").toJson(),
         "{\"jumpCondition\":{\"conditionGroup\":[[" + kDefaultComparison +
             "]],\"logic\":[],\"logicGroup\":[null]},\"jumpConditionFlag\":true,\"label\":\"[$LOOP1$]\"" + kTail +
             "51" + kUserParams},
        {"jump of kind only", JumpCommand(JUMP).toJson(),
         "{\"jumpCondition\":" + kEmptyBlock + ",\"jumpConditionFlag\":false,\"label\":\"[$$]\"" + kTail + "51" +
             kUserParams},
        {"base", ConditionCommand(IF).toJson(), "{\"logout\":false,\"type\":9" + kUserParams},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.rendered), c.expected) << c.name;
}

TEST(ConditionInstructions, ListsKeepTheCallersOrderAndShape) {
    Condition variable = comparison("GI001", GREATER_EQUAL);
    variable.desValue = "2.5";
    variable.paraGroupOne = {1.5, 2, ParaType_varGINT, "GI001"};
    variable.paraGroupTwo = {7, 0, ParaType_data, ""};
    const std::vector<std::vector<Condition>> groups = {
        {comparison("I001", LESS), comparison("I002", GREATER)},
        {comparison("I003", NOT_EQUAL_TO), variable},
    };
    // Mismatched list lengths and unknown operator codes are passed on unchanged.
    const WhileCommand command(WHILE, groups, {2, 9, 1}, {{}, {1}});
    const Json::Value block = command.toJson()["whileconditionArrayFINAL"];
    EXPECT_EQ(text(block["logicGroup"]), "[null,[1]]");
    EXPECT_EQ(text(block["logic"]), "[2,9,1]");
    ASSERT_EQ(block["conditionGroup"].size(), 2u);
    std::vector<std::string> keys;
    for (const auto& group : block["conditionGroup"]) {
        ASSERT_EQ(group.size(), 2u);
        // Each entry is the key followed by logicType as text, so "I001" with LESS (2) gives
        // "I0012".
        for (const auto& condition : group) keys.push_back(condition["key"].asString() + condition["logicType"].asString());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"I0012", "I0023", "I0036", "GI0015"}));
    // conditionToJson renders one condition alone: desValue stays a string, and paraGroupTwo's 7
    // is written as the real 7.0.
    EXPECT_EQ(text(command.conditionToJson(variable)),
              "{\"desValue\":\"2.5\",\"key\":\"GI001\",\"logicType\":5,"
              "\"paraGroupOne\":{\"data\":1.5,\"secondvalue\":2,\"value\":4,\"varname\":\"GI001\"},"
              "\"paraGroupTwo\":{\"data\":7.0,\"secondvalue\":0,\"value\":0,\"varname\":\"\"}}");
    // generateJson places the same block under whatever member name it is given.
    EXPECT_EQ(text(command.generateJson("x")), "{\"x\":" + text(block) + "}");
}

TEST(ConditionInstructions, ListsAreCopiedAtConstruction) {
    std::vector<std::vector<Condition>> groups = {{Condition()}};
    std::vector<int> logic = {1};
    std::vector<std::vector<int>> logicGroups = {{1}};
    const IfCommand command(IF, groups, logic, logicGroups);
    const std::string before = text(command.toJson());
    // Changing the caller's lists afterwards must leave the rendering unchanged, so the command
    // holds its own copies.
    groups[0][0].key = "changed";
    logic.clear();
    logicGroups.clear();
    EXPECT_EQ(text(command.toJson()), before);
}

}  // namespace
