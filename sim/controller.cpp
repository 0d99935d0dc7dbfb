/*
 * Implements the Controller's rules. The constructor checks the robot count and type and sizes the
 * robot list. The servo-state methods move robots between states 0 to 3 and stop motion wherever
 * servo power drops. advance steps every active motion once per clock tick and derives each axis
 * velocity from that step.
 */
#include "sim/controller.h"

#include <algorithm>
#include <stdexcept>

namespace qor::sim {

Controller::Controller(int robots, int robotType) {
    if (robots < 1 || robots > kMaxRobots) throw std::invalid_argument("the number of robots must be 1 to 4");
    if (robotType < 0 || robotType > kMaxRobotType) throw std::invalid_argument("the robot type must be 0 to 24");
    robots_.resize(static_cast<std::size_t>(robots));
    for (Robot& r : robots_) r.robotType = robotType;
}

std::vector<int> Controller::setDeadman(bool on) {
    std::vector<int> inError;
    for (int number = 1; number <= robotCount(); ++number) {
        Robot& r = robot(number);
        // A robot in error is skipped and reported rather than changed, so only clearError takes a
        // robot out of state 2.
        if (r.servoState == kServoError) {
            inError.push_back(number);
            continue;
        }
        r.servoState = on ? kServoRunning : kServoReady;
        // Switching off also stops the motion, so no robot keeps moving without servo power.
        if (!on) stopMotion(number);
    }
    return inError;
}

bool Controller::setServoState(int number, int target) {
    Robot& r = robot(number);
    const auto settable = [](int state) { return state == kServoStopped || state == kServoReady; };
    // Both the current and the target state must be 0 or 1, so 3 to 1 is refused and so is 1 to 2.
    if (!settable(r.servoState) || !settable(target)) return false;
    r.servoState = target;
    return true;
}

void Controller::raiseError(int number) {
    robot(number).servoState = kServoError;
    stopMotion(number);
}

bool Controller::clearError(int number) {
    Robot& r = robot(number);
    if (r.servoState != kServoError) return false;
    r.servoState = kServoReady;
    return true;
}

void Controller::stopMotion(int number) {
    Robot& r = robot(number);
    r.motion.stop();
    r.velocity = {};
    r.runningState = kRunIdle;
}

void Controller::advance(double seconds) {
    // A zero or negative step is ignored, which also keeps the velocity division below from
    // dividing by zero.
    if (seconds <= 0) return;
    for (Robot& r : robots_) {
        if (!r.motion.active()) {
            r.velocity = {};
            continue;
        }
        const Axes before = r.axes();
        Axes after = before;
        // The speed override goes in as a fraction, so 20 percent is passed as 0.2.
        r.motion.advance(after, seconds, r.speed / 100.0);
        r.setAxes(after);
        // This is the average velocity over the step: an axis going from 10.0 to 10.5 in 0.05 s
        // gives 10 units per second.
        for (int i = 0; i < kAxisCount; ++i) r.velocity[i] = (after[i] - before[i]) / seconds;
        // Only the end of a motion changes the running state, which other activities share.
        if (!r.motion.active()) r.runningState = kRunIdle;
    }
}

Axes Robot::axes() const {
    Axes all{};
    // The joints fill the first kJointCount slots and the external axes the rest; setAxes splits
    // them in the same order.
    std::copy(position.begin(), position.end(), all.begin());
    std::copy(externalPosition.begin(), externalPosition.end(), all.begin() + kJointCount);
    return all;
}

void Robot::setAxes(const Axes& all) {
    std::copy(all.begin(), all.begin() + kJointCount, position.begin());
    std::copy(all.begin() + kJointCount, all.end(), externalPosition.begin());
}

std::string servoStateName(int state) {
    switch (state) {
        case kServoStopped: return "stopped";
        case kServoReady: return "ready";
        case kServoError: return "error";
        case kServoRunning: return "running";
        default: return "state " + std::to_string(state);
    }
}

}  // namespace qor::sim
