// Motion family. Motion is not simulated yet: a joint move is checked and refused while servo
// power is off, which is an error condition of the robot; with power on a joint-space target
// is reached at once.
#include "sim/dispatch.h"

namespace qor::sim {

namespace {

constexpr unsigned kJointMove = 0x4501;

constexpr int kJointCoord = 0;

void jointMove(Controller& c, const Json::Value& request, Outbox& out) {
    const int number = robotArg(c, request);
    const int coord = checkedRange(intArg(request, "coord"), kCoordRange, "coordinate system");
    for (const char* key : {"vel", "acc", "dec"}) realArg(request, key);
    const std::vector<double> target = realArrayArg(request, "pos", kJointCount);
    if (!c.canMove(number)) {
        c.raiseError(number);
        out.error(notice::kMotionWithoutPower,
                  "robot " + std::to_string(number) + ": motion refused, servo power is off");
        return;
    }
    if (coord != kJointCoord) {
        throw RequestError(notice::kNotSimulated, "only joint-space targets (coord 0) are simulated");
    }
    std::copy(target.begin(), target.end(), c.robot(number).position.begin());
}

}  // namespace

void registerMotionHandlers(HandlerTables& tables) { tables.command.add(kJointMove, jointMove); }

}  // namespace qor::sim
