// Axis zero positions, encoder values, four-point calibration, coordinate conversion, and
// the kinematic and joint drive parameters.
#include <utility>

#include "api/position_array.h"
#include "api/request.h"
#include "messaging/dh_param_reply.h"
#include "qor_host/kinematics.h"
#include "qor_host/robot_state.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::kinematics;

// Only axes 1 through 6 are accepted for a zero deviation; set_zero_pos_deviation_robot returns
// PARAM_ERR for any axis outside that range.
constexpr int kZeroAxes = 6;
// A deviation is accepted when it lies between -360 and 360, both ends included.
constexpr double kMaxDeviation = 360.0;
// When a four-point calculation is pending, the caller's result is resized to this length, which
// matches the five values written when the calculation is done.
constexpr std::size_t kCalculationCount = 5;

// "result" of a four-point calculation.
constexpr int kCalculationPending = 0;
// Any "result" value other than pending or done leaves the caller's vector untouched, while the
// query's own return code still goes back to the caller.
constexpr int kCalculationDone = 1;

}  // namespace

// The axis is sent as given, and the encoder is never cleared by this request.
int set_axis_zero_position_robot(SOCKETFD socketFd, int robot, int axis) {
    // The acknowledgement carries nothing the caller needs.
    return acknowledged<SetZeroSuccess>(socketFd, kAxisZeroSet,
                                        obj({{"robot", robot}, {"axis", axis}, {"clearEncoder", false}}));
}
// Each wrapper without the _robot suffix forwards to its _robot variant with robot 1.
int set_axis_zero_position(SOCKETFD socketFd, int axis) { return set_axis_zero_position_robot(socketFd, 1, axis); }

int set_zero_pos_deviation_robot(SOCKETFD socketFd, int robot, int axis, double deviation) {
    // The connection is checked before the arguments, so a closed socket gives DISCONNECT even
    // when the arguments are also out of range.
    if (!connected(socketFd)) return DISCONNECT;
    // Written so that NaN is out of range.
    if (!(deviation >= -kMaxDeviation && deviation <= kMaxDeviation) || axis < 1 || axis > kZeroAxes) {
        return PARAM_ERR;
    }
    // The request carries a full position list of zeros with only the chosen axis's slot filled;
    // for example, axis 3 with 1.5 gives values[2] = 1.5 and every other slot 0.
    Json::Value values(Json::arrayValue);
    for (std::size_t i = 0; i < position::kValueCount; ++i) values.append(0);
    values[axis - 1] = deviation;
    return send(socketFd, kZeroDeviationSet, obj({{"robot", robot}, {"axis", axis}, {"value", values}}));
}
int set_zero_pos_deviation(SOCKETFD socketFd, int axis, double deviation) {
    return set_zero_pos_deviation_robot(socketFd, 1, axis, deviation);
}

int get_single_cycle_robot(SOCKETFD socketFd, int robot, std::vector<double>& values) {
    // All elements of "value" are copied, however many the reply holds, so the caller's vector
    // takes the reply's length.
    return query<RecvSingleCycle>(socketFd, kSingleCycleGet, robotBody(robot), [&](const Json::Value& r) {
        const Json::Value& list = r["value"];
        values = listOf<double>(list, list.size());
    });
}
int get_single_cycle(SOCKETFD socketFd, std::vector<double>& values) { return get_single_cycle_robot(socketFd, 1, values); }

int get_four_point_robot(SOCKETFD socketFd, int robot, std::vector<double>& result) {
    return query<Receive4Point>(socketFd, kFourPointGet, robotBody(robot), [&](const Json::Value& r) {
        const std::vector<double> status = listOf<double>(r["status"], 4);
        const std::vector<double> length = listOf<double>(r["length"], 2);
        const std::vector<double> dtheta = listOf<double>(r["dtheta"], 2);
        // The result has nine values: four status entries, two lengths, two dtheta values, and
        // finally the integer "result" converted to double.
        result = {status[0], status[1], status[2], status[3], length[0], length[1],
                  dtheta[0], dtheta[1], static_cast<double>(r["result"].asInt())};
    });
}
int get_four_point(SOCKETFD socketFd, std::vector<double>& result) { return get_four_point_robot(socketFd, 1, result); }

int set_four_point_mark_robot(SOCKETFD socketFd, int robot, int pointNum, int status) {
    // The point number and status are passed through without any range check.
    return send(socketFd, kFourPointMark, obj({{"robot", robot}, {"pointNum", pointNum}, {"status", status}}));
}
int set_four_point_mark(SOCKETFD socketFd, int pointNum, int status) {
    return set_four_point_mark_robot(socketFd, 1, pointNum, status);
}

int four_point_calculation_robot(SOCKETFD socketFd, int robot, double param1, double param2,
                                 std::vector<double>& result) {
    // The two parameters travel as a two-element real array under "ParamOf4Points".
    const Json::Value request = obj({{"robot", robot}, {"ParamOf4Points", realArray({param1, param2}, 2)}});
    return query<RecvCountSuccessedFor>(socketFd, kFourPointCalculate, request, [&](const Json::Value& r) {
        const int outcome = r["result"].asInt();
        if (outcome == kCalculationPending) {
            // std::vector::resize keeps the values already present and pads with zeros, so an
            // empty vector becomes five zeros, while a longer one is cut to its first five values.
            result.resize(kCalculationCount);
        } else if (outcome == kCalculationDone) {
            const std::vector<double> length = listOf<double>(r["length"], 2);
            const std::vector<double> dtheta = listOf<double>(r["dtheta"], 2);
            // The leading 1.0 marks a finished calculation, and the lengths and dtheta values
            // follow.
            result = {1.0, length[0], length[1], dtheta[0], dtheta[1]};
        }
    });
}
int four_point_calculation(SOCKETFD socketFd, double param1, double param2, std::vector<double>& result) {
    return four_point_calculation_robot(socketFd, 1, param1, param2, result);
}

int set_result_for_DH_robot(SOCKETFD socketFd, int robot, int& apply) {
    return query<RecvResultForDH>(socketFd, kDhResultApply, robotBody(robot),
                                  [&](const Json::Value& r) { apply = r["apply"].asInt() == 1 ? 1 : 0; });
}
int set_result_for_DH(SOCKETFD socketFd, int& apply) { return set_result_for_DH_robot(socketFd, 1, apply); }

int get_origin_coord_to_target_coord_robot(SOCKETFD socketFd, int robot, int originCoord, std::vector<double> pos,
                                           int targetCoord, std::vector<double>& result) {
    // A position shorter than kValueCount gives PARAM_ERR before anything is sent.
    if (pos.size() < position::kValueCount) return PARAM_ERR;
    // The position is sent under the fixed name "P0001", with the origin coordinate system built
    // into it.
    const Json::Value request = obj({{"robot", robot},
                                     {"targetCoord", targetCoord},
                                     {"name", "P0001"},
                                     {"pos", position::build(originCoord, pos)}});
    return query<RecvTransCoordPos>(socketFd, kCoordConvert, request, [&](const Json::Value& r) {
        // Exactly kValueCount values are read from the reply's "pos".
        result = listOf<double>(r["pos"], position::kValueCount, position::kValues);
    });
}
int get_origin_coord_to_target_coord(SOCKETFD socketFd, int originCoord, std::vector<double> pos, int targetCoord,
                                     std::vector<double>& result) {
    // pos is taken by value, so it is moved on rather than copied a second time.
    return get_origin_coord_to_target_coord_robot(socketFd, 1, originCoord, std::move(pos), targetCoord, result);
}

int get_robot_dh_param_robot(SOCKETFD socketFd, int robot, RobotDHParam& param) {
    if (!connected(socketFd)) return DISCONNECT;
    // The reply's layout follows the robot's type; without a type the decoding falls back to
    // the layout that reads nothing but the mounting flag.
    RobotType type = NOTYPE;
    // A failed type query is not reported: the DH query still runs, and only its code reaches the
    // caller. Two requests are therefore sent in sequence on the same socket.
    if (get_robot_type_robot(socketFd, robot, type) != SUCCESS) type = NOTYPE;
    return query<RecvDhParaState>(socketFd, kDhParamGet, robotBody(robot),
                                  [&](const Json::Value& r) { RecvDhParaState::decode(r, type, param); });
}
int get_robot_dh_param(SOCKETFD socketFd, RobotDHParam& param) { return get_robot_dh_param_robot(socketFd, 1, param); }

int get_robot_joint_param_robot(SOCKETFD socketFd, int robot, int axisNum, RobotJointParam& param) {
    return query<RecvJointPara>(
        socketFd, kJointParamGet, obj({{"robot", robot}, {"AxisNum", axisNum}}), [&](const Json::Value& r) {
            // The values are listed in the member order of RobotJointParam, so reordering either
            // this list or the struct would silently swap fields.
            const Json::Value& joint = r["Joint"];
            // The integer fields are read as numbers and truncated toward zero.
            param = RobotJointParam{joint["ReducRatio"].asDouble(),    joint["EncoderResolution"].asInt(),
                                    joint["PosSWLimit"].asDouble(),    joint["NegSWLimit"].asDouble(),
                                    joint["RatedRotSpeed"].asDouble(), joint["RatedDeRotSpeed"].asDouble(),
                                    joint["MaxRotSpeed"].asDouble(),   joint["MaxDeRotSpeed"].asDouble(),
                                    joint["RatedVel"].asDouble(),      joint["DeRatedVel"].asDouble(),
                                    joint["MaxAcc"].asDouble(),        joint["MaxDecel"].asDouble(),
                                    joint["Direction"].asInt()};
        });
}
int get_robot_joint_param(SOCKETFD socketFd, int axisNum, RobotJointParam& param) {
    return get_robot_joint_param_robot(socketFd, 1, axisNum, param);
}
