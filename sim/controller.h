// The controller model of qor-sim: up to four robots with their servo state, settings and
// position. Pure state and rules, no sockets and no JSON, so it can be tested on its own. The
// server runs every request on one I/O thread, so the model needs no lock.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qor::sim {

/// Servo states reported under "state". The client library relies on 1 after power off, 3
/// after power on, and on the state not being settable in 2 and 3.
enum ServoState : int {
    kServoStopped = 0,  ///< servo disabled
    kServoReady = 1,    ///< ready, servo power off (the state at start)
    kServoError = 2,    ///< an error is pending; only clearing it leaves this state
    kServoRunning = 3,  ///< servo power on, the robot may move
};

constexpr int kMaxRobots = 4;
constexpr int kJointCount = 7;
constexpr int kExternalAxisCount = 5;
constexpr int kMaxRobotType = 24;

/// A setting with its accepted range (inclusive).
struct Range {
    int min;
    int max;
    bool contains(int value) const { return value >= min && value <= max; }
};
constexpr Range kSpeedRange{0, 103};
constexpr Range kModeRange{0, 2};       // 0 teach, 1 remote, 2 run
constexpr Range kCoordRange{0, 4};      // 0 joint, 1 base, 2 tool, 3 user, 4 world
constexpr Range kTeachTypeRange{0, 1};  // 0 pendant, 1 drag teaching

struct Robot {
    int servoState = kServoReady;
    int speed = 20;
    int mode = 0;
    int coord = 0;
    int teachType = 0;
    int robotType = 1;
    int runningState = 0;  // 0 idle; motion is not simulated yet, so it stays 0
    std::array<double, kJointCount> position{0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0};
    std::array<double, kExternalAxisCount> externalPosition{};
};

class Controller {
public:
    /// `robots` 1..4 robots, all of kinematic type `robotType` (0..24).
    explicit Controller(int robots = 1, int robotType = 1);

    int robotCount() const { return static_cast<int>(robots_.size()); }
    bool hasRobot(int number) const { return number >= 1 && number <= robotCount(); }
    /// Robot `number` (1-based); the caller checks hasRobot first.
    Robot& robot(int number) { return robots_.at(static_cast<std::size_t>(number - 1)); }
    const Robot& robot(int number) const { return robots_.at(static_cast<std::size_t>(number - 1)); }

    bool parallel() const { return parallel_; }
    void setParallel(bool enabled) { parallel_ = enabled; }

    /// The deadman switch acts on every robot: on powers each robot that has no pending
    /// error (state 3), off returns each robot that is not in error to state 1. Returns the
    /// numbers of the robots left in error, which the switch could not change.
    std::vector<int> setDeadman(bool on);

    /// Changes the servo state of robot `number` to `target`. Only 0 and 1 can be set, and
    /// only from 0 or 1: error and power are left through clearError and the deadman switch.
    /// Returns false (nothing changed) when refused.
    bool setServoState(int number, int target);

    /// An error condition on robot `number`: servo power drops and the robot enters state 2.
    void raiseError(int number);
    /// Clears a pending error (state 2 back to 1); false when there was none.
    bool clearError(int number);

    /// True while robot `number` may move (servo power on).
    bool canMove(int number) const { return robot(number).servoState == kServoRunning; }

private:
    std::vector<Robot> robots_;
    bool parallel_ = false;
};

/// Name of a servo state for messages ("ready", "error", ...).
std::string servoStateName(int state);

}  // namespace qor::sim
