// Conveyor-tracking family: the basic, identification, sensor, tracking-range and wait-point
// settings of every conveyor, per robot and conveyor number, and the sensor-point calibration:
// started, the robot's position recorded as the sensor point, then computed into the sensor
// position (the first six values of the recorded position: the simulator has no kinematics).
#include <iterator>
#include <string>
#include <vector>

#include "sim/dispatch.h"
#include "sim/process_fields.h"

namespace qor::sim {

namespace {

// Request codes of the command table. Each Get code is answered with the Reply code beside it,
// through the Setting that registerReading binds to it.
constexpr unsigned kBasicSet = 0x4801;
constexpr unsigned kBasicGet = 0x4802;
constexpr unsigned kBasicReply = 0x4803;
constexpr unsigned kIdentificationSet = 0x4804;
constexpr unsigned kIdentificationGet = 0x4805;
constexpr unsigned kIdentificationReply = 0x4806;
constexpr unsigned kSensorGet = 0x4816;
constexpr unsigned kSensorReply = 0x4817;
constexpr unsigned kSensorCalculate = 0x4818;
constexpr unsigned kSensorCalibrationStart = 0x481A;
constexpr unsigned kSensorPointRecord = 0x481E;
constexpr unsigned kSensorPositionSet = 0x4823;
constexpr unsigned kTrackRangeSet = 0x4830;
constexpr unsigned kTrackRangeGet = 0x4831;
constexpr unsigned kTrackRangeReply = 0x4832;
constexpr unsigned kWaitPointSet = 0x483A;
constexpr unsigned kWaitPointGet = 0x483B;
constexpr unsigned kWaitPointReply = 0x483C;

// Number of values in the "pos" and "posDeg" arrays of a wait point.
constexpr std::size_t kWaitPointValues = 7;
// Sensor position keys, in the order calculateSensorPoint fills them from the first six values of
// a recorded robot position.
const char* const kSensorKeys[] = {"X", "Y", "Z", "A", "B", "C"};
// The seven tracking-range values, each stored and defaulted as a real.
const char* const kRangeKeys[] = {"receLatestPos",  "trackRangeXMax", "trackRangeYMax", "trackRangeYMin",
                                  "trackRangeZMax", "trackRangeZMin", "trackStartXPoint"};

// The robot and conveyor a request addresses.
struct Conveyor {
    int robot;
    int id;
};
// Both values come from the request. Stored settings are keyed by this pair, so the conveyors of
// different robots are kept apart.
Conveyor conveyorOf(Controller& c, const Json::Value& request) {
    return {robotArg(c, request), intArg(request, "conveyorID")};
}

// A setting of one conveyor: stored under `package`, answered with `replyCode` as the stored
// object plus "robot" and "conveyorID", or as `defaults()` when never written.
struct Setting {
    const char* package;
    unsigned replyCode;
    Json::Value (*defaults)();
};

// The mutable slot of a setting. The set handlers replace it whole, so a set never merges with
// what was stored before.
Json::Value& stored(Controller& c, const Setting& s, const Conveyor& at) {
    return c.process().setting(s.package, at.robot, at.id);
}

void answer(Controller& c, const Setting& s, const Json::Value& request, Outbox& out) {
    const Conveyor at = conveyorOf(c, request);
    // "robot" and "conveyorID" are written after the stored object is copied, so they always echo
    // the conveyor that was addressed.
    Json::Value body = storedOr(c.process().stored(s.package, at.robot, at.id), s.defaults());
    body["robot"] = at.robot;
    body["conveyorID"] = at.id;
    out.reply(s.replyCode, body);
}

// Taking a fixed-size array reference lets one helper build both the six-key sensor and the
// seven-key range zero objects.
template <std::size_t N>
Json::Value zeros(const char* const (&keys)[N]) {
    Json::Value object(Json::objectValue);
    for (const char* key : keys) object[key] = 0.0;
    return object;
}

// Answered for a conveyor whose basic setting was never written. It holds integer zeros for
// compensation, encoderDirection, posRecordMode, userCoord and the track values, and real zeros
// for the rest.
Json::Value basicDefaults() {
    Json::Value body(Json::objectValue);
    body["compensation"]["encoderVal"] = 0;
    body["compensation"]["time"] = 0;
    for (const char* key : {"encoderResolution", "encoderValue", "maxEncoderVal", "minEncoderVal", "speed"}) {
        body["conveyor"][key] = 0.0;
    }
    for (const char* key : {"encoderDirection", "posRecordMode", "userCoord"}) body["conveyor"][key] = 0;
    body["track"]["height"] = 0;
    body["track"]["track_on_run_mode_with_target_overrun"] = 0;
    return body;
}
const Setting kBasic{"conveyor basic", kBasicReply, basicDefaults};

// Builds the body from the three request objects with fieldsOf, reading each field with its listed
// kind; the result replaces the stored setting.
void setBasic(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    Json::Value body(Json::objectValue);
    body["compensation"] = fieldsOf(objectArg(request, "compensation"), "compensation",
                                    {{"encoderVal", FieldKind::Real}, {"time", FieldKind::Real}});
    body["conveyor"] = fieldsOf(objectArg(request, "conveyor"), "conveyor",
                                {{"encoderDirection", FieldKind::Int}, {"encoderResolution", FieldKind::Real},
                                 {"encoderValue", FieldKind::Real}, {"maxEncoderVal", FieldKind::Real},
                                 {"minEncoderVal", FieldKind::Real}, {"posRecordMode", FieldKind::Int},
                                 {"speed", FieldKind::Real}, {"userCoord", FieldKind::Int}});
    body["track"] = fieldsOf(objectArg(request, "track"), "track",
                             {{"height", FieldKind::Int}, {"track_on_run_mode_with_target_overrun", FieldKind::Int}});
    stored(c, kBasic, at) = body;
}

Json::Value identificationDefaults() {
    Json::Value body(Json::objectValue);
    for (const char* key : {"DI_capturePos", "type", "visionID", "vision_io_filter_type",
                            "vision_latch_encoder_value_type"}) {
        body["detectSrc"][key] = 0;
    }
    body["detectSrc"]["globalVar"] = Json::Value();  // no global variable detects workpieces
    body["identification"]["communication"] = 0;
    body["identification"]["sensorTrg"] = 0;
    body["identification"]["type"] = 0;
    return body;
}
const Setting kIdentification{"conveyor identification", kIdentificationReply, identificationDefaults};

void setIdentification(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    // Starts from the defaults and copies the listed fields into them; "globalVar" is in no list,
    // so it is stored as null.
    Json::Value body = identificationDefaults();
    copyFields(objectArg(request, "detectSrc"), "detectSrc",
               {{"type", FieldKind::Int}, {"DI_capturePos", FieldKind::Int}, {"visionID", FieldKind::Int},
                {"vision_io_filter_type", FieldKind::Int}, {"vision_latch_encoder_value_type", FieldKind::Int}},
               body["detectSrc"]);
    // Only "communication" is read as IntOrText; every other identification field is an Int.
    copyFields(objectArg(request, "identification"), "identification",
               {{"communication", FieldKind::IntOrText}, {"sensorTrg", FieldKind::Int}, {"type", FieldKind::Int}},
               body["identification"]);
    stored(c, kIdentification, at) = body;
}

// The sensor position is written as "sensorPos" and answered as "sensorPosDeg".
Json::Value sensorDefaults() { return member("sensorPosDeg", zeros(kSensorKeys)); }
const Setting kSensor{"conveyor sensor", kSensorReply, sensorDefaults};

void setSensorPosition(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    const Json::Value& given = objectArg(request, "sensorPos");
    Json::Value position(Json::objectValue);
    // Exactly the six keys are stored; any other member of "sensorPos" is ignored.
    for (const char* key : kSensorKeys) position[key] = realArg(given, key);
    stored(c, kSensor, at) = member("sensorPosDeg", position);
}

// The calibration of one conveyor's sensor point.
const char* const kCalibrationPackage = "conveyor calibration";

// Replaces any calibration in progress, so a point recorded before this start is discarded.
void startCalibration(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    c.process().setting(kCalibrationPackage, at.robot, at.id) = member("started", true);
}

void recordSensorPoint(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    Json::Value& calibration = c.process().setting(kCalibrationPackage, at.robot, at.id);
    // A null calibration means it was never started for this conveyor or was already computed, and
    // recording is refused then.
    if (calibration.isNull()) {
        throw RequestError(notice::kRefused, "conveyor " + std::to_string(at.id) + ": calibration not started");
    }
    // The whole current position of the addressed robot is kept; recording again replaces it.
    calibration["point"] = realArray(c.robot(at.robot).position);
}

void calculateSensorPoint(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    Json::Value& calibration = c.process().setting(kCalibrationPackage, at.robot, at.id);
    // A calibration that was never started is null and has no "point" either, so it gets this same
    // refusal.
    if (!calibration.isMember("point")) {
        throw RequestError(notice::kRefused, "conveyor " + std::to_string(at.id) + ": no sensor point recorded");
    }
    Json::Value position(Json::objectValue);
    // Example: a recorded point [100, 20, 5, 0, 90, 0, 12] gives X 100, Y 20, Z 5, A 0, B 90, C 0;
    // values past the sixth are not used.
    for (Json::ArrayIndex i = 0; i < std::size(kSensorKeys); ++i) position[kSensorKeys[i]] = calibration["point"][i];
    stored(c, kSensor, at) = member("sensorPosDeg", position);
    // Clearing the calibration means the next point needs a new start.
    calibration = Json::Value();
}

Json::Value rangeDefaults() { return member("position", zeros(kRangeKeys)); }
const Setting kRange{"conveyor range", kTrackRangeReply, rangeDefaults};

void setTrackRange(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    const Json::Value& given = objectArg(request, "position");
    Json::Value position(Json::objectValue);
    // Every range key is read with realArg and stored, replacing the earlier range whole.
    for (const char* key : kRangeKeys) position[key] = realArg(given, key);
    stored(c, kRange, at) = member("position", position);
}

// The defaults have no "posDeg"; it appears in the answer only after a set.
Json::Value waitPointDefaults() {
    Json::Value body(Json::objectValue);
    body["isWait"] = false;
    body["delayDetectTime"] = 0.0;
    body["pos"] = realArray(std::vector<double>(kWaitPointValues, 0.0));
    return body;
}
const Setting kWaitPoint{"conveyor wait point", kWaitPointReply, waitPointDefaults};

void setWaitPoint(Controller& c, const Json::Value& request, Outbox&) {
    const Conveyor at = conveyorOf(c, request);
    Json::Value body(Json::objectValue);
    body["isWait"] = boolArg(request, "isWait");
    body["delayDetectTime"] = realArg(request, "delayDetectTime");
    // Both arrays are read with the fixed length of seven values.
    body["pos"] = realArray(realArrayArg(request, "pos", kWaitPointValues));
    body["posDeg"] = realArray(realArrayArg(request, "posDeg", kWaitPointValues));
    stored(c, kWaitPoint, at) = body;
}

// The lambda keeps a reference to the Setting, which must outlive the table. That holds for the
// namespace-scope constants passed below.
void registerReading(HandlerTable& table, unsigned code, const Setting& s) {
    table.add(code, [&s](Controller& c, const Json::Value& request, Outbox& out) { answer(c, s, request, out); });
}

}  // namespace

// Every conveyor handler goes into the command table. Set handlers send no reply of their own,
// while readings reply through answer with their Setting's reply code.
void registerConveyorHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kBasicSet, setBasic);
    registerReading(t, kBasicGet, kBasic);
    t.add(kIdentificationSet, setIdentification);
    registerReading(t, kIdentificationGet, kIdentification);
    t.add(kSensorPositionSet, setSensorPosition);
    registerReading(t, kSensorGet, kSensor);
    t.add(kSensorCalibrationStart, startCalibration);
    t.add(kSensorPointRecord, recordSensorPoint);
    t.add(kSensorCalculate, calculateSensorPoint);
    t.add(kTrackRangeSet, setTrackRange);
    registerReading(t, kTrackRangeGet, kRange);
    t.add(kWaitPointSet, setWaitPoint);
    registerReading(t, kWaitPointGet, kWaitPoint);
}

}  // namespace qor::sim
