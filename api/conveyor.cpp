// Conveyor belt tracking: conveyor settings, detection, sensor position, tracking window,
// waiting point and the sensor-point calibration steps.
#include "api/request.h"
#include "messaging/conveyor_replies.h"
#include "qor_host/conveyor.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::conveyor;

// Sensor calibration takes six values, X, Y, Z, A, B, C. A shorter vector is refused with
// PARAM_ERR, and elements beyond six are ignored.
constexpr std::size_t kSensorValues = 6;
// The waiting point has seven values. The setter refuses fewer, and the getter always leaves at
// least seven in the caller's vector.
constexpr std::size_t kWaitPointValues = 7;
// The controller converts the waiting point with 180 / 3.14, not 180 / pi; it expects "posDeg"
// made the same way.
constexpr double kPosDegFactor = 57.324840764331206;

// The common body for requests that name one conveyor of one robot; the setters add their own
// sections to it.
Json::Value conveyorBody(int robot, int conveyorID) { return obj({{"robot", robot}, {"conveyorID", conveyorID}}); }

// Reads each of `keys` present in `object` into the field of the same row.
template <class Record, class T>
struct Row {
    // key is the JSON key, and field is the member of Record that receives its value, so one table
    // drives the reading of a whole reply section.
    const char* key;
    T Record::*field;
};
template <class Record, class T, std::size_t N>
void readRows(const Json::Value& object, const Row<Record, T> (&rows)[N], Record& record) {
    // Each row goes through read, which per the comment above fills a field only when its key is
    // present.
    for (const auto& row : rows) read(object, row.key, record.*row.field);
}

using Sensor = ConveyorSensorParams;
// Keys are matched by name, so the row order (A, B, C, X, Y, Z) has no effect; the rows are
// applied to the reply's "sensorPosDeg" section.
const Row<Sensor, double> kSensorRows[] = {
    {"A", &Sensor::sensorPosDeg_A}, {"B", &Sensor::sensorPosDeg_B}, {"C", &Sensor::sensorPosDeg_C},
    {"X", &Sensor::sensorPosDeg_X}, {"Y", &Sensor::sensorPosDeg_Y}, {"Z", &Sensor::sensorPosDeg_Z},
};

using Range = ConveyorTrackRangeParams;
// Applied to the reply's "position" section. These are the same key names that
// conveyor_belt_tracking_set_tracking_range sends.
const Row<Range, double> kRangeRows[] = {
    {"receLatestPos", &Range::position_receLatestPos},     {"trackRangeXMax", &Range::position_trackRangeXMax},
    {"trackRangeYMax", &Range::position_trackRangeYMax},   {"trackRangeYMin", &Range::position_trackRangeYMin},
    {"trackRangeZMax", &Range::position_trackRangeZMax},   {"trackRangeZMin", &Range::position_trackRangeZMin},
    {"trackStartXPoint", &Range::position_trackStartXPoint},
};

// p arrives as a copy of the caller's current values. Each of the three sections overwrites its
// fields only when that section is present, so a missing section leaves those fields as they were.
// Inside a present section a missing key reads as 0, because jsoncpp converts null to 0.
ConveyorBasicParams readBasic(const Json::Value& r, ConveyorBasicParams p) {
    if (r.isMember("compensation")) {
        const Json::Value& c = r["compensation"];
        p.compensation_encoderVal = c["encoderVal"].asDouble();
        p.compensation_time = c["time"].asDouble();
    }
    if (r.isMember("conveyor")) {
        // The conveyor number is taken only together with the conveyor's own settings.
        const Json::Value& c = r["conveyor"];
        // conveyorID is read from the top level of the reply, not from inside the "conveyor"
        // section.
        p.conveyorID = r["conveyorID"].asInt();
        p.conveyor_encoderDirection = c["encoderDirection"].asInt();
        p.conveyor_encoderResolution = c["encoderResolution"].asDouble();
        p.conveyor_encoderValue = c["encoderValue"].asDouble();
        p.conveyor_maxEncoderVal = c["maxEncoderVal"].asDouble();
        p.conveyor_minEncoderVal = c["minEncoderVal"].asDouble();
        p.conveyor_posRecordMode = c["posRecordMode"].asInt();
        p.conveyor_speed = c["speed"].asDouble();
        p.conveyor_userCoord = c["userCoord"].asInt();
    }
    if (r.isMember("track")) {
        const Json::Value& t = r["track"];
        // Both track values are read as integers, matching the int parameters of the setter.
        p.track_height = t["height"].asInt();
        p.track_on_run_mode_with_target_overrun = t["track_on_run_mode_with_target_overrun"].asInt();
    }
    return p;
}

ConveyorWaitPointParams readWaitPoint(const Json::Value& r, ConveyorWaitPointParams p) {
    read(r, "conveyorID", p.conveyorID);
    read(r, "delayDetectTime", p.delayDetectTime);
    read(r, "isWait", p.isWait);
    // Pads to seven zeros when shorter but never shrinks a longer vector, so indices 0..6 are
    // always valid below.
    if (p.pos.size() < kWaitPointValues) p.pos.resize(kWaitPointValues, 0.0);
    if (r.isMember("pos")) {
        const Json::Value& pos = r["pos"];
        // Both bounds apply. A reply of 3 entries updates pos[0..2] and leaves pos[3..6] as they
        // were; entries beyond the seventh are ignored.
        for (Json::ArrayIndex i = 0; i < kWaitPointValues && i < pos.size(); ++i) {
            // A null entry becomes 0.0 instead of keeping the old value.
            p.pos[i] = pos[i].isNull() ? 0.0 : pos[i].asDouble();
        }
    }
    return p;
}

}  // namespace

// Two similarly named values land in different places: conveyorEncoderValue goes to
// conveyor.encoderValue, while compensationEncoderVal and compensationTime go to the compensation
// section. conveyorID sits at the top level next to robot.
int conveyor_belt_tracking_set_basic_parameter_robot(SOCKETFD socketFd, int robot, int conveyorEncoderValue,
                                                     int compensationTime, int encoderDirection,
                                                     double encoderResolution, double maxEncoderVal,
                                                     double minEncoderVal, int posRecordMode, double speed,
                                                     int userCoord, int conveyorID, int trackHeight,
                                                     int trackOnRunModeWithTargetOverrun, int compensationEncoderVal) {
    const Json::Value conveyor = obj({{"encoderDirection", encoderDirection},
                                      {"encoderResolution", encoderResolution},
                                      {"encoderValue", conveyorEncoderValue},
                                      {"maxEncoderVal", maxEncoderVal},
                                      {"minEncoderVal", minEncoderVal},
                                      {"posRecordMode", posRecordMode},
                                      {"speed", speed},
                                      {"userCoord", userCoord}});
    return send(socketFd, kBasicSet,
                obj({{"robot", robot},
                     {"conveyorID", conveyorID},
                     {"compensation", obj({{"encoderVal", compensationEncoderVal}, {"time", compensationTime}})},
                     {"conveyor", conveyor},
                     {"track", obj({{"height", trackHeight},
                                    {"track_on_run_mode_with_target_overrun", trackOnRunModeWithTargetOverrun}})}}));
}
int conveyor_belt_tracking_set_basic_parameter(SOCKETFD socketFd, int conveyorEncoderValue, int compensationTime,
                                               int encoderDirection, double encoderResolution, double maxEncoderVal,
                                               double minEncoderVal, int posRecordMode, double speed, int userCoord,
                                               int conveyorID, int trackHeight, int trackOnRunModeWithTargetOverrun,
                                               int compensationEncoderVal) {
    // Every form without _robot in this file forwards with robot 1.
    return conveyor_belt_tracking_set_basic_parameter_robot(
        socketFd, 1, conveyorEncoderValue, compensationTime, encoderDirection, encoderResolution, maxEncoderVal,
        minEncoderVal, posRecordMode, speed, userCoord, conveyorID, trackHeight, trackOnRunModeWithTargetOverrun,
        compensationEncoderVal);
}

int conveyor_belt_tracking_set_identification_parameter_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                              int detectType, int diCapturePos, int visionID,
                                                              int visionIoFilterType, int visionLatchEncoderValueType,
                                                              int communication, int sensorTrg,
                                                              int identificationType) {
    Json::Value request = conveyorBody(robot, conveyorID);
    // detectType is sent as detectSrc.type and identificationType as identification.type; the two
    // "type" keys live in different sections.
    request["detectSrc"] = obj({{"type", detectType},
                                {"DI_capturePos", diCapturePos},
                                {"visionID", visionID},
                                {"vision_io_filter_type", visionIoFilterType},
                                {"vision_latch_encoder_value_type", visionLatchEncoderValueType}});
    request["identification"] =
        obj({{"communication", communication}, {"sensorTrg", sensorTrg}, {"type", identificationType}});
    return send(socketFd, kIdentificationSet, request);
}
int conveyor_belt_tracking_set_identification_parameter(SOCKETFD socketFd, int conveyorID, int detectType,
                                                        int diCapturePos, int visionID, int visionIoFilterType,
                                                        int visionLatchEncoderValueType, int communication,
                                                        int sensorTrg, int identificationType) {
    return conveyor_belt_tracking_set_identification_parameter_robot(
        socketFd, 1, conveyorID, detectType, diCapturePos, visionID, visionIoFilterType, visionLatchEncoderValueType,
        communication, sensorTrg, identificationType);
}

int conveyor_belt_tracking_set_sensor_calibration_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                        std::vector<double> sensorPos) {
    if (sensorPos.size() < kSensorValues) return PARAM_ERR;
    Json::Value position(Json::objectValue);
    // The keys pair with sensorPos by index, so sensorPos[0] goes to "X" and sensorPos[3] goes to
    // "A".
    const char* const keys[] = {"X", "Y", "Z", "A", "B", "C"};
    for (std::size_t i = 0; i < kSensorValues; ++i) position[keys[i]] = sensorPos[i];
    Json::Value request = conveyorBody(robot, conveyorID);
    request["sensorPos"] = position;
    return send(socketFd, kSensorPositionSet, request);
}
int conveyor_belt_tracking_set_sensor_calibration(SOCKETFD socketFd, int conveyorID, std::vector<double> sensorPos) {
    return conveyor_belt_tracking_set_sensor_calibration_robot(socketFd, 1, conveyorID, std::move(sensorPos));
}

int conveyor_belt_tracking_set_tracking_range_robot(SOCKETFD socketFd, int robot, int conveyorID, double receLatestPos,
                                                    double trackRangeXMax, double trackRangeYMax,
                                                    double trackRangeYMin, double trackRangeZMax,
                                                    double trackRangeZMin, double trackStartXPoint) {
    Json::Value request = conveyorBody(robot, conveyorID);
    request["position"] = obj({{"receLatestPos", receLatestPos},
                               {"trackRangeXMax", trackRangeXMax},
                               {"trackRangeYMax", trackRangeYMax},
                               {"trackRangeYMin", trackRangeYMin},
                               {"trackRangeZMax", trackRangeZMax},
                               {"trackRangeZMin", trackRangeZMin},
                               {"trackStartXPoint", trackStartXPoint}});
    return send(socketFd, kTrackRangeSet, request);
}
int conveyor_belt_tracking_set_tracking_range(SOCKETFD socketFd, int conveyorID, double receLatestPos,
                                              double trackRangeXMax, double trackRangeYMax, double trackRangeYMin,
                                              double trackRangeZMax, double trackRangeZMin, double trackStartXPoint) {
    return conveyor_belt_tracking_set_tracking_range_robot(socketFd, 1, conveyorID, receLatestPos, trackRangeXMax,
                                                           trackRangeYMax, trackRangeYMin, trackRangeZMax,
                                                           trackRangeZMin, trackStartXPoint);
}

int conveyor_belt_tracking_set_tracking_wait_point_robot(SOCKETFD socketFd, int robot, int conveyorID, bool isWait,
                                                         double delayDetectTime, std::vector<double> pos) {
    if (pos.size() < kWaitPointValues) return PARAM_ERR;
    // Only the first seven values are converted, so a longer pos has its extras ignored here and
    // by realArray below.
    std::vector<double> degrees(pos.begin(), pos.begin() + kWaitPointValues);
    // With this factor, a value of 1.0 becomes about 57.3248 rather than 57.2958.
    for (double& value : degrees) value *= kPosDegFactor;
    Json::Value request = conveyorBody(robot, conveyorID);
    request["isWait"] = isWait;
    request["delayDetectTime"] = delayDetectTime;
    // The unconverted values are sent alongside the converted "posDeg".
    request["pos"] = realArray(pos, kWaitPointValues);
    request["posDeg"] = realArray(degrees, kWaitPointValues);
    return send(socketFd, kWaitPointSet, request);
}
int conveyor_belt_tracking_set_tracking_wait_point(SOCKETFD socketFd, int conveyorID, bool isWait,
                                                   double delayDetectTime, std::vector<double> pos) {
    return conveyor_belt_tracking_set_tracking_wait_point_robot(socketFd, 1, conveyorID, isWait, delayDetectTime,
                                                                std::move(pos));
}

int conveyor_belt_set_sensor_calibration_robot(SOCKETFD socketFd, int robot, int conveyorID) {
    // These three calibration requests each carry only the robot and conveyor numbers, with no
    // data of their own.
    return send(socketFd, kSensorCalibrationStart, conveyorBody(robot, conveyorID));
}
int conveyor_belt_set_sensor_calibration(SOCKETFD socketFd, int conveyorID) {
    return conveyor_belt_set_sensor_calibration_robot(socketFd, 1, conveyorID);
}

int conveyor_belt_calibrate_for_sensor_point_robot(SOCKETFD socketFd, int robot, int conveyorID) {
    return send(socketFd, kSensorPointRecord, conveyorBody(robot, conveyorID));
}
int conveyor_belt_calibrate_for_sensor_point(SOCKETFD socketFd, int conveyorID) {
    return conveyor_belt_calibrate_for_sensor_point_robot(socketFd, 1, conveyorID);
}

int conveyor_belt_calculate_for_sensor_point_robot(SOCKETFD socketFd, int robot, int conveyorID) {
    return send(socketFd, kSensorCalculate, conveyorBody(robot, conveyorID));
}
int conveyor_belt_calculate_for_sensor_point(SOCKETFD socketFd, int conveyorID) {
    return conveyor_belt_calculate_for_sensor_point_robot(socketFd, 1, conveyorID);
}

int conveyor_belt_get_basic_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID, ConveyorBasicParams& params) {
    // readBasic starts from the caller's params, and the result is assigned back in one step.
    return query<RecvConveyorBasicParamter>(socketFd, kBasicGet, conveyorBody(robot, conveyorID),
                                            [&](const Json::Value& r) { params = readBasic(r, params); });
}
int conveyor_belt_get_basic_paramters(SOCKETFD socketFd, int conveyorID, ConveyorBasicParams& params) {
    return conveyor_belt_get_basic_paramters_robot(socketFd, 1, conveyorID, params);
}

int conveyor_belt_get_identification_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                     ConveyorIdentificationParams& params) {
    return query<RecvConveyorIdentificationParamter>(
        socketFd, kIdentificationGet, conveyorBody(robot, conveyorID),
        [&](const Json::Value& r) { RecvConveyorIdentificationParamter::decode(r, params); });
}
int conveyor_belt_get_identification_paramters(SOCKETFD socketFd, int conveyorID,
                                               ConveyorIdentificationParams& params) {
    return conveyor_belt_get_identification_paramters_robot(socketFd, 1, conveyorID, params);
}

int conveyor_belt_get_sensor_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                             ConveyorSensorParams& params) {
    return query<RecvConveyorSensorParams>(socketFd, kSensorGet, conveyorBody(robot, conveyorID),
                                           [&](const Json::Value& r) {
                                               // Fields are read into a copy, and params is written
                                               // in one assignment at the end.
                                               ConveyorSensorParams p = params;
                                               read(r, "conveyorID", p.conveyorID);
                                               // The six pose values are read only when the reply
                                               // has a "sensorPosDeg" section; otherwise only
                                               // conveyorID can change.
                                               if (r.isMember("sensorPosDeg")) readRows(r["sensorPosDeg"], kSensorRows, p);
                                               params = p;
                                           });
}
int conveyor_belt_get_sensor_paramters(SOCKETFD socketFd, int conveyorID, ConveyorSensorParams& params) {
    return conveyor_belt_get_sensor_paramters_robot(socketFd, 1, conveyorID, params);
}

int conveyor_belt_get_track_range_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                  ConveyorTrackRangeParams& params) {
    return query<RecvConveyorTrackRangeParams>(socketFd, kTrackRangeGet, conveyorBody(robot, conveyorID),
                                               [&](const Json::Value& r) {
                                                   ConveyorTrackRangeParams p = params;
                                                   read(r, "conveyorID", p.conveyorID);
                                                   // The range values are read only when the reply has
                                                   // a "position" section.
                                                   if (r.isMember("position")) readRows(r["position"], kRangeRows, p);
                                                   params = p;
                                               });
}
int conveyor_belt_get_track_range_paramters(SOCKETFD socketFd, int conveyorID, ConveyorTrackRangeParams& params) {
    return conveyor_belt_get_track_range_paramters_robot(socketFd, 1, conveyorID, params);
}

int conveyor_belt_get_wait_point_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                 ConveyorWaitPointParams& params) {
    return query<RecvConveyorWaitPointParams>(socketFd, kWaitPointGet, conveyorBody(robot, conveyorID),
                                              [&](const Json::Value& r) { params = readWaitPoint(r, params); });
}
int conveyor_belt_get_wait_point_paramters(SOCKETFD socketFd, int conveyorID, ConveyorWaitPointParams& params) {
    return conveyor_belt_get_wait_point_paramters_robot(socketFd, 1, conveyorID, params);
}
