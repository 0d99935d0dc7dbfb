#include "sim/controller.h"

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
        if (r.servoState == kServoError) {
            inError.push_back(number);
            continue;
        }
        r.servoState = on ? kServoRunning : kServoReady;
    }
    return inError;
}

bool Controller::setServoState(int number, int target) {
    Robot& r = robot(number);
    const auto settable = [](int state) { return state == kServoStopped || state == kServoReady; };
    if (!settable(r.servoState) || !settable(target)) return false;
    r.servoState = target;
    return true;
}

void Controller::raiseError(int number) { robot(number).servoState = kServoError; }

bool Controller::clearError(int number) {
    Robot& r = robot(number);
    if (r.servoState != kServoError) return false;
    r.servoState = kServoReady;
    return true;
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
