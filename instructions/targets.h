// How many values a motion target holds, and the one check of a caller's target that every
// operation moving the robot makes (direct moves, job insertion, the motion queue) before
// anything is built or sent.
#pragma once

#include <cstddef>
#include <vector>

#include "instructions/command.h"
#include "qor_host/motion.h"

namespace qor::instructions {

/// Values of a target of the robot axes, and of the robot axes followed by the external axes.
constexpr std::size_t kRobotAxes = 7;
constexpr std::size_t kWithExternalAxes = 14;

/// True when `values` holds the `count` values a move takes from it. A shorter target is
/// refused with PARAM_ERR, never completed: the controller would take every missing value as
/// 0 and drive those axes there.
inline bool holdsTarget(const std::vector<double>& values, std::size_t count) { return values.size() >= count; }

/// Target values a move instruction of `kind` renders: kWithExternalAxes for the external-axis
/// kinds (MOVJ_EXTRA to MOVJ_EXTRA + 2) and the incremental move, kRobotAxes for the others.
std::size_t targetValueCount(CmdType kind);

/// Target values a caller gives a move instruction of `kind`: what it renders, except that the
/// incremental move needs only the robot axes, since an external-axis increment left out is 0
/// and moves nothing.
std::size_t targetValuesNeeded(CmdType kind);

/// True when `cmd`'s target gives what a move instruction of `kind` needs.
inline bool holdsTarget(const MoveCmd& cmd, CmdType kind) {
    return holdsTarget(cmd.targetPosValue, targetValuesNeeded(kind));
}

}  // namespace qor::instructions
