/*
 * Carries out the per-robot host motion queues: append checks each batch and turns it into line
 * plans, and each tick of advance moves every open, unsuspended queue on through startLine,
 * advanceLine, resumeLine and haltLine. Suspending, stopping and a loss of servo power all go
 * through hold, so a current line is halted at most once and only advance resumes it.
 */
#include "sim/queue_runner.h"

#include <string>

#include "sim/dispatch.h"

namespace qor::sim {

void QueueRunner::setOpen(Controller& c, int robot, bool open) {
    RobotQueue& q = queue(robot);
    // Closing stops without switching servo power off; the executed count restarts only when a
    // closed queue opens, so reopening an open one keeps it.
    if (!open) stop(c, robot, false);
    if (open && !q.open) q.executed = 0;
    q.open = open;
}

void QueueRunner::append(int robot, const Json::Value& instructions) {
    RobotQueue& q = queue(robot);
    if (!q.open) {
        throw RequestError(notice::kRefused, "robot " + std::to_string(robot) + ": the queue mode is off");
    }
    if (!instructions.isArray()) throw RequestError(notice::kMalformedRequest, "\"data\" is not an array");
    for (const Json::Value& instruction : instructions) {
        if (!instruction.isObject() || !instruction["type"].isInt()) {
            throw RequestError(notice::kMalformedRequest, "\"data\" holds an entry that is no instruction");
        }
    }
    // Every entry is checked before any is planned, so a refused batch leaves the queue as it was;
    // with 99,990 waiting, a batch of 20 is refused whole.
    if (q.pending.size() + instructions.size() > kMaxQueuedInstructions) {
        throw RequestError(notice::kValueOutOfRange, "the queue of robot " + std::to_string(robot) + " holds at most " +
                                                         std::to_string(kMaxQueuedInstructions) + " instructions");
    }
    for (const Json::Value& instruction : instructions) q.pending.push_back(planLine(instruction));
}

void QueueRunner::hold(Controller& c, int robot, RobotQueue& q) {
    if (q.current && !q.held) haltLine(c, robot, *q.current);
    q.held = q.current.has_value();
}

void QueueRunner::suspend(Controller& c, int robot) {
    RobotQueue& q = queue(robot);
    hold(c, robot, q);
    q.suspended = true;
}

void QueueRunner::restart(int robot) { queue(robot).suspended = false; }

void QueueRunner::stop(Controller& c, int robot, bool powerOff) {
    RobotQueue& q = queue(robot);
    hold(c, robot, q);
    q.current.reset();
    q.held = false;
    q.suspended = false;
    q.pending.clear();
    Robot& r = c.robot(robot);
    if (powerOff && r.servoState == kServoRunning) r.servoState = kServoReady;
}

void QueueRunner::advance(Controller& c, double seconds) {
    for (auto& [robot, q] : queues_) {
        if (!q.open || q.suspended) continue;
        if (!c.canMove(robot)) {
            hold(c, robot, q);
            continue;
        }
        if (q.current && q.held) {
            // Resuming takes the whole tick: the line only advances again from the next tick on.
            resumeLine(c, robot, *q.current);
            q.held = false;
            continue;
        }
        if (q.current) {
            if (!advanceLine(c, robot, *q.current, seconds)) continue;
            ++q.executed;
            const LineRun ended = *q.current;
            q.current.reset();
            // The robot stands still between lines only when nothing follows.
            if (q.pending.empty()) haltLine(c, robot, ended);
        }
        // A line that ended this tick is followed in the same tick by the next plan, so the robot
        // does not halt between queued lines.
        if (!q.pending.empty()) {
            const LinePlan plan = q.pending.front();
            q.pending.pop_front();
            q.current = startLine(c, robot, plan);
        }
    }
}

}  // namespace qor::sim
