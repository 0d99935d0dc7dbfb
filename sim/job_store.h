// Job programs of qor-sim: the job files of every robot, kept as ".JBR" files in the job
// directory (DIR/R<robot>/<name>.JBR), and the program of each robot that runs, steps and
// pauses through the lines of its open job on the simulation clock (see line_runner.h).
//
// The files are the only copy of a job: every change is written at once, and every read goes
// to the file, so files that arrive through the file service are seen without a reload. A
// program takes a copy of its job's lines when it starts; the job cannot be edited, deleted
// or replaced while its program is running or paused.
//
// Requests that cannot be carried out throw RequestError with one of the notice codes below
// (or kRefused, kValueOutOfRange); dispatch turns them into warnings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "sim/controller.h"
#include "sim/dispatch.h"
#include "sim/line_runner.h"

namespace qor::sim {

namespace notice {
// Warnings of job requests.
constexpr int kBadJobName = 1101;    ///< empty, or not a plain file name ('/', '\\', "..", NUL), or another suffix
constexpr int kNoSuchJob = 1102;     ///< no job file of that name, or no job open
constexpr int kJobExists = 1103;     ///< creating a job file that already exists
constexpr int kJobFileError = 1104;  ///< a job file that cannot be read or written
}  // namespace notice

/// Suffix of job files; job names never carry it.
constexpr const char* kJobSuffix = ".JBR";

/// The job directory used without --job-dir: "qor-sim-jobs" in the system's temporary directory.
std::string defaultJobDirectory();

/// Throws kBadJobName unless `name` can only name a file directly inside a robot's directory:
/// not empty, and without '/', '\\', ".." or NUL.
void checkJobName(const std::string& name);

/// The lines of a job in order; each is the instruction JSON as the client sent it.
using JobLines = std::vector<Json::Value>;

/// An instruction as compact JSON text, as job files hold it and line reads return it.
std::string instructionText(const Json::Value& instruction);

/// The job files: DIR/R<robot>/<name>.JBR, holding {"lines": [instruction, ...]}.
class JobStore {
public:
    explicit JobStore(std::string directory) : directory_(std::move(directory)) {}
    const std::string& directory() const { return directory_; }

    /// The file of job `name` of `robot`; kBadJobName for an unusable name.
    std::string path(int robot, const std::string& name) const;
    bool exists(int robot, const std::string& name) const;
    /// A new job without lines; kJobExists when there is one, kJobFileError when it cannot be written.
    void create(int robot, const std::string& name);
    /// kNoSuchJob when there is none.
    void remove(int robot, const std::string& name);
    /// kNoSuchJob when there is none, kJobFileError when the file is not a job file.
    JobLines load(int robot, const std::string& name) const;
    /// Replaces the file as a whole (written beside it, then renamed), so a reader never sees
    /// half a job. kJobFileError when it cannot be written.
    void save(int robot, const std::string& name, const JobLines& lines);

private:
    std::string directory_;
};

/// The job side of one robot: its open job and the program that runs through it.
struct Program {
    enum class State { Idle, Running, Paused };
    std::string job;             ///< the open job; empty when none is open
    int line = 0;                ///< the line executed or being executed (1-based); 0 before the first
    State state = State::Idle;
    bool singleStep = false;     ///< the program ends after its current line
    bool finished = false;       ///< ran to its end: a break-point run starts again at line 1
    JobLines lines;              ///< copy of the job's lines while running or paused
    LineRun run;                 ///< the current line
    int cyclesLeft = 0;          ///< runs of the whole job still to do, this one included
    int runTimes = 1;            ///< runs a start makes

    bool active() const { return state != State::Idle; }
};

class JobPrograms {
public:
    explicit JobPrograms(std::string directory) : store_(std::move(directory)) {}
    JobStore& store() { return store_; }
    const JobStore& store() const { return store_; }

    /// The job side of `robot` (created on first use).
    Program& program(int robot) { return programs_[robot]; }
    /// The job side of `robot`; none when it was never used.
    const Program* findProgram(int robot) const {
        const auto it = programs_.find(robot);
        return it == programs_.end() ? nullptr : &it->second;
    }

    /// Makes `name` the open job of `robot`; refused while another job is active.
    void open(int robot, const std::string& name);
    /// Deletes a job file; refused while its program is active. Closes it when it was open.
    void remove(int robot, const std::string& name);
    /// Lines of the open job; none when no job is open.
    JobLines openLines(int robot) const;
    /// Line `line` of the open job; kValueOutOfRange outside 1..lines.
    Json::Value openLine(int robot, int line) const;
    /// Inserts `instruction` so that it becomes line `pos` (1..lines+1); the lines from `pos` on move down.
    void insertLine(int robot, int pos, const Json::Value& instruction);
    /// Deletes line `pos` (1..lines).
    void deleteLine(int robot, int pos);

    // Run control. While a program runs, its robot reports the running state kRunMoving.
    /// Starts the job `name` at `line`, for all its runs or for that one line only. Refused
    /// while a program runs or servo power is off.
    void start(Controller& c, int robot, const std::string& name, int line, bool singleStep);
    /// Resumes a paused program, or starts `name` (the open job when empty) where it was
    /// interrupted: at its current line, or at line 1 after it ran to its end.
    void resume(Controller& c, int robot, const std::string& name);
    /// Makes `line` of job `name` the current line, ending a paused program.
    void selectLine(int robot, const std::string& name, int line);
    /// Holds a running program at its current line: the robot stops where it is; a resumed
    /// motion line goes on to its target, a resumed timer waits the rest of its time.
    void pause(Controller& c, int robot);
    /// Ends a running or paused program at its current line.
    void stop(Controller& c, int robot);
    /// Sets how many runs a start makes (1 or more).
    void setRunTimes(int robot, int times);

    /// Moves every running program on by `seconds`: a motion line ends when the robot stands
    /// still, any other line when its time is up (at the earliest on the next tick), and the
    /// next line starts. A robot that loses servo power stops its program at the current line.
    /// Runs after the motion ticker, so a motion that ends in this tick is seen as ended.
    void advance(Controller& c, double seconds);

private:
    /// The open job of `robot` for editing: refused while its program is active.
    const std::string& editableJob(int robot);
    /// Makes `line` of the program's lines the running one and starts it.
    static void begin(Controller& c, int robot, Program& p, int line);

    JobStore store_;
    std::map<int, Program> programs_;
};

}  // namespace qor::sim
