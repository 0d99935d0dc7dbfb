// IO of the simulated controller: digital and analog ports, forced digital inputs, the IO
// reset tables, the alarm messages of the digital ports, and the remote-control, hardware
// enable and safety IO settings. Ports are numbered from 1 by requests and job instructions;
// the vectors hold port n at index n - 1. Pure state and rules: no sockets and no JSON.
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qor::sim {

/// Ports of each kind the simulated controller has.
constexpr int kDigitalPortCount = 16;
constexpr int kAnalogPortCount = 8;
/// Entries of each list of an IO reset table, and the table types (1..3).
constexpr int kResetTableSize = 128;
constexpr int kResetTypes = 3;
/// Programs of the fixed remote-program layout (numbered keys 1..10, no reported count).
constexpr int kFixedRemotePrograms = 10;
/// Largest program count of the array layout.
constexpr int kMaxRemotePrograms = 99;

/// One alarm message bound to a digital port.
struct AlarmMessage {
    int msgType = 0;
    int value = 0;
    int enable = 0;
    std::string msg;
};

/// The IO reset table of one robot and type.
struct ResetTable {
    std::vector<int> enable = std::vector<int>(kResetTableSize, 0);
    std::vector<int> value = std::vector<int>(kResetTableSize, 0);
};

/// A port with the value that triggers it (program selection) or that it reports.
struct PortValue {
    int port = 0;
    int value = 0;
};

/// A job program remote mode can select.
struct RemoteJob {
    std::string name;
    int times = 0;
};

/// The inputs of remote mode, in the order of kRemoteInputNames.
constexpr std::size_t kRemoteInputs = 5;
constexpr const char* kRemoteInputNames[kRemoteInputs] = {"clearoutagekeep", "faultReset", "pause", "start", "stop"};

/// Remote-control settings of one robot. Every program list holds the controller's program count.
struct RemoteSettings {
    int defaultSpeed = 100;  ///< 1..100
    bool reserveIsStart = false;
    int waitingTime = 1;  ///< 1..999999
    int reserveTrgTime = 0;
    std::array<int, kRemoteInputs> inPorts{};
    std::array<int, kRemoteInputs> inValues{};
    std::vector<PortValue> selection;  ///< program-selection inputs
    int outagerecover = 0;             ///< power-loss recovery output and its value
    int outagerecoverValue = 0;
    std::vector<PortValue> reports;  ///< program-report outputs
    std::vector<RemoteJob> jobs;     ///< the selectable programs

    void resizeLists(int count) {
        const auto n = static_cast<std::size_t>(count);
        selection.resize(n);
        reports.resize(n);
        jobs.resize(n);
    }
};

/// Hardware enable (deadman) inputs.
struct HardEnable {
    int mode = 0;
    int portOne = 0;
    int portTwo = 0;
};

/// Quick-stop inputs and safety screen of one robot.
struct SafetyIo {
    int quickStopPort1 = 0;
    int quickStopPort2 = 0;
    int quickStopValue1 = 0;
    int quickStopValue2 = 0;
    bool quickStopEnable = false;
    bool quickStopShield1 = false;
    bool quickStopShield2 = false;
    double quickStopTime = 50;  ///< 50..200
    int quickStopShieldTime = 0;
    int screenPort1 = 0;
    int screenPort2 = 0;
    int screenValue1 = 0;
    int screenValue2 = 0;
    bool screenEnable = false;
};

struct IoState {
    std::vector<int> digitalOutputs = std::vector<int>(kDigitalPortCount, 0);
    std::vector<int> digitalInputs = std::vector<int>(kDigitalPortCount, 0);
    std::vector<double> analogOutputs = std::vector<double>(kAnalogPortCount, 0.0);
    std::vector<double> analogInputs = std::vector<double>(kAnalogPortCount, 0.0);
    /// Forced digital inputs: port -> the value it reads as.
    std::map<int, int> forcedInputs;
    /// By (robot, type); a table never written is all zeros.
    std::map<std::pair<int, int>, ResetTable> resetTables;
    std::vector<AlarmMessage> inputAlarms;
    std::vector<AlarmMessage> outputAlarms;
    HardEnable hardEnable;
    std::map<int, SafetyIo> safety;  ///< by robot; never written: the defaults

    static bool isDigitalPort(int port) { return port >= 1 && port <= kDigitalPortCount; }
    static bool isAnalogPort(int port) { return port >= 1 && port <= kAnalogPortCount; }

    /// Sets digital output `port` (1-based) to 0 or 1 (any value other than 0 sets 1); false
    /// when there is no such port.
    bool setDigitalOutput(int port, int value) {
        if (!isDigitalPort(port)) return false;
        digitalOutputs[static_cast<std::size_t>(port - 1)] = value != 0 ? 1 : 0;
        return true;
    }

    /// Forces digital input `port` to `value` (0 or 1), or releases it when `enable` is false;
    /// false when there is no such port.
    bool forceInput(int port, bool enable, int value) {
        if (!isDigitalPort(port)) return false;
        if (enable) {
            forcedInputs[port] = value != 0 ? 1 : 0;
        } else {
            forcedInputs.erase(port);
        }
        return true;
    }

    /// The digital inputs as read: a forced input reads as forced.
    std::vector<int> readInputs() const {
        std::vector<int> values = digitalInputs;
        for (const auto& [port, value] : forcedInputs) values[static_cast<std::size_t>(port - 1)] = value;
        return values;
    }

    /// True when the controller reports no program count and uses ten numbered programs.
    bool fixedProgramLayout() const { return programCount_ == 0; }
    /// Entries of every remote program list.
    int programCount() const { return fixedProgramLayout() ? kFixedRemotePrograms : programCount_; }
    /// Switches to the array layout with `count` programs (1..kMaxRemotePrograms), or to the
    /// fixed layout with 0; every robot's lists take the new length.
    void setProgramLayout(int count) {
        programCount_ = count;
        for (auto& [robot, settings] : remote_) settings.resizeLists(programCount());
    }

    /// Remote settings of `robot`, with lists of the program count.
    RemoteSettings& remote(int robot) {
        auto [it, added] = remote_.try_emplace(robot);
        if (added) it->second.resizeLists(programCount());
        return it->second;
    }

private:
    int programCount_ = 0;
    std::map<int, RemoteSettings> remote_;
};

}  // namespace qor::sim
