// Global data family: global positions, global synchronised positions and global variables,
// stored by name for the whole controller (every robot and job sees the same data). Reading a
// name never written is answered with a warning (1007).
#include <climits>
#include <cmath>

#include "sim/dispatch.h"

namespace qor::sim {

namespace {

// One kind of global position: its requests, the key of its name and its number of values.
struct PositionKind {
    const char* what;
    unsigned setCode;
    unsigned getCode;
    unsigned replyCode;
    const char* nameKey;
    std::size_t values;
    std::map<std::string, std::vector<double>> GlobalData::*store;
};
const PositionKind kPositionKinds[] = {
    {"global position", 0x5604, 0x5605, 0x5606, "posName", 14, &GlobalData::positions},
    {"global synchronised position", 0x561A, 0x561B, 0x561C, "varname", 21, &GlobalData::syncPositions},
};

constexpr unsigned kVariableSet = 0x5607;
constexpr unsigned kVariableGet = 0x560B;
constexpr unsigned kVariableReply = 0x560C;

enum VariableType { kInteger = 0, kDouble = 1, kBoolean = 2, kString = 3 };
constexpr Range kVariableTypes{kInteger, kString};

std::string nameArg(const Json::Value& request, const char* key) {
    std::string name = textArg(request, key);
    if (name.empty()) throw RequestError(notice::kMalformedRequest, std::string("\"") + key + "\" is empty");
    return name;
}

RequestError unknownName(const char* what, const std::string& name) {
    return RequestError(notice::kUnknownName, std::string(what) + " \"" + name + "\" is not defined");
}

// Positions belong to no robot: a global position is written with "robot" 0, so the key is
// not checked on writes.
void registerPositionKind(HandlerTable& table, const PositionKind& kind) {
    table.add(kind.setCode, [&kind](Controller& c, const Json::Value& request, Outbox&) {
        const std::string name = nameArg(request, kind.nameKey);
        (c.globals().*kind.store)[name] = realArrayArg(request, "pos", kind.values);
    });
    table.add(kind.getCode, [&kind](Controller& c, const Json::Value& request, Outbox& out) {
        robotArg(c, request);
        const std::string name = nameArg(request, kind.nameKey);
        const auto& store = c.globals().*kind.store;
        const auto stored = store.find(name);
        if (stored == store.end()) throw unknownName(kind.what, name);
        out.reply(kind.replyCode, member("posValue", realArray(stored->second)));
    });
}

// The value is kept converted to the variable's type: integers truncated toward zero,
// booleans as 0 or 1. A text variable keeps the number it was given, and reads as its text.
void setVariable(Controller& c, const Json::Value& request, Outbox&) {
    robotArg(c, request);
    const int type = checkedRange(intArg(request, "varType"), kVariableTypes, "variable type");
    const std::string name = nameArg(request, "varName");
    double value = realArg(request, "varValue");
    if (type == kInteger) value = std::trunc(checkedRange(value, INT_MIN, INT_MAX, "integer value"));
    if (type == kBoolean) value = value != 0.0 ? 1.0 : 0.0;
    c.globals().variables[name] = {type, value};
}

Json::Value variableValue(const GlobalVariable& variable) {
    switch (variable.type) {
        case kInteger: return static_cast<int>(variable.value);
        case kBoolean: return variable.value != 0.0;
        case kString: return Json::Value(variable.value).asString();
        default: return variable.value;
    }
}

void variable(Controller& c, const Json::Value& request, Outbox& out) {
    robotArg(c, request);
    const std::string name = nameArg(request, "varName");
    const auto& variables = c.globals().variables;
    const auto stored = variables.find(name);
    if (stored == variables.end()) throw unknownName("global variable", name);
    Json::Value body(Json::objectValue);
    body["varType"] = stored->second.type;
    body["varValue"] = variableValue(stored->second);
    out.reply(kVariableReply, body);
}

}  // namespace

void registerGlobalHandlers(HandlerTables& tables) {
    for (const PositionKind& kind : kPositionKinds) registerPositionKind(tables.command, kind);
    tables.command.add(kVariableSet, setVariable);
    tables.command.add(kVariableGet, variable);
}

}  // namespace qor::sim
