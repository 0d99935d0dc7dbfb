// Tool and user frames and their calibrations.
#include "api/request.h"
#include "qor_host/frames.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::frames;

// The highest frame number the number checks accept.
constexpr int kMaxFrameNumber = 999;
constexpr int kUserParamCount = 6;

// The lowest number depends on the caller. The tool and user number setters accept 0..999, while
// the user parameter read accepts 1..999.
bool isFrameNumber(int number, int lowest) { return number >= lowest && number <= kMaxFrameNumber; }

// The controller counts calibration points from 0, callers from 1.
Json::Value wirePoint(int pointNum) { return pointNum - 1; }

}  // namespace

int set_tool_hand_number_robot(SOCKETFD socketFd, int robot, int toolNum) {
    // For example, -1 or 1000 is refused before any request is sent.
    if (!isFrameNumber(toolNum, 0)) return PARAM_ERR;
    return send(socketFd, kToolNumberSet, obj({{"robot", robot}, {"curToolNum", toolNum}}));
}
int set_tool_hand_number(SOCKETFD socketFd, int toolNum) { return set_tool_hand_number_robot(socketFd, 1, toolNum); }

int get_tool_hand_number_robot(SOCKETFD socketFd, int robot, int& toolNum) {
    // readFirst is given both spellings, "Tool" and "curToolNum".
    return query<RecvToolCoordNumber>(socketFd, kToolNumberGet, robotBody(robot),
                                      [&](const Json::Value& r) { readFirst(r, {"Tool", "curToolNum"}, toolNum); });
}
int get_tool_hand_number(SOCKETFD socketFd, int& toolNum) { return get_tool_hand_number_robot(socketFd, 1, toolNum); }

int set_tool_hand_param_robot(SOCKETFD socketFd, int robot, int toolNum, ToolParam param) {
    // Only the six pose values are sent; the payload fields of ToolParam are not.
    const Json::Value frame = obj({{"X", param.X}, {"Y", param.Y}, {"Z", param.Z},
                                   {"A", param.A}, {"B", param.B}, {"C", param.C}});
    return send(socketFd, kToolParamSet,
                obj({{"robot", robot}, {"toolNum", toolNum}, {"tool", toolNum}, {"parameter", frame}}));
}
int set_tool_hand_param(SOCKETFD socketFd, int toolNum, ToolParam param) {
    return set_tool_hand_param_robot(socketFd, 1, toolNum, param);
}

int get_tool_hand_param_robot(SOCKETFD socketFd, int robot, int toolNum, ToolParam& param) {
    return query<RecvToolCoordPara>(
        socketFd, kToolParamGet, obj({{"robot", robot}, {"toolNum", toolNum}}), [&](const Json::Value& r) {
            // The reply spells the position in lower case, the orientation in upper case.
            const Json::Value& tool = r["tool"];
            // Aggregate initialisation fills fields by position, so this order must match
            // ToolParam's declaration. A key missing from the reply reads as 0.0.
            param = ToolParam{tool["x"].asDouble(),
                              tool["y"].asDouble(),
                              tool["z"].asDouble(),
                              tool["A"].asDouble(),
                              tool["B"].asDouble(),
                              tool["C"].asDouble(),
                              tool["payload_mass"].asDouble(),
                              tool["payload_inertia"].asDouble(),
                              tool["payload_mass_center_X"].asDouble(),
                              tool["payload_mass_center_Y"].asDouble(),
                              tool["payload_mass_center_Z"].asDouble()};
        });
}
int get_tool_hand_param(SOCKETFD socketFd, int toolNum, ToolParam& param) {
    return get_tool_hand_param_robot(socketFd, 1, toolNum, param);
}

// The calibration requests carry no robot number: the `_robot` forms accept one and ignore it.

int tool_hand_2_or_20_point_calibrate_robot(SOCKETFD socketFd, int, int pointNum) {
    // A caller's point 1 is sent as 0.
    return send(socketFd, kTwentyPointRecord, obj({{"pointNum", wirePoint(pointNum)}}));
}
int tool_hand_2_or_20_point_calibrate(SOCKETFD socketFd, int pointNum) {
    return tool_hand_2_or_20_point_calibrate_robot(socketFd, 1, pointNum);
}

int tool_hand_2_or_20_point_calibrate_caculate_robot(SOCKETFD socketFd, int, int calNum, bool noCalZero) {
    // calNum is sent as given, without the shift that point numbers get.
    return send(socketFd, kTwentyPointCalculate, obj({{"calNum", calNum}, {"noCalZero", noCalZero}}));
}
int tool_hand_2_or_20_point_calibrate_caculate(SOCKETFD socketFd, int calNum, bool noCalZero) {
    return tool_hand_2_or_20_point_calibrate_caculate_robot(socketFd, 1, calNum, noCalZero);
}

int tool_hand_2_or_20_point_calibrate_clear_robot(SOCKETFD socketFd, int, int pointNum) {
    return send(socketFd, kTwentyPointClear, obj({{"pointNum", wirePoint(pointNum)}}));
}
int tool_hand_2_or_20_point_calibrate_clear(SOCKETFD socketFd, int pointNum) {
    return tool_hand_2_or_20_point_calibrate_clear_robot(socketFd, 1, pointNum);
}

int tool_hand_7_point_calibrate_robot(SOCKETFD socketFd, int, int pointNum, int toolNum) {
    // pointNum is shifted to count from 0; toolNum is not.
    return send(socketFd, kSevenPointRecord, obj({{"pointNum", wirePoint(pointNum)}, {"toolNum", toolNum}}));
}
int tool_hand_7_point_calibrate(SOCKETFD socketFd, int pointNum, int toolNum) {
    return tool_hand_7_point_calibrate_robot(socketFd, 1, pointNum, toolNum);
}

int tool_hand_7_point_calibrate_caculate_robot(SOCKETFD socketFd, int, int toolNum, int calibrationPointNum) {
    // calibrationPointNum is sent without the shift.
    return send(socketFd, kSevenPointCalculate,
                obj({{"calibrationPointNum", calibrationPointNum}, {"toolNum", toolNum}}));
}
int tool_hand_7_point_calibrate_caculate(SOCKETFD socketFd, int toolNum, int calibrationPointNum) {
    return tool_hand_7_point_calibrate_caculate_robot(socketFd, 1, toolNum, calibrationPointNum);
}

int tool_hand_7_point_calibrate_clear_robot(SOCKETFD socketFd, int, int pointNum, int toolNum) {
    return send(socketFd, kSevenPointClear, obj({{"pointNum", wirePoint(pointNum)}, {"toolNum", toolNum}}));
}
int tool_hand_7_point_calibrate_clear(SOCKETFD socketFd, int pointNum, int toolNum) {
    return tool_hand_7_point_calibrate_clear_robot(socketFd, 1, pointNum, toolNum);
}

int set_user_coord_number_robot(SOCKETFD socketFd, int robot, int userNum) {
    if (!isFrameNumber(userNum, 0)) return PARAM_ERR;
    return send(socketFd, kUserNumberSet, obj({{"robot", robot}, {"userNum", userNum}}));
}
int set_user_coord_number(SOCKETFD socketFd, int userNum) { return set_user_coord_number_robot(socketFd, 1, userNum); }

int get_user_coord_number_robot(SOCKETFD socketFd, int robot, int& userNum) {
    return query<RecvUserCoordNumber>(socketFd, kUserNumberGet, robotBody(robot),
                                      [&](const Json::Value& r) { readFirst(r, {"user", "curUserNum"}, userNum); });
}
int get_user_coord_number(SOCKETFD socketFd, int& userNum) { return get_user_coord_number_robot(socketFd, 1, userNum); }

int get_user_coord_para_robot(SOCKETFD socketFd, int robot, int userNum, std::vector<double>& para) {
    // The connection is checked first, so an unknown handle gives DISCONNECT even when the number
    // is also out of range.
    if (!connected(socketFd)) return DISCONNECT;
    // Only user frames 1..999 are stored; other numbers are answered as if no reply came.
    if (!isFrameNumber(userNum, 1)) return RECEIVE_FAILED;
    // The number is sent under both "userNum" and "user", and "Calibration" under both "inquire"
    // and "require".
    const Json::Value request = obj({{"robot", robot},
                                     {"inquire", "Calibration"},
                                     {"userNum", userNum},
                                     {"require", "Calibration"},
                                     {"user", userNum}});
    return query<RecvUserCoordPara>(socketFd, kUserParamGet, request, [&](const Json::Value& r) {
        // Works on a copy sized to six values: a longer para is cut, and a shorter one is padded
        // with zeros. readReals is given both "position" and "pos".
        std::vector<double> values = para;
        values.resize(kUserParamCount);
        readReals(r, {"position", "pos"}, values);
        // The caller's vector is replaced only after reading finishes.
        para.swap(values);
    });
}
int get_user_coord_para(SOCKETFD socketFd, int userNum, std::vector<double>& para) {
    return get_user_coord_para_robot(socketFd, 1, userNum, para);
}

int set_user_coordinate_data_robot(SOCKETFD socketFd, int, int userNum, std::vector<double> data) {
    // Every element of data is sent, whatever its length, under both "pos" and "position"; the
    // number goes under both "userNum" and "user", and the robot argument is unused.
    const Json::Value values = realArray(data, data.size());
    return send(socketFd, kUserParamSet, obj({{"userNum", userNum}, {"pos", values}, {"user", userNum}, {"position", values}}));
}
int set_user_coordinate_data(SOCKETFD socketFd, int userNum, std::vector<double> data) {
    return set_user_coordinate_data_robot(socketFd, 1, userNum, std::move(data));
}

int calibration_oxy_robot(SOCKETFD socketFd, int robot, int userNum, std::string point) {
    // The point text is passed on unchanged as "inquire".
    return send(socketFd, kUserCalibratePoint, obj({{"robot", robot}, {"userNum", userNum}, {"inquire", point}}));
}
int calibration_oxy(SOCKETFD socketFd, int userNum, std::string point) {
    return calibration_oxy_robot(socketFd, 1, userNum, std::move(point));
}

int calculate_user_coordinate_robot(SOCKETFD socketFd, int robot, int userNum) {
    // Carries only the robot and user frame numbers.
    return send(socketFd, kUserCalculate, obj({{"robot", robot}, {"userNum", userNum}}));
}
int calculate_user_coordinate(SOCKETFD socketFd, int userNum) {
    return calculate_user_coordinate_robot(socketFd, 1, userNum);
}
