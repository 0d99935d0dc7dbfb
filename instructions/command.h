// Base of every instruction object: one instruction of the controller's job-program format,
// rendered as JSON by its own class. Job insertion and the host motion queue both build these
// objects and send what toJson() renders; nothing else knows an instruction's JSON shape.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "messaging/json_text.h"
#include "messaging/queue_motion.h"
#include "qor_host/instructions.h"

/// Instruction kind, emitted as the instruction's "type".
enum CmdType {
    MOVJ = 1,
    MOVL = 2,
    MOVC = 3,
    MOVCA = 4,
    IMOVE = 5,
    MOVS = 6,
    TIMER = 7,
    IF = 9,
    END_IF = 12,
    WHILE = 13,
    END_WHILE = 14,
    DOUT = 16,
    IGH = 17,
    ARC_ON = 23,
    ARC_OFF = 24,
    WAVE_ON = 26,
    WAVE_OFF = 27,
    CIL = 28,
    MOVJ_EXTRA = 32,
    MOVL_EXTRA = 33,
    LABEL = 50,
    JUMP = 51,
    SAMOV = 58,
    TIGWELD_ON = 65,
    TIGWELD_OFF = 66,
    VISION_CRAFT_START = 77,
    VISION_CRAFT_VISUAL_TRIGGER = 78,
    VISION_CRAFT_GET_POS = 80,
    VISION_CRAFT_VISUAL_END = 82,
    UNTIL = 85,
    END_UNTIL = 86,
    MOVE_COMM = 99,
    CONVEYOR_ON = 103,
    CONVEYOR_OFF = 104,
    CONVEYOR_CHECK_POS = 105,
    CONVEYOR_CHECK_END = 106,
    TOFFSETON = 139,
    TOFFSETOFF = 140,
    CONVEYOR_POS = 172,
    SPOT_WELD = 175,
    CONVEYOR_CLEAR = 221
};

/// Names of the coordinate systems: 0 "RF", 1 "BF", 2 "TF", 3 "UF". Filled at load time and
/// only read afterwards, so it is shared between threads without a lock.
extern const std::map<int, std::string> coordMap;
/// The coordMap name of `coord`; "RF" for numbers it does not hold.
const std::string& coordName(int coord);

/// `value` truncated toward zero, saturated at the int range (NaN gives 0): caller numbers
/// that reach an integer key never overflow the conversion.
int truncateToInt(double value);

/// The parameter object of a literal: {"data": value, "secondvalue": 0, "value": 0,
/// "varname": ""}. "data" keeps the JSON type of `data` (integer or real).
Json::Value paraJson(const Json::Value& data);
/// A parameter object with the velocity unit "m_vUnit" added.
Json::Value paraJsonWithUnit(const Json::Value& data, int vUnit);
/// The parameter object of a caller's ParaGroup ("data" a real).
Json::Value getJsonParaGroup(const ParaGroup& group);

/// An instruction object; a host motion queue holds them as QueuedInstruction.
class Command : public QueuedInstruction {
public:
    explicit Command(CmdType kind) : kind_(kind) {}
    ~Command() override = default;

    /// Instructions are built from caller records, never read back: does nothing.
    virtual void fromJson(const Json::Value&) {}
    /// The instruction object.
    Json::Value toJson() const override = 0;
    /// Writes the instruction object's text, byte for byte what the tree writer gives for
    /// toJson(). The kinds sent in bulk (moves, waits) write it straight from their members;
    /// the others write their tree.
    virtual void writeJson(qor::json::TextWriter& w) const { w.value(toJson()); }

    CmdType kind() const { return kind_; }

    /// The vector position object of `values`: {"ctype": 1, "key": "", "data": 21 elements,
    /// "paraVarData": 21 parameter objects}; element i is the real values[i] while i is below
    /// the size, otherwise the integer 0 (with the parameter object of the real 0.0). Values
    /// beyond the 21st are not rendered.
    template <class T>
    Json::Value getParaJson(T values) const;

protected:
    /// The members every instruction ends with: "logout" false, "userParamInt" 0,
    /// "userParamString" "", and "type" the kind.
    Json::Value baseJson() const;

private:
    CmdType kind_;
};

template <>
Json::Value Command::getParaJson<std::vector<double>>(std::vector<double> values) const;

namespace qor::instructions {

/// Number of elements of a position in the instruction format.
constexpr std::size_t kPositionSize = 21;

/// {"data": [...], "paraVarData": [...]} of the first min(size, 21) `values` as reals and,
/// up to 21 elements, `filler` (whose parameter object is that of `fillerPara`).
void fillPosition(Json::Value& object, const std::vector<double>& values, const Json::Value& filler,
                  const Json::Value& fillerPara);

/// The text of paraJson(data) for a real or an integer `data`.
void writePara(qor::json::TextWriter& w, double data);
void writePara(qor::json::TextWriter& w, int data);
/// The text of getJsonParaGroup(group).
void writeParaGroup(qor::json::TextWriter& w, const ParaGroup& group);

}  // namespace qor::instructions
