/// @file
/// Caller-facing records of job instructions: parameters that may name a variable, typed
/// variable values, named positions, output and offset arguments, and the comparisons of
/// loop, if and jump conditions.
///
/// A compound condition travels as three lists, always together and in this order:
/// - groups, std::vector<std::vector<Condition>>: one inner list of comparisons per group;
/// - logic, std::vector<int>: operator codes joining the groups;
/// - logic groups, std::vector<std::vector<int>>: per group, the operator codes joining its
///   comparisons.
/// The operator codes are the controller's; the library neither evaluates nor checks them.
#pragma once

#include <string>
#include <vector>

#include "qor_host/enums.h"
#include "qor_host/motion.h"

/// One instruction parameter: a literal number (`value` ParaType_data) or a variable of the
/// kind `value` names, called `varname`.
struct ParaGroup {
    double data = 0;  ///< the literal number
    int secondvalue = 0;  ///< second value of the parameter
    int value = ParaType_data;  ///< a ParaType value
    std::string varname;  ///< variable name, when `value` names a kind of variable
};

/// One typed variable value. Used by no operation of the library; offered for callers.
struct Variant {
    /// A value `value` of kind `type` called `name`.
    Variant(ParaType type, double value, const std::string& name)
        : varType(type), varValue(value), varName(name) {}
    /// Sets all three fields.
    void setData(ParaType type, double value, const std::string& name = "") {
        varType = type;
        varValue = value;
        varName = name;
    }
    ParaType varType;  ///< kind of the value
    double varValue;  ///< the value
    std::string varName;  ///< name of the variable
};

/// A named position (local position of a job).
struct PositionData {
    PositionData() = default;
    /// `type` becomes PosType_PType when `key` begins with "P", else PosType_data.
    PositionData(const std::string& key, const std::vector<double>& posData, int coord, int toolNum, int userNum)
        : key(key),
          posData(posData),
          coord(coord),
          toolNum(toolNum),
          userNum(userNum),
          type(key.rfind('P', 0) == 0 ? PosType_PType : PosType_data) {}
    std::string key;              ///< position name
    std::vector<double> posData;  ///< the robot's values, at most 7 (further values are not sent)
    int coord = 0;                ///< coordinate system
    int toolNum = 0;              ///< tool number
    int userNum = 0;              ///< user coordinate number
    PosType type = PosType_data;  ///< kind of position
};

/// Arguments of a digital output instruction.
struct IOCommandParams {
    std::string groupType;     ///< output group text
    int errorHanding = 0;      ///< error handling
    ParaGroup paraGroupNum;    ///< output number
    ParaGroup paraGroupTime;   ///< time
    ParaGroup paraGroupValue;  ///< output value
};

/// Arguments of an offset-on instruction.
struct OffsetCommandParam {
    std::vector<std::string> calData = std::vector<std::string>(7, "0");  ///< the seven offset values, as text
    std::string coord = "BF";  ///< coordinate system of the offset
    std::vector<int> datatype = std::vector<int>(7, 0);  ///< kind of each of the seven values
    int tool = -1;  ///< tool number (-1: none)
    int user = -1;  ///< user coordinate number (-1: none)
};

/// One comparison of a condition.
struct Condition {
    std::string desValue = "0";    ///< comparison value as text
    std::string key = "I001";      ///< name of the compared item
    LogicType logicType = EQUAL_TO;  ///< comparison operator
    ParaGroup paraGroupOne;        ///< first operand
    ParaGroup paraGroupTwo;        ///< second operand
};
