// Arc-welding family: weld configurations (arc parameters) and weave configurations per robot
// and number, the manual weld switches and their status, and the weld monitor, which reports
// an arc while a job runs between its arc-start and arc-end lines (see job_store.cpp).
#include <string>

#include "sim/dispatch.h"
#include "sim/process_fields.h"

namespace qor::sim {

namespace {

// Set, get and reply codes, with the monitor and manual status codes each followed by their reply.
constexpr unsigned kWeldConfigSet = 0x4007;
constexpr unsigned kWeldConfigGet = 0x4008;
constexpr unsigned kWeldConfigReply = 0x4009;
constexpr unsigned kWaveSet = 0x400B;
constexpr unsigned kWaveGet = 0x400C;
constexpr unsigned kWaveReply = 0x400D;
constexpr unsigned kMonitorGet = 0x4015;
constexpr unsigned kMonitorReply = 0x4016;
constexpr unsigned kManualSwitch = 0x401A;
constexpr unsigned kManualStatusGet = 0x401B;
constexpr unsigned kManualStatusReply = 0x401C;

// Weld configurations and weave configurations are stored under these package names, keyed by
// robot and number.
const char* const kWeldPackage = "weld";
const char* const kWavePackage = "wave";

// Monitor values of an arc whose configuration was never written.
constexpr double kDefaultArcCurrent = 150.0;
// The monitor uses these two only when a lit arc names a configuration that was never stored.
constexpr double kDefaultArcVoltage = 20.0;
// Reported as the duty ratio for any lit arc, whatever its configuration; 0 while the arc is out.
constexpr double kArcDutyRatio = 50.0;

// The weld configuration as it is answered: the arc-start ramp under "arcon_" keys, the
// arc-end ramp under plain keys, as the controller's reply spells them.
Json::Value weldConfigOf(const Json::Value& request) {
    // Only the listed keys of the three groups survive, so a stored configuration never holds
    // anything else the request carried.
    Json::Value config(Json::objectValue);
    config["weld_parameters"] = fieldsOf(objectArg(request, "weld_parameters"), "weld_parameters",
                                         {{"weld_voltage", FieldKind::Real}, {"weld_current", FieldKind::Real}});
    config["arcon_parameters"] =
        fieldsOf(objectArg(request, "arcon_parameters"), "arcon_parameters",
                 {{"arcon_current", FieldKind::Real}, {"arcon_voltage", FieldKind::Real},
                  {"arcon_time", FieldKind::Real}, {"arcon_ramp_enable", FieldKind::Bool},
                  {"arcon_ramp_mode", FieldKind::Int}, {"arcon_ramp_time", FieldKind::Real}});
    config["arcoff_parameters"] =
        fieldsOf(objectArg(request, "arcoff_parameters"), "arcoff_parameters",
                 {{"arcoff_current", FieldKind::Real}, {"arcoff_voltage", FieldKind::Real},
                  {"arcoff_time", FieldKind::Real}, {"ramp_enable", FieldKind::Bool},
                  {"ramp_mode", FieldKind::Int}, {"ramp_time", FieldKind::Real}});
    return config;
}

// Every value of a weld configuration with its accepted range.
struct ConfigRange {
    const char* group;
    const char* key;
    double min;
    double max;
};
// The same table bounds setWeldConfig and builds zeroWeldConfig; the ramp flags and modes have no
// range and no entry. For example, a weld_current of 1200 is outside its 0 to 1000 range.
const ConfigRange kConfigRanges[] = {
    {"weld_parameters", "weld_voltage", -1000, 1000},   {"weld_parameters", "weld_current", 0, 1000},
    {"arcon_parameters", "arcon_voltage", -1000, 1000}, {"arcon_parameters", "arcon_current", 0, 1000},
    {"arcon_parameters", "arcon_time", 0, 5},           {"arcon_parameters", "arcon_ramp_time", 0, 100000},
    {"arcoff_parameters", "arcoff_voltage", -1000, 1000}, {"arcoff_parameters", "arcoff_current", 0, 1000},
    {"arcoff_parameters", "arcoff_time", 0, 5},         {"arcoff_parameters", "ramp_time", 0, 100000},
};

Json::Value zeroWeldConfig() {
    Json::Value config(Json::objectValue);
    // Writing config[group][key] creates each group object on first use.
    for (const ConfigRange& r : kConfigRanges) config[r.group][r.key] = 0.0;
    config["arcon_parameters"]["arcon_ramp_enable"] = false;
    config["arcon_parameters"]["arcon_ramp_mode"] = 0;
    config["arcoff_parameters"]["ramp_enable"] = false;
    config["arcoff_parameters"]["ramp_mode"] = 0;
    return config;
}

void setWeldConfig(Controller& c, const Json::Value& request, Outbox&) {
    const int robot = robotArg(c, request);
    const int num = intArg(request, "num");
    // A new configuration replaces the stored one whole; nothing is merged.
    const Json::Value config = weldConfigOf(request);
    // Every ranged value is checked before the store below, so a configuration is stored only once
    // all ten values have passed.
    for (const ConfigRange& r : kConfigRanges) {
        checkedRange(config[r.group][r.key].asDouble(), r.min, r.max, r.key);
    }
    c.process().setting(kWeldPackage, robot, num) = config;
}

void weldConfig(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    const int num = intArg(request, "num");
    const Json::Value* stored = c.process().stored(kWeldPackage, robot, num);
    // Without a stored record the reply carries zeros and false flags, not the monitor's default
    // current and voltage.
    Json::Value body = storedOr(stored, zeroWeldConfig());
    body["robot"] = robot;
    body["num"] = num;
    out.reply(kWeldConfigReply, body);
}

// Weaving types 0 and 2 weave plainly, 1 and 3 dwell at the edges.
constexpr Range kWeaveTypes{0, 3};
bool dwells(int type) { return type == 1 || type == 3; }

// setWave never writes radius or L_angle, so they stay zero or keep whatever the stored record
// holds.
const char* const kWaveRealKeys[] = {"weaving_freq", "weaving_ampli", "horizontal_angle", "vertical_angle",
                                     "left_standing_time", "right_standing_time", "radius", "L_angle"};

Json::Value zeroWave() {
    Json::Value wave(Json::objectValue);
    for (const char* key : kWaveRealKeys) wave[key] = 0.0;
    wave["weaving_type"] = 0;
    wave["init_direction"] = 0;
    wave["isMove"] = false;
    return wave;
}

// A request without "parameter" (a weaving type the client does not know) changes nothing.
void setWave(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    // Checked before "num" is read, so such a request needs only a robot.
    if (!request.isMember("parameter")) {
        out.warning(notice::kValueOutOfRange, "weave request without parameters: nothing stored");
        return;
    }
    const int num = intArg(request, "num");
    const Json::Value& given = objectArg(request, "parameter");
    // The type is range-checked before anything is copied: weaving type 4 is refused and the
    // stored weave stays unchanged.
    const int type = checkedRange(intArg(given, "weaving_type"), kWeaveTypes, "weaving type");
    // A reference to the store, assigned only at the end once every copy has succeeded.
    Json::Value& stored = c.process().setting(kWavePackage, robot, num);
    Json::Value wave = stored.isNull() ? zeroWave() : stored;
    copyFields(given, "parameter",
               {{"weaving_type", FieldKind::Int}, {"weaving_freq", FieldKind::Real},
                {"weaving_ampli", FieldKind::Real}, {"init_direction", FieldKind::Int},
                {"horizontal_angle", FieldKind::Real}, {"vertical_angle", FieldKind::Real}},
               wave);
    // For plain weaving the dwell keys keep their earlier values: switching from type 1 to type 0
    // leaves isMove and both standing times as they were.
    if (dwells(type)) {
        copyFields(given, "parameter",
                   {{"isMove", FieldKind::Bool}, {"left_standing_time", FieldKind::Real},
                    {"right_standing_time", FieldKind::Real}},
                   wave);
    }
    stored = wave;
}

void wave(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    const int num = intArg(request, "num");
    Json::Value body(Json::objectValue);
    body["robot"] = robot;
    body["num"] = num;
    body["parameter"] = storedOr(c.process().stored(kWavePackage, robot, num), zeroWave());
    out.reply(kWaveReply, body);
}

// The manual switches by the request's "type".
struct Switch {
    int type;
    // A pointer to the ManualWeld member that the switch sets, applied to the robot's record in
    // manualSwitch.
    int ManualWeld::*value;
};
// Type 2 has no entry, so manualSwitch refuses it like any unknown type.
const Switch kSwitches[] = {{1, &ManualWeld::weldEnable},
                            {3, &ManualWeld::handSpot},
                            {4, &ManualWeld::feedWire},
                            {5, &ManualWeld::rewindWire},
                            {6, &ManualWeld::gas}};

void manualSwitch(Controller& c, const Json::Value& request, Outbox&) {
    const int robot = robotArg(c, request);
    const int type = intArg(request, "type");
    const int value = intArg(request, "value");
    for (const Switch& s : kSwitches) {
        if (s.type == type) {
            // The value is stored as sent, with no range check.
            c.process().manual(robot).*s.value = value;
            return;
        }
    }
    throw RequestError(notice::kValueOutOfRange, "manual weld switch " + std::to_string(type) + " does not exist");
}

void manualStatus(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    const ManualWeld& m = c.process().manual(robot);
    // The status renames two members: rewindWire is answered as returnWire and gas as aspiration.
    Json::Value body = member("robot", robot);
    body["feedWire"] = m.feedWire;
    body["returnWire"] = m.rewindWire;
    body["aspiration"] = m.gas;
    body["weldEnabled"] = m.weldEnable;
    body["spotWeldEnabled"] = m.handSpot;
    out.reply(kManualStatusReply, body);
}

// While the arc burns the monitor reports the current and voltage of its weld configuration.
void monitor(Controller& c, const Json::Value& request, Outbox& out) {
    const int robot = robotArg(c, request);
    ProcessModel& process = c.process();
    // The arc's state and run time live in the process model, which the ticker registered below
    // advances.
    const Arc& arc = process.arc(robot);
    double current = 0.0;
    double voltage = 0.0;
    if (arc.lit) {
        // arc.config selects the weld configuration number whose current and voltage are reported.
        const Json::Value* config = process.stored(kWeldPackage, robot, arc.config);
        current = config ? (*config)["weld_parameters"]["weld_current"].asDouble() : kDefaultArcCurrent;
        voltage = config ? (*config)["weld_parameters"]["weld_voltage"].asDouble() : kDefaultArcVoltage;
    }
    Json::Value body = member("robot", robot);
    body["pistolSwitch"] = arc.lit ? 1 : 0;
    body["arcingSuccess"] = arc.lit ? 1 : 0;
    body["handWireFeed"] = process.manual(robot).feedWire;
    body["weldCurrent"] = current;
    body["weldVoltage"] = voltage;
    // Reported whether or not the arc is lit, as the process model keeps it.
    body["weldRunTime"] = arc.seconds;
    body["weldRunDutyRatio"] = arc.lit ? kArcDutyRatio : 0.0;
    out.reply(kMonitorReply, body);
}

}  // namespace

void registerWeldHandlers(HandlerTables& tables) {
    tables.command.add(kWeldConfigSet, setWeldConfig);
    tables.command.add(kWeldConfigGet, weldConfig);
    tables.command.add(kWaveSet, setWave);
    tables.command.add(kWaveGet, wave);
    tables.command.add(kMonitorGet, monitor);
    tables.command.add(kManualSwitch, manualSwitch);
    tables.command.add(kManualStatusGet, manualStatus);
    // Advances the process model, including each robot's arc, by the simulated seconds of each
    // tick.
    tables.tickers.push_back([](Controller& c, double seconds, Outbox&) { c.process().advance(seconds); });
}

}  // namespace qor::sim
