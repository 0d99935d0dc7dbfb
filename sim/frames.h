// Frame arithmetic of the simulated controller.
#pragma once

#include <optional>

#include "sim/controller.h"

namespace qor::sim {

/// The user frame with its origin at `origin`, its X axis towards `onX` and `inPlane` in its
/// XY plane (on the side of positive Y), from the first three values of each position. The
/// orientation is A, B, C in radians, the rotation Rz(C) * Ry(B) * Rx(A). Nothing when the
/// points do not span a plane.
std::optional<Frame> frameThroughPoints(const Position& origin, const Position& onX, const Position& inPlane);

}  // namespace qor::sim
