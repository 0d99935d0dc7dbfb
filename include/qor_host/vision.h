// Vision: how the controller connects to, triggers and parses a camera (the basic
// parameters), the accepted working range of detected objects, the position mapping between
// camera results and the robot, the hand-eye calibration points, and the hand-eye calibration
// calculation. The library never talks to a camera itself.
//
// Vision units are numbered from 1 by callers and sent as "visionNum" = number - 1 (no range
// check). Every `_robot` form addresses one robot (1-based, sent as "robot"); the plain form is
// the same operation for robot 1. "Set" operations send their request and return without
// waiting; the controller's acceptance is not reported. "Get" operations wait up to 1000 ms for
// their reply. Results: SUCCESS; RECEIVE_FAILED when no reply of the expected kind arrives in
// time (record untouched); DISCONNECT for an unknown or broken handle (nothing sent);
// EXCEPTION when a reply member has another JSON type than the one read, or the reply is
// nested too deeply (record untouched, line "Exception: ..." on standard error). A reply that
// is not JSON gives SUCCESS with the record untouched. Operations that wait for the same reply
// must not run concurrently on one connection.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// The selected camera type.
struct CameraList {
    std::string currentName = "customize";
    int listNum = 0;
};

/// Format of the camera's result messages.
struct Protocol {
    std::string addDataInitialPara = "GD001";
    int addDataNum = 0;
    int angleUnit = 1;
    std::string endMark = "$";
    std::string failFlag = "NG";
    std::string frameHeader;
    bool hasTCS = false;
    bool hasUCS = false;
    std::string separator = ",";
    bool singleTarget = true;
    std::string successFlag = "OK";
    int timeOut = 30;
    int type = 1;
};

/// The camera connection.
struct Socket {
    std::string IP = "192.168.1.10";  ///< a camera on the controller's private network
    int cameraDataType = 0;
    int portNum = 1;
    int portOne = 5050;
    int portTwo = 5051;
    bool server = true;
};

/// How the camera is triggered.
struct Trigger {
    int IOPort = 0;
    int duration = 1000;
    int intervals = 35;
    int triggerMode = 2;
    bool triggerOnce = true;
    std::string triggerStr = "TRG";
};

/// The basic parameters of one vision unit.
struct VisionParam {
    CameraList cameraList;
    Protocol protocol;
    Socket socket;
    Trigger trigger;
    int userCoordNum = 0;  ///< user coordinate system in which results are given
};

/// Accepted working range of detected objects; the limits travel as texts.
struct VisionRange {
    std::string maxX;
    std::string maxY;
    std::string maxZ;
    std::string minX;
    std::string minY;
    std::string minZ;
};

/// Offsets applied to camera results.
struct Excursion {
    double Xexcursion = 0;
    double Yexcursion = 0;
    double Zexcursion = 0;
    double angle = 0;
};

/// Position mapping between camera results and the robot. The three point lists hold a
/// position array of 14 values (zeros when new).
struct Position {
    int angleDirection = -1;
    std::string cameraData;
    std::vector<double> cameraPoint = std::vector<double>(14, 0.0);
    std::vector<double> datumPoint = std::vector<double>(14, 0.0);
    std::vector<double> datumPointDeg = std::vector<double>(14, 0.0);
    Excursion excursion;
    int recvPointsType = 0;
    std::string sampleData = "x,y,Rz,h,$";
    double scale = 1.0;
};

/// The position parameters of one vision unit.
struct VisionPositionParam {
    Position position;
    int protocol = 0;
};

/// One hand-eye calibration point: a point in the image and the matching robot position, each
/// also in degree form. Each list holds seven values (zeros when new).
struct CalibrationPoint {
    std::vector<double> pixel_pos = std::vector<double>(7, 0.0);
    std::vector<double> pixel_pos_deg = std::vector<double>(7, 0.0);
    std::vector<double> robot_pos = std::vector<double>(7, 0.0);
    std::vector<double> robot_pos_deg = std::vector<double>(7, 0.0);
};

/// The hand-eye calibration points of one vision unit.
struct Calibration {
    /// Fewest and most points a calibration uses.
    static constexpr int kMinPoints = 6;
    static constexpr int kMaxPoints = 30;

    /// No points, `point_num` 6.
    Calibration() = default;
    /// No points, `point_num` = `pointCount` clamped to 6..30.
    explicit Calibration(int pointCount)
        : point_num(pointCount < kMinPoints ? kMinPoints : pointCount > kMaxPoints ? kMaxPoints : pointCount) {}

    /// A copy of point `index`, or a new point when `index` is negative or not below the
    /// number of points.
    CalibrationPoint getPoint(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= point.size()) return CalibrationPoint{};
        return point[static_cast<std::size_t>(index)];
    }
    /// Appends a copy of `p`; `point_num` is not changed.
    void addCalibrationPoint(const CalibrationPoint& p) { point.push_back(p); }

    bool calibrated = false;
    std::vector<CalibrationPoint> point;
    int point_num = 6;  ///< the number of points the calibration uses (sent as given)
};

/// The calibration data of one vision unit.
struct VisionCalibrationData {
    VisionCalibrationData() = default;
    /// The calibration with `pointCount` points (clamped to 6..30).
    explicit VisionCalibrationData(int pointCount) : calibration(pointCount) {}

    int visionNum = 0;  ///< as the controller numbers it (from 0) when read
    Calibration calibration;
};

/// @brief Writes the basic parameters of vision unit `visionNum` ("cameraType" from
/// `cameraList.currentName`; `cameraList.listNum` is not sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam param);
QOR_API int vision_set_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam param);

/// @brief Reads the basic parameters of vision unit `visionNum`.
/// @param[out] param every field; a key missing from the reply reads 0, false or "".
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam& param);
QOR_API int vision_get_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam& param);

/// @brief Writes the working range of vision unit `visionNum`.
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange range);
QOR_API int vision_set_range(SOCKETFD socketFd, int visionNum, VisionRange range);

/// @brief Reads the working range of vision unit `visionNum`.
/// @param[out] range each limit whose key is present.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange& range);
QOR_API int vision_get_range(SOCKETFD socketFd, int visionNum, VisionRange& range);

/// @brief Writes the position parameters of vision unit `visionNum` (`cameraData`,
/// `datumPointDeg`, `sampleData` and `protocol` are not sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum,
                                                VisionPositionParam param);
QOR_API int vision_set_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam param);

/// @brief Reads the position parameters of vision unit `visionNum`.
/// @param[out] param every field; each point list becomes exactly the reply's array.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum,
                                                VisionPositionParam& param);
QOR_API int vision_get_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam& param);

/// @brief Writes the hand-eye calibration points of vision unit `visionNum` ("point_num" from
/// `calibration.point_num`; of each point only `pixel_pos` and `robot_pos` are sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_calibrate_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData data);
QOR_API int vision_calibrate(SOCKETFD socketFd, int visionNum, VisionCalibrationData data);

/// @brief Reads the hand-eye calibration data of vision unit `visionNum`.
/// @param[out] data `visionNum` as the reply gives it (numbered from 0), the calibration flag
///             and point count, and the points, replacing the record's points.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_calibrate_data_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData& data);
QOR_API int vision_get_calibrate_data(SOCKETFD socketFd, int visionNum, VisionCalibrationData& data);

/// @brief Starts the controller's hand-eye calibration calculation for vision unit `visionNum`.
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_hand_eye_calibration_calculation_robot(SOCKETFD socketFd, int robot, int visionNum);
QOR_API int vision_hand_eye_calibration_calculation(SOCKETFD socketFd, int visionNum);
