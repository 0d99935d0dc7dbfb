// Sample process-package records shared by the wire tests and the end-to-end tests.
#pragma once

#include <string>

#include "qor_host/qor_host.h"

namespace qor::test {

/// A weld configuration with every field distinct and inside its range.
inline ArcParam sampleArc() {
    ArcParam p;
    p.weldVoltage = 22.5;
    p.weldCurrent = 180;
    p.arcOnCurrent = 200;
    p.arcOnVoltage = 24;
    p.arcOnTime = 0.5;
    p.arcOnRampEnable = true;
    p.arcOnRampMode = 2;
    p.arcOnRampTime = 100;
    p.arcOffCurrent = 120;
    p.arcOffVoltage = -18;
    p.arcOffTime = 1;
    p.arcOffRampEnable = false;
    p.arcOffRampMode = 1;
    p.arcOffRampTime = 50;
    return p;
}

/// `depth` arrays nested in one another: "[[...]]".
inline std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace qor::test
