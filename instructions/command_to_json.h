// The instruction classes of the job-program format. Each is built from caller arguments and
// records, never changes afterwards (except the conveyor removal type, set right after
// construction), and renders itself with toJson(). Constructors only copy and default: they
// never fail and never communicate. Condition, loop and jump instructions are in
// condition_commands.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "instructions/command.h"
#include "qor_host/motion.h"

/// A named local position of a job. Renders {"ctype", "key", "note", "data", "paraVarData"}
/// with no "type". Only the first 7 values of `posData` are rendered.
class PositionInfo : public Command {
public:
    explicit PositionInfo(PositionData p);
    Json::Value toJson() const override;

private:
    PositionData position_;
};

/// All values of a local position as the controller stores them: {"ctype": 1, "key": name,
/// "note": "", "data", "paraVarData"}, element i the real values[i] while i is below the size,
/// otherwise the integer 0 (also in its parameter object). Values beyond the 21st are not
/// rendered.
Json::Value localPositionValuesJson(const std::string& name, const std::vector<double>& values);

/// A robot motion to a target: joint, linear, circular, spline, incremental, with external
/// axes, circle-interpolation and stored-position kinds.
class MoveCommand : public Command {
public:
    /// Targets shorter than the kind needs (7 values, 14 for the external-axis and incremental
    /// kinds) are completed with zeros; the operations refuse a target shorter than the caller
    /// must give before building a move (holdsTarget, instructions/targets.h).
    MoveCommand(CmdType kind, MoveCmd cmd, int para);
    /// Velocity, acceleration and deceleration 5.0, everything else 0 or empty.
    explicit MoveCommand(CmdType kind);
    Json::Value toJson() const override;
    void writeJson(qor::json::TextWriter& w) const override;

protected:
    /// The instruction object without "para".
    Json::Value moveJson() const;
    /// The text of the instruction object, with "para" when `withPara`.
    void writeMove(qor::json::TextWriter& w, bool withPara) const;

    double velocity_ = 5.0;
    double acc_ = 5.0;
    double dec_ = 5.0;
    int time_ = 0;
    int pl_ = 0;
    int vUnit_;
    std::array<double, qor::instructions::kPositionSize> pos_{};
    PosType targetPosType_ = PosType_data;
    std::string targetPosName_;
    int posidtype_ = 0;
    int para_ = 0;
};

/// The incremental move: as MoveCommand, without the extra parameter; position elements
/// 7..20 take the first 14 target values.
class IMoveCommand : public MoveCommand {
public:
    IMoveCommand(CmdType kind, MoveCmd cmd);
    explicit IMoveCommand(CmdType kind);
    Json::Value toJson() const override;
    void writeJson(qor::json::TextWriter& w) const override;
};

/// The stored-position move of a job: a SAMOV move whose target is the local position
/// `target` (sent to the job separately) rather than the move's own target values.
Json::Value storedPositionMoveJson(const MoveCmd& cmd, const PositionData& target);

/// A move whose kind is given as text: "MovJ", "MovL", "MovC" or "MovS".
class MoveCommCommand : public Command {
public:
    MoveCommCommand(std::string moveType, double velocity, double acc, double dec, int time, int pl);
    Json::Value toJson() const override;

private:
    std::string moveType_;
    double velocity_;
    double acc_;
    double dec_;
    int time_;
    int pl_;
    int vUnit_;
};

/// A wait of `time`.
class TimerCommand : public Command {
public:
    explicit TimerCommand(double time);
    Json::Value toJson() const override;
    void writeJson(qor::json::TextWriter& w) const override;

private:
    double time_;
};

/// A digital output (DOUT, group text "OT#") or an input group instruction (IGH, "IGH#").
class IOCommand : public Command {
public:
    /// Output `port` set to `value`: number group the literal port, time group 0, value
    /// group 1 or 0.
    IOCommand(CmdType kind, int port, bool value);
    /// Port -1, everything else 0 or empty.
    explicit IOCommand(CmdType kind);
    /// Port -1, with the caller's group text, error handling and parameter groups.
    IOCommand(CmdType kind, const IOCommandParams& params);
    Json::Value toJson() const override;
    void writeJson(qor::json::TextWriter& w) const override;

private:
    std::string groupType_;
    int portId_ = -1;
    IOCommandParams params_;
};

/// Offset on (TOFFSETON) and off (TOFFSETOFF).
class OffsetCommand : public Command {
public:
    OffsetCommand(CmdType kind, OffsetCommandParam p);
    Json::Value toJson() const override;

private:
    OffsetCommandParam param_;
};

/// Arc, wave, TIG and spot welding instructions.
class WeldCommand : public Command {
public:
    explicit WeldCommand(CmdType kind);
    WeldCommand(CmdType kind, int arcParameterId);
    WeldCommand(CmdType kind, int tigType, double tig1, double tig2);
    /// Spot welding: arc-start time 0.0 and deformation flag 99999 instead of the defaults.
    WeldCommand(CmdType kind, int arcParameterId, double feedtime);
    Json::Value toJson() const override;

private:
    int arcParameterId_ = 0;
    double feedtime_ = 0.0;
    int tigType_ = 0;
    double tig1_ = 0.0;
    double tig2_ = 0.0;
    double arcStartTime_;
    int anamorphismFlag_ = 0;
};

/// Vision process instructions.
class VisionCommand : public Command {
public:
    VisionCommand(CmdType kind, int id, std::string position = std::string());
    explicit VisionCommand(CmdType kind);
    Json::Value toJson() const override;

private:
    int id_ = 0;
    std::string position_;
};

/// Conveyor tracking instructions.
class ConveyorBeltTrackCommand : public Command {
public:
    /// Position vector of 21 zeros.
    ConveyorBeltTrackCommand(CmdType kind, int id, std::string position = std::string());
    /// The position vector is 21 zeros unless `postype` is 0 and `pos` holds more than 20
    /// values, which are then taken.
    ConveyorBeltTrackCommand(CmdType kind, int id, int postype, std::vector<double> pos, int velocity, int acc);
    /// Conveyor 1, empty position vector.
    explicit ConveyorBeltTrackCommand(CmdType kind);
    void setRemoveType(int removeType) { removeType_ = removeType; }
    Json::Value toJson() const override;

private:
    int id_ = 1;
    int postype_ = 0;
    std::vector<double> pos_;
    int velocity_ = 0;
    int acc_ = 0;
    std::string position_;
    int removeType_ = 0;
};
