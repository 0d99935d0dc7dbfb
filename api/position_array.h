// The position array of the controller's job-program format: a coordinate header, the seven
// values of the robot and, in synchronised positions, the seven external-axis values.
#pragma once

#include <cstddef>
#include <vector>

#include <json/json.h>

namespace qor::api::position {

// Indexes of the header.
constexpr std::size_t kCoord = 0;          ///< coordinate system
constexpr std::size_t kCoordFlag = 1;      ///< 1 when the coordinate system is not 0, else 0
constexpr std::size_t kConfiguration = 2;  ///< robot configuration
constexpr std::size_t kTool = 3;           ///< tool number
constexpr std::size_t kUser = 4;           ///< user frame number
constexpr std::size_t kValues = 7;         ///< first of the robot's values
constexpr std::size_t kValueCount = 7;
constexpr std::size_t kSize = 14;      ///< header and robot values
constexpr std::size_t kSyncSize = 21;  ///< with the external axes

/// The array for the first seven `values` in coordinate system `coord`: the header as
/// integers (coord, its flag, then zeros), the values as reals. `values` holds at least seven.
Json::Value build(int coord, const std::vector<double>& values);

}  // namespace qor::api::position
