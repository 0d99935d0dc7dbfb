// Positions, moves, waits, outputs and offsets in the job-program format.
#include "instructions/command_to_json.h"

#include <algorithm>

#include "instructions/targets.h"

namespace {

using qor::instructions::kPositionSize;
using qor::instructions::kRobotAxes;
using qor::instructions::targetValueCount;

// Layout of the position array of a move.
constexpr std::size_t kCoord = 0;
constexpr std::size_t kCoordFlag = 1;
constexpr std::size_t kConfiguration = 2;
constexpr std::size_t kTool = 3;
constexpr std::size_t kUser = 4;
constexpr std::size_t kRobotValues = 7;

// Layout of a local position: a shorter header (no configuration), the same value places.
constexpr std::size_t kLocalTool = 2;
constexpr std::size_t kLocalUser = 3;
constexpr std::size_t kLocalExternalValues = 14;

// Velocity units: joint moves give their velocity in percent, all others in length per time.
constexpr int kJointVelocityUnit = 2;
constexpr int kPathVelocityUnit = 1;

// Only MOVJ and MOVJ_EXTRA use the joint unit; every other kind, including the incremental and
// stored-position moves, uses the path unit.
int velocityUnit(CmdType kind) {
    return kind == MOVJ || kind == MOVJ_EXTRA ? kJointVelocityUnit : kPathVelocityUnit;
}

}  // namespace

// A move takes its target values into position elements 7 onwards.
std::size_t qor::instructions::targetValueCount(CmdType kind) {
    // The kinds with external axes are IMOVE and the three kinds from MOVJ_EXTRA upward. So
    // MOVL_EXTRA takes kWithExternalAxes values into the positions from element 7, while MOVL
    // takes kRobotAxes.
    const bool withExternalAxes = kind == IMOVE || (kind >= MOVJ_EXTRA && kind <= MOVJ_EXTRA + 2);
    return withExternalAxes ? kWithExternalAxes : kRobotAxes;
}

// IMOVE stores up to kWithExternalAxes values, but the caller only has to give kRobotAxes of them;
// the MoveCommand constructor leaves the rest at zero.
std::size_t qor::instructions::targetValuesNeeded(CmdType kind) {
    return kind == IMOVE ? kRobotAxes : targetValueCount(kind);
}

// ----------------------------------------------------------------------------------------
// Local position

// A local position is no instruction of its own: its kind is 0 and it renders no "type".
PositionInfo::PositionInfo(PositionData p) : Command(static_cast<CmdType>(0)), position_(std::move(p)) {}

Json::Value PositionInfo::toJson() const {
    Json::Value object(Json::objectValue);
    object["ctype"] = position_.type;
    object["key"] = position_.key;
    object["note"] = "";
    // Two passes: the values with the integer zeros of their header and external-axis
    // places, then the header. Places never written stay null.
    Json::Value data(Json::arrayValue);
    // Values beyond kRobotAxes are dropped. Each value sets three places: with 3 values the loop
    // writes 0 at 0..2, the values at 7..9 and 0 at 14..16. After the header, places 4..6 and
    // 10..13 stay null, and the array ends at 17 elements.
    const std::size_t count = std::min(position_.posData.size(), kRobotAxes);
    for (std::size_t i = 0; i < count; ++i) {
        data[static_cast<Json::ArrayIndex>(i)] = 0;
        data[static_cast<Json::ArrayIndex>(kRobotValues + i)] = position_.posData[i];
        data[static_cast<Json::ArrayIndex>(kLocalExternalValues + i)] = 0;
    }
    // The header is written after the loop so it overwrites the zeros at places 0..3. With no
    // values at all, this also grows the empty array to four elements.
    data[static_cast<Json::ArrayIndex>(kCoord)] = position_.coord;
    data[static_cast<Json::ArrayIndex>(kCoordFlag)] = position_.coord != 0 ? 1 : 0;
    data[static_cast<Json::ArrayIndex>(kLocalTool)] = position_.toolNum;
    data[static_cast<Json::ArrayIndex>(kLocalUser)] = position_.userNum;
    Json::Value paraVarData(Json::arrayValue);
    // A null place gets a null parameter object instead of paraJson(null), so both arrays hold
    // nulls at the same indices.
    for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
        paraVarData[i] = data[i].isNull() ? Json::Value() : paraJson(data[i]);
    }
    object["data"] = data;
    object["paraVarData"] = paraVarData;
    return object;
}

Json::Value localPositionValuesJson(const std::string& name, const std::vector<double>& values) {
    Json::Value object(Json::objectValue);
    object["ctype"] = 1;
    object["key"] = name;
    object["note"] = "";
    // Unlike getParaJson, the filler's parameter object here holds the integer 0 rather than the
    // real 0.0.
    qor::instructions::fillPosition(object, values, 0, 0);
    return object;
}

// ----------------------------------------------------------------------------------------
// Moves

MoveCommand::MoveCommand(CmdType kind, MoveCmd cmd, int para)
    : Command(kind),
      velocity_(cmd.velocity),
      acc_(cmd.acc),
      dec_(cmd.dec),
      time_(cmd.time),
      pl_(cmd.pl),
      vUnit_(velocityUnit(kind)),
      targetPosType_(cmd.targetPosType),
      targetPosName_(std::move(cmd.targetPosName)),
      posidtype_(cmd.posidtype),
      para_(para) {
    // The header follows the move layout, which has a configuration place that a local position
    // lacks. Places 5 and 6 stay zero from the array's value initialisation.
    pos_[kCoord] = cmd.coord;
    pos_[kCoordFlag] = cmd.coord != 0 ? 1 : 0;
    pos_[kConfiguration] = cmd.configuration;
    pos_[kTool] = cmd.toolNum;
    pos_[kUser] = cmd.userNum;
    // Missing target values stay zero.
    const std::size_t count = std::min(cmd.targetPosValue.size(), targetValueCount(kind));
    // A target with more values than the kind takes is cut off; a shorter target leaves the
    // remaining value places at zero.
    std::copy_n(cmd.targetPosValue.begin(), count, pos_.begin() + kRobotValues);
}

MoveCommand::MoveCommand(CmdType kind) : Command(kind), vUnit_(velocityUnit(kind)) {}

Json::Value MoveCommand::moveJson() const {
    // A literal target (PosType_data) renders an empty name in "key", "posidname" and
    // "positionId", and posidtype 0, whatever targetPosName_ and posidtype_ hold.
    const bool named = targetPosType_ != PosType_data;
    // Binding the const reference to the temporary empty string keeps that string alive until the
    // method returns.
    const std::string& name = named ? targetPosName_ : std::string();
    Json::Value object = baseJson();
    object["ctype"] = 0;
    // Coordinate numbers outside 0..3 render as "RF"; e.g. a stored 5.0 truncates to 5 and falls
    // back.
    object["imovecoord"] = coordName(truncateToInt(pos_[kCoord]));
    object["velocity"] = velocity_;
    object["acc"] = acc_;
    object["dec"] = dec_;
    object["pl"] = pl_;
    object["spin"] = 0;
    object["sync"] = 0;
    object["vUnit"] = vUnit_;
    // The velocity parameter holds the velocity truncated to an integer (12.7 gives 12). Its unit
    // follows the coordinate, not the kind: 2 for coordinate 0, otherwise 1, independent of
    // vUnit_.
    object["ParaV"] = paraJsonWithUnit(truncateToInt(velocity_), pos_[kCoord] == 0 ? 2 : 1);
    object["ParaACC"] = paraJson(acc_);
    object["ParaDEC"] = paraJson(dec_);
    object["ParaPL"] = paraJson(pl_);
    object["ParaSPIN"] = paraJson(0);
    object["ParaSYNC"] = paraJson(0);
    object["ParaTIME"] = paraJson(time_);
    Json::Value robotPos(Json::objectValue);
    robotPos["ctype"] = targetPosType_;
    robotPos["key"] = name;
    // All 21 places are passed in, so every element and parameter object is a real, including the
    // header places.
    qor::instructions::fillPosition(robotPos, std::vector<double>(pos_.begin(), pos_.end()), 0, 0.0);
    object["RobotPos"] = robotPos;
    object["posidtype"] = named ? posidtype_ : 0;
    object["posidname"] = name;
    object["positionId"] = name;
    for (const char* key : {"length", "margin", "offsetAxis", "polish", "polishAngle", "radius", "side", "width"}) {
        object[key] = 0;
    }
    object["polishID"] = 1;
    return object;
}

// Only this class adds "para"; IMoveCommand renders moveJson() unchanged.
Json::Value MoveCommand::toJson() const {
    Json::Value object = moveJson();
    object["para"] = para_;
    return object;
}

// The text of moveJson() (members in key order), written straight from the members: queue
// batches carry many moves.
void MoveCommand::writeMove(qor::json::TextWriter& w, bool withPara) const {
    using qor::instructions::writePara;
    const bool named = targetPosType_ != PosType_data;
    const std::string& name = named ? targetPosName_ : std::string();
    // Members are written in byte order of their keys, the order the tree writer uses, so
    // uppercase keys such as "ParaACC" and "RobotPos" come first. A new member must go in its
    // sorted place, and every value here must equal moveJson()'s for the two paths to give the
    // same text.
    w.raw("{\"ParaACC\":");
    writePara(w, acc_);
    w.raw(",\"ParaDEC\":");
    writePara(w, dec_);
    w.raw(",\"ParaPL\":");
    writePara(w, pl_);
    w.raw(",\"ParaSPIN\":");
    writePara(w, 0);
    w.raw(",\"ParaSYNC\":");
    writePara(w, 0);
    w.raw(",\"ParaTIME\":");
    writePara(w, time_);
    // The velocity parameter is written by hand because of its extra "m_vUnit" member, which sorts
    // between "data" and "secondvalue".
    w.raw(",\"ParaV\":{\"data\":").integer(truncateToInt(velocity_));
    w.raw(",\"m_vUnit\":").integer(pos_[kCoord] == 0 ? 2 : 1);
    w.raw(",\"secondvalue\":0,\"value\":").integer(ParaType_data).raw(",\"varname\":\"\"}");
    // All 21 places are written as reals, the same as fillPosition does when given all of pos_.
    w.raw(",\"RobotPos\":{\"ctype\":").integer(targetPosType_).raw(",\"data\":").reals(pos_.data(), pos_.size());
    w.raw(",\"key\":").string(name).raw(",\"paraVarData\":[");
    for (std::size_t i = 0; i < pos_.size(); ++i) {
        if (i > 0) w.raw(',');
        writePara(w, pos_[i]);
    }
    w.raw("]},\"acc\":").real(acc_).raw(",\"ctype\":0,\"dec\":").real(dec_);
    w.raw(",\"imovecoord\":").string(coordName(truncateToInt(pos_[kCoord])));
    w.raw(",\"length\":0,\"logout\":false,\"margin\":0,\"offsetAxis\":0");
    // "para" sorts between "offsetAxis" and "pl", so it is inserted in the middle of the text
    // rather than at the end.
    if (withPara) w.raw(",\"para\":").integer(para_);
    w.raw(",\"pl\":").integer(pl_).raw(",\"polish\":0,\"polishAngle\":0,\"polishID\":1");
    w.raw(",\"posidname\":").string(name).raw(",\"posidtype\":").integer(named ? posidtype_ : 0);
    w.raw(",\"positionId\":").string(name).raw(",\"radius\":0,\"side\":0,\"spin\":0,\"sync\":0");
    w.raw(",\"type\":").integer(kind()).raw(",\"userParamInt\":0,\"userParamString\":\"\"");
    w.raw(",\"vUnit\":").integer(vUnit_).raw(",\"velocity\":").real(velocity_).raw(",\"width\":0}");
}

void MoveCommand::writeJson(qor::json::TextWriter& w) const { writeMove(w, true); }

// The incremental move always stores para 0, and neither of its renderings emits it.
IMoveCommand::IMoveCommand(CmdType kind, MoveCmd cmd) : MoveCommand(kind, std::move(cmd), 0) {}
IMoveCommand::IMoveCommand(CmdType kind) : MoveCommand(kind) {}

Json::Value IMoveCommand::toJson() const { return moveJson(); }
void IMoveCommand::writeJson(qor::json::TextWriter& w) const { writeMove(w, false); }

// Starts from a complete SAMOV move with para 0, then replaces the members tied to the target.
Json::Value storedPositionMoveJson(const MoveCmd& cmd, const PositionData& target) {
    Json::Value object = MoveCommand(SAMOV, cmd, 0).toJson();
    // The local position object replaces the 21-value vector; it has no "type" and may contain
    // nulls.
    object["RobotPos"] = PositionInfo(target).toJson();
    // "positionId" takes the position's key, while "posidname" and the move's name keep what
    // moveJson derived from cmd.
    object["positionId"] = target.key;
    // Here coordinate 1 gives unit 2 and any other coordinate gives 1, whereas moveJson gives 2
    // for coordinate 0; e.g. a target in coordinate 0 gets 1.
    object["ParaV"]["m_vUnit"] = target.coord == 1 ? 2 : 1;
    return object;
}

// Only the exact text "MovJ" selects the joint velocity unit; any other text, including other
// spellings, gets the path unit.
MoveCommCommand::MoveCommCommand(std::string moveType, double velocity, double acc, double dec, int time, int pl)
    : Command(MOVE_COMM),
      moveType_(std::move(moveType)),
      velocity_(velocity),
      acc_(acc),
      dec_(dec),
      time_(time),
      pl_(pl),
      vUnit_(moveType_ == "MovJ" ? kJointVelocityUnit : kPathVelocityUnit) {}

// This instruction has no base members: only "type", "moveType" and the five "_p" parameter
// objects.
Json::Value MoveCommCommand::toJson() const {
    Json::Value object(Json::objectValue);
    object["type"] = kind();
    object["moveType"] = moveType_;
    // The velocity is truncated to an integer in the parameter, e.g. 40.9 gives 40.
    object["_pParaV"] = paraJsonWithUnit(truncateToInt(velocity_), vUnit_);
    object["_pParaACC"] = paraJson(acc_);
    object["_pParaDEC"] = paraJson(dec_);
    object["_pParaTIME"] = paraJson(time_);
    object["_pParaPL"] = paraJson(pl_);
    return object;
}

// ----------------------------------------------------------------------------------------
// Wait, output, offset

TimerCommand::TimerCommand(double time) : Command(TIMER), time_(time) {}

Json::Value TimerCommand::toJson() const {
    Json::Value object = baseJson();
    object["paraTime"] = paraJson(time_);
    return object;
}

// The keys "logout", "paraTime", "type", "userParamInt" and "userParamString" are written in
// sorted order, so the text equals toJson()'s tree.
void TimerCommand::writeJson(qor::json::TextWriter& w) const {
    w.raw("{\"logout\":false,\"paraTime\":");
    qor::instructions::writePara(w, time_);
    w.raw(",\"type\":").integer(kind()).raw(",\"userParamInt\":0,\"userParamString\":\"\"}");
}

namespace {
// Kinds other than DOUT and IGH get an empty group text.
std::string ioGroupText(CmdType kind) {
    if (kind == DOUT) return "OT#";
    if (kind == IGH) return "IGH#";
    return "";
}
}  // namespace

// Only this constructor sets portId_, to the literal port; the other two leave it at -1, even when
// params carry a port group.
IOCommand::IOCommand(CmdType kind, int port, bool value) : Command(kind), groupType_(ioGroupText(kind)), portId_(port) {
    params_.paraGroupNum.data = port;
    params_.paraGroupValue.data = value ? 1 : 0;
}

IOCommand::IOCommand(CmdType kind) : Command(kind), groupType_(ioGroupText(kind)) {}

// The group text comes from the caller's params, not from the kind.
IOCommand::IOCommand(CmdType kind, const IOCommandParams& params)
    : Command(kind), groupType_(params.groupType), params_(params) {}

Json::Value IOCommand::toJson() const {
    Json::Value object = baseJson();
    object["groupType"] = groupType_;
    object["portId"] = portId_;
    object["sum"] = 0;
    object["rate"] = 0;
    object["errorHanding"] = params_.errorHanding;
    // "ParaGroup" is always the literal 0, whatever params hold.
    object["ParaGroup"] = paraJson(0);
    object["ParaGroupNum"] = getJsonParaGroup(params_.paraGroupNum);
    object["ParaGroupTime"] = getJsonParaGroup(params_.paraGroupTime);
    object["ParaGroupValue"] = getJsonParaGroup(params_.paraGroupValue);
    return object;
}

void IOCommand::writeJson(qor::json::TextWriter& w) const {
    using qor::instructions::writeParaGroup;
    // As in writeMove, members follow sorted key order so the text equals toJson()'s tree.
    w.raw("{\"ParaGroup\":");
    qor::instructions::writePara(w, 0);
    w.raw(",\"ParaGroupNum\":");
    writeParaGroup(w, params_.paraGroupNum);
    w.raw(",\"ParaGroupTime\":");
    writeParaGroup(w, params_.paraGroupTime);
    w.raw(",\"ParaGroupValue\":");
    writeParaGroup(w, params_.paraGroupValue);
    w.raw(",\"errorHanding\":").integer(params_.errorHanding).raw(",\"groupType\":").string(groupType_);
    w.raw(",\"logout\":false,\"portId\":").integer(portId_).raw(",\"rate\":0,\"sum\":0");
    w.raw(",\"type\":").integer(kind()).raw(",\"userParamInt\":0,\"userParamString\":\"\"}");
}

OffsetCommand::OffsetCommand(CmdType kind, OffsetCommandParam p) : Command(kind), param_(std::move(p)) {}

Json::Value OffsetCommand::toJson() const {
    Json::Value object = baseJson();
    // Each array is created before its loop, so an empty list renders as an empty array rather
    // than null. Strings and integers keep the caller's order.
    Json::Value& calData = object["calData"] = Json::Value(Json::arrayValue);
    for (const std::string& value : param_.calData) calData.append(value);
    Json::Value& datatype = object["datatype"] = Json::Value(Json::arrayValue);
    for (int value : param_.datatype) datatype.append(value);
    object["coord"] = param_.coord;
    object["tool"] = param_.tool;
    object["user"] = param_.user;
    return object;
}
