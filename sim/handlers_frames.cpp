// Frames family: the current tool and user frame numbers, the stored tool and user frames,
// and their calibrations. Frames are stored per robot by number; a frame never written reads
// as zeros. Calibration points record the robot's position; the three-point user frame is
// computed from the first three values of its points (X, Y, Z: the simulator has no
// kinematics), the tool calibrations only check their points.
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "sim/dispatch.h"
#include "sim/frames.h"

namespace qor::sim {

namespace {

constexpr unsigned kToolParamSet = 0x3805;
constexpr unsigned kToolParamGet = 0x3806;
constexpr unsigned kToolParamReply = 0x3807;
constexpr unsigned kUserParamGet = 0x3C08;
constexpr unsigned kUserParamReply = 0x3C09;
constexpr unsigned kUserParamSet = 0x3C07;
constexpr unsigned kUserCalibratePoint = 0x3C03;
constexpr unsigned kUserCalculate = 0x3C01;

constexpr Range kFrameNumbers{0, 999};
constexpr Range kUserFrameNumbers{1, 999};  // user frame 0 is the base frame itself
constexpr std::size_t kFrameValues = 6;

// The frame number under `key`: a current frame may be 0, a stored user frame not.
int frameNumber(const Json::Value& request, const char* key, Range range = kFrameNumbers) {
    return checkedRange(intArg(request, key), range, key);
}

// The current tool and user frame: set under one key, answered under both keys a client may read.
struct CurrentFrame {
    unsigned setCode;
    const char* setKey;
    unsigned getCode;
    unsigned replyCode;
    std::array<const char*, 2> replyKeys;
    int Robot::*number;
};
const CurrentFrame kCurrentFrames[] = {
    {0x380A, "curToolNum", 0x380B, 0x380C, {"curToolNum", "Tool"}, &Robot::toolNumber},
    {0x3C0A, "userNum", 0x3C0B, 0x3C0C, {"curUserNum", "user"}, &Robot::userNumber},
};

void registerCurrentFrame(HandlerTable& table, const CurrentFrame& f) {
    table.add(f.setCode, [&f](Controller& c, const Json::Value& request, Outbox&) {
        c.robot(robotArg(c, request)).*f.number = frameNumber(request, f.setKey);
    });
    table.add(f.getCode, [&f](Controller& c, const Json::Value& request, Outbox& out) {
        const int number = c.robot(robotArg(c, request)).*f.number;
        Json::Value body(Json::objectValue);
        for (const char* key : f.replyKeys) body[key] = number;
        out.reply(f.replyCode, body);
    });
}

void setToolParam(Controller& c, const Json::Value& request, Outbox&) {
    Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "toolNum");
    const Json::Value& parameter = objectArg(request, "parameter");
    Frame pose{};
    const char* const keys[] = {"X", "Y", "Z", "A", "B", "C"};
    for (std::size_t i = 0; i < kFrameValues; ++i) pose[i] = realArg(parameter, keys[i]);
    r.tools[number].pose = pose;
}

// The reply spells the position in lower case and the orientation in upper case.
void toolParam(Controller& c, const Json::Value& request, Outbox& out) {
    const Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "toolNum");
    const auto stored = r.tools.find(number);
    const ToolFrame tool = stored == r.tools.end() ? ToolFrame{} : stored->second;
    Json::Value body(Json::objectValue);
    const char* const keys[] = {"x", "y", "z", "A", "B", "C"};
    for (std::size_t i = 0; i < kFrameValues; ++i) body[keys[i]] = tool.pose[i];
    body["payload_mass"] = tool.payloadMass;
    body["payload_inertia"] = tool.payloadInertia;
    body["payload_mass_center_X"] = tool.payloadMassCenter[0];
    body["payload_mass_center_Y"] = tool.payloadMassCenter[1];
    body["payload_mass_center_Z"] = tool.payloadMassCenter[2];
    out.reply(kToolParamReply, member("tool", body));
}

// Answered under both keys a client may read.
void userParam(Controller& c, const Json::Value& request, Outbox& out) {
    const Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "userNum", kUserFrameNumbers);
    const auto stored = r.userFrames.find(number);
    const Json::Value values = realArray(stored == r.userFrames.end() ? Frame{} : stored->second);
    Json::Value body(Json::objectValue);
    body["pos"] = values;
    body["position"] = values;
    out.reply(kUserParamReply, body);
}

// The request names no robot: robot 1, or the robot a "robot" key names.
void setUserParam(Controller& c, const Json::Value& request, Outbox&) {
    Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "userNum", kUserFrameNumbers);
    const std::vector<double> values = realArrayArg(request, request.isMember("position") ? "position" : "pos", kFrameValues);
    std::copy(values.begin(), values.end(), r.userFrames[number].begin());
}

// The three points of a user frame: its origin, a point on its X axis, a point in its XY plane.
const std::pair<const char*, int> kUserPoints[] = {{"O", 0}, {"X", 1}, {"Y", 2}};

std::string userProcedure(int userNum) { return "user " + std::to_string(userNum); }

void recordUserPoint(Controller& c, const Json::Value& request, Outbox&) {
    Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "userNum", kUserFrameNumbers);
    const std::string point = textArg(request, "inquire");
    for (const auto& [name, index] : kUserPoints) {
        if (point == name) {
            r.calibrationPoints[userProcedure(number)][index] = r.position;
            return;
        }
    }
    throw RequestError(notice::kValueOutOfRange, "calibration point \"" + point + "\" is none of O, X, Y");
}

// The recorded points `0..count-1` of `procedure`; kRefused names the first one missing.
std::vector<Position> recordedPoints(const Robot& r, const std::string& procedure, int count) {
    std::vector<Position> points;
    const auto recorded = r.calibrationPoints.find(procedure);
    for (int i = 0; i < count; ++i) {
        if (recorded == r.calibrationPoints.end() || !recorded->second.count(i)) {
            throw RequestError(notice::kRefused, "point " + std::to_string(i + 1) + " of the " + procedure +
                                                     " calibration is not recorded");
        }
        points.push_back(recorded->second.at(i));
    }
    return points;
}

void calculateUserFrame(Controller& c, const Json::Value& request, Outbox&) {
    Robot& r = c.robot(robotArg(c, request));
    const int number = frameNumber(request, "userNum", kUserFrameNumbers);
    const std::vector<Position> points = recordedPoints(r, userProcedure(number), 3);
    const std::optional<Frame> frame = frameThroughPoints(points[0], points[1], points[2]);
    if (!frame) {
        throw RequestError(notice::kRefused, "the calibration points of user frame " + std::to_string(number) +
                                                 " do not span a plane");
    }
    r.userFrames[number] = *frame;
}

// The tool calibrations: points recorded by number (sent counted from 0), cleared one by one,
// and a calculation that needs the number of points it is given.
struct ToolCalibration {
    const char* name;
    unsigned record;
    unsigned clear;
    unsigned calculate;
    int points;
    const char* countKey;
    bool perTool;  // the points belong to the tool the request names
};
const ToolCalibration kToolCalibrations[] = {
    {"2-or-20-point", 0x7102, 0x7109, 0x7101, 20, "calNum", false},
    {"7-point", 0x3802, 0x3817, 0x3801, 7, "calibrationPointNum", true},
};

std::string toolProcedure(const ToolCalibration& t, const Json::Value& request) {
    return t.perTool ? std::string(t.name) + " tool " + std::to_string(frameNumber(request, "toolNum")) : t.name;
}

int calibrationPoint(const ToolCalibration& t, const Json::Value& request) {
    return checkedRange(intArg(request, "pointNum"), {0, t.points - 1}, "point");
}

void registerToolCalibration(HandlerTable& table, const ToolCalibration& t) {
    table.add(t.record, [&t](Controller& c, const Json::Value& request, Outbox&) {
        Robot& r = c.robot(robotArg(c, request));
        r.calibrationPoints[toolProcedure(t, request)][calibrationPoint(t, request)] = r.position;
    });
    table.add(t.clear, [&t](Controller& c, const Json::Value& request, Outbox&) {
        Robot& r = c.robot(robotArg(c, request));
        r.calibrationPoints[toolProcedure(t, request)].erase(calibrationPoint(t, request));
    });
    table.add(t.calculate, [&t](Controller& c, const Json::Value& request, Outbox&) {
        const Robot& r = c.robot(robotArg(c, request));
        const int count = checkedRange(intArg(request, t.countKey), {2, t.points}, t.countKey);
        recordedPoints(r, toolProcedure(t, request), count);
        throw RequestError(notice::kNotSimulated, std::string("the ") + t.name +
                                                      " tool calibration is not computed: the tool frame keeps its values");
    });
}

}  // namespace

std::optional<Frame> frameThroughPoints(const Position& origin, const Position& onX, const Position& inPlane) {
    using Vector = std::array<double, 3>;
    const auto difference = [](const Position& a, const Position& b) { return Vector{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto cross = [](const Vector& a, const Vector& b) {
        return Vector{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto unit = [](const Vector& v) -> std::optional<Vector> {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(length > 1e-9)) return std::nullopt;
        return Vector{v[0] / length, v[1] / length, v[2] / length};
    };
    const std::optional<Vector> ex = unit(difference(onX, origin));
    if (!ex) return std::nullopt;
    const std::optional<Vector> ez = unit(cross(*ex, difference(inPlane, origin)));
    if (!ez) return std::nullopt;
    const Vector ey = cross(*ez, *ex);
    // The columns of the rotation are ex, ey, ez; it is Rz(C) * Ry(B) * Rx(A).
    const double a = std::atan2(ey[2], (*ez)[2]);
    const double b = std::atan2(-(*ex)[2], std::hypot((*ex)[0], (*ex)[1]));
    const double cAngle = std::atan2((*ex)[1], (*ex)[0]);
    return Frame{origin[0], origin[1], origin[2], a, b, cAngle};
}

void registerFrameHandlers(HandlerTables& tables) {
    HandlerTable& t = tables.command;
    for (const CurrentFrame& frame : kCurrentFrames) registerCurrentFrame(t, frame);
    t.add(kToolParamSet, setToolParam);
    t.add(kToolParamGet, toolParam);
    t.add(kUserParamGet, userParam);
    t.add(kUserParamSet, setUserParam);
    t.add(kUserCalibratePoint, recordUserPoint);
    t.add(kUserCalculate, calculateUserFrame);
    for (const ToolCalibration& calibration : kToolCalibrations) registerToolCalibration(t, calibration);
}

}  // namespace qor::sim
