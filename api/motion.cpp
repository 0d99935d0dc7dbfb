// Direct motion: each operation sends one request and returns without waiting. Target lists
// are checked for length before anything is sent, so a request never reads past a list.
#include "api/request.h"
#include "instructions/targets.h"
#include "qor_host/motion.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::motion;

// Values per target: the robot axes, or the robot axes followed by the external axes.
using qor::instructions::kRobotAxes;
using qor::instructions::kWithExternalAxes;

// Motion limits of the validators.
constexpr unsigned kMaxCoord = 4;
constexpr unsigned kMaxSmoothing = 5;
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 100.0;  // joint velocity, acceleration, deceleration
constexpr double kMaxLinearVelocity = 5000.0;

using qor::instructions::holdsTarget;

// The move requests are written straight from the caller's values (they are sent at a high
// rate), members in the byte order of their keys, as the tree writer would order them.
using qor::json::TextWriter;

// A joint or linear move to the first `axes` values of the target; the motion parameters of
// a MoveCmd travel as reals.
int moveTo(SOCKETFD socketFd, unsigned code, int robot, const MoveCmd& cmd, std::size_t axes) {
    if (!holdsTarget(cmd.targetPosValue, axes)) return PARAM_ERR;
    return sendWritten(socketFd, code, [&](TextWriter& w) {
        w.raw("{\"acc\":").real(cmd.acc).raw(",\"coord\":").integer(cmd.coord).raw(",\"dec\":").real(cmd.dec);
        w.raw(",\"pos\":").reals(cmd.targetPosValue.data(), axes);
        w.raw(",\"robot\":").integer(robot).raw(",\"vel\":").real(cmd.velocity).raw('}');
    });
}

// Circle and spline moves take their motion parameters as integers.
struct CurveParameters {
    int robot;
    int vel;
    int coord;
    int acc;
    int dec;
};

// The members of a curve request up to "dec"; the caller adds the rest and the closing brace.
void writeCurveHead(TextWriter& w, const CurveParameters& p) {
    w.raw("{\"acc\":").integer(p.acc).raw(",\"coord\":").integer(p.coord).raw(",\"dec\":").integer(p.dec);
}
// The members of a curve request after its positions.
void writeCurveTail(TextWriter& w, const CurveParameters& p) {
    w.raw(",\"robot\":").integer(p.robot).raw(",\"vel\":").integer(p.vel).raw('}');
}

// A circular move through three points of `axes` values each; `full` (a full circle) is
// written only when given.
int moveThrough(SOCKETFD socketFd, unsigned code, const CurveParameters& p, const bool* full, std::size_t axes,
                const std::vector<double>& pos1, const std::vector<double>& pos2, const std::vector<double>& pos3) {
    if (!holdsTarget(pos1, axes) || !holdsTarget(pos2, axes) || !holdsTarget(pos3, axes)) return PARAM_ERR;
    return sendWritten(socketFd, code, [&](TextWriter& w) {
        writeCurveHead(w, p);
        if (full) w.raw(",\"isFull\":").boolean(*full);
        w.raw(",\"posOne\":").reals(pos1.data(), axes);
        w.raw(",\"posThree\":").reals(pos3.data(), axes);
        w.raw(",\"posTwo\":").reals(pos2.data(), axes);
        writeCurveTail(w, p);
    });
}

int circle(SOCKETFD socketFd, int robot, bool full, const std::vector<double>& pos1, const std::vector<double>& pos2,
           const std::vector<double>& pos3, int vel, int coord, int acc, int dec) {
    return moveThrough(socketFd, kMoveCurve, {robot, vel, coord, acc, dec}, &full, kRobotAxes, pos1, pos2, pos3);
}

bool withinLimits(const MoveCmd& cmd, double maxVelocity) {
    const auto inRange = [](double value, double low, double high) { return value >= low && value <= high; };
    // Compared unsigned, so negative values fail too.
    return static_cast<unsigned>(cmd.coord) <= kMaxCoord && static_cast<unsigned>(cmd.pl) <= kMaxSmoothing &&
           inRange(cmd.velocity, kMinRate, maxVelocity) && inRange(cmd.acc, kMinRate, kMaxRate) &&
           inRange(cmd.dec, kMinRate, kMaxRate);
}

}  // namespace

int robot_start_jogging_robot(SOCKETFD socketFd, int /*robot*/, int axis, bool dir) {
    return send(socketFd, kJogStart, obj({{"axis", axis}, {"direction", dir ? 1 : -1}}));
}
int robot_start_jogging(SOCKETFD socketFd, int axis, bool dir) {
    return robot_start_jogging_robot(socketFd, 1, axis, dir);
}

int robot_stop_jogging_robot(SOCKETFD socketFd, int /*robot*/, int axis) {
    return send(socketFd, kJogStop, obj({{"axis", axis}}));
}
int robot_stop_jogging(SOCKETFD socketFd, int axis) { return robot_stop_jogging_robot(socketFd, 1, axis); }

int robot_go_to_reset_position_robot(SOCKETFD socketFd, int robot) {
    return send(socketFd, kGoToReset, robotBody(robot));
}
int robot_go_to_reset_position(SOCKETFD socketFd) { return robot_go_to_reset_position_robot(socketFd, 1); }

int robot_go_home_robot(SOCKETFD socketFd, int robot) {
    return send(socketFd, kGoHome, obj({{"robot", robot}, {"type", 0}}));
}
int robot_go_home(SOCKETFD socketFd) { return robot_go_home_robot(socketFd, 1); }

int robot_movej_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return moveTo(socketFd, kMoveJoint, robot, cmd, kRobotAxes);
}
int robot_movej(SOCKETFD socketFd, MoveCmd cmd) { return robot_movej_robot(socketFd, 1, std::move(cmd)); }

int robot_movel_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return moveTo(socketFd, kMoveLinear, robot, cmd, kRobotAxes);
}
int robot_movel(SOCKETFD socketFd, MoveCmd cmd) { return robot_movel_robot(socketFd, 1, std::move(cmd)); }

int robot_movec_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1, std::vector<double> pos2,
                      std::vector<double> pos3, int vel, int coord, int acc, int dec) {
    return circle(socketFd, robot, false, pos1, pos2, pos3, vel, coord, acc, dec);
}
int robot_movec(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2, std::vector<double> pos3,
                int vel, int coord, int acc, int dec) {
    return robot_movec_robot(socketFd, 1, std::move(pos1), std::move(pos2), std::move(pos3), vel, coord, acc, dec);
}

int robot_moveca_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1, std::vector<double> pos2,
                       std::vector<double> pos3, int vel, int coord, int acc, int dec) {
    return circle(socketFd, robot, true, pos1, pos2, pos3, vel, coord, acc, dec);
}
int robot_moveca(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2, std::vector<double> pos3,
                 int vel, int coord, int acc, int dec) {
    return robot_moveca_robot(socketFd, 1, std::move(pos1), std::move(pos2), std::move(pos3), vel, coord, acc, dec);
}

int robot_moves_robot(SOCKETFD socketFd, int robot, std::vector<std::vector<double>> pos, int vel, int coord,
                      int acc, int dec) {
    for (const auto& point : pos) {
        if (!holdsTarget(point, kRobotAxes)) return PARAM_ERR;
    }
    const CurveParameters p{robot, vel, coord, acc, dec};
    return sendWritten(socketFd, kMoveCurve, [&](TextWriter& w) {
        writeCurveHead(w, p);
        // Without points the request carries no "pos" at all.
        if (!pos.empty()) {
            w.raw(",\"pos\":[");
            for (std::size_t i = 0; i < pos.size(); ++i) {
                if (i > 0) w.raw(',');
                w.reals(pos[i].data(), kRobotAxes);
            }
            w.raw(']');
        }
        writeCurveTail(w, p);
    });
}
int robot_moves(SOCKETFD socketFd, std::vector<std::vector<double>> pos, int vel, int coord, int acc, int dec) {
    return robot_moves_robot(socketFd, 1, std::move(pos), vel, coord, acc, dec);
}

int robot_extra_movej_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return moveTo(socketFd, kExtraMoveJoint, robot, cmd, kWithExternalAxes);
}
int robot_extra_movej(SOCKETFD socketFd, MoveCmd cmd) { return robot_extra_movej_robot(socketFd, 1, std::move(cmd)); }

int robot_extra_movel_robot(SOCKETFD socketFd, int robot, MoveCmd cmd) {
    return moveTo(socketFd, kExtraMoveLinear, robot, cmd, kWithExternalAxes);
}
int robot_extra_movel(SOCKETFD socketFd, MoveCmd cmd) { return robot_extra_movel_robot(socketFd, 1, std::move(cmd)); }

int robot_extra_movec_robot(SOCKETFD socketFd, int robot, std::vector<double> pos1, std::vector<double> pos2,
                            std::vector<double> pos3, int vel, int coord, int acc, int dec) {
    return moveThrough(socketFd, kExtraMoveCircle, {robot, vel, coord, acc, dec}, nullptr, kWithExternalAxes, pos1,
                       pos2, pos3);
}
int robot_extra_movec(SOCKETFD socketFd, std::vector<double> pos1, std::vector<double> pos2,
                      std::vector<double> pos3, int vel, int coord, int acc, int dec) {
    return robot_extra_movec_robot(socketFd, 1, std::move(pos1), std::move(pos2), std::move(pos3), vel, coord, acc,
                                   dec);
}

int servo_move_robot(SOCKETFD socketFd, int robot, ServoMovePara para) {
    if (para.timeStamp.size() < para.pos.size()) return PARAM_ERR;
    // Servo targets go only to the controller's streaming service.
    auto session = ClientManager::getSession(socketFd);
    if (!session || session->role() != ConnectionRole::Streaming) return DISCONNECT;
    return sendWritten(socketFd, kServoMove, [&](TextWriter& w) {
        w.raw("{\"cfg\":{\"coord\":").raw(para.coord == 0 ? "\"ACS\"" : "\"MCS\"");
        w.raw(",\"extMove\":").integer(para.extMove).raw("},\"clearBuffer\":").boolean(para.clearBuffer);
        w.raw(",\"robot\":").integer(robot).raw(",\"runMode\":").integer(para.runMode);
        w.raw(",\"sendMode\":").integer(para.sendMode).raw(",\"targetMode\":").integer(para.targetMode);
        // Without rows the request carries no "targetVec" at all; an empty row only its time stamp.
        if (!para.pos.empty()) {
            w.raw(",\"targetVec\":[");
            for (std::size_t i = 0; i < para.pos.size(); ++i) {
                w.raw(i > 0 ? ",{" : "{");
                if (!para.pos[i].empty()) w.raw("\"pos\":").reals(para.pos[i].data(), para.pos[i].size()).raw(',');
                w.raw("\"timeStamp\":").real(para.timeStamp[i]).raw('}');
            }
            w.raw(']');
        }
        w.raw('}');
    });
}
int servo_move(SOCKETFD socketFd, ServoMovePara para) { return servo_move_robot(socketFd, 1, std::move(para)); }

bool judge_movejcmd_limit_exceeded(MoveCmd cmd) { return withinLimits(cmd, kMaxRate); }
bool judge_movelcmd_limit_exceeded(MoveCmd cmd) { return withinLimits(cmd, kMaxLinearVelocity); }
