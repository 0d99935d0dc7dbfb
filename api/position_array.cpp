/*
 * Builds a position array from an integer header and the first seven of the given values, written
 * as reals.
 */
#include "api/position_array.h"

namespace qor::api::position {

Json::Value build(int coord, const std::vector<double>& values) {
    Json::Value array(Json::arrayValue);
    array.append(coord);
    array.append(coord != 0 ? 1 : 0);
    for (std::size_t i = kConfiguration; i < kValues; ++i) array.append(0);
    for (std::size_t i = 0; i < kValueCount; ++i) array.append(values[i]);
    return array;
}

}  // namespace qor::api::position
