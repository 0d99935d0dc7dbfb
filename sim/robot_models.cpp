/*
 * Gives each robot type its axis count from a table indexed by type value, and each axis its drive
 * data from one table shared by all types.
 */
#include "sim/robot_models.h"

#include <algorithm>
#include <array>

#include "sim/controller.h"

namespace qor::sim {

int axisCount(int robotType) {
    // By RobotType value: NOTYPE counts as a six-axis arm.
    static constexpr std::array<int, kMaxRobotType + 1> kAxes = {6, 6, 4, 4, 4, 1, 5, 7, 2, 3, 3, 3, 7,
                                                                 4, 4, 6, 4, 4, 6, 5, 4, 5, 5, 6, 4};
    // Types outside 0..kMaxRobotType get kJointCount axes.
    return robotType >= 0 && robotType <= kMaxRobotType ? kAxes[static_cast<std::size_t>(robotType)] : kJointCount;
}

const AxisDrive& axisDrive(int axis) {
    static constexpr std::array<AxisDrive, kJointCount> kDrives = {{
        {121.0, -170.0, 170.0, 1},
        {121.0, -95.0, 135.0, 1},
        {101.0, -80.0, 165.0, -1},
        {81.0, -180.0, 180.0, 1},
        {81.0, -125.0, 125.0, -1},
        {51.0, -360.0, 360.0, 1},
        {50.0, -360.0, 360.0, 1},
    }};
    // Out-of-range axes clamp: axis 9 reads entry 7, axis 0 entry 1.
    return kDrives[static_cast<std::size_t>(std::clamp(axis, 1, kJointCount) - 1)];
}

}  // namespace qor::sim
