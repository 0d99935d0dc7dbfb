/// @file
/// Small enumerations shared by the motion, instruction and condition records, and published
/// to Python under these names.
#pragma once

#include "qor_host/motion.h"

/// Source of an instruction parameter ("value" of a parameter object): a literal number or
/// one of the variable kinds that name where the number is taken from.
enum ParaType {
    ParaType_data = 0,       ///< the number itself
    ParaType_varINT = 1,     ///< local integer variable
    ParaType_varDOUBLE = 2,  ///< local real variable
    ParaType_varBOOL = 3,    ///< local boolean variable
    ParaType_varGINT = 4,    ///< global integer variable
    ParaType_varGDOUBLE = 5, ///< global real variable
    ParaType_varGBOOL = 6    ///< global boolean variable
};

// PosType, the kind of a motion target, is declared with the motion records.

/// Comparison operator of a condition. There is no value 0.
enum LogicType {
    EQUAL_TO = 1,
    LESS = 2,
    GREATER = 3,
    LESS_EQUAL = 4,
    GREATER_EQUAL = 5,
    NOT_EQUAL_TO = 6
};
