// The controller side of the host motion queue, per robot: the queue mode, the instructions
// received in batches, and their execution in order on the simulation clock (each line runs
// as a job line does, see line_runner.h) while the mode is on.
//
// Execution waits for servo power: a line starts only while the robot may move, and a line
// whose robot loses power is held and goes on when power returns. Suspending holds the
// current line; restarting resumes it. Stopping ends the current line where the robot is and
// discards the instructions not yet run; the plain stop also switches servo power off.
// Switching the mode off stops as well and refuses further batches until it is on again.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>

#include <json/json.h>

#include "sim/controller.h"
#include "sim/line_runner.h"

namespace qor::sim {

/// Instructions one robot's queue holds at most: a batch that would exceed it is refused whole.
/// Each waits as a LinePlan, so a full queue holds about kMaxQueuedInstructions x 130 bytes.
constexpr std::size_t kMaxQueuedInstructions = 100000;

struct RobotQueue {
    bool open = false;               ///< queue mode
    bool suspended = false;
    std::deque<LinePlan> pending;    ///< received, not yet started, oldest first
    std::optional<LineRun> current;   ///< the line under way
    bool held = false;                ///< the current line is halted (suspended or without power)
    std::size_t executed = 0;         ///< lines run to their end since the mode was switched on
};

class QueueRunner {
public:
    /// The queue of `robot` (created on first use).
    RobotQueue& queue(int robot) { return queues_[robot]; }
    /// The queue of `robot`; none when it was never used.
    const RobotQueue* findQueue(int robot) const {
        const auto it = queues_.find(robot);
        return it == queues_.end() ? nullptr : &it->second;
    }

    /// Switches the queue mode; switching it off stops execution and discards what waits.
    void setOpen(Controller& c, int robot, bool open);
    /// Appends `instructions` (an array of instruction objects, each with an integer "type").
    /// Refused (kRefused) while the mode is off; a malformed batch or one that would exceed
    /// kMaxQueuedInstructions is refused whole (kMalformedRequest, kValueOutOfRange).
    void append(int robot, const Json::Value& instructions);
    void suspend(Controller& c, int robot);
    /// Lifts a suspension; a held line goes on at the next tick once servo power allows.
    void restart(int robot);
    /// Ends the current line where the robot is and discards the waiting instructions; with
    /// `powerOff` servo power goes off too.
    void stop(Controller& c, int robot, bool powerOff);

    /// Runs every open queue on by `seconds`. Runs after the motion ticker.
    void advance(Controller& c, double seconds);

private:
    static void hold(Controller& c, int robot, RobotQueue& q);
    std::map<int, RobotQueue> queues_;
};

}  // namespace qor::sim
