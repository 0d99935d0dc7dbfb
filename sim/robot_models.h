// What the simulator knows of each kinematic robot type and of the drives of its axes.
#pragma once

namespace qor::sim {

/// Number of axes of robot type `robotType` (0..24): how many the jog, the joint parameters
/// and the encoder reads accept.
int axisCount(int robotType);

/// Drive data of one axis, shared by every robot type.
struct AxisDrive {
    double reductionRatio;  ///< motor turns per axis turn
    double lowLimit;        ///< software limits, axis units
    double highLimit;
    int direction;          ///< +1 or -1: the motor's sense of rotation
};
constexpr int kEncoderResolution = 131072;  ///< counts per motor turn
constexpr double kRatedMotorSpeed = 3000.0;  ///< rpm
constexpr double kMaxMotorSpeed = 4500.0;    ///< rpm

/// Axis `axis` (1..7); the external axes use the drive of axis 7.
const AxisDrive& axisDrive(int axis);

}  // namespace qor::sim
