// Arc welding: weld and weave configurations, manual weld switches and the weld monitor.
#include "api/request.h"
#include "qor_host/weld.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::weld;

// "type" of the manual switch request.
constexpr int kSwitchWeldEnable = 1;
constexpr int kSwitchHandSpot = 3;
constexpr int kSwitchFeedWire = 4;
constexpr int kSwitchRewindWire = 5;
constexpr int kSwitchSupplyGas = 6;

// Accepted ranges of the weld configuration (inclusive). Written so that NaN is rejected too:
// JSON cannot carry it, and a welding value the controller would read as null is no value.
struct Bounds {
    double min;
    double max;
    // The range is closed at both ends: with kArcTime, 5.0 passes and 5.01 is rejected. Any
    // comparison with NaN is false, so the negated test rejects it.
    bool rejects(double value) const { return !(value >= min && value <= max); }
};
constexpr Bounds kVoltage{-1000, 1000};
constexpr Bounds kCurrent{0, 1000};
constexpr Bounds kArcTime{0, 5};
constexpr Bounds kRampTime{0, 100000};

// Checks the ten numeric fields and stops at the first one out of range. The ramp enable flags and
// ramp modes are not checked. For example, a weldCurrent of -1 fails kCurrent, so
// weld_set_config_robot returns PARAM_ERR without sending anything.
bool outOfRange(const ArcParam& p) {
    const std::pair<double, Bounds> checks[] = {
        {p.arcOnVoltage, kVoltage}, {p.weldVoltage, kVoltage},   {p.arcOffVoltage, kVoltage},
        {p.weldCurrent, kCurrent},  {p.arcOnCurrent, kCurrent},  {p.arcOffCurrent, kCurrent},
        {p.arcOnTime, kArcTime},    {p.arcOffTime, kArcTime},    {p.arcOnRampTime, kRampTime},
        {p.arcOffRampTime, kRampTime},
    };
    for (const auto& [value, bounds] : checks) {
        if (bounds.rejects(value)) return true;
    }
    return false;
}

// The controller reads the ramp keys of the arc-start group with the "arcon_" prefix and those
// of the arc-end group without it; both spellings go into both groups.
void addRamp(Json::Value& group, const char* prefix, bool enable, int mode, double time) {
    // The loop runs twice, once with an empty prefix and once with the given one. For "arcon_" it
    // writes ramp_enable, ramp_mode and ramp_time, then arcon_ramp_enable, arcon_ramp_mode and
    // arcon_ramp_time, all with the same values.
    const std::string p(prefix);
    for (const std::string& pre : {std::string(), p}) {
        group[pre + "ramp_enable"] = enable;
        group[pre + "ramp_mode"] = mode;
        group[pre + "ramp_time"] = time;
    }
}

// Builds the set request from three groups: weld, arc start and arc end. In the weld group,
// weldVoltage is sent under both "weld_voltage" and "arcon_voltage"; readWeldConfig reads back
// only "weld_voltage".
Json::Value weldConfigRequest(int robot, int num, const ArcParam& p) {
    Json::Value arcon = obj({{"arcon_voltage", p.arcOnVoltage}, {"arcon_current", p.arcOnCurrent},
                             {"arcon_time", p.arcOnTime}});
    addRamp(arcon, "arcon_", p.arcOnRampEnable, p.arcOnRampMode, p.arcOnRampTime);
    Json::Value arcoff = obj({{"arcoff_voltage", p.arcOffVoltage}, {"arcoff_current", p.arcOffCurrent},
                              {"arcoff_time", p.arcOffTime}});
    addRamp(arcoff, "arcoff_", p.arcOffRampEnable, p.arcOffRampMode, p.arcOffRampTime);
    return obj({{"robot", robot},
                {"num", num},
                {"weld_parameters", obj({{"weld_voltage", p.weldVoltage},
                                         {"arcon_voltage", p.weldVoltage},
                                         {"weld_current", p.weldCurrent}})},
                {"arcon_parameters", arcon},
                {"arcoff_parameters", arcoff}});
}

// Reads the arc-start ramp from the prefixed keys and the arc-end ramp from the unprefixed ones,
// the spellings addRamp covers for each group. A missing key reads as jsoncpp's null value, which
// gives 0, 0.0 or false.
ArcParam readWeldConfig(const Json::Value& r) {
    const Json::Value& weld = r["weld_parameters"];
    const Json::Value& on = r["arcon_parameters"];
    const Json::Value& off = r["arcoff_parameters"];
    ArcParam p;
    p.weldVoltage = weld["weld_voltage"].asDouble();
    p.weldCurrent = weld["weld_current"].asDouble();
    p.arcOnCurrent = on["arcon_current"].asDouble();
    p.arcOnVoltage = on["arcon_voltage"].asDouble();
    p.arcOnTime = on["arcon_time"].asDouble();
    p.arcOnRampEnable = on["arcon_ramp_enable"].asBool();
    p.arcOnRampMode = on["arcon_ramp_mode"].asInt();
    p.arcOnRampTime = on["arcon_ramp_time"].asDouble();
    p.arcOffCurrent = off["arcoff_current"].asDouble();
    p.arcOffVoltage = off["arcoff_voltage"].asDouble();
    p.arcOffTime = off["arcoff_time"].asDouble();
    p.arcOffRampEnable = off["ramp_enable"].asBool();
    p.arcOffRampMode = off["ramp_mode"].asInt();
    p.arcOffRampTime = off["ramp_time"].asDouble();
    return p;
}

// Weaving types and the keys they send.
bool isPlainWeave(int type) { return type == 0 || type == 2; }
// Types 0 and 2 send only the common keys. Types 1 and 3 also send the edge-stay keys. Any other
// type is neither.
bool isDwellWeave(int type) { return type == 1 || type == 3; }

Json::Value waveRequest(int robot, int num, const WaveParam& p) {
    Json::Value request = robotBody(robot);
    // For an unknown type the request carries only the robot body, with no "num" and no
    // "parameter".
    if (!isPlainWeave(p.type) && !isDwellWeave(p.type)) return request;
    Json::Value parameter = obj({{"weaving_type", p.type},
                                 {"weaving_freq", p.swingFreq},
                                 {"weaving_ampli", p.swingAmplitude},
                                 {"init_direction", p.initialDir},
                                 {"horizontal_angle", p.horizontalDeflection},
                                 {"vertical_angle", p.verticalDeflection}});
    // Only the dwell types carry isMove and the two standing times. With type 2 those three
    // WaveParam fields are not sent.
    if (isDwellWeave(p.type)) {
        parameter["isMove"] = p.moveWhenEdgeStay;
        parameter["left_standing_time"] = p.leftStayTime;
        parameter["right_standing_time"] = p.rightStayTime;
    }
    request["num"] = num;
    request["parameter"] = parameter;
    return request;
}

// Reads every field whatever the weaving type. That includes L_angle and radius, which waveRequest
// never sends. Absent keys become 0 or false.
WaveParam readWave(const Json::Value& r) {
    const Json::Value& w = r["parameter"];
    WaveParam p;
    p.type = w["weaving_type"].asInt();
    p.swingFreq = w["weaving_freq"].asDouble();
    p.swingAmplitude = w["weaving_ampli"].asDouble();
    p.LTypeAngle = w["L_angle"].asDouble();
    p.radius = w["radius"].asDouble();
    p.moveWhenEdgeStay = w["isMove"].asBool();
    p.leftStayTime = w["left_standing_time"].asDouble();
    p.rightStayTime = w["right_standing_time"].asDouble();
    p.initialDir = w["init_direction"].asInt();
    p.horizontalDeflection = w["horizontal_angle"].asDouble();
    p.verticalDeflection = w["vertical_angle"].asDouble();
    return p;
}

// Every manual switch goes through this one request; the type code alone selects the output. The
// result of send is returned unchanged.
int manualSwitch(SOCKETFD handle, int robot, int type, int value) {
    return send(handle, kManualSwitch, obj({{"robot", robot}, {"type", type}, {"value", value}}));
}

// The manual output states in the order of the status list.
constexpr const char* kManualStatusKeys[] = {"feedWire", "returnWire", "aspiration", "weldEnabled",
                                             "spotWeldEnabled"};

}  // namespace

// The callback replaces param as a whole with the parsed reply, so fields the reply lacks come
// back as zero or false.
int weld_get_config_robot(SOCKETFD socketFd, int robot, int num, ArcParam& param) {
    return query<RecvWeldConfig>(socketFd, kWeldConfigGet, obj({{"robot", robot}, {"num", num}}),
                                 [&](const Json::Value& r) { param = readWeldConfig(r); });
}
// Each wrapper without a robot argument forwards to its _robot variant with robot 1.
int weld_get_config(SOCKETFD socketFd, int num, ArcParam& param) {
    return weld_get_config_robot(socketFd, 1, num, param);
}

int weld_set_config_robot(SOCKETFD socketFd, int robot, int num, ArcParam& param) {
    // The connection is checked before the ranges, so a disconnected handle reports DISCONNECT
    // even when the parameters are also out of range.
    if (!connected(socketFd)) return DISCONNECT;
    if (outOfRange(param)) return PARAM_ERR;
    // The request is built only after every value has passed outOfRange.
    return send(socketFd, kWeldConfigSet, weldConfigRequest(robot, num, param));
}
int weld_set_config(SOCKETFD socketFd, int num, ArcParam& param) {
    return weld_set_config_robot(socketFd, 1, num, param);
}

int weld_set_enable_robot(SOCKETFD socketFd, int robot, int value) {
    return manualSwitch(socketFd, robot, kSwitchWeldEnable, value);
}
int weld_set_enable(SOCKETFD socketFd, int value) { return weld_set_enable_robot(socketFd, 1, value); }

int weld_set_hand_spot_robot(SOCKETFD socketFd, int robot, int value) {
    return manualSwitch(socketFd, robot, kSwitchHandSpot, value);
}
int weld_set_hand_spot(SOCKETFD socketFd, int value) { return weld_set_hand_spot_robot(socketFd, 1, value); }

int weld_set_feed_wire_robot(SOCKETFD socketFd, int robot, int value) {
    return manualSwitch(socketFd, robot, kSwitchFeedWire, value);
}
int weld_set_feed_wire(SOCKETFD socketFd, int value) { return weld_set_feed_wire_robot(socketFd, 1, value); }

int weld_set_rewind_wire_robot(SOCKETFD socketFd, int robot, int value) {
    return manualSwitch(socketFd, robot, kSwitchRewindWire, value);
}
int weld_set_rewind_wire(SOCKETFD socketFd, int value) { return weld_set_rewind_wire_robot(socketFd, 1, value); }

int weld_set_supply_gas_robot(SOCKETFD socketFd, int robot, int value) {
    return manualSwitch(socketFd, robot, kSwitchSupplyGas, value);
}
int weld_set_supply_gas(SOCKETFD socketFd, int value) { return weld_set_supply_gas_robot(socketFd, 1, value); }

int weld_get_feed_wire_status_robot(SOCKETFD socketFd, int robot, std::vector<int>& status) {
    // The values are collected in a local vector and moved in at the end. status therefore gets
    // exactly five entries in kManualStatusKeys order: index 0 is feedWire and index 4 is
    // spotWeldEnabled. status changes only inside the callback.
    return query<RecvCurrentHandleOperate>(socketFd, kManualStatusGet, robotBody(robot), [&](const Json::Value& r) {
        std::vector<int> values;
        for (const char* key : kManualStatusKeys) values.push_back(r[key].asInt());
        status = std::move(values);
    });
}
int weld_get_feed_wire_status(SOCKETFD socketFd, std::vector<int>& status) {
    return weld_get_feed_wire_status_robot(socketFd, 1, status);
}

int weld_get_wave_weld_param_robot(SOCKETFD socketFd, int robot, int num, WaveParam& param) {
    return query<ReceivedWaveweldData>(socketFd, kWaveParamGet, obj({{"robot", robot}, {"num", num}}),
                                       [&](const Json::Value& r) { param = readWave(r); });
}
int weld_get_wave_weld_param(SOCKETFD socketFd, int num, WaveParam& param) {
    return weld_get_wave_weld_param_robot(socketFd, 1, num, param);
}

int weld_set_wave_weld_param_robot(SOCKETFD socketFd, int robot, int num, const WaveParam& param) {
    // Unlike weld_set_config_robot, there is no connection or range check here. An unknown weaving
    // type still sends the bare robot body.
    return send(socketFd, kWaveParamSet, waveRequest(robot, num, param));
}
int weld_set_wave_weld_param(SOCKETFD socketFd, int num, const WaveParam& param) {
    return weld_set_wave_weld_param_robot(socketFd, 1, num, param);
}

int weld_get_monitor_status_robot(SOCKETFD socketFd, int robot, WeldState& state) {
    return query<ReceiveWeldMonitor>(socketFd, kMonitorGet, robotBody(robot), [&](const Json::Value& r) {
        // Works on a copy that starts from the caller's state, so a field that read leaves unset
        // keeps its earlier value. The caller's state changes in one assignment at the end.
        WeldState s = state;
        read(r, "pistolSwitch", s.pistolSwitch);
        read(r, "arcingSuccess", s.arcingSuccess);
        read(r, "handWireFeed", s.handWireFeed);
        read(r, "weldCurrent", s.weldCurrent);
        read(r, "weldVoltage", s.weldVoltage);
        // The reply key weldRunTime fills weldTime, and weldRunDutyRatio on the next line fills
        // weldPWM.
        read(r, "weldRunTime", s.weldTime);
        read(r, "weldRunDutyRatio", s.weldPWM);
        state = s;
    });
}
int weld_get_monitor_status(SOCKETFD socketFd, WeldState& state) {
    return weld_get_monitor_status_robot(socketFd, 1, state);
}
