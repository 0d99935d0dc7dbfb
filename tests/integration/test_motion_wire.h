// Wire checks of the robot-state and motion tests, on top of the shared table-driven checks:
// refused calls must send nothing, and target lists are built as ramps of whole numbers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/integration/wire_cases.h"

namespace qor::test {

struct RefusalCase {
    const char* name;
    std::function<int(SOCKETFD)> call;
    int result;
};

/// Runs every case, expecting its result, then checks that none of them sent anything.
inline void expectRefusedSilently(FakeController& fake, SOCKETFD handle, const std::vector<RefusalCase>& cases) {
    const std::size_t before = fake.received().size();
    for (const auto& c : cases) EXPECT_EQ(c.call(handle), c.result) << c.name;
    expectNothingSentSince(fake, handle, before);
}

/// A list of `count` reals starting at `first`, counting up by 1.
inline std::vector<double> ramp(double first, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<double>(i);
    return values;
}

/// The JSON text of ramp(first, count): "[1.0,2.0,...]".
inline std::string rampText(int first, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i ? "," : "") + std::to_string(first + static_cast<int>(i)) + ".0";
    }
    return text + "]";
}

}  // namespace qor::test
