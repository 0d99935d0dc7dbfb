/// @file
/// Vision: how the controller connects to, triggers and parses a camera (the basic
/// parameters), the accepted working range of detected objects, the position mapping between
/// camera results and the robot, the hand-eye calibration points, and the hand-eye calibration
/// calculation. The library never talks to a camera itself.
///
/// Vision units are numbered from 1 by callers and sent as "visionNum" = number - 1 (no range
/// check). Every `_robot` form addresses one robot (1-based, sent as "robot"); the plain form is
/// the same operation for robot 1. "Set" operations send their request and return without
/// waiting; the controller's acceptance is not reported. "Get" operations wait up to 1000 ms for
/// their reply. Results: SUCCESS; RECEIVE_FAILED when no reply of the expected kind arrives in
/// time (record untouched); DISCONNECT for an unknown or broken handle (nothing sent);
/// EXCEPTION when a reply member has another JSON type than the one read, or the reply is
/// nested too deeply (record untouched, line "Exception: ..." on standard error). A reply that
/// is not JSON (a NaN or a number beyond the range of a double makes it so) or no JSON object
/// gives EXCEPTION too, never SUCCESS. Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// The selected camera type.
struct CameraList {
    std::string currentName = "customize";  ///< name of the camera in use
    int listNum = 0;  ///< number of the camera in the list
};

/// Format of the camera's result messages.
struct Protocol {
    std::string addDataInitialPara = "GD001";  ///< first variable that receives additional data
    int addDataNum = 0;  ///< number of additional data values
    int angleUnit = 1;  ///< unit of the angles
    std::string endMark = "$";  ///< text that ends a message
    std::string failFlag = "NG";  ///< text the camera sends on failure
    std::string frameHeader;  ///< text that starts a message
    bool hasTCS = false;  ///< messages carry a tool coordinate system
    bool hasUCS = false;  ///< messages carry a user coordinate system
    std::string separator = ",";  ///< separator of the values
    bool singleTarget = true;  ///< one target per message
    std::string successFlag = "OK";  ///< text the camera sends on success
    int timeOut = 30;  ///< time allowed for an answer
    int type = 1;  ///< kind of protocol
};

/// The camera connection.
struct Socket {
    std::string IP = "192.168.1.10";  ///< a camera on the controller's private network
    int cameraDataType = 0;  ///< kind of camera data
    int portNum = 1;  ///< number of ports used
    int portOne = 5050;  ///< first port
    int portTwo = 5051;  ///< second port
    bool server = true;  ///< the controller is the server
};

/// How the camera is triggered.
struct Trigger {
    int IOPort = 0;  ///< output that triggers the camera
    int duration = 1000;  ///< duration of the trigger
    int intervals = 35;  ///< interval between triggers
    int triggerMode = 2;  ///< how the camera is triggered
    bool triggerOnce = true;  ///< trigger once
    std::string triggerStr = "TRG";  ///< text sent to trigger the camera
};

/// The basic parameters of one vision unit.
struct VisionParam {
    CameraList cameraList;  ///< camera selection
    Protocol protocol;  ///< message format
    Socket socket;  ///< network settings
    Trigger trigger;  ///< trigger settings
    int userCoordNum = 0;  ///< user coordinate system in which results are given
};

/// Accepted working range of detected objects; the limits travel as texts.
struct VisionRange {
    std::string maxX;  ///< largest X, as text
    std::string maxY;  ///< largest Y, as text
    std::string maxZ;  ///< largest Z, as text
    std::string minX;  ///< smallest X, as text
    std::string minY;  ///< smallest Y, as text
    std::string minZ;  ///< smallest Z, as text
};

/// Offsets applied to camera results.
struct Excursion {
    double Xexcursion = 0;  ///< offset in X
    double Yexcursion = 0;  ///< offset in Y
    double Zexcursion = 0;  ///< offset in Z
    double angle = 0;  ///< angle offset
};

/// Position mapping between camera results and the robot. The three point lists hold a
/// position array of 14 values (zeros when new).
struct Position {
    int angleDirection = -1;  ///< direction of the angle
    std::string cameraData;  ///< camera data, as text
    std::vector<double> cameraPoint = std::vector<double>(14, 0.0);  ///< camera point
    std::vector<double> datumPoint = std::vector<double>(14, 0.0);  ///< datum point
    std::vector<double> datumPointDeg = std::vector<double>(14, 0.0);  ///< datum point, in degrees
    Excursion excursion;  ///< offsets added to the result
    int recvPointsType = 0;  ///< kind of the received points
    std::string sampleData = "x,y,Rz,h,$";  ///< layout of a camera message
    double scale = 1.0;  ///< scale factor
};

/// The position parameters of one vision unit.
struct VisionPositionParam {
    Position position;  ///< the position mapping
    int protocol = 0;  ///< protocol number
};

/// One hand-eye calibration point: a point in the image and the matching robot position, each
/// also in degree form. Each list holds seven values (zeros when new).
struct CalibrationPoint {
    std::vector<double> pixel_pos = std::vector<double>(7, 0.0);  ///< position in the image
    std::vector<double> pixel_pos_deg = std::vector<double>(7, 0.0);  ///< position in the image, in degrees
    std::vector<double> robot_pos = std::vector<double>(7, 0.0);  ///< robot position
    std::vector<double> robot_pos_deg = std::vector<double>(7, 0.0);  ///< robot position, in degrees
};

/// The hand-eye calibration points of one vision unit.
struct Calibration {
    /// Fewest and most points a calibration uses.
    static constexpr int kMinPoints = 6;
    static constexpr int kMaxPoints = 30;  ///< most points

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

    bool calibrated = false;  ///< whether the calibration was computed
    std::vector<CalibrationPoint> point;  ///< the points
    int point_num = 6;  ///< the number of points the calibration uses (sent as given)
};

/// The calibration data of one vision unit.
struct VisionCalibrationData {
    VisionCalibrationData() = default;
    /// The calibration with `pointCount` points (clamped to 6..30).
    explicit VisionCalibrationData(int pointCount) : calibration(pointCount) {}

    int visionNum = 0;  ///< as the controller numbers it (from 0) when read
    Calibration calibration;  ///< the calibration points
};

/// @brief Writes the basic parameters of vision unit `visionNum` ("cameraType" from
/// `cameraList.currentName`; `cameraList.listNum` is not sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam param);
/// Same as vision_set_basic_parameter_robot(), for robot 1.
QOR_API int vision_set_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam param);

/// @brief Reads the basic parameters of vision unit `visionNum`.
/// @param[out] param every field; a key missing from the reply reads 0, false or "".
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_basic_parameter_robot(SOCKETFD socketFd, int robot, int visionNum, VisionParam& param);
/// Same as vision_get_basic_parameter_robot(), for robot 1.
QOR_API int vision_get_basic_parameter(SOCKETFD socketFd, int visionNum, VisionParam& param);

/// @brief Writes the working range of vision unit `visionNum`.
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange range);
/// Same as vision_set_range_robot(), for robot 1.
QOR_API int vision_set_range(SOCKETFD socketFd, int visionNum, VisionRange range);

/// @brief Reads the working range of vision unit `visionNum`.
/// @param[out] range each limit whose key is present.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_range_robot(SOCKETFD socketFd, int robot, int visionNum, VisionRange& range);
/// Same as vision_get_range_robot(), for robot 1.
QOR_API int vision_get_range(SOCKETFD socketFd, int visionNum, VisionRange& range);

/// @brief Writes the position parameters of vision unit `visionNum` (`cameraData`,
/// `datumPointDeg`, `sampleData` and `protocol` are not sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_set_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum,
                                                VisionPositionParam param);
/// Same as vision_set_position_parameter_robot(), for robot 1.
QOR_API int vision_set_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam param);

/// @brief Reads the position parameters of vision unit `visionNum`.
/// @param[out] param every field; each point list becomes exactly the reply's array.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_position_parameter_robot(SOCKETFD socketFd, int robot, int visionNum,
                                                VisionPositionParam& param);
/// Same as vision_get_position_parameter_robot(), for robot 1.
QOR_API int vision_get_position_parameter(SOCKETFD socketFd, int visionNum, VisionPositionParam& param);

/// @brief Writes the hand-eye calibration points of vision unit `visionNum` ("point_num" from
/// `calibration.point_num`; of each point only `pixel_pos` and `robot_pos` are sent).
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_calibrate_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData data);
/// Same as vision_calibrate_robot(), for robot 1.
QOR_API int vision_calibrate(SOCKETFD socketFd, int visionNum, VisionCalibrationData data);

/// @brief Reads the hand-eye calibration data of vision unit `visionNum`.
/// @param[out] data `visionNum` as the reply gives it (numbered from 0), the calibration flag
///             and point count, and the points, replacing the record's points.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int vision_get_calibrate_data_robot(SOCKETFD socketFd, int robot, int visionNum, VisionCalibrationData& data);
/// Same as vision_get_calibrate_data_robot(), for robot 1.
QOR_API int vision_get_calibrate_data(SOCKETFD socketFd, int visionNum, VisionCalibrationData& data);

/// @brief Starts the controller's hand-eye calibration calculation for vision unit `visionNum`.
/// @return SUCCESS or DISCONNECT.
QOR_API int vision_hand_eye_calibration_calculation_robot(SOCKETFD socketFd, int robot, int visionNum);
/// Same as vision_hand_eye_calibration_calculation_robot(), for robot 1.
QOR_API int vision_hand_eye_calibration_calculation(SOCKETFD socketFd, int visionNum);
