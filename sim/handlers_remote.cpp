// Remote control and safety IO: remote parameters, remote-control inputs, status outputs and
// remote programs per robot, the hardware enable inputs and the safety IO per robot.
//
// The program lists have the layout the simulator was started with (--remote-program-num):
// without it, ten programs under numbered keys and no "remoteProgramNum" in any reply (a
// written count is ignored); with it, arrays of the reported count, which a written count
// changes. A list written in the other layout, or of another length, is refused.
#include <string>

#include "sim/dispatch.h"

namespace qor::sim {

namespace {

// Each setting travels under three codes: a set, a get and the reply to the get. The set handlers
// below send no reply of their own.
constexpr unsigned kRemoteProgramSet = 0x2C01;
constexpr unsigned kRemoteProgramGet = 0x2C02;
constexpr unsigned kRemoteProgramReply = 0x2C03;
constexpr unsigned kRemoteParamSet = 0x2C04;
constexpr unsigned kRemoteParamGet = 0x2C05;
constexpr unsigned kRemoteParamReply = 0x2C06;
constexpr unsigned kRemoteFunctionSet = 0x2F01;
constexpr unsigned kRemoteFunctionGet = 0x2F02;
constexpr unsigned kRemoteFunctionReply = 0x2F03;
constexpr unsigned kStatusTipsSet = 0x2F24;
constexpr unsigned kStatusTipsGet = 0x2F25;
constexpr unsigned kStatusTipsReply = 0x2F26;
constexpr unsigned kHardEnableSet = 0x2304;
constexpr unsigned kHardEnableGet = 0x2305;
constexpr unsigned kHardEnableReply = 0x2306;
constexpr unsigned kSafeIoSet = 0x2F31;
constexpr unsigned kSafeIoGet = 0x2F32;
constexpr unsigned kSafeIoReply = 0x2F33;

// Written values outside these ranges are refused by checkedRange. A written program count below
// 10 is refused even though the array layout would hold it.
constexpr Range kSpeedRange{1, 100};
constexpr Range kWaitingRange{1, 999999};
constexpr Range kSwitchRange{0, 1};
constexpr Range kProgramCountRange{10, kMaxRemotePrograms};  // as written by clients
// Bounds for the quick-stop time, which setSafeIo reads as a real and not as an integer.
constexpr double kQuickStopTimeMin = 50;
constexpr double kQuickStopTimeMax = 200;

// Returns the error rather than throwing it, so each caller writes `throw malformed(...)` and the
// throw stays visible at the point of failure.
RequestError malformed(const std::string& text) { return RequestError(notice::kMalformedRequest, text); }

// Builds the fixed layout's numbered keys: numbered("program", 3) gives "program3".
std::string numbered(const char* key, int k) { return key + std::to_string(k); }

// Every reply of the array layout reports the program count.
Json::Value withCount(const Controller& c, Json::Value body) {
    // In the fixed layout the body passes through unchanged. The hard enable and safe IO replies
    // do not go through here, so they never carry the count.
    if (!c.io().fixedProgramLayout()) body["remoteProgramNum"] = c.io().programCount();
    return body;
}

// The array under `key` of exactly the controller's program count.
const Json::Value& programArray(const Controller& c, const Json::Value& request, const char* key) {
    // A non-object request yields the null value instead of being indexed. Null fails the array
    // test below, so the request is reported as malformed.
    const Json::Value& list = request.isObject() ? request[key] : Json::Value::nullSingleton();
    // The size is cast because JSON sizes are unsigned. For example, with a program count of 12, a
    // 10-entry list is refused, and so is an object.
    if (!list.isArray() || static_cast<int>(list.size()) != c.io().programCount()) {
        throw malformed(std::string("\"") + key + "\" is not an array of " + std::to_string(c.io().programCount()) +
                        " entries");
    }
    return list;
}

void setRemoteParam(Controller& c, const Json::Value& request, Outbox&) {
    // Every field is read and checked before any is stored, so a refused request leaves this
    // robot's settings as they were.
    RemoteSettings& r = c.io().remote(robotArg(c, request));
    const int speed = checkedRange(intArg(request, "remoteDefaultSpeed"), kSpeedRange, "remote speed");
    const int start = checkedRange(intArg(request, "reserveIsStart"), kSwitchRange, "reserveIsStart");
    const int waiting = checkedRange(intArg(request, "waitingTime"), kWaitingRange, "waiting time");
    // The trigger time is read as an integer with no range check.
    const int trigger = intArg(request, "reserveTrgTime");
    // The count is written only in the array layout and only when present. In the fixed layout it
    // is read not at all. It is applied after the other checks pass but before the four fields
    // below are stored.
    if (!c.io().fixedProgramLayout() && request.isMember("remoteProgramNum")) {
        c.io().setProgramLayout(checkedRange(intArg(request, "remoteProgramNum"), kProgramCountRange, "program count"));
    }
    r.defaultSpeed = speed;
    // Stored as a bool, so remoteParam echoes it as JSON true or false rather than the 0 or 1 that
    // was written.
    r.reserveIsStart = start == 1;
    r.waitingTime = waiting;
    r.reserveTrgTime = trigger;
}

void remoteParam(Controller& c, const Json::Value& request, Outbox& out) {
    const RemoteSettings& r = c.io().remote(robotArg(c, request));
    Json::Value body(Json::objectValue);
    body["remoteDefaultSpeed"] = r.defaultSpeed;
    body["reserveIsStart"] = r.reserveIsStart;
    body["waitingTime"] = r.waitingTime;
    body["reserveTrgTime"] = r.reserveTrgTime;
    out.reply(kRemoteParamReply, withCount(c, body));
}

// Reads one integer per entry of kRemoteInputNames, in that order. Index i therefore means the
// same input here and in remoteInputsJson. Every name must be present in the object under `key`.
std::array<int, kRemoteInputs> remoteInputs(const Json::Value& request, const char* key) {
    const Json::Value& inputs = objectArg(request, key);
    std::array<int, kRemoteInputs> values{};
    for (std::size_t i = 0; i < kRemoteInputs; ++i) values[i] = intArg(inputs, kRemoteInputNames[i]);
    return values;
}

Json::Value remoteInputsJson(const std::array<int, kRemoteInputs>& values) {
    Json::Value object(Json::objectValue);
    for (std::size_t i = 0; i < kRemoteInputs; ++i) object[kRemoteInputNames[i]] = values[i];
    return object;
}

// A selection entry must be an object with integer "port" and "value"; otherwise the whole request
// fails.
PortValue portValue(const Json::Value& entry) {
    if (!entry.isObject()) throw malformed("a program entry is not an object");
    return {intArg(entry, "port"), intArg(entry, "value")};
}

// Inputs and program selection. Entries beyond the controller's program count are ignored;
// a shorter list changes only the entries it holds.
void setRemoteFunction(Controller& c, const Json::Value& request, Outbox&) {
    RemoteSettings& r = c.io().remote(robotArg(c, request));
    // Both input objects are parsed before the program list, so any failure throws before anything
    // is stored.
    const auto ports = remoteInputs(request, "inPort");
    const auto values = remoteInputs(request, "inValue");
    const Json::Value& programs = request["program"];
    if (!programs.isArray()) throw malformed("\"program\" is not an array");
    // Works on a copy of the stored selection. A malformed entry part way through the list
    // therefore throws with the stored selection untouched.
    std::vector<PortValue> selection = r.selection;
    // With 10 stored entries and a 3-entry list, entries 0 to 2 are replaced and 3 to 9 keep their
    // old values.
    for (Json::ArrayIndex i = 0; i < programs.size() && i < selection.size(); ++i) selection[i] = portValue(programs[i]);
    r.inPorts = ports;
    r.inValues = values;
    r.selection = std::move(selection);
}

void remoteFunction(Controller& c, const Json::Value& request, Outbox& out) {
    const RemoteSettings& r = c.io().remote(robotArg(c, request));
    Json::Value body(Json::objectValue);
    body["inPort"] = remoteInputsJson(r.inPorts);
    body["inValue"] = remoteInputsJson(r.inValues);
    // Assignment returns a reference to the new member, so the entries are appended in place
    // inside the body.
    Json::Value& programs = body["program"] = Json::Value(Json::arrayValue);
    for (const PortValue& p : r.selection) {
        Json::Value entry(Json::objectValue);
        entry["port"] = p.port;
        entry["value"] = p.value;
        programs.append(entry);
    }
    // The trigger time written by setRemoteParam is echoed here too.
    body["reserveTrgTime"] = r.reserveTrgTime;
    out.reply(kRemoteFunctionReply, withCount(c, body));
}

// Status outputs: one object in "outPut". The fixed layout numbers its keys and spells the
// recovery value with an underscore; the array layout uses arrays and camel case.
void setStatusTips(Controller& c, const Json::Value& request, Outbox&) {
    RemoteSettings& r = c.io().remote(robotArg(c, request));
    const Json::Value& list = request["outPut"];
    // The status outputs arrive wrapped in a one-element array; empty, longer or non-object lists
    // are refused.
    if (!list.isArray() || list.size() != 1 || !list[0].isObject()) throw malformed("\"outPut\" is not one object");
    const Json::Value& o = list[0];
    // The replacement list keeps the stored list's length and is filled below. It replaces the
    // stored reports only after every value has been read.
    std::vector<PortValue> reports(r.reports.size());
    int recoverValue = 0;
    if (c.io().fixedProgramLayout()) {
        recoverValue = intArg(o, "outagerecover_value");
        // The fixed layout reads keys program1 through programN and program_value1 through
        // program_valueN, with N being kFixedRemotePrograms, into entries 0 to N-1.
        for (int k = 1; k <= kFixedRemotePrograms; ++k) {
            reports[static_cast<std::size_t>(k - 1)] = {intArg(o, numbered("program", k).c_str()),
                                                        intArg(o, numbered("program_value", k).c_str())};
        }
    } else {
        recoverValue = intArg(o, "outagerecoverValue");
        // Both arrays must each hold exactly the program count before any element is examined.
        const Json::Value& ports = programArray(c, o, "program");
        const Json::Value& values = programArray(c, o, "program_value");
        for (Json::ArrayIndex i = 0; i < ports.size(); ++i) {
            // Each port and value must be an integer; a single real or string in either array
            // refuses the whole request.
            if (!ports[i].isInt() || !values[i].isInt()) throw malformed("a program output is not an integer");
            reports[i] = {ports[i].asInt(), values[i].asInt()};
        }
    }
    // Read last, so a failure here also leaves every stored field unchanged.
    r.outagerecover = intArg(o, "outagerecover");
    r.outagerecoverValue = recoverValue;
    r.reports = std::move(reports);
}

void statusTips(Controller& c, const Json::Value& request, Outbox& out) {
    const RemoteSettings& r = c.io().remote(robotArg(c, request));
    Json::Value o(Json::objectValue);
    o["outagerecover"] = r.outagerecover;
    // The reply uses the same keys and layout that setStatusTips reads, so a reply body can be
    // written back unchanged.
    if (c.io().fixedProgramLayout()) {
        o["outagerecover_value"] = r.outagerecoverValue;
        for (int k = 1; k <= kFixedRemotePrograms; ++k) {
            o[numbered("program", k)] = r.reports[static_cast<std::size_t>(k - 1)].port;
            o[numbered("program_value", k)] = r.reports[static_cast<std::size_t>(k - 1)].value;
        }
    } else {
        o["outagerecoverValue"] = r.outagerecoverValue;
        Json::Value& ports = o["program"] = Json::Value(Json::arrayValue);
        Json::Value& values = o["program_value"] = Json::Value(Json::arrayValue);
        for (const PortValue& p : r.reports) {
            ports.append(p.port);
            values.append(p.value);
        }
    }
    // Wrapped in a one-element array to match the shape that setStatusTips requires.
    Json::Value list(Json::arrayValue);
    list.append(o);
    out.reply(kStatusTipsReply, withCount(c, member("outPut", list)));
}

void setRemotePrograms(Controller& c, const Json::Value& request, Outbox&) {
    RemoteSettings& r = c.io().remote(robotArg(c, request));
    // The list must hold exactly the program count.
    const Json::Value& list = programArray(c, request, "jobFile");
    // The jobs are collected in a new vector that replaces the stored list only once every entry
    // is an object with a name and a times value.
    std::vector<RemoteJob> jobs;
    for (const Json::Value& entry : list) {
        if (!entry.isObject()) throw malformed("a \"jobFile\" entry is not an object");
        jobs.push_back({textArg(entry, "name"), intArg(entry, "times")});
    }
    r.jobs = std::move(jobs);
}

void remotePrograms(Controller& c, const Json::Value& request, Outbox& out) {
    const RemoteSettings& r = c.io().remote(robotArg(c, request));
    Json::Value list(Json::arrayValue);
    for (const RemoteJob& job : r.jobs) {
        Json::Value entry(Json::objectValue);
        entry["name"] = job.name;
        entry["times"] = job.times;
        list.append(entry);
    }
    out.reply(kRemoteProgramReply, withCount(c, member("jobFile", list)));
}

// The hardware enable inputs are the controller's; the request names no robot.
void setHardEnable(Controller& c, const Json::Value& request, Outbox&) {
    // The three values fill the fields in declaration order: mode, port one, port two. This is the
    // order that hardEnable reads back.
    c.io().hardEnable = {intArg(request, "deadmanMode"), intArg(request, "deadmanPortOne"),
                         intArg(request, "deadmanPortTwo")};
}

void hardEnable(Controller& c, const Json::Value& request, Outbox& out) {
    // The robot is checked and then discarded, so a request naming an invalid robot is still
    // refused although the settings are controller-wide.
    robotArg(c, request);
    const HardEnable& h = c.io().hardEnable;
    Json::Value body(Json::objectValue);
    body["deadmanMode"] = h.mode;
    body["deadmanPortOne"] = h.portOne;
    body["deadmanPortTwo"] = h.portTwo;
    out.reply(kHardEnableReply, body);
}

void setSafeIo(Controller& c, const Json::Value& request, Outbox&) {
    const int robot = robotArg(c, request);
    const Json::Value& q = objectArg(request, "quickStop");
    const Json::Value& s = objectArg(request, "safeScreen");
    // The whole record is built locally and then stored in one assignment, so any failing field
    // leaves the robot's previous safety IO in place.
    SafetyIo io;
    io.quickStopPort1 = intArg(q, "port1");
    io.quickStopPort2 = intArg(q, "port2");
    io.quickStopValue1 = intArg(q, "value1");
    io.quickStopValue2 = intArg(q, "value2");
    io.quickStopEnable = boolArg(q, "enable");
    io.quickStopShield1 = boolArg(q, "shieldFlag1");
    io.quickStopShield2 = boolArg(q, "shieldFlag2");
    // The time is checked against the real bounds 50 to 200, for example 75.5 passes and 40 is
    // refused.
    io.quickStopTime = checkedRange(realArg(q, "time"), kQuickStopTimeMin, kQuickStopTimeMax, "quick-stop time");
    io.quickStopShieldTime = intArg(q, "shieldTime");
    io.screenPort1 = intArg(s, "port1");
    io.screenPort2 = intArg(s, "port2");
    io.screenValue1 = intArg(s, "value1");
    io.screenValue2 = intArg(s, "value2");
    io.screenEnable = boolArg(s, "enable");
    // Keyed by robot number; a set replaces the robot's whole entry, quick stop and safe screen
    // together.
    c.io().safety[robot] = io;
}

void safeIo(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    // A robot whose safety IO was never set gets a value-initialized SafetyIo in the reply, and no
    // entry is added to the map.
    const auto stored = c.io().safety.find(robot);
    const SafetyIo io = stored == c.io().safety.end() ? SafetyIo{} : stored->second;
    Json::Value q(Json::objectValue);
    q["port1"] = io.quickStopPort1;
    q["port2"] = io.quickStopPort2;
    q["value1"] = io.quickStopValue1;
    q["value2"] = io.quickStopValue2;
    q["enable"] = io.quickStopEnable;
    q["shieldFlag1"] = io.quickStopShield1;
    q["shieldFlag2"] = io.quickStopShield2;
    q["time"] = io.quickStopTime;
    q["shieldTime"] = io.quickStopShieldTime;
    Json::Value s(Json::objectValue);
    s["port1"] = io.screenPort1;
    s["port2"] = io.screenPort2;
    s["value1"] = io.screenValue1;
    s["value2"] = io.screenValue2;
    s["enable"] = io.screenEnable;
    Json::Value body(Json::objectValue);
    body["quickStop"] = q;
    body["safeScreen"] = s;
    out.reply(kSafeIoReply, body);
}

}  // namespace

// Read and write codes register separately. Only the get handlers produce replies, each under its
// own reply code.
void registerRemoteHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kRemoteParamSet, setRemoteParam);
    t.add(kRemoteParamGet, remoteParam);
    t.add(kRemoteFunctionSet, setRemoteFunction);
    t.add(kRemoteFunctionGet, remoteFunction);
    t.add(kStatusTipsSet, setStatusTips);
    t.add(kStatusTipsGet, statusTips);
    t.add(kRemoteProgramSet, setRemotePrograms);
    t.add(kRemoteProgramGet, remotePrograms);
    t.add(kHardEnableSet, setHardEnable);
    t.add(kHardEnableGet, hardEnable);
    t.add(kSafeIoSet, setSafeIo);
    t.add(kSafeIoGet, safeIo);
}

}  // namespace qor::sim
