// End-to-end flows through the library against the real qor-sim: a fixture that starts the
// simulator and connects, and the polling every motion flow needs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qor_host/qor_host.h"
#include "tests/sim/sim_process.h"

namespace qor::test {

/// How long a flow waits for the simulator to reach a state.
constexpr std::chrono::seconds kSimDeadline{10};

class SimClientTest : public ::testing::Test {
protected:
    /// Starts qor-sim on `address` with a command port of the operating system's choice, the
    /// servo-streaming and file services off unless `args` turn them on, and connects `handle`.
    void start(const std::vector<std::string>& args = {}, const std::string& address = "127.0.0.1") {
        std::vector<std::string> all{"--listen", address + ":0", "--servo-port", "0", "--file-port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        sim = std::make_unique<SimProcess>(all);
        ASSERT_TRUE(sim->waitUntilListening());
        simAddress = address;
        handle = connect(sim->port("command"));
    }
    SOCKETFD connect(const std::string& port) {
        const SOCKETFD h = connect_robot(simAddress, port);
        EXPECT_GT(h, 0) << simAddress << ":" << port;
        handles.push_back(h);
        return h;
    }
    void TearDown() override {
        for (SOCKETFD h : handles) disconnect_robot(h);
        if (sim) {
            EXPECT_EQ(sim->stop(), 0);  // a crash or a sanitizer report gives another status
        }
    }

    std::unique_ptr<SimProcess> sim;
    std::string simAddress;
    std::vector<SOCKETFD> handles;
    SOCKETFD handle = -1;
};

/// Polls until `done()` holds; false when the deadline passes first.
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds deadline = kSimDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// Waits until the simulator has worked through every request sent on `handle` so far: it
/// serves a connection's requests in order, so the reply to one more query comes after all of
/// them. That query waits up to kSimDeadline, not the default reply time: a simulator still busy
/// with a flood of requests (deeply nested ones take long under the sanitizers, on a loaded
/// machine) is slow, not silent. The connection's waits are as before afterwards.
inline bool waitUntilServed(SOCKETFD handle) {
    Timeouts saved;
    if (get_timeouts(handle, saved) != SUCCESS) return false;
    Timeouts patient = saved;
    patient.replyMs = static_cast<int>(std::chrono::milliseconds(kSimDeadline).count());
    if (set_timeouts(handle, patient) != SUCCESS) return false;
    int state = -1;
    const int rc = get_servo_state(handle, state);
    set_timeouts(handle, saved);
    return rc == SUCCESS;
}

inline int runningState(SOCKETFD handle, int robot = 1) {
    int state = -1;
    EXPECT_EQ(get_robot_running_state_robot(handle, robot, state), SUCCESS);
    return state;
}

/// The robot's seven values followed by its five external axes.
inline std::vector<double> axesOf(SOCKETFD handle, int robot = 1) {
    std::vector<double> position, external;
    EXPECT_EQ(get_current_position_robot(handle, robot, 0, position), SUCCESS);
    EXPECT_EQ(get_current_extra_position_robot(handle, robot, external), SUCCESS);
    position.insert(position.end(), external.begin(), external.end());
    return position;
}

inline bool waitUntilIdle(SOCKETFD handle, int robot = 1) {
    return eventually([&] { return runningState(handle, robot) == 0; });
}

inline void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << ", value " << i;
}

}  // namespace qor::test
