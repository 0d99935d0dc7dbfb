// Argument conversions shared by the C functions: C arrays to and from the library's vectors
// and records, and the guard that keeps every exception on this side of the C boundary.
#pragma once

#include <exception>
#include <vector>

#include "qor_host/motion.h"
#include "qor_host/types.h"

namespace qor::c {

/// Input positions are read as exactly this many values, and output positions written so.
constexpr std::size_t kPositionValues = 7;
/// Values of an external-axis position written to a caller's array.
constexpr std::size_t kExtraPositionValues = 5;

/// The 7 values at `pos`.
inline std::vector<double> positionFrom(const double* pos) { return std::vector<double>(pos, pos + kPositionValues); }

/// Copies the elements of `values` to `out`, converted to double, but never more than the
/// `room` values the caller's array is documented to hold.
template <class T>
void copyOut(const std::vector<T>& values, double* out, std::size_t room) {
    for (std::size_t i = 0; i < values.size() && i < room; ++i) out[i] = static_cast<double>(values[i]);
}

/// A move with the record's defaults except the five fields a C caller gives.
inline MoveCmd moveFrom(int coord, double velocity, double acc, double dec, const double* pos) {
    MoveCmd cmd;
    cmd.targetPosValue = positionFrom(pos);
    cmd.coord = coord;
    cmd.velocity = velocity;
    cmd.acc = acc;
    cmd.dec = dec;
    return cmd;
}

/// Runs `body`; an exception (only an allocation failure can escape the library) becomes -5
/// instead of crossing the C boundary.
template <class Body>
int shielded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return EXCEPTION;
    }
}

}  // namespace qor::c
