// The controller model of qor-sim: up to four robots with their servo state, settings,
// position and motion, their frames and calibration points, and the controller's global data.
// Pure state and rules, no sockets and no JSON, so it can be tested on its own. The server
// runs every request and every clock tick on one I/O thread, so the model needs no lock.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "sim/io_model.h"
#include "sim/motion.h"
#include "sim/process_model.h"

namespace qor::sim {

/// Servo states reported under "state". The client library relies on 1 after power off, 3
/// after power on, and on the state not being settable in 2 and 3.
enum ServoState : int {
    kServoStopped = 0,  ///< servo disabled
    kServoReady = 1,    ///< ready, servo power off (the state at start)
    kServoError = 2,    ///< an error is pending; only clearing it leaves this state
    kServoRunning = 3,  ///< servo power on, the robot may move
};

/// Running states reported under "status".
enum RunningState : int {
    kRunIdle = 0,    ///< standing still
    kRunMoving = 1,  ///< a move, jog or servo stream is under way
};

constexpr int kMaxRobots = 4;
constexpr int kMaxRobotType = 24;

/// The values of a robot's own axes.
using Position = std::array<double, kJointCount>;
/// Where a robot starts and where a go-home move takes it.
constexpr Position kHomePosition{0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0};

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

/// A frame: X, Y, Z of its origin and its orientation A, B, C.
using Frame = std::array<double, 6>;

/// A stored tool frame: the tool centre point and orientation, and the payload it carries.
struct ToolFrame {
    Frame pose{};
    double payloadMass = 0;
    double payloadInertia = 0;
    std::array<double, 3> payloadMassCenter{};
};

struct Robot {
    int servoState = kServoReady;
    int speed = 20;  ///< override of every commanded speed, in percent
    int mode = 0;
    int coord = 0;
    int teachType = 0;
    int robotType = 1;
    int runningState = kRunIdle;
    Position position = kHomePosition;
    std::array<double, kExternalAxisCount> externalPosition{};
    Motion motion;
    Axes velocity{};  ///< of every axis during the last clock tick, units per second

    int toolNumber = 0;
    int userNumber = 0;
    std::map<int, ToolFrame> tools;                    ///< by tool number; a missing one is all zeros
    std::map<int, Frame> userFrames;                   ///< by user number; a missing one is all zeros
    /// Recorded calibration points by procedure (e.g. "user 3") and point number.
    std::map<std::string, std::map<int, Position>> calibrationPoints;
    std::array<double, kJointCount> zeroOffsets{};  ///< per axis, in axis units
    std::array<int, 4> fourPointStatus{};            ///< status of each marked point, 0 unmarked
    bool fourPointSolved = false;                    ///< the last four-point calculation succeeded

    /// Every axis: the robot's own, then the external ones.
    Axes axes() const;
    void setAxes(const Axes& axes);
};

/// A global variable: its type as named by the "varType" numbers (0 integer, 1 double,
/// 2 boolean, 3 string) and its value, already converted to that type.
struct GlobalVariable {
    int type = 0;
    double value = 0;
};

/// Data every robot and job shares, by name.
struct GlobalData {
    std::map<std::string, std::vector<double>> positions;      ///< 14 values each
    std::map<std::string, std::vector<double>> syncPositions;  ///< 21 values each
    std::map<std::string, GlobalVariable> variables;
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

    /// Robot `number` starts `motion` (a function that sets up its Motion) and reports that it
    /// moves until the motion ends.
    template <class Start>
    void startMotion(int number, Start&& start) {
        Robot& r = robot(number);
        start(r.motion, r.axes());
        r.runningState = r.motion.active() ? kRunMoving : kRunIdle;
    }
    /// Ends the motion of robot `number` where it is.
    void stopMotion(int number);
    /// Advances every robot's motion by `seconds` of simulated time.
    void advance(double seconds);

    GlobalData& globals() { return globals_; }
    /// The controller's IO, shared by every robot.
    IoState& io() { return io_; }
    const IoState& io() const { return io_; }
    /// Settings and welding state of the process packages.
    ProcessModel& process() { return process_; }

private:
    std::vector<Robot> robots_;
    bool parallel_ = false;
    GlobalData globals_;
    IoState io_;
    ProcessModel process_;
};

/// Name of a servo state for messages ("ready", "error", ...).
std::string servoStateName(int state);

}  // namespace qor::sim
