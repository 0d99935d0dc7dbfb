// A job line as a person reads it: the instruction's kind, its target, its speed and the
// parameters that matter, made from the line's JSON ("MOVJ RF (0, 0, 90, 0, -90, 0, 0)
// V=40 PL=0", "TIMER 1.5 s", "DOUT OT#4 = 1").
#pragma once

#include <cstddef>
#include <string>

namespace qor::view {

/// Longest description, in bytes; a longer one is cut and ends in "...".
constexpr std::size_t kMaxDescription = 160;

/// The description of one job line. A line that is not an instruction object is described by
/// what it is ("(not JSON)", "(not an instruction)"); never throws.
std::string describeInstruction(const std::string& json);

}  // namespace qor::view
