/*
 * Decodes the vision package's replies, namely basic parameters, position parameters and
 * calibration data, from JSON into the caller's records. A static table per record type pairs each
 * JSON key with a member pointer, and readFields walks these tables by value kind, while point
 * lists go through reals. Each getter parses the stored text with decodeStored and passes the tree
 * to its class's decode. That decode builds a complete record before assigning it to the caller's.
 */
#include "messaging/vision_replies.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "messaging/json_text.h"

namespace {

// Field tables: a key and the member it fills, for each JSON kind read.
template <class Record>
struct Fields {
    // Each entry pairs a key with a pointer to the member it fills; the three lists split the
    // entries by accessor: asString, asBool and asInt.
    std::vector<std::pair<const char*, std::string Record::*>> texts;
    std::vector<std::pair<const char*, bool Record::*>> flags;
    std::vector<std::pair<const char*, int Record::*>> numbers;
};

// A missing key reads "", false or 0 (the const accessors give null, which converts so).
template <class Record>
void readFields(const Json::Value& object, const Fields<Record>& fields, Record& record) {
    // object[key] on a null object gives null too, so a missing section such as "trigger" sets
    // every field of its table to its empty value. A section of another type throws instead.
    for (const auto& [key, member] : fields.texts) record.*member = object[key].asString();
    for (const auto& [key, member] : fields.flags) record.*member = object[key].asBool();
    for (const auto& [key, member] : fields.numbers) record.*member = object[key].asInt();
}

// A Protocol member not listed in this table is never read from the reply.
const Fields<Protocol> kProtocolFields = {
    {{"addDataInitialPara", &Protocol::addDataInitialPara},
     {"endMark", &Protocol::endMark},
     {"failFlag", &Protocol::failFlag},
     {"frameHeader", &Protocol::frameHeader},
     {"separator", &Protocol::separator},
     {"successFlag", &Protocol::successFlag}},
    {{"hasTCS", &Protocol::hasTCS}, {"hasUCS", &Protocol::hasUCS}, {"singleTarget", &Protocol::singleTarget}},
    {{"addDataNum", &Protocol::addDataNum},
     {"angleUnit", &Protocol::angleUnit},
     {"timeOut", &Protocol::timeOut},
     {"type", &Protocol::type}},
};
// The reply spells the camera data type with underscores; the request does not.
const Fields<Socket> kSocketFields = {
    {{"IP", &Socket::IP}},
    {{"server", &Socket::server}},
    {{"camera_data_type", &Socket::cameraDataType},
     {"portNum", &Socket::portNum},
     {"portOne", &Socket::portOne},
     {"portTwo", &Socket::portTwo}},
};
const Fields<Trigger> kTriggerFields = {
    {{"triggerStr", &Trigger::triggerStr}},
    {{"triggerOnce", &Trigger::triggerOnce}},
    {{"IOPort", &Trigger::IOPort},
     {"duration", &Trigger::duration},
     {"intervals", &Trigger::intervals},
     {"triggerMode", &Trigger::triggerMode}},
};
// The camera list has no flag fields, hence the empty middle table.
const Fields<CameraList> kCameraListFields = {{{"currentName", &CameraList::currentName}}, {}, {{"listNum", &CameraList::listNum}}};

// Exactly the numbers of the array `value` (empty for a missing one); anything else than an
// array or null is a reply of the wrong shape.
std::vector<double> reals(const Json::Value& value) {
    // Null, which is what a missing key reads as, gives an empty list instead of throwing.
    if (value.isNull()) return {};
    if (!value.isArray()) throw std::runtime_error("a point list is not an array");
    std::vector<double> numbers;
    numbers.reserve(value.size());
    // Example: [1, 2.5] gives {1.0, 2.5}. asDouble throws for an element it cannot convert, such
    // as a string.
    for (const Json::Value& element : value) numbers.push_back(element.asDouble());
    return numbers;
}

template <class Record, class Decode>
bool decodeStored(const std::string& text, Record& record, Decode decode) {
    Json::Value root;
    // Text that is not JSON returns false before decode runs, so the record is not written.
    if (!qor::json::parse(text, root)) return false;
    decode(root, record);
    return true;
}

}  // namespace

bool RecvVisionParameter::getVisionParameter(VisionParam& param) const {
    return decodeStored(storedText(), param, &RecvVisionParameter::decode);
}

void RecvVisionParameter::decode(const Json::Value& root, VisionParam& param) {
    // This is a fresh record, not a copy of param, so fields the tables do not list end up with
    // the record's defaults rather than the caller's old values.
    VisionParam decoded;
    readFields(root["cameraList"], kCameraListFields, decoded.cameraList);
    readFields(root["protocol"], kProtocolFields, decoded.protocol);
    readFields(root["socket"], kSocketFields, decoded.socket);
    readFields(root["trigger"], kTriggerFields, decoded.trigger);
    decoded.userCoordNum = root["userCoordNum"].asInt();
    // The caller's record is replaced only here, after every readFields has returned.
    param = std::move(decoded);
}

bool RecvVisionPositionParam::getVisionPositionParam(VisionPositionParam& param) const {
    return decodeStored(storedText(), param, &RecvVisionPositionParam::decode);
}

void RecvVisionPositionParam::decode(const Json::Value& root, VisionPositionParam& param) {
    // A missing "position" or "excursion" is null, and every read from it gives 0, "" or an empty
    // list.
    const Json::Value& p = root["position"];
    const Json::Value& excursion = p["excursion"];
    VisionPositionParam decoded;
    Position& d = decoded.position;
    d.angleDirection = p["angleDirection"].asInt();
    d.cameraData = p["cameraData"].asString();
    d.cameraPoint = reals(p["cameraPoint"]);
    d.datumPoint = reals(p["datumPoint"]);
    d.datumPointDeg = reals(p["datumPointDeg"]);
    d.excursion.Xexcursion = excursion["Xexcursion"].asDouble();
    d.excursion.Yexcursion = excursion["Yexcursion"].asDouble();
    d.excursion.Zexcursion = excursion["Zexcursion"].asDouble();
    d.excursion.angle = excursion["angle"].asDouble();
    d.recvPointsType = p["recvPointsType"].asInt();
    d.sampleData = p["sampleData"].asString();
    d.scale = p["scale"].asDouble();
    // The protocol type comes from a separate "protocol" section beside "position", not from
    // inside it.
    decoded.protocol = root["protocol"]["type"].asInt();
    param = std::move(decoded);
}

bool RecvVisioCalibrateData::getVisionCalibrateData(VisionCalibrationData& data) const {
    return decodeStored(storedText(), data, &RecvVisioCalibrateData::decode);
}

void RecvVisioCalibrateData::decode(const Json::Value& root, VisionCalibrationData& data) {
    const Json::Value& calibration = root["calibration"];
    const Json::Value& points = calibration["point"];
    // Checked before anything is copied, so a scalar under "point" throws instead of reading as no
    // points.
    if (!points.isNull() && !points.isArray()) throw std::runtime_error("the calibration points are not an array");
    // A copy rather than a fresh record, so members this decoder does not read keep the caller's
    // values.
    VisionCalibrationData decoded = data;
    decoded.visionNum = root["visionNum"].asInt();
    decoded.calibration.calibrated = calibration["calibrated"].asBool();
    // point_num is stored as received; nothing compares it with the number of elements under
    // "point".
    decoded.calibration.point_num = calibration["point_num"].asInt();
    // Cleared so that the reply's points replace the old ones rather than extend them. A missing
    // "point" leaves the list empty, since iterating null visits nothing.
    decoded.calibration.point.clear();
    for (const Json::Value& element : points) {
        CalibrationPoint p;
        p.pixel_pos = reals(element["pixel_pos"]);
        p.pixel_pos_deg = reals(element["pixel_pos_deg"]);
        p.robot_pos = reals(element["robot_pos"]);
        p.robot_pos_deg = reals(element["robot_pos_deg"]);
        decoded.calibration.point.push_back(std::move(p));
    }
    // Written back only after every point has been read.
    data = std::move(decoded);
}
