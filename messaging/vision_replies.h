// Reply stores of the vision package that decode their reply into the caller's record: the
// basic parameters (0x4103), the position parameters (0x4106) and the calibration data
// (0x4119). Each offers the decoding of its stored text and of an already parsed reply.
//
// Decoding goes into a copy that replaces the caller's record only when the whole reply has
// been read. The stored-text forms return false, with nothing written, when the text is not
// JSON. Both forms throw (Json::Exception, std::runtime_error, or the reader's error for a text
// nested too deeply) when a member has another JSON type than the one read: callers decode
// under qor::api::guarded.
#pragma once

#include <json/json.h>

#include "messaging/message_strategy.h"
#include "qor_host/vision.h"

class RecvVisionParameter : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvVisionParameter;
    bool getVisionParameter(VisionParam& param) const;
    /// Every field from the top level of the reply (no "vision" wrapper); the camera data type
    /// from "socket" / "camera_data_type". A missing key reads 0, false or "".
    static void decode(const Json::Value& root, VisionParam& param);
};

class RecvVisionPositionParam : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvVisionPositionParam;
    bool getVisionPositionParam(VisionPositionParam& param) const;
    /// Every field from "position", `protocol` from "protocol" / "type"; each point list
    /// becomes exactly the reply's array. A missing key reads 0, "" or an empty list.
    static void decode(const Json::Value& root, VisionPositionParam& param);
};

class RecvVisioCalibrateData : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvVisioCalibrateData;
    bool getVisionCalibrateData(VisionCalibrationData& data) const;
    /// `visionNum` as received, the calibration flag and point count, and the points, which
    /// replace the record's points (a point list missing from an element is empty).
    static void decode(const Json::Value& root, VisionCalibrationData& data);
};
