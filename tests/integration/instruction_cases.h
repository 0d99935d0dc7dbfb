// Shared inputs and helpers of the suites that check instructions on the wire (job insertion
// and the motion queue): a move target with every field away from its default, condition
// lists, and the wire text of a rendered instruction.
#pragma once

#include <string>
#include <vector>

#include "instructions/command.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"

namespace qor::test {

/// The request text of `value` without its line feed, as it appears inside a request.
inline std::string text(const Json::Value& value) {
    std::string written = qor::json::write(value);
    written.pop_back();  // the line feed
    return written;
}
inline std::string text(const Command& command) { return text(command.toJson()); }

/// `count` values first, first + 1, ...
inline std::vector<double> ramp(double first, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<double>(i);
    return values;
}

/// A named move target with 14 values, coord 1, velocity 20.5 and smoothing 3.
inline MoveCmd target() {
    MoveCmd cmd;
    cmd.targetPosValue = ramp(1, 14);
    cmd.coord = 1;
    cmd.velocity = 20.5;
    cmd.pl = 3;
    cmd.targetPosType = PosType_PType;
    cmd.targetPosName = "P0007";
    return cmd;
}

inline const std::vector<std::vector<Condition>> kGroups = {{Condition(), Condition()}, {Condition()}};
inline const std::vector<int> kLogic = {1};
inline const std::vector<std::vector<int>> kLogicGroups = {{2}, {}};

}  // namespace qor::test
