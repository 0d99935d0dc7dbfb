/// @file
/// Conveyor belt tracking: the conveyor's encoder and speed settings, how workpieces are
/// detected, the detecting sensor's position, the tracking window and the waiting point, and
/// the controller's sensor-point calibration steps.
///
/// Every `_robot` form addresses one robot (1-based, sent as "robot"); the plain form is the
/// same operation for robot 1. Every request carries the conveyor number as "conveyorID"
/// unchanged. Writing operations send their request and return without waiting; the
/// controller's acceptance is not reported. Reading operations wait up to 1000 ms for their
/// reply. Results: SUCCESS; RECEIVE_FAILED when no reply of the expected kind arrives in time
/// (record untouched); DISCONNECT for an unknown or broken handle (nothing sent); PARAM_ERR for
/// a rejected argument (nothing sent); EXCEPTION when a reply member has another JSON type than
/// the one read, or the reply is nested too deeply (record untouched, line "Exception: ..." on
/// standard error). A reply that is not JSON (a NaN or a number beyond the range of a double
/// makes it so) or no JSON object gives EXCEPTION too, never SUCCESS; a key missing from the
/// reply leaves its field as it was unless an operation says otherwise.
/// Threads may share a connection: operations that wait for the same reply take turns.
#pragma once

#include <string>
#include <vector>

#include "qor_host/types.h"

/// Encoder, speed and tracking settings of one conveyor.
struct ConveyorBasicParams {
    int conveyorID = 0;  ///< conveyor number
    double compensation_encoderVal = 0;  ///< encoder value of the compensation
    double compensation_time = 0;  ///< compensation time
    int conveyor_encoderDirection = 0;  ///< counting direction of the conveyor encoder
    double conveyor_encoderResolution = 0;  ///< resolution of the conveyor encoder
    double conveyor_encoderValue = 0;  ///< current value of the conveyor encoder
    double conveyor_maxEncoderVal = 0;  ///< largest value of the conveyor encoder
    double conveyor_minEncoderVal = 0;  ///< smallest value of the conveyor encoder
    int conveyor_posRecordMode = 0;  ///< how the conveyor position is recorded
    double conveyor_speed = 0;  ///< conveyor speed
    int conveyor_userCoord = 0;  ///< user coordinate system of the conveyor
    int track_height = 0;  ///< tracking height
    int track_on_run_mode_with_target_overrun = 0;  ///< tracking behaviour in run mode when a target overruns the range
};

/// How workpieces on one conveyor are detected.
struct ConveyorIdentificationParams {
    int conveyorID = 0;  ///< conveyor number
    int detectSrc_DI_capturePos = 0;  ///< digital input that captures the position
    std::string detectSrc_globalVar;  ///< the reply's value as text; empty for null
    int detectSrc_type = 0;  ///< kind of detection source
    int detectSrc_visionID = 0;  ///< vision unit of the detection source
    int detectSrc_vision_io_filter_type = 0;  ///< IO filter of the vision source
    int detectSrc_vision_latch_encoder_value_type = 0;  ///< how the vision source latches the encoder value
    std::string identification_communication;  ///< the reply's value as text; empty for null
    int identification_sensorTrg = 0;  ///< sensor trigger of the identification
    int identification_type = 0;  ///< kind of identification
};

/// Position of the detecting sensor of one conveyor, in degree form.
struct ConveyorSensorParams {
    int conveyorID = 0;  ///< conveyor number
    double sensorPosDeg_A = 0;  ///< sensor position, A
    double sensorPosDeg_B = 0;  ///< sensor position, B
    double sensorPosDeg_C = 0;  ///< sensor position, C
    double sensorPosDeg_X = 0;  ///< sensor position, X
    double sensorPosDeg_Y = 0;  ///< sensor position, Y
    double sensorPosDeg_Z = 0;  ///< sensor position, Z
};

/// The tracking window of one conveyor.
struct ConveyorTrackRangeParams {
    int conveyorID = 0;  ///< conveyor number
    double position_receLatestPos = 0;  ///< latest position at which a workpiece is received
    double position_trackRangeXMax = 0;  ///< end of the tracking range in X
    double position_trackRangeYMax = 0;  ///< upper bound of the tracking range in Y
    double position_trackRangeYMin = 0;  ///< lower bound of the tracking range in Y
    double position_trackRangeZMax = 0;  ///< upper bound of the tracking range in Z
    double position_trackRangeZMin = 0;  ///< lower bound of the tracking range in Z
    double position_trackStartXPoint = 0;  ///< start of the tracking range in X
};

/// The waiting point of one conveyor.
struct ConveyorWaitPointParams {
    int conveyorID = 0;  ///< conveyor number
    double delayDetectTime = 0;  ///< detection delay
    bool isWait = false;  ///< whether the robot waits at the wait point
    std::vector<double> pos;  ///< a position of seven values
};

/// @brief Writes the basic parameters of conveyor `conveyorID`.
/// @param[in] conveyorEncoderValue sent as "conveyor" / "encoderValue" (read back into
///            `conveyor_encoderValue`).
/// @param[in] compensationEncoderVal sent as "compensation" / "encoderVal".
/// The other values go to the keys of the `ConveyorBasicParams` fields of the same names.
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_tracking_set_basic_parameter_robot(
    SOCKETFD socketFd, int robot, int conveyorEncoderValue, int compensationTime, int encoderDirection,
    double encoderResolution, double maxEncoderVal, double minEncoderVal, int posRecordMode, double speed,
    int userCoord, int conveyorID, int trackHeight, int trackOnRunModeWithTargetOverrun, int compensationEncoderVal);
/// Same as conveyor_belt_tracking_set_basic_parameter_robot(), for robot 1.
QOR_API int conveyor_belt_tracking_set_basic_parameter(
    SOCKETFD socketFd, int conveyorEncoderValue, int compensationTime, int encoderDirection, double encoderResolution,
    double maxEncoderVal, double minEncoderVal, int posRecordMode, double speed, int userCoord, int conveyorID,
    int trackHeight, int trackOnRunModeWithTargetOverrun, int compensationEncoderVal);

/// @brief Writes how workpieces on conveyor `conveyorID` are detected ("detectSrc" and
/// "identification" objects).
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_tracking_set_identification_parameter_robot(
    SOCKETFD socketFd, int robot, int conveyorID, int detectType, int diCapturePos, int visionID,
    int visionIoFilterType, int visionLatchEncoderValueType, int communication, int sensorTrg,
    int identificationType);
/// Same as conveyor_belt_tracking_set_identification_parameter_robot(), for robot 1.
QOR_API int conveyor_belt_tracking_set_identification_parameter(
    SOCKETFD socketFd, int conveyorID, int detectType, int diCapturePos, int visionID, int visionIoFilterType,
    int visionLatchEncoderValueType, int communication, int sensorTrg, int identificationType);

/// @brief Writes the sensor position of conveyor `conveyorID`.
/// @param[in] sensorPos X, Y, Z, A, B, C: at least six values; further values are ignored.
/// @return SUCCESS; PARAM_ERR for fewer than six values (nothing sent); DISCONNECT.
QOR_API int conveyor_belt_tracking_set_sensor_calibration_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                                std::vector<double> sensorPos);
/// Same as conveyor_belt_tracking_set_sensor_calibration_robot(), for robot 1.
QOR_API int conveyor_belt_tracking_set_sensor_calibration(SOCKETFD socketFd, int conveyorID,
                                                          std::vector<double> sensorPos);

/// @brief Writes the tracking window of conveyor `conveyorID`.
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_tracking_set_tracking_range_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                            double receLatestPos, double trackRangeXMax,
                                                            double trackRangeYMax, double trackRangeYMin,
                                                            double trackRangeZMax, double trackRangeZMin,
                                                            double trackStartXPoint);
/// Same as conveyor_belt_tracking_set_tracking_range_robot(), for robot 1.
QOR_API int conveyor_belt_tracking_set_tracking_range(SOCKETFD socketFd, int conveyorID, double receLatestPos,
                                                      double trackRangeXMax, double trackRangeYMax,
                                                      double trackRangeYMin, double trackRangeZMax,
                                                      double trackRangeZMin, double trackStartXPoint);

/// @brief Writes the waiting point of conveyor `conveyorID`: the first seven values of `pos`,
/// and the same values multiplied by 57.324840764331206 (180 / 3.14) as "posDeg".
/// @return SUCCESS; PARAM_ERR for fewer than seven values (nothing sent); DISCONNECT.
QOR_API int conveyor_belt_tracking_set_tracking_wait_point_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                                 bool isWait, double delayDetectTime,
                                                                 std::vector<double> pos);
/// Same as conveyor_belt_tracking_set_tracking_wait_point_robot(), for robot 1.
QOR_API int conveyor_belt_tracking_set_tracking_wait_point(SOCKETFD socketFd, int conveyorID, bool isWait,
                                                           double delayDetectTime, std::vector<double> pos);

/// @brief Sensor-point calibration of conveyor `conveyorID`: starts it.
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_set_sensor_calibration_robot(SOCKETFD socketFd, int robot, int conveyorID);
/// Same as conveyor_belt_set_sensor_calibration_robot(), for robot 1.
QOR_API int conveyor_belt_set_sensor_calibration(SOCKETFD socketFd, int conveyorID);

/// @brief Sensor-point calibration of conveyor `conveyorID`: records the sensor point.
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_calibrate_for_sensor_point_robot(SOCKETFD socketFd, int robot, int conveyorID);
/// Same as conveyor_belt_calibrate_for_sensor_point_robot(), for robot 1.
QOR_API int conveyor_belt_calibrate_for_sensor_point(SOCKETFD socketFd, int conveyorID);

/// @brief Sensor-point calibration of conveyor `conveyorID`: computes the sensor position.
/// @return SUCCESS or DISCONNECT.
QOR_API int conveyor_belt_calculate_for_sensor_point_robot(SOCKETFD socketFd, int robot, int conveyorID);
/// Same as conveyor_belt_calculate_for_sensor_point_robot(), for robot 1.
QOR_API int conveyor_belt_calculate_for_sensor_point(SOCKETFD socketFd, int conveyorID);

/// @brief Reads the basic parameters of conveyor `conveyorID`.
/// @param[out] params "compensation" values when the reply has that object; `conveyorID` and
///             the eight "conveyor" values when it has "conveyor"; the two "track" values
///             when it has "track" (inside a present object a missing key reads 0).
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int conveyor_belt_get_basic_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                    ConveyorBasicParams& params);
/// Same as conveyor_belt_get_basic_paramters_robot(), for robot 1.
QOR_API int conveyor_belt_get_basic_paramters(SOCKETFD socketFd, int conveyorID, ConveyorBasicParams& params);

/// @brief Reads how workpieces on conveyor `conveyorID` are detected.
/// @param[out] params each field whose key is present; the two text fields take a number as
///             its decimal text and null as an empty text.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int conveyor_belt_get_identification_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                             ConveyorIdentificationParams& params);
/// Same as conveyor_belt_get_identification_paramters_robot(), for robot 1.
QOR_API int conveyor_belt_get_identification_paramters(SOCKETFD socketFd, int conveyorID,
                                                       ConveyorIdentificationParams& params);

/// @brief Reads the sensor position of conveyor `conveyorID` ("sensorPosDeg").
/// @param[out] params each field whose key is present.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int conveyor_belt_get_sensor_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                     ConveyorSensorParams& params);
/// Same as conveyor_belt_get_sensor_paramters_robot(), for robot 1.
QOR_API int conveyor_belt_get_sensor_paramters(SOCKETFD socketFd, int conveyorID, ConveyorSensorParams& params);

/// @brief Reads the tracking window of conveyor `conveyorID`.
/// @param[out] params each field whose key is present.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int conveyor_belt_get_track_range_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                          ConveyorTrackRangeParams& params);
/// Same as conveyor_belt_get_track_range_paramters_robot(), for robot 1.
QOR_API int conveyor_belt_get_track_range_paramters(SOCKETFD socketFd, int conveyorID,
                                                    ConveyorTrackRangeParams& params);

/// @brief Reads the waiting point of conveyor `conveyorID`.
/// @param[out] params "conveyorID", "delayDetectTime" and "isWait" when present; `pos` is
///             padded with zeros to seven values (a longer list keeps its length) and its first
///             values (at most seven) are taken from the reply's "pos", null reading 0.
/// @return SUCCESS, RECEIVE_FAILED, DISCONNECT or EXCEPTION.
QOR_API int conveyor_belt_get_wait_point_paramters_robot(SOCKETFD socketFd, int robot, int conveyorID,
                                                         ConveyorWaitPointParams& params);
/// Same as conveyor_belt_get_wait_point_paramters_robot(), for robot 1.
QOR_API int conveyor_belt_get_wait_point_paramters(SOCKETFD socketFd, int conveyorID,
                                                   ConveyorWaitPointParams& params);
