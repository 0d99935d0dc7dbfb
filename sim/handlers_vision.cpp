// Vision family: the basic parameters, working range, position parameters and hand-eye
// calibration points of every vision unit, per robot and vision number (numbered from 0 as the
// requests carry it), and the hand-eye calibration calculation, which marks the calibration
// done once it has as many points as it asks for. The simulator has no camera and no units:
// the degree forms of points are answered equal to the points.
#include <string>

#include "sim/dispatch.h"
#include "sim/process_fields.h"

namespace qor::sim {

namespace {

// Each settable group has three consecutive codes for its setter, getter and reply; the hand-eye
// calculation has no reply code of its own.
constexpr unsigned kRangeSet = 0x3F04;
constexpr unsigned kRangeGet = 0x3F05;
constexpr unsigned kRangeReply = 0x3F06;
constexpr unsigned kBasicSet = 0x4101;
constexpr unsigned kBasicGet = 0x4102;
constexpr unsigned kBasicReply = 0x4103;
constexpr unsigned kPositionSet = 0x4104;
constexpr unsigned kPositionGet = 0x4105;
constexpr unsigned kPositionReply = 0x4106;
constexpr unsigned kCalibrationSet = 0x4117;
constexpr unsigned kCalibrationGet = 0x4118;
constexpr unsigned kCalibrationReply = 0x4119;
constexpr unsigned kHandEyeCalculate = 0x411E;

// The package names key the stored settings together with robot and vision number, so one unit's
// basic, range, position and calibration records are separate entries.
const char* const kBasicPackage = "vision basic";
const char* const kRangePackage = "vision range";
const char* const kPositionPackage = "vision position";
const char* const kCalibrationPackage = "vision calibration";

// setRange reads each of these keys as text, and range answers each with an empty string until the
// unit's range is written.
const char* const kRangeKeys[] = {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"};

// The robot and vision unit a request addresses.
struct Unit {
    int robot;
    int vision;
};
// Only the robot number goes through robotArg with the controller; the vision number is read from
// "visionNum" as given.
Unit unitOf(Controller& c, const Json::Value& request) { return {robotArg(c, request), intArg(request, "visionNum")}; }

// setting yields a writable reference to the unit's record, while stored yields a pointer that
// storedOr replaces with defaults when it is null.
Json::Value& setting(Controller& c, const char* package, const Unit& u) {
    return c.process().setting(package, u.robot, u.vision);
}
const Json::Value* stored(Controller& c, const char* package, const Unit& u) {
    return c.process().stored(package, u.robot, u.vision);
}

// robot and visionNum are written over whatever the body holds, so every reply names the unit it
// answers.
void reply(Outbox& out, unsigned code, const Unit& u, Json::Value body) {
    body["robot"] = u.robot;
    body["visionNum"] = u.vision;
    out.reply(code, std::move(body));
}

// A vision unit never configured: a user-defined camera on the private network, answered
// like the defaults a client's new record holds.
Json::Value basicDefaults() {
    Json::Value body(Json::objectValue);
    body["cameraList"]["currentName"] = "customize";
    body["cameraList"]["listNum"] = 0;
    Json::Value& p = body["protocol"];
    p["addDataInitialPara"] = "GD001";
    p["addDataNum"] = 0;
    p["angleUnit"] = 1;
    p["endMark"] = "$";
    p["failFlag"] = "NG";
    p["frameHeader"] = "";
    p["hasTCS"] = false;
    p["hasUCS"] = false;
    p["separator"] = ",";
    p["singleTarget"] = true;
    p["successFlag"] = "OK";
    p["timeOut"] = 30;
    p["type"] = 1;
    Json::Value& s = body["socket"];
    s["IP"] = "192.168.1.10";
    s["camera_data_type"] = 0;
    s["portNum"] = 1;
    s["portOne"] = 5050;
    s["portTwo"] = 5051;
    s["server"] = true;
    Json::Value& t = body["trigger"];
    t["IOPort"] = 0;
    t["duration"] = 1000;
    t["intervals"] = 35;
    t["triggerMode"] = 2;
    t["triggerOnce"] = true;
    t["triggerStr"] = "TRG";
    body["userCoordNum"] = 0;
    return body;
}

// Written inside "vision", answered at the top level; the camera data type is answered as
// "camera_data_type".
void setBasic(Controller& c, const Json::Value& request, Outbox&) {
    const Unit u = unitOf(c, request);
    const Json::Value& vision = objectArg(request, "vision");
    // Starting from the stored record, or the defaults, keeps cameraList/listNum, which the
    // request never carries; protocol, socket, trigger and userCoordNum are each replaced whole.
    Json::Value body = storedOr(stored(c, kBasicPackage, u), basicDefaults());
    // The camera type is read at the request's top level, not inside "vision".
    body["cameraList"]["currentName"] = textArg(request, "cameraType");
    body["protocol"] = fieldsOf(objectArg(vision, "protocol"), "protocol",
                                {{"addDataInitialPara", FieldKind::Text}, {"addDataNum", FieldKind::Int},
                                 {"angleUnit", FieldKind::Int}, {"endMark", FieldKind::Text},
                                 {"failFlag", FieldKind::Text}, {"frameHeader", FieldKind::Text},
                                 {"hasTCS", FieldKind::Bool}, {"hasUCS", FieldKind::Bool},
                                 {"separator", FieldKind::Text}, {"singleTarget", FieldKind::Bool},
                                 {"successFlag", FieldKind::Text}, {"timeOut", FieldKind::Int},
                                 {"type", FieldKind::Int}});
    // An entry's third member names the key the value is stored and answered under, so
    // cameraDataType is kept as camera_data_type.
    body["socket"] = fieldsOf(objectArg(vision, "socket"), "socket",
                              {{"IP", FieldKind::Text}, {"cameraDataType", FieldKind::Int, "camera_data_type"},
                               {"portNum", FieldKind::Int}, {"portOne", FieldKind::Int},
                               {"portTwo", FieldKind::Int}, {"server", FieldKind::Bool}});
    body["trigger"] = fieldsOf(objectArg(vision, "trigger"), "trigger",
                               {{"IOPort", FieldKind::Int}, {"duration", FieldKind::Int},
                                {"intervals", FieldKind::Int}, {"triggerMode", FieldKind::Int},
                                {"triggerOnce", FieldKind::Bool}, {"triggerStr", FieldKind::Text}});
    body["userCoordNum"] = intArg(vision, "userCoordNum");
    // Written last, so an exception from any read above leaves the stored record as it was.
    setting(c, kBasicPackage, u) = body;
}

void basic(Controller& c, const Json::Value& request, Outbox& out) {
    const Unit u = unitOf(c, request);
    // An unconfigured unit answers the defaults without storing them.
    reply(out, kBasicReply, u, storedOr(stored(c, kBasicPackage, u), basicDefaults()));
}

void setRange(Controller& c, const Json::Value& request, Outbox&) {
    const Unit u = unitOf(c, request);
    const Json::Value& given = objectArg(request, "visionRange");
    Json::Value body(Json::objectValue);
    // The record is rebuilt from these six keys alone, not merged with what was stored before.
    for (const char* key : kRangeKeys) body[key] = textArg(given, key);
    setting(c, kRangePackage, u) = body;
}

void range(Controller& c, const Json::Value& request, Outbox& out) {
    const Unit u = unitOf(c, request);
    Json::Value empty(Json::objectValue);
    for (const char* key : kRangeKeys) empty[key] = "";
    reply(out, kRangeReply, u, storedOr(stored(c, kRangePackage, u), empty));
}

Json::Value positionDefaults() {
    Json::Value position(Json::objectValue);
    position["angleDirection"] = -1;
    position["cameraData"] = "";
    for (const char* key : {"cameraPoint", "datumPoint", "datumPointDeg"}) position[key] = Json::Value(Json::arrayValue);
    for (const char* key : {"Xexcursion", "Yexcursion", "Zexcursion", "angle"}) position["excursion"][key] = 0.0;
    position["recvPointsType"] = 0;
    position["sampleData"] = "x,y,Rz,h,$";
    position["scale"] = 1.0;
    return position;
}

void setPosition(Controller& c, const Json::Value& request, Outbox&) {
    const Unit u = unitOf(c, request);
    const Json::Value& given = objectArg(request, "position");
    // Keys outside the copied list, such as cameraData and sampleData, keep their stored or
    // default values.
    Json::Value position = storedOr(stored(c, kPositionPackage, u), positionDefaults());
    copyFields(given, "position",
               {{"angleDirection", FieldKind::Int}, {"cameraPoint", FieldKind::Reals},
                {"datumPoint", FieldKind::Reals}, {"recvPointsType", FieldKind::Int}, {"scale", FieldKind::Real}},
               position);
    // Copied after copyFields, so the degree form follows the datum point just written: a
    // datumPoint of [10,20,30] is answered as datumPointDeg [10,20,30].
    position["datumPointDeg"] = position["datumPoint"];
    // The excursion group is replaced whole, so all four values must come in the request.
    position["excursion"] = fieldsOf(objectArg(given, "excursion"), "excursion",
                                     {{"Xexcursion", FieldKind::Real}, {"Yexcursion", FieldKind::Real},
                                      {"Zexcursion", FieldKind::Real}, {"angle", FieldKind::Real}});
    setting(c, kPositionPackage, u) = position;
}

// The protocol type answered with the position parameters is that of the unit's basic parameters.
void position(Controller& c, const Json::Value& request, Outbox& out) {
    const Unit u = unitOf(c, request);
    // The protocol type below sits beside "position" in the reply; without a basic record it is
    // the default type 1.
    Json::Value body = member("position", storedOr(stored(c, kPositionPackage, u), positionDefaults()));
    body["protocol"]["type"] = storedOr(stored(c, kBasicPackage, u), basicDefaults())["protocol"]["type"];
    reply(out, kPositionReply, u, body);
}

Json::Value calibrationDefaults() {
    Json::Value calibration(Json::objectValue);
    calibration["calibrated"] = false;
    calibration["point_num"] = 6;
    calibration["point"] = Json::Value(Json::arrayValue);
    return calibration;
}

void setCalibration(Controller& c, const Json::Value& request, Outbox&) {
    const Unit u = unitOf(c, request);
    const Json::Value& given = objectArg(request, "calibration");
    // The calibrated flag and point_num are taken as sent, so a set request can mark a unit
    // calibrated without the calculation.
    Json::Value calibration = fieldsOf(given, "calibration",
                                       {{"calibrated", FieldKind::Bool}, {"point_num", FieldKind::Int}});
    const Json::Value& points = given["point"];
    // A missing "point" reads as null from the const request, so it is refused here like any other
    // non-array.
    if (!points.isArray()) throw RequestError(notice::kMalformedRequest, "\"calibration\" / \"point\" is not an array");
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& p : points) {
        // Each point keeps only pixel_pos and robot_pos and their degree copies; any other member
        // sent is dropped.
        Json::Value point = fieldsOf(p, "point", {{"pixel_pos", FieldKind::Reals}, {"robot_pos", FieldKind::Reals}});
        point["pixel_pos_deg"] = point["pixel_pos"];
        point["robot_pos_deg"] = point["robot_pos"];
        kept.append(point);
    }
    calibration["point"] = kept;
    setting(c, kCalibrationPackage, u) = calibration;
}

void calibration(Controller& c, const Json::Value& request, Outbox& out) {
    const Unit u = unitOf(c, request);
    reply(out, kCalibrationReply, u, member("calibration", storedOr(stored(c, kCalibrationPackage, u), calibrationDefaults())));
}

void handEyeCalculation(Controller& c, const Json::Value& request, Outbox&) {
    const Unit u = unitOf(c, request);
    // A reference into the store, so the calibrated flag written below stays with the unit.
    Json::Value& calibration = setting(c, kCalibrationPackage, u);
    // An unwritten unit starts from the defaults and keeps them even when the check below refuses:
    // 6 points wanted, 0 held.
    if (calibration.isNull()) calibration = calibrationDefaults();
    const int wanted = calibration["point_num"].asInt();
    const int have = static_cast<int>(calibration["point"].size());
    // Only the count is compared, never the point values: with point_num 6, four points are
    // refused and six or more mark the unit calibrated.
    if (have < wanted) {
        throw RequestError(notice::kRefused, "vision " + std::to_string(u.vision) + ": hand-eye calibration needs " +
                                                 std::to_string(wanted) + " points, has " + std::to_string(have));
    }
    calibration["calibrated"] = true;
}

}  // namespace

// The vision family has no ticker; its records change only through these requests.
void registerVisionHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    t.add(kBasicSet, setBasic);
    t.add(kBasicGet, basic);
    t.add(kRangeSet, setRange);
    t.add(kRangeGet, range);
    t.add(kPositionSet, setPosition);
    t.add(kPositionGet, position);
    t.add(kCalibrationSet, setCalibration);
    t.add(kCalibrationGet, calibration);
    t.add(kHandEyeCalculate, handEyeCalculation);
}

}  // namespace qor::sim
