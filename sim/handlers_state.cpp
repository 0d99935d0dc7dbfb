// Robot state family: the integer settings of each robot (speed, mode, coordinate system,
// teach type), the read-only robot type and running state (kept by the motion simulation),
// and the current positions.
#include "sim/dispatch.h"

namespace qor::sim {

namespace {

constexpr unsigned kNone = 0;

// One integer setting of a robot: how it is set and read, the keys it travels under (a set
// takes the first key present, a reply carries all), and its range.
struct Setting {
    const char* name;
    unsigned setCode;  // kNone: read-only
    unsigned getCode;
    unsigned replyCode;
    std::vector<const char*> keys;
    int Robot::*field;
    Range range;
};

const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"speed", 0x2601, 0x2602, 0x2603, {"speed"}, &Robot::speed, kSpeedRange},
        {"mode", 0x2101, 0x2102, 0x2103, {"mode"}, &Robot::mode, kModeRange},
        {"coordinate system", 0x2201, 0x2202, 0x2203, {"coord", "coordinate"}, &Robot::coord, kCoordRange},
        // The teach type request names no robot: it sets robot 1.
        {"teach type", 0x2104, 0x2105, 0x2106, {"teachType"}, &Robot::teachType, kTeachTypeRange},
        {"robot type", kNone, 0x2E02, 0x2E03, {"type"}, &Robot::robotType, {0, kMaxRobotType}},
        {"running state", kNone, 0x3D02, 0x3D03, {"status"}, &Robot::runningState, {0, 0}},
    };
    return table;
}

void registerSetting(HandlerTable& table, const Setting& s) {
    table.add(s.getCode, [&s](Controller& c, const Json::Value& request, Outbox& out) {
        const int value = c.robot(robotArg(c, request)).*s.field;
        Json::Value body(Json::objectValue);
        for (const char* key : s.keys) body[key] = value;
        out.reply(s.replyCode, body);
    });
    if (s.setCode == kNone) return;
    table.add(s.setCode, [&s](Controller& c, const Json::Value& request, Outbox&) {
        const int number = robotArg(c, request);
        const int value = intArg(request, s.keys);
        c.robot(number).*s.field = checkedRange(value, s.range, s.name);
    });
}

constexpr unsigned kPositionGet = 0x2F07;
constexpr unsigned kPositionReply = 0x2F08;
constexpr unsigned kExternalPositionGet = 0x7012;
constexpr unsigned kExternalPositionReply = 0x7013;

// Without kinematics the position is the same in every coordinate system.
void position(Controller& c, const Json::Value& request, Outbox& out) {
    const int number = robotArg(c, request);
    checkedRange(intArg(request, "coord"), kCoordRange, "coordinate system");
    out.reply(kPositionReply, member("pos", realArray(c.robot(number).position)));
}

void externalPosition(Controller& c, const Json::Value& request, Outbox& out) {
    const int number = robotArg(c, request);
    Json::Value body(Json::objectValue);
    body["coord"] = intArg(request, "coord");
    body["posSync"] = realArray(c.robot(number).externalPosition);
    out.reply(kExternalPositionReply, body);
}

}  // namespace

void registerStateHandlers(HandlerTables& tables) {
    for (const Setting& s : settings()) registerSetting(tables.command, s);
    tables.command.add(kPositionGet, position);
    tables.command.add(kExternalPositionGet, externalPosition);
}

}  // namespace qor::sim
