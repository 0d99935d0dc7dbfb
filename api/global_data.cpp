// Global positions, global synchronised positions and global variables.
#include <algorithm>
#include <utility>

#include "api/position_array.h"
#include "api/request.h"
#include "qor_host/global_data.h"

namespace {

using namespace qor::api;
namespace position = qor::api::position;

// Request codes.
using namespace qor::code::global_data;

// Limits the controller accepts for a global position.
constexpr double kMaxCoord = 3;
// Like the other limits here, an inclusive upper bound: within() accepts a value equal to it, so a
// configuration of exactly 8 passes.
constexpr double kMaxConfiguration = 8;
constexpr double kMaxFrameNumber = 999;
// Bound on every joint value (flag 0) and on the X, Y and Z values of a Cartesian position (flag
// 1), applied symmetrically: -10000.0 and 10000.0 both pass.
constexpr double kLinearLimit = 10000.0;
// Symmetric bound on the orientation values of a Cartesian position outside coordinate system 0:
// 3.0 passes, 3.2 fails.
constexpr double kAngularLimit = 3.146;

// Variable types, named by the first two characters of a variable name.
enum VariableType { kUntyped = -1, kInteger = 0, kDouble = 1, kBoolean = 2, kString = 3 };
// Names shorter than this are refused before any request is sent, by the setter with
// RECEIVE_FAILED and by the getter with PARAM_ERR.
constexpr std::size_t kMinNameLength = 5;

// Written so that NaN is out of every range.
bool within(double value, double lowest, double highest) { return value >= lowest && value <= highest; }

// Checks the half-open index range [first, last) against -limit..limit; an empty range yields
// true. Nothing checks bounds here, so the vector must hold at least `last` values.
bool allWithin(const std::vector<double>& values, std::size_t first, std::size_t last, double limit) {
    return std::all_of(values.begin() + first, values.begin() + last,
                       [limit](double v) { return within(v, -limit, limit); });
}

// The header ranges, then the value ranges the flag selects: joint values (flag 0) share one
// range; Cartesian values (flag 1) have linear X, Y, Z and, outside coordinate system 0,
// angular orientation values. A flag strictly between 0 and 1 selects no value check.
bool isValidGlobalPosition(const std::vector<double>& p) {
    using namespace position;
    // Only ranges are checked, not whole numbers: a coord of 2.5 or a tool of 0.5 passes this
    // header test.
    if (!within(p[kCoord], 0, kMaxCoord) || !within(p[kCoordFlag], 0, 1) ||
        !within(p[kConfiguration], 0, kMaxConfiguration) || !within(p[kTool], 0, kMaxFrameNumber) ||
        !within(p[kUser], 0, kMaxFrameNumber)) {
        return false;
    }
    const std::size_t end = kValues + kValueCount;
    if (p[kCoordFlag] == 0) return allWithin(p, kValues, end, kLinearLimit);
    if (p[kCoordFlag] == 1) {
        // The first three values use the linear bound; the rest use the angular bound only when
        // coord is nonzero. Example: an orientation value of 5.0 passes with coord 0 but fails
        // with coord 1, because 5.0 exceeds 3.146.
        return allWithin(p, kValues, kValues + 3, kLinearLimit) &&
               (p[kCoord] == 0 || allWithin(p, kValues + 3, end, kAngularLimit));
    }
    return true;
}

// Returns an int so the result goes straight into a request; the match is case-sensitive on the
// first two characters only. Example: "GD001" gives kDouble (1), "gd001" gives kUntyped (-1).
int variableType(const std::string& name) {
    static const std::pair<const char*, VariableType> kPrefixes[] = {
        {"GI", kInteger}, {"GD", kDouble}, {"GB", kBoolean}, {"GS", kString}};
    for (const auto& [prefix, type] : kPrefixes) {
        if (name.compare(0, 2, prefix) == 0) return type;
    }
    return kUntyped;
}

// A stored position of `count` values: missing values read 0.0, surplus ones are dropped.
template <class Reply>
int getPosition(SOCKETFD socketFd, unsigned code, const Json::Value& request, std::size_t count,
                std::vector<double>& posValue) {
    // The callback only converts the reply's "posValue" member; sending, waiting and checking the
    // reply are left to query, whose return code is passed back unchanged.
    return query<Reply>(socketFd, code, request, [&](const Json::Value& r) {
        posValue = listOf<double>(r["posValue"], count);
    });
}

}  // namespace

// The second parameter is unnamed and never read, so the robot a caller gives, including the 1
// from set_global_position, has no effect on the request.
int set_global_position_robot(SOCKETFD socketFd, int, std::string posName, std::vector<double> posValue) {
    if (!connected(socketFd)) return DISCONNECT;
    // The size test comes first and short-circuits, so the validator only indexes a vector of at
    // least position::kSize values.
    if (posValue.size() < position::kSize || !isValidGlobalPosition(posValue)) return PARAM_ERR;
    // Global positions belong to no robot: the controller expects robot 0.
    return send(socketFd, kPositionSet,
                obj({{"robot", 0},
                     {"posName", posName},
                     {"coord", posValue[position::kCoord]},
                     {"pos", realArray(posValue, position::kSize)}}));
}
int set_global_position(SOCKETFD socketFd, std::string posName, std::vector<double> posValue) {
    return set_global_position_robot(socketFd, 1, std::move(posName), std::move(posValue));
}

// Unlike the setter, this getter sends the robot it is given.
int get_global_position_robot(SOCKETFD socketFd, int robot, std::string posName, std::vector<double>& posValue) {
    return getPosition<RecvGlobalPosition>(socketFd, kPositionGet, obj({{"robot", robot}, {"posName", posName}}),
                                           position::kSize, posValue);
}
int get_global_position(SOCKETFD socketFd, std::string posName, std::vector<double>& posValue) {
    return get_global_position_robot(socketFd, 1, std::move(posName), posValue);
}

// Synchronised positions get only a length check, no range validation, and the robot is sent as
// given.
int set_global_sync_position_robot(SOCKETFD socketFd, int robot, const std::string& varname,
                                   std::vector<double> posValue) {
    if (!connected(socketFd)) return DISCONNECT;
    if (posValue.size() < position::kSyncSize) return PARAM_ERR;
    return send(socketFd, kSyncPositionSet,
                obj({{"varname", varname},
                     {"coord", posValue[position::kCoord]},
                     {"robot", robot},
                     {"pos", realArray(posValue, position::kSyncSize)}}));
}
int set_global_sync_position(SOCKETFD socketFd, const std::string& varname, std::vector<double> posValue) {
    return set_global_sync_position_robot(socketFd, 1, varname, std::move(posValue));
}

int get_global_sync_position_robot(SOCKETFD socketFd, int robot, const std::string& varname,
                                   std::vector<double>& posValue) {
    return getPosition<RecvGlobalExternPosition>(socketFd, kSyncPositionGet,
                                                 obj({{"robot", robot}, {"varname", varname}}), position::kSyncSize,
                                                 posValue);
}
int get_global_sync_position(SOCKETFD socketFd, const std::string& varname, std::vector<double>& posValue) {
    return get_global_sync_position_robot(socketFd, 1, varname, posValue);
}

// The value always travels as a double; varType comes from the name, so a name without a GI, GD,
// GB or GS prefix sends -1.
int set_global_variant_robot(SOCKETFD socketFd, int robot, const std::string& varName, double value) {
    if (!connected(socketFd)) return DISCONNECT;
    if (varName.size() < kMinNameLength) return RECEIVE_FAILED;
    return send(socketFd, kVariantSet,
                obj({{"robot", robot}, {"varType", variableType(varName)}, {"varName", varName}, {"varValue", value}}));
}
int set_global_variant(SOCKETFD socketFd, const std::string& varName, double value) {
    return set_global_variant_robot(socketFd, 1, varName, value);
}

int get_global_variant_robot(SOCKETFD socketFd, int robot, const std::string& varName, double& value) {
    if (!connected(socketFd)) return DISCONNECT;
    if (varName.size() < kMinNameLength) return PARAM_ERR;
    // The type sent here is derived from the name, but the conversion below follows the type the
    // reply carries.
    const Json::Value request = obj({{"robot", robot}, {"varType", variableType(varName)}, {"varName", varName}});
    return query<RecvGlobalVariant>(socketFd, kVariantGet, request, [&](const Json::Value& r) {
        const Json::Value& stored = r["varValue"];
        switch (r["varType"].asInt()) {
            case kInteger: value = stored.asInt(); break;
            case kDouble: value = stored.asDouble(); break;
            case kBoolean: value = stored.asBool() ? 1.0 : 0.0; break;
            default: value = -1.0; break;  // strings and unknown types have no numeric value
        }
    });
}
int get_global_variant(SOCKETFD socketFd, const std::string& varName, double& value) {
    return get_global_variant_robot(socketFd, 1, varName, value);
}
