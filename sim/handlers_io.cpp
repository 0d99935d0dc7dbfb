// IO family: digital outputs and inputs, analog outputs and inputs, forced digital inputs, the
// IO reset tables and the alarm messages of the digital ports. The IO is the controller's,
// shared by every robot. Digital inputs read 0 unless forced; analog inputs read 0.
#include "sim/dispatch.h"

namespace qor::sim {

namespace {

constexpr unsigned kDigitalOutputSet = 0x3601;
constexpr unsigned kDigitalOutputGet = 0x3602;
constexpr unsigned kDigitalOutputReply = 0x3603;
constexpr unsigned kDigitalInputGet = 0x3605;
constexpr unsigned kDigitalInputReply = 0x3606;
constexpr unsigned kAnalogOutputSet = 0x3607;
constexpr unsigned kAnalogOutputGet = 0x3608;
constexpr unsigned kAnalogOutputReply = 0x3609;
constexpr unsigned kAnalogInputGet = 0x360A;
constexpr unsigned kAnalogInputReply = 0x360B;
constexpr unsigned kForcedInputSet = 0x360C;
constexpr unsigned kForcedInputGet = 0x360D;
constexpr unsigned kForcedInputReply = 0x360E;
constexpr unsigned kResetTableSet = 0x2F0D;
constexpr unsigned kResetTableGet = 0x2F0E;
constexpr unsigned kResetTableReply = 0x2F0F;

// Analog outputs span -10 V to 10 V.
constexpr double kAnalogMin = -10.0;
constexpr double kAnalogMax = 10.0;
// Reset table types run from 1 to kResetTypes.
constexpr Range kResetTypeRange{1, kResetTypes};
// No frame can carry more alarm messages than this.
constexpr std::size_t kMaxAlarms = 0xFFFF;

// The message names the valid span, ports 1 to count.
RequestError noSuchPort(const char* kind, int port, int count) {
    return RequestError(notice::kValueOutOfRange, std::string(kind) + " port " + std::to_string(port) +
                                                      " does not exist (ports 1 to " + std::to_string(count) + ")");
}

// The port is checked with IoState::isDigitalPort before any handler uses it.
int digitalPort(const Json::Value& request) {
    const int port = intArg(request, "port");
    if (!IoState::isDigitalPort(port)) throw noSuchPort("digital", port, kDigitalPortCount);
    return port;
}

void setDigitalOutput(Controller& c, const Json::Value& request, Outbox&) {
    // The robot key is checked, but the outputs belong to the controller, not to that robot.
    robotArg(c, request);
    c.io().setDigitalOutput(digitalPort(request), intArg(request, "status"));
}

void setAnalogOutput(Controller& c, const Json::Value& request, Outbox&) {
    const int port = intArg(request, "port");
    if (!IoState::isAnalogPort(port)) throw noSuchPort("analog", port, kAnalogPortCount);
    // The value passes through checkedRange with the -10 to 10 bounds before it is stored; ports
    // count from 1, so port 1 is index 0.
    const double value = checkedRange(realArg(request, "value"), kAnalogMin, kAnalogMax, "analog value");
    c.io().analogOutputs[static_cast<std::size_t>(port - 1)] = value;
}

void setForcedInput(Controller& c, const Json::Value& request, Outbox&) {
    // Any nonzero "enable" turns forcing on for the port, with "status" as its forced value.
    c.io().forceInput(digitalPort(request), intArg(request, "enable") != 0, intArg(request, "status"));
}

// Ports and values are sent as two parallel arrays in the order of forcedInputs, the values as
// reals.
void forcedInputs(Controller& c, const Json::Value&, Outbox& out) {
    Json::Value ports(Json::arrayValue);
    Json::Value values(Json::arrayValue);
    for (const auto& [port, value] : c.io().forcedInputs) {
        ports.append(port);
        values.append(static_cast<double>(value));
    }
    Json::Value body(Json::objectValue);
    body["port"] = ports;
    body["status"] = values;
    out.reply(kForcedInputReply, body);
}

// A list of at most 128 values, padded with zeros to 128.
std::vector<int> resetList(const Json::Value& request, const char* key) {
    // At most kResetTableSize values are read; three given values get kResetTableSize minus three
    // zeros appended.
    std::vector<int> values = intArrayArg(request, key, kResetTableSize);
    values.resize(kResetTableSize, 0);
    return values;
}

// The key pairs the robot with the type, so each robot keeps a separate table for each type.
std::pair<int, int> resetTableKey(const Controller& c, const Json::Value& request) {
    return {robotArg(c, request), checkedRange(intArg(request, "type"), kResetTypeRange, "reset table type")};
}

void setResetTable(Controller& c, const Json::Value& request, Outbox&) {
    const auto key = resetTableKey(c, request);
    ResetTable table{resetList(request, "enable"), resetList(request, "value")};
    c.io().resetTables[key] = std::move(table);
}

void resetTable(Controller& c, const Json::Value& request, Outbox& out) {
    const auto stored = c.io().resetTables.find(resetTableKey(c, request));
    // A table never set is answered as a default ResetTable.
    const ResetTable table = stored == c.io().resetTables.end() ? ResetTable{} : stored->second;
    Json::Value body(Json::objectValue);
    body["enable"] = intArray(table.enable);
    body["value"] = intArray(table.value);
    out.reply(kResetTableReply, body);
}

// The alarm messages of the inputs and of the outputs: four parallel arrays, "msg" governing.
// A request without members (the JSON text null) clears them.
struct Alarms {
    unsigned setCode;
    unsigned getCode;
    unsigned replyCode;
    std::vector<AlarmMessage> IoState::*messages;
};
const Alarms kAlarms[] = {
    {0x2F41, 0x2F42, 0x2F43, &IoState::inputAlarms},
    {0x2F44, 0x2F45, 0x2F46, &IoState::outputAlarms},
};

std::vector<AlarmMessage> alarmsOf(const Json::Value& request) {
    // empty() holds for null and for an object without members, so either clears the list.
    if (request.empty()) return {};
    const Json::Value& texts = request["msg"];
    // The same malformed error covers a "msg" that is not an array and one longer than kMaxAlarms.
    if (!texts.isArray() || texts.size() > kMaxAlarms) throw RequestError(notice::kMalformedRequest, "\"msg\" is not an array");
    // A missing parallel array reads 0.
    const auto column = [&](const char* key) {
        return request.isMember(key) ? intArrayArg(request, key, kMaxAlarms) : std::vector<int>();
    };
    const std::vector<int> types = column("msgType"), values = column("value"), enables = column("enable");
    // A shorter column reads 0 past its end and a longer one is cut to the length of "msg": three
    // texts with "msgType" [1] get the types 1, 0, 0.
    const auto at = [](const std::vector<int>& list, Json::ArrayIndex i) { return i < list.size() ? list[i] : 0; };
    std::vector<AlarmMessage> messages;
    for (Json::ArrayIndex i = 0; i < texts.size(); ++i) {
        // A non-text entry rejects the whole request, and since the list is only assigned after
        // alarmsOf returns, the stored messages stay unchanged.
        if (!texts[i].isString()) throw RequestError(notice::kMalformedRequest, "\"msg\" holds a value that is not a text");
        messages.push_back({at(types, i), at(values, i), at(enables, i), texts[i].asString()});
    }
    return messages;
}

void registerAlarms(HandlerTable& table, const Alarms& a) {
    table.add(a.setCode, [&a](Controller& c, const Json::Value& request, Outbox&) {
        // The whole list is replaced, never merged.
        c.io().*a.messages = alarmsOf(request);
    });
    table.add(a.getCode, [&a](Controller& c, const Json::Value&, Outbox& out) {
        Json::Value body(Json::objectValue);
        // The four arrays are created first so an empty list still answers with four empty arrays.
        for (const char* key : {"enable", "msg", "msgType", "value"}) body[key] = Json::Value(Json::arrayValue);
        for (const AlarmMessage& m : c.io().*a.messages) {
            body["enable"].append(m.enable);
            body["msg"].append(m.msg);
            body["msgType"].append(m.msgType);
            body["value"].append(m.value);
        }
        out.reply(a.replyCode, body);
    });
}

}  // namespace

void registerIoHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kDigitalOutputSet, setDigitalOutput);
    t.add(kDigitalOutputGet, [](Controller& c, const Json::Value&, Outbox& out) {
        out.reply(kDigitalOutputReply, member("status", intArray(c.io().digitalOutputs)));
    });
    t.add(kDigitalInputGet, [](Controller& c, const Json::Value&, Outbox& out) {
        // readInputs gives 0 for each port unless it is forced.
        out.reply(kDigitalInputReply, member("status", intArray(c.io().readInputs())));
    });
    t.add(kAnalogOutputSet, setAnalogOutput);
    t.add(kAnalogOutputGet, [](Controller& c, const Json::Value&, Outbox& out) {
        out.reply(kAnalogOutputReply, member("value", realArray(c.io().analogOutputs)));
    });
    t.add(kAnalogInputGet, [](Controller& c, const Json::Value&, Outbox& out) {
        out.reply(kAnalogInputReply, member("value", realArray(c.io().analogInputs)));
    });
    t.add(kForcedInputSet, setForcedInput);
    t.add(kForcedInputGet, forcedInputs);
    t.add(kResetTableSet, setResetTable);
    t.add(kResetTableGet, resetTable);
    for (const Alarms& a : kAlarms) registerAlarms(t, a);
}

}  // namespace qor::sim
