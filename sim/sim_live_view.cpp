/*
 * Builds the live view's snapshots from the controller model and feeds the server's frames into
 * the frame log. Each snapshot walks the robots from 1 to robotCount, copying servo state, mode,
 * position, the job program's state and line, and the motion queue's counters when a job store or
 * queue runner was given; then it copies the I/O ports and asks the frame log for frames newer
 * than the caller's number. Job texts are cached per robot in cache_ and rebuilt only when the job
 * name, its revision or whether its program is running changes.
 */
#include "sim/sim_live_view.h"

#include "sim/job_store.h"
#include "sim/queue_runner.h"

namespace qor::sim {

namespace {

// A value outside the three named states falls back to "idle".
const char* programStateText(Program::State state) {
    switch (state) {
        case Program::State::Idle: return "idle";
        case Program::State::Running: return "running";
        case Program::State::Paused: return "paused";
    }
    return "idle";
}

}  // namespace

LiveView::LiveView(const Controller& controller, std::shared_ptr<const JobPrograms> jobs,
                   std::shared_ptr<const QueueRunner> queues)
    : controller_(controller),
      jobs_(std::move(jobs)),
      queues_(std::move(queues)),
      start_(std::chrono::steady_clock::now()),
      frames_(start_) {}

void LiveView::record(const FrameEvent& frame) {
    frames_.record(serviceName(frame.service), frame.connection, frame.sent, frame.code, frame.text);
}

std::shared_ptr<const view::JobText> LiveView::jobText(int robot, const std::string& job) {
    // A robot seen for the first time gets an empty entry here, which never matches below.
    CachedJob& cached = cache_[robot];
    // An empty job name clears the entry, so the next job shown, even one of the same name, gets a
    // new text.
    if (job.empty()) {
        cached = CachedJob{};
        return nullptr;
    }
    // The job's revision tells whether its lines changed since they were taken (an edit, or its
    // file replaced): the text is taken again only after a change.
    const std::uint64_t revision = jobs_->revision(robot);
    const Program* program = jobs_->findProgram(robot);
    const bool active = program && program->active();
    // Example: same job, revision 4, program not running: the cached pointer is returned. Once the
    // program starts, active turns true and the text is rebuilt from the program's lines even
    // though the revision is still 4.
    if (cached.text && cached.job == job && cached.revision == revision && cached.active == active) return cached.text;
    auto text = std::make_shared<view::JobText>();
    // Versions grow across all robots, so a new text never repeats an earlier version number.
    text->version = nextVersion_++;
    try {
        // The lines are shared with the job store: this copies pointers, not texts.
        text->lines = active ? program->lines : jobs_->openLines(robot);
    } catch (const std::exception&) {
        // An unreadable job shows no lines; the next change of its file tries again.
    }
    // A text whose lines could not be read is cached too, and it stays empty until the job, its
    // revision or active changes.
    cached = CachedJob{job, revision, active, text};
    return text;
}

view::LiveSnapshot LiveView::snapshot(std::uint64_t lastFrame) {
    view::LiveSnapshot s;
    s.source = "qor-sim";
    // Seconds since the view was created.
    s.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    for (int number = 1; number <= controller_.robotCount(); ++number) {
        const Robot& r = controller_.robot(number);
        view::RobotSnapshot robot;
        robot.number = number;
        robot.servoState = r.servoState;
        robot.servoName = servoStateName(r.servoState);
        robot.mode = r.mode;
        robot.speed = r.speed;
        robot.coord = r.coord;
        robot.runningState = r.runningState;
        robot.robotType = r.robotType;
        robot.joints.assign(r.position.begin(), r.position.end());
        if (jobs_) {
            // Without a program, robot.job is left as constructed and jobText decides from it.
            if (const Program* program = jobs_->findProgram(number)) {
                robot.job = program->job;
                robot.line = program->line;
                robot.programState = programStateText(program->state);
            }
            robot.jobText = jobText(number, robot.job);
        }
        if (queues_) {
            if (const RobotQueue* queue = queues_->findQueue(number)) {
                robot.queueOpen = queue->open;
                robot.queueSuspended = queue->suspended;
                // The entry being carried out counts as well: 3 pending plus a current one give 4.
                robot.queueLength = queue->pending.size() + (queue->current ? 1 : 0);
                robot.queueExecuted = queue->executed;
            }
        }
        s.robots.push_back(std::move(robot));
    }
    const IoState& io = controller_.io();
    s.digitalOutputs = io.digitalOutputs;
    s.digitalInputs = io.readInputs();
    s.analogOutputs = io.analogOutputs;
    s.analogInputs = io.analogInputs;
    // lastFrame is passed to the frame log, which picks which frames go into the snapshot.
    s.frames = frames_.since(lastFrame);
    return s;
}

}  // namespace qor::sim
