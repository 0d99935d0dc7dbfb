// Vision: basic parameters, working range, position parameters and hand-eye calibration of
// the controller's vision units, and the calibration records' own operations.
#include <algorithm>

#include "api/request.h"
#include "messaging/vision_replies.h"
#include "qor_host/vision.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::vision;


// Callers number vision units from 1, the controller from 0 (computed wide, so that no caller
// number overflows).
Json::Value visionBody(int robot, int visionNum) {
    // For example, visionNum 1 is sent as 0. With INT_MIN, the Int64 subtraction gives -2147483649
    // exactly instead of wrapping.
    return obj({{"robot", robot}, {"visionNum", static_cast<Json::Int64>(visionNum) - 1}});
}

// Passes the vector's own size as the count, so every element is sent and an empty vector gives an
// empty array.
Json::Value reals(const std::vector<double>& values) { return realArray(values, values.size()); }

Json::Value basicVision(const VisionParam& p) {
    const Protocol& pr = p.protocol;
    const Socket& s = p.socket;
    const Trigger& t = p.trigger;
    return obj({{"protocol", obj({{"addDataInitialPara", pr.addDataInitialPara},
                                  {"addDataNum", pr.addDataNum},
                                  {"angleUnit", pr.angleUnit},
                                  {"endMark", pr.endMark},
                                  {"failFlag", pr.failFlag},
                                  {"frameHeader", pr.frameHeader},
                                  {"hasTCS", pr.hasTCS},
                                  {"hasUCS", pr.hasUCS},
                                  {"separator", pr.separator},
                                  {"singleTarget", pr.singleTarget},
                                  {"successFlag", pr.successFlag},
                                  {"timeOut", pr.timeOut},
                                  {"type", pr.type}})},
                {"socket", obj({{"IP", s.IP},
                                {"cameraDataType", s.cameraDataType},
                                {"portNum", s.portNum},
                                {"portOne", s.portOne},
                                {"portTwo", s.portTwo},
                                {"server", s.server}})},
                {"trigger", obj({{"IOPort", t.IOPort},
                                 {"duration", t.duration},
                                 {"intervals", t.intervals},
                                 {"triggerMode", t.triggerMode},
                                 {"triggerOnce", t.triggerOnce},
                                 {"triggerStr", t.triggerStr}})},
                {"userCoordNum", p.userCoordNum}});
}

// cameraPoint and datumPoint go out as arrays of all their elements, and the excursion offsets and
// angle are nested in their own object.
Json::Value positionObject(const Position& p) {
    const Excursion& e = p.excursion;
    return obj({{"angleDirection", p.angleDirection},
                {"cameraPoint", reals(p.cameraPoint)},
                {"datumPoint", reals(p.datumPoint)},
                {"excursion", obj({{"Xexcursion", e.Xexcursion},
                                   {"Yexcursion", e.Yexcursion},
                                   {"Zexcursion", e.Zexcursion},
                                   {"angle", e.angle}})},
                {"recvPointsType", p.recvPointsType},
                {"scale", p.scale}});
}

// point_num is sent as the caller gave it, not counted from point, so the two can disagree. An
// empty point list is sent as an empty array because points starts as arrayValue.
Json::Value calibrationObject(const Calibration& c) {
    Json::Value points(Json::arrayValue);
    for (const CalibrationPoint& p : c.point) {
        points.append(obj({{"pixel_pos", reals(p.pixel_pos)}, {"robot_pos", reals(p.robot_pos)}}));
    }
    return obj({{"calibrated", c.calibrated}, {"point_num", c.point_num}, {"point", points}});
}

}  // namespace

// The request is the robot and zero-based unit from visionBody, with cameraType and the vision
// object added on top. Like the other setters here it goes through send, while the getters use
// query and decode a reply.
int vision_set_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam param) {
    Json::Value request = visionBody(robot, visionNum);
    request["cameraType"] = param.cameraList.currentName;
    request["vision"] = basicVision(param);
    return send(socketFd, kBasicSet, request);
}
// The single-robot forms fix robot to 1 but pass visionNum unchanged, so the unit is still
// numbered from 1 here.
int vision_set_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam param) {
    return vision_set_basic_parameter_robot(socketFd, 1, visionNum, std::move(param));
}

int vision_get_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam& param) {
    // The typed reply's own decode fills param from the reply root.
    return query<RecvVisionParameter>(socketFd, kBasicGet, visionBody(robot, visionNum),
                                      [&](const Json::Value& r) { RecvVisionParameter::decode(r, param); });
}
int vision_get_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam& param) {
    return vision_get_basic_parameter_robot(socketFd, 1, visionNum, param);
}

// The six limits go under visionRange as given. Nothing checks that a minimum lies below its
// maximum.
int vision_set_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange range) {
    Json::Value request = visionBody(robot, visionNum);
    request["visionRange"] = obj({{"maxX", range.maxX},
                                  {"maxY", range.maxY},
                                  {"maxZ", range.maxZ},
                                  {"minX", range.minX},
                                  {"minY", range.minY},
                                  {"minZ", range.minZ}});
    return send(socketFd, kRangeSet, request);
}
int vision_set_range(SOCKETFD socketFd, int visionNum, VisionRange range) {
    return vision_set_range_robot(socketFd, 1, visionNum, std::move(range));
}

int vision_get_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange& range) {
    // The fields start as the caller's values, so any field that read leaves unset keeps them.
    // range is assigned once, after all six reads.
    return query<RecvVisionRange>(socketFd, kRangeGet, visionBody(robot, visionNum), [&](const Json::Value& r) {
        VisionRange limits = range;
        read(r, "maxX", limits.maxX);
        read(r, "maxY", limits.maxY);
        read(r, "maxZ", limits.maxZ);
        read(r, "minX", limits.minX);
        read(r, "minY", limits.minY);
        read(r, "minZ", limits.minZ);
        range = std::move(limits);
    });
}
int vision_get_range(SOCKETFD socketFd, int visionNum, VisionRange& range) {
    return vision_get_range_robot(socketFd, 1, visionNum, range);
}

// Only param.position is sent; the rest of param is not part of the request.
int vision_set_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionPositionParam param) {
    Json::Value request = visionBody(robot, visionNum);
    request["position"] = positionObject(param.position);
    return send(socketFd, kPositionSet, request);
}
int vision_set_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam param) {
    return vision_set_position_parameter_robot(socketFd, 1, visionNum, std::move(param));
}

int vision_get_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionPositionParam& param) {
    return query<RecvVisionPositionParam>(socketFd, kPositionGet, visionBody(robot, visionNum),
                                          [&](const Json::Value& r) { RecvVisionPositionParam::decode(r, param); });
}
int vision_get_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam& param) {
    return vision_get_position_parameter_robot(socketFd, 1, visionNum, param);
}

// Only data.calibration is sent, built by calibrationObject.
int vision_calibrate_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData data) {
    Json::Value request = visionBody(robot, visionNum);
    request["calibration"] = calibrationObject(data.calibration);
    return send(socketFd, kCalibrationSet, request);
}
int vision_calibrate(SOCKETFD socketFd, int visionNum, VisionCalibrationData data) {
    return vision_calibrate_robot(socketFd, 1, visionNum, std::move(data));
}

int vision_get_calibrate_data_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData& data) {
    // The reply type name is used as declared, RecvVisioCalibrateData.
    return query<RecvVisioCalibrateData>(socketFd, kCalibrationGet, visionBody(robot, visionNum),
                                         [&](const Json::Value& r) { RecvVisioCalibrateData::decode(r, data); });
}
int vision_get_calibrate_data(SOCKETFD socketFd, int visionNum, VisionCalibrationData& data) {
    return vision_get_calibrate_data_robot(socketFd, 1, visionNum, data);
}

// Sends only the robot and the zero-based unit number; the request carries no data of its own.
int vision_hand_eye_calibration_calculation_robot(SOCKETFD socketFd, int robot, int visionNum) {
    return send(socketFd, kHandEyeCalculate, visionBody(robot, visionNum));
}
int vision_hand_eye_calibration_calculation(SOCKETFD socketFd, int visionNum) {
    return vision_hand_eye_calibration_calculation_robot(socketFd, 1, visionNum);
}
