/*
 * Builds the JSON pieces that all instructions share, in two forms: Json::Value trees (literal
 * parameter objects, the base members and 21-element position vectors) and direct text through
 * TextWriter that matches those trees for literals and parameter groups. The tree helpers build on
 * each other: paraJsonWithUnit extends paraJson, and fillPosition calls paraJson once per position
 * element. The writePara and writeParaGroup functions write the same members in the key order the
 * tree writer uses, so both paths give the same text.
 */
#include "instructions/command.h"

#include <cmath>
#include <limits>

const std::map<int, std::string> coordMap = {{0, "RF"}, {1, "BF"}, {2, "TF"}, {3, "UF"}};

const std::string& coordName(int coord) {
    const auto found = coordMap.find(coord);
    // Numbers not in the map fall back to entry 0, so the returned reference always points into
    // the map; e.g. 7 gives "RF".
    return found != coordMap.end() ? found->second : coordMap.at(0);
}

int truncateToInt(double value) {
    // The checks run before the cast because converting NaN or an out-of-range double to int is
    // undefined; e.g. 3e10 gives the int maximum and -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

Json::Value paraJson(const Json::Value& data) {
    Json::Value para(Json::objectValue);
    para["data"] = data;
    para["secondvalue"] = 0;
    para["value"] = ParaType_data;
    para["varname"] = "";
    return para;
}

Json::Value paraJsonWithUnit(const Json::Value& data, int vUnit) {
    Json::Value para = paraJson(data);
    para["m_vUnit"] = vUnit;
    return para;
}

Json::Value getJsonParaGroup(const ParaGroup& group) {
    Json::Value para(Json::objectValue);
    para["data"] = group.data;
    para["secondvalue"] = group.secondvalue;
    para["value"] = group.value;
    para["varname"] = group.varname;
    return para;
}

Json::Value Command::baseJson() const {
    Json::Value object(Json::objectValue);
    object["type"] = kind_;
    object["logout"] = false;
    object["userParamInt"] = 0;
    object["userParamString"] = "";
    return object;
}

template <>
Json::Value Command::getParaJson<std::vector<double>>(std::vector<double> values) const {
    Json::Value object(Json::objectValue);
    object["ctype"] = 1;
    object["key"] = "";
    // Missing elements are the integer 0, but their parameter objects hold the real 0.0.
    qor::instructions::fillPosition(object, values, 0, 0.0);
    return object;
}

namespace qor::instructions {

void fillPosition(Json::Value& object, const std::vector<double>& values, const Json::Value& filler,
                  const Json::Value& fillerPara) {
    // Each array is assigned fresh, which replaces any earlier "data" or "paraVarData". The loop
    // then appends exactly kPositionSize elements and ignores any extra values.
    Json::Value& data = object["data"] = Json::Value(Json::arrayValue);
    Json::Value& paraVarData = object["paraVarData"] = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < kPositionSize; ++i) {
        const bool given = i < values.size();
        data.append(given ? Json::Value(values[i]) : filler);
        paraVarData.append(paraJson(given ? Json::Value(values[i]) : fillerPara));
    }
}

namespace {
// The members of a literal's parameter object after "data".
constexpr std::string_view kParaTail = ",\"secondvalue\":0,\"value\":0,\"varname\":\"\"}";
static_assert(ParaType_data == 0, "kParaTail writes the literal parameter type as 0");
}  // namespace

void writePara(qor::json::TextWriter& w, double data) { w.raw("{\"data\":").real(data).raw(kParaTail); }
void writePara(qor::json::TextWriter& w, int data) { w.raw("{\"data\":").integer(data).raw(kParaTail); }

void writeParaGroup(qor::json::TextWriter& w, const ParaGroup& group) {
    // Keys are written in sorted order, the order in which the tree writer emits object members.
    // "data" is always written as a real, even when it holds a whole number.
    w.raw("{\"data\":").real(group.data).raw(",\"secondvalue\":").integer(group.secondvalue);
    w.raw(",\"value\":").integer(group.value).raw(",\"varname\":").string(group.varname).raw('}');
}

}  // namespace qor::instructions
