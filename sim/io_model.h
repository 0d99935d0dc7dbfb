// Digital and analog IO of the simulated controller. Ports are numbered from 1 by requests and
// job instructions; the vectors hold port n at index n - 1.
#pragma once

#include <vector>

namespace qor::sim {

/// Ports of each kind the simulated controller has.
constexpr int kDigitalPortCount = 16;
constexpr int kAnalogPortCount = 8;

struct IoState {
    std::vector<int> digitalOutputs = std::vector<int>(kDigitalPortCount, 0);
    std::vector<int> digitalInputs = std::vector<int>(kDigitalPortCount, 0);
    std::vector<double> analogOutputs = std::vector<double>(kAnalogPortCount, 0.0);
    std::vector<double> analogInputs = std::vector<double>(kAnalogPortCount, 0.0);

    /// Sets digital output `port` (1-based) to 0 or 1 (any value other than 0 sets 1); false
    /// when there is no such port.
    bool setDigitalOutput(int port, int value) {
        if (port < 1 || port > static_cast<int>(digitalOutputs.size())) return false;
        digitalOutputs[static_cast<std::size_t>(port - 1)] = value != 0 ? 1 : 0;
        return true;
    }
};

}  // namespace qor::sim
