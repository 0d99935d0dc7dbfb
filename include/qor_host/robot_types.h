/// @file
/// Kinematic robot types, as reported by the controller's robot type query. The underlying
/// type is fixed so that any value a controller reports is a valid (if unnamed) RobotType.
#pragma once

/// Kinematic type of a robot; values the library has no name for are valid too.
enum RobotType : int {
    NOTYPE = 0,
    SIX_AXLE_GENERAL = 1,
    FOUR_AXLE_SCARA = 2,
    FOUR_AXLE_STACK = 3,
    FOUR_AXLE_GENERAL = 4,
    ONE_AXLE_GENERAL = 5,
    FIVE_AXLE_GENERAL = 6,
    SIX_AXLE_ONE_GENERAL = 7,
    TWO_AXLE_SCARA = 8,
    THREE_AXLE_SCARA = 9,
    THREE_AXLE_ANGLE = 10,
    THREE_AXLE_ABNORMITY = 11,
    SEVEN_AXLE_GENERAL = 12,
    FOUR_AXLE_SCARA_ABNORMITY = 13,
    FOUR_AXLE_PALLET_1 = 14,
    SIX_AXLE_SPRAY = 15,
    FOUR_AXLE_ANGLE = 16,
    FOUR_AXLE_POLAR_ABNORMITY = 17,
    SIX_AXLE_ABNORMITY = 18,
    GANTRY_WELD = 19,
    R_DELTA = 20,
    R_WINE_CHAMFER = 21,
    R_GANTRY_WELD_2_ = 22,
    R_GENERAL_5S_COLLABORATIVE_ = 23,
    FOUR_AXLE_SCARA_ABNORMITY_3_ = 24
};
