/*
 * Turns the JSON of one job line into a short line a person can read. describeInstruction parses
 * the text and hands the object to describe, which picks a rule by the numeric "type". kindName
 * supplies the name, move kinds show their target, velocity and PL/ACC/DEC, and a few other kinds
 * have a layout of their own. Every other kind lists its scalar and parameter members. number and
 * para format every value, with "?" standing for a missing or non-numeric one, and the finished
 * text is cut to kMaxDescription bytes.
 */
#include "sim/instruction_text.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <json/json.h>

#include "instructions/command.h"
#include "messaging/json_text.h"

namespace qor::view {

namespace {

// The instruction kinds by the names the library gives them.
const char* kindName(int type) {
    // A value outside these cases gives nullptr, and describe then writes "type N".
    switch (static_cast<CmdType>(type)) {
        case MOVJ: return "MOVJ";
        case MOVL: return "MOVL";
        case MOVC: return "MOVC";
        case MOVCA: return "MOVCA";
        case IMOVE: return "IMOVE";
        case MOVS: return "MOVS";
        case TIMER: return "TIMER";
        case IF: return "IF";
        case END_IF: return "END_IF";
        case WHILE: return "WHILE";
        case END_WHILE: return "END_WHILE";
        case DOUT: return "DOUT";
        case IGH: return "IGH";
        case ARC_ON: return "ARC_ON";
        case ARC_OFF: return "ARC_OFF";
        case WAVE_ON: return "WAVE_ON";
        case WAVE_OFF: return "WAVE_OFF";
        case CIL: return "CIL";
        case MOVJ_EXTRA: return "MOVJ_EXTRA";
        case MOVL_EXTRA: return "MOVL_EXTRA";
        case LABEL: return "LABEL";
        case JUMP: return "JUMP";
        case SAMOV: return "SAMOV";
        case TIGWELD_ON: return "TIGWELD_ON";
        case TIGWELD_OFF: return "TIGWELD_OFF";
        case VISION_CRAFT_START: return "VISION_START";
        case VISION_CRAFT_VISUAL_TRIGGER: return "VISION_TRIGGER";
        case VISION_CRAFT_GET_POS: return "VISION_GET_POS";
        case VISION_CRAFT_VISUAL_END: return "VISION_END";
        case UNTIL: return "UNTIL";
        case END_UNTIL: return "END_UNTIL";
        case MOVE_COMM: return "MOVE";
        case CONVEYOR_ON: return "CONVEYOR_ON";
        case CONVEYOR_OFF: return "CONVEYOR_OFF";
        case CONVEYOR_CHECK_POS: return "CONVEYOR_CHECK_POS";
        case CONVEYOR_CHECK_END: return "CONVEYOR_CHECK_END";
        case TOFFSETON: return "TOFFSETON";
        case TOFFSETOFF: return "TOFFSETOFF";
        case CONVEYOR_POS: return "CONVEYOR_POS";
        case SPOT_WELD: return "SPOT_WELD";
        case CONVEYOR_CLEAR: return "CONVEYOR_CLEAR";
    }
    return nullptr;
}

// The kinds whose JSON carries RobotPos, ParaV and the optional PL/ACC/DEC members that describe
// prints for moves.
bool isMove(int type) {
    switch (static_cast<CmdType>(type)) {
        case MOVJ: case MOVL: case MOVC: case MOVCA: case IMOVE: case MOVS: case CIL:
        case MOVJ_EXTRA: case MOVL_EXTRA: case SAMOV:
            return true;
        default:
            return false;
    }
}

// Six significant digits with no trailing zeros: 90 gives "90" and 0.1234567 gives "0.123457". NaN
// and infinity give "?".
std::string number(double value) {
    if (!std::isfinite(value)) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string number(const Json::Value& value) { return value.isNumeric() ? number(value.asDouble()) : "?"; }

// A parameter object {"data", "value", "varname", "secondvalue"}: the variable it names, or its
// value; a plain number or text as it is.
std::string para(const Json::Value& value) {
    // A non-empty variable name wins over the value. An object without a numeric "data" gives "?".
    if (value.isObject()) {
        const Json::Value& name = value["varname"];
        if (name.isString() && !name.asString().empty()) return name.asString();
        return number(value["data"]);
    }
    if (value.isString()) return value.asString();
    if (value.isBool()) return value.asBool() ? "true" : "false";
    return number(value);
}

// The target of a move: a stored position by its name, or the robot's values of the position
// array (elements 7 onwards) with the coordinate system of element 0.
std::string target(const Json::Value& position) {
    // A non-empty "key" wins. Otherwise "data" needs element 0 and at least one value. With 14
    // elements, elements 7..13 give seven numbers; with 10 elements, elements 7..9 give three.
    if (!position.isObject()) return "";
    const Json::Value& key = position["key"];
    if (key.isString() && !key.asString().empty()) return key.asString();
    const Json::Value& data = position["data"];
    if (!data.isArray() || data.size() < 8) return "";
    std::string text = coordName(data[0u].isNumeric() ? data[0u].asInt() : 0) + " (";
    constexpr Json::ArrayIndex kFirstValue = 7;
    constexpr Json::ArrayIndex kValues = 7;
    for (Json::ArrayIndex i = kFirstValue; i < data.size() && i < kFirstValue + kValues; ++i) {
        if (i > kFirstValue) text += ", ";
        text += number(data[i]);
    }
    return text + ")";
}

// The velocity as the instruction holds it; its unit depends on the controller's setting.
std::string velocity(const Json::Value& speed) { return speed.isObject() ? " V=" + para(speed) : ""; }

// A label as jobs hold it, "[$name$]", as its name.
std::string labelName(const Json::Value& label) {
    // "[$start$]" gives "start" and "[$$]" gives an empty name. Text without both markers is
    // returned unchanged.
    std::string text = label.isString() ? label.asString() : "";
    if (text.size() >= 4 && text.compare(0, 2, "[$") == 0 && text.compare(text.size() - 2, 2, "$]") == 0) {
        text = text.substr(2, text.size() - 4);
    }
    return text;
}

// Members that describe never shows in the generic member list.
bool internal(const std::string& key) {
    return key == "type" || key == "logout" || key == "userParamInt" || key == "userParamString";
}

// The members of an instruction the describer has no rule for: scalars and parameter objects.
std::string members(const Json::Value& root) {
    // Members come in key order. Arrays, and objects without "data", are skipped. The loop stops
    // once the limit is passed, since describeInstruction cuts the rest anyway.
    std::string text;
    for (const std::string& key : root.getMemberNames()) {
        if (internal(key)) continue;
        const Json::Value& value = root[key];
        const bool parameter = value.isObject() && value.isMember("data");
        if (!parameter && !value.isNumeric() && !value.isString() && !value.isBool()) continue;
        text += " " + key + "=" + para(value);
        if (text.size() > kMaxDescription) break;
    }
    return text;
}

std::string describe(const Json::Value& root) {
    if (!root.isObject() || !root["type"].isNumeric()) return "(not an instruction)";
    const int type = root["type"].asInt();
    const char* name = kindName(type);
    std::string text = name ? name : "type " + std::to_string(type);
    // This kind keeps its parameters under underscore-prefixed keys and always prints all four, so
    // an absent one shows as "?".
    if (type == MOVE_COMM) {
        text += " " + para(root["moveType"]) + velocity(root["_pParaV"]) + " ACC=" + para(root["_pParaACC"]) +
                " DEC=" + para(root["_pParaDEC"]) + " PL=" + para(root["_pParaPL"]);
    } else if (isMove(type)) {
        const std::string where = target(root["RobotPos"]);
        if (!where.empty()) text += " " + where;
        text += velocity(root["ParaV"]);
        // Checked with isMember so that an absent parameter prints nothing rather than "?".
        if (root.isMember("ParaPL")) text += " PL=" + para(root["ParaPL"]);
        if (root.isMember("ParaACC")) text += " ACC=" + para(root["ParaACC"]);
        if (root.isMember("ParaDEC")) text += " DEC=" + para(root["ParaDEC"]);
    } else if (type == TIMER) {
        text += " " + para(root["paraTime"]) + " s";
    } else if (type == DOUT || type == IGH) {
        // The group type and port number are joined without a space, as in "DOUT OT#4 = 1".
        text += " " + para(root["groupType"]) + para(root["ParaGroupNum"]) + " = " + para(root["ParaGroupValue"]);
    } else if (type == LABEL || type == JUMP) {
        text += " " + labelName(root["label"]);
        if (root["jumpConditionFlag"].isBool() && root["jumpConditionFlag"].asBool()) text += " if ...";
    } else {
        text += members(root);
    }
    return text;
}

}  // namespace

// A parse failure and a thrown exception (such as nesting that is too deep) both give "(not
// JSON)", so no exception leaves this function.
std::string describeInstruction(const std::string& json) {
    std::string text;
    try {
        Json::Value root;
        text = qor::json::parse(json, root) ? describe(root) : "(not JSON)";
    } catch (const std::exception&) {
        text = "(not JSON)";
    }
    if (text.size() > kMaxDescription) {
        // Steps back over UTF-8 continuation bytes so a multibyte character is not split. A
        // 300-byte text is cut at byte 157 or earlier and becomes at most 160 bytes with the
        // "...".
        std::size_t end = kMaxDescription - 3;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end) + "...";
    }
    return text;
}

}  // namespace qor::view
