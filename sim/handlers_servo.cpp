// Servo family: servo state, multi-robot mode, deadman switch (servo power), error clearing.
#include "sim/dispatch.h"

namespace qor::sim {

namespace {

constexpr unsigned kServoStateSet = 0x2001;  // also the multi-robot mode switch
constexpr unsigned kServoStateGet = 0x2002;
constexpr unsigned kServoStateReply = 0x2003;
constexpr unsigned kDeadmanSet = 0x2301;
constexpr unsigned kDeadmanReply = 0x2303;
constexpr unsigned kClearError = 0x3201;

constexpr Range kSwitchRange{0, 1};

std::string robotName(int number) { return "robot " + std::to_string(number); }

void servoState(Controller& c, const Json::Value& request, Outbox& out) {
    out.reply(kServoStateReply, member("state", c.robot(robotArg(c, request)).servoState));
}

void setServoState(Controller& c, const Json::Value& request, Outbox& out) {
    // The same code switches the multi-robot mode when the request carries "mode" alone.
    if (request.isMember("mode") && !request.isMember("state") && !request.isMember("status")) {
        c.setParallel(checkedRange(intArg(request, "mode"), kSwitchRange, "mode") == 1);
        return;
    }
    const int number = robotArg(c, request);
    const int target = intArg(request, {"state", "status"});
    const int current = c.robot(number).servoState;
    if (!c.setServoState(number, target)) {
        out.warning(notice::kRefused, robotName(number) + ": servo state cannot change from " +
                                          servoStateName(current) + " to " + servoStateName(target));
    }
    // Acknowledged with the state now in effect, also when the change was refused.
    out.reply(kServoStateReply, member("state", c.robot(number).servoState));
}

void deadman(Controller& c, const Json::Value& request, Outbox& out) {
    const int on = checkedRange(intArg(request, "deadman"), kSwitchRange, "deadman");
    for (int number : c.setDeadman(on == 1)) {
        if (on == 1) out.warning(notice::kRefused, robotName(number) + ": servo power stays off until the error is cleared");
    }
    out.reply(kDeadmanReply, member("deadman", on));
}

void clearError(Controller& c, const Json::Value& request, Outbox&) {
    // Clearing without a pending error changes nothing, as on a real controller.
    c.clearError(robotArg(c, request));
}

}  // namespace

void registerServoHandlers(HandlerTables& tables) {
    tables.command.add(kServoStateGet, servoState);
    tables.command.add(kServoStateSet, setServoState);
    tables.command.add(kDeadmanSet, deadman);
    tables.command.add(kClearError, clearError);
}

}  // namespace qor::sim
