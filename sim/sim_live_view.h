// The live view's feed of qor-sim: snapshots of the controller model, its job programs and
// motion queues, taken on the simulator's I/O thread (plain copies; a job's lines are shared,
// not copied), and the log of every frame the server sees.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "sim/controller.h"
#include "sim/http_view.h"
#include "sim/server.h"

namespace qor::sim {

class JobPrograms;
class QueueRunner;

class LiveView : public view::LiveFeed {
public:
    /// `jobs` and `queues` may be none.
    LiveView(const Controller& controller, std::shared_ptr<const JobPrograms> jobs,
             std::shared_ptr<const QueueRunner> queues);

    /// Records one frame of the server (its FrameObserver).
    void record(const FrameEvent& frame);
    view::FrameLog& frames() { return frames_; }
    view::LiveSnapshot snapshot(std::uint64_t lastFrame) override;

private:
    std::shared_ptr<const view::JobText> jobText(int robot, const std::string& job);

    struct CachedJob {
        std::string job;
        std::uint64_t revision = 0;
        bool active = false;  ///< shows the running program's copy of the lines
        std::shared_ptr<const view::JobText> text;
    };

    const Controller& controller_;
    std::shared_ptr<const JobPrograms> jobs_;
    std::shared_ptr<const QueueRunner> queues_;
    std::chrono::steady_clock::time_point start_;
    view::FrameLog frames_;
    std::map<int, CachedJob> cache_;
    std::uint64_t nextVersion_ = 1;
};

}  // namespace qor::sim
