// Welding, vision and conveyor-tracking instructions in the job-program format.
#include "instructions/command_to_json.h"

namespace {

// Welding values the controller reads as "not given" (its own settings apply).
constexpr double kUnsetWeldValue = 99999.0;
// Stored as anamorphismFlag_ by the feed-time constructor; the other constructors leave that
// member as it was.
constexpr int kUnsetWeldFlag = 99999;
// Written into both arcsetDistance and arcsetTime_ms on every call to WeldCommand::toJson.
constexpr double kUnsetArcSet = -99999.0;

// TIG types that carry their first value, under different keys.
constexpr int kTigTimed = 1;
// Any other TIG type leaves typeOFTIG and the first value out of the JSON, while l2 is still
// written.
constexpr int kTigLength = 2;

// Conveyor positions: only literal positions (kind 0) of a full vector are taken.
constexpr int kLiteralPosition = 0;
// Unit code sent with the velocity in ParaV; the acceleration in ParaACC is sent without a unit.
constexpr int kConveyorVelocityUnit = 1;

// Vision and conveyor instructions name their process or conveyor and the position they fill.
void addProcessTarget(Json::Value& object, int id, const std::string& position) {
    object["ID"] = id;
    object["m_positionId"] = position;
    // The position name and its type are fixed here, so callers can only choose the ID and the
    // position.
    object["posidname"] = "";
    object["posidtype"] = 0;
}

}  // namespace

// Every other WeldCommand constructor delegates here, so the arc start time starts out unset
// unless a later step overwrites it.
WeldCommand::WeldCommand(CmdType kind) : Command(kind), arcStartTime_(kUnsetWeldValue) {}

WeldCommand::WeldCommand(CmdType kind, int arcParameterId) : WeldCommand(kind) { arcParameterId_ = arcParameterId; }

WeldCommand::WeldCommand(CmdType kind, int tigType, double tig1, double tig2) : WeldCommand(kind) {
    tigType_ = tigType;
    tig1_ = tig1;
    tig2_ = tig2;
}

WeldCommand::WeldCommand(CmdType kind, int arcParameterId, double feedtime) : WeldCommand(kind, arcParameterId) {
    feedtime_ = feedtime;
    // The feed-time form sends an arc start time of 0 instead of the unset value.
    arcStartTime_ = 0.0;
    anamorphismFlag_ = kUnsetWeldFlag;
}

// All arc currents and voltages go out unset, so the controller's own settings apply; only the
// parameter ID, feed time, arc start time, anamorphism flag and TIG values vary.
Json::Value WeldCommand::toJson() const {
    Json::Value object = baseJson();
    object["arcParameterId"] = arcParameterId_;
    object["feedtime"] = feedtime_;
    for (const char* key : {"generatingOfArcCurrent", "generatingOfArcVoltage", "weldCurrent", "weldVoltage",
                            "quenchingOfArcCurrent", "quenchingOfArcVoltage", "quenchingOfArcTime"}) {
        object[key] = kUnsetWeldValue;
    }
    object["generatingOfArcTime"] = arcStartTime_;
    object["startUpAgainFlag"] = 0;
    object["anamorphismFlag"] = anamorphismFlag_;
    object["generatingOfArcAgainFlag"] = 0;
    object["quenchingAnamorphismFlag"] = 0;
    object["arcsetDistance"] = kUnsetArcSet;
    object["arcsetTime_ms"] = kUnsetArcSet;
    for (const char* key : {"arcsetRamp", "autoCorrection", "preventStickingWireFlag", "refpPointNum", "useTemp"}) {
        object[key] = 0;
    }
    for (const char* key : {"correctionSpeed", "current", "voltage"}) object[key] = 0.0;
    object["positionId"] = "";
    if (tigType_ == kTigTimed || tigType_ == kTigLength) {
        object["typeOFTIG"] = tigType_;
        // Example: tigType 1 with tig1 0.5 writes timeOFTIG 0.5, and tigType 2 writes l1 0.5
        // instead.
        object[tigType_ == kTigTimed ? "timeOFTIG" : "l1"] = tig1_;
    }
    object["l2"] = tig2_;
    return object;
}

VisionCommand::VisionCommand(CmdType kind, int id, std::string position)
    : Command(kind), id_(id), position_(std::move(position)) {}

VisionCommand::VisionCommand(CmdType kind) : Command(kind) {}

Json::Value VisionCommand::toJson() const {
    Json::Value object = baseJson();
    addProcessTarget(object, id_, position_);
    // The position number is always sent as 0.
    object["M_STRPOSNUM"] = paraJson(0);
    return object;
}

ConveyorBeltTrackCommand::ConveyorBeltTrackCommand(CmdType kind, int id, std::string position)
    : Command(kind), id_(id), pos_(qor::instructions::kPositionSize, 0.0), position_(std::move(position)) {}

ConveyorBeltTrackCommand::ConveyorBeltTrackCommand(CmdType kind, int id, int postype, std::vector<double> pos,
                                                   int velocity, int acc)
    : ConveyorBeltTrackCommand(kind, id) {
    postype_ = postype;
    velocity_ = velocity;
    acc_ = acc;
    // Example: postype 0 with a long enough vector replaces the zeros with the whole vector,
    // longer ones included. Any other postype, or a shorter vector, keeps the zeros, but postype_
    // is stored either way.
    if (postype == kLiteralPosition && pos.size() >= qor::instructions::kPositionSize) pos_ = std::move(pos);
}

ConveyorBeltTrackCommand::ConveyorBeltTrackCommand(CmdType kind) : Command(kind) {}

Json::Value ConveyorBeltTrackCommand::toJson() const {
    Json::Value object = baseJson();
    addProcessTarget(object, id_, position_);
    object["removeType"] = removeType_;
    object["m_postype"] = postype_;
    object["RobotPos"] = getParaJson(pos_);
    object["ParaV"] = paraJsonWithUnit(velocity_, kConveyorVelocityUnit);
    object["ParaACC"] = paraJson(acc_);
    return object;
}
