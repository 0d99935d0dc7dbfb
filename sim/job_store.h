// Job programs of qor-sim: the job files of every robot, kept as ".JBR" files in the job
// directory (DIR/R<robot>/<name>.JBR), and the program of each robot that runs, steps and
// pauses through the lines of its open job on the simulation clock (see line_runner.h).
//
// The open job of each robot is kept in memory while it is edited: an insertion or deletion
// changes a list of line texts, and the job is written back as a whole by a thread of its own
// (JobWriter), at the latest kJobWriteDelay after its first unwritten edit, and at once when
// another job is opened, before the file service reads or replaces the file, on a sync request
// and when the simulator ends. A job file changed by other ways (an upload, another simulator
// on the same directory, an editor) is read again on the next request, unless edits of its own
// are still waiting to be written: then those win. A program takes a copy of its job's lines
// when it starts; the job cannot be edited, deleted or replaced while its program is running
// or paused.
//
// Requests that cannot be carried out throw RequestError with one of the notice codes below
// (or kRefused, kValueOutOfRange); dispatch turns them into warnings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

/// One line of a job: the instruction's compact JSON text, as job files hold it and line
/// reads return it. Never changed once made, so the job kept in memory, a program's copy and
/// the writer share it: a copy of a job's lines copies pointers, not texts.
using JobLine = std::shared_ptr<const std::string>;
/// The lines of a job in order.
using JobLines = std::vector<JobLine>;

/// An instruction as compact JSON text, as job files hold it and line reads return it.
std::string instructionText(const Json::Value& instruction);
/// The instruction a line's text holds; null when the text is not JSON. Never throws.
Json::Value lineInstruction(const std::string& text);

/// Longest a job's edits wait in memory before they are handed to the writer.
constexpr std::chrono::milliseconds kJobWriteDelay{200};
/// Pause before a job file that could not be written is tried again.
constexpr std::chrono::milliseconds kJobRewriteDelay{1000};
/// Longest the server waits for a write of a job file under way (before the file service
/// takes the file, or before it is deleted).
constexpr std::chrono::milliseconds kJobWriteWaitBound{10000};

/// What tells that a file was written or replaced, without reading it.
struct FileStamp {
    bool exists = false;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp& other) const {
        return exists == other.exists && modifiedNs == other.modifiedNs && changedNs == other.changedNs &&
               size == other.size && inode == other.inode;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
FileStamp stampOf(const std::string& path);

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

    /// The text of a job file holding `lines`: one instruction per text line.
    static std::string render(const JobLines& lines);
    /// The lines of `text` when it is a job file as render() writes it, read line by line
    /// (many small texts parse several times faster than one large one); none otherwise.
    static std::optional<JobLines> renderedLines(const std::string& text);
    /// Replaces `path` with `text` (written beside it, then renamed), so a reader never sees
    /// half a job; kJobFileError when it cannot be written. The stamp of the file written.
    static FileStamp write(const std::string& path, const std::string& text);

private:
    std::string directory_;
};

/// Writes job files on a thread of its own, in the order asked; newer lines for a path replace
/// those whose writing has not begun. The outcome of each write is taken back with
/// finished() on the thread that asked.
class JobWriter {
public:
    struct Result {
        std::string path;
        bool written = false;
        std::string error;  ///< why it was not
        FileStamp stamp;    ///< of the file written
    };

    JobWriter();
    /// Writes what is queued, then ends.
    ~JobWriter();
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    /// Writes `lines` as the job file `path` (the text is made on the writer's thread).
    void write(const std::string& path, JobLines lines);
    /// Whether a write of `path` is queued or under way.
    bool busy(const std::string& path) const;
    /// Waits until no write of `path` is queued or under way, for at most kJobWriteWaitBound;
    /// false when one still is.
    bool wait(const std::string& path);
    /// Waits until every write asked for has ended.
    void waitAll();
    /// Drops a queued write of `path` and waits for one under way to end, for at most
    /// kJobWriteWaitBound; false when it has not.
    bool cancel(const std::string& path);
    /// Outcomes of the writes ended since the last call, in order.
    std::vector<Result> finished();

private:
    void run();
    bool busyLocked(const std::string& path) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, JobLines>> queue_;  ///< path and lines, oldest first
    std::optional<std::string> writing_;                      ///< the path being written
    std::vector<Result> finished_;
    bool stopping_ = false;
    std::thread thread_;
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
    explicit JobPrograms(std::string directory);
    /// Writes every edit not yet written and waits for the writes.
    ~JobPrograms();
    JobPrograms(const JobPrograms&) = delete;
    JobPrograms& operator=(const JobPrograms&) = delete;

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
    /// Lines of the open job; none when no job is open. Valid until the next request.
    const JobLines& openLines(int robot) const;
    /// The text of line `line` of the open job; kValueOutOfRange outside 1..lines.
    const std::string& openLine(int robot, int line) const;
    /// Changes whenever the lines of the open job of `robot` change (0: none open or unreadable).
    std::uint64_t revision(int robot) const;
    /// Inserts `instruction` so that it becomes line `pos` (1..lines+1); the lines from `pos` on move down.
    void insertLine(int robot, int pos, const Json::Value& instruction);
    /// Deletes line `pos` (1..lines).
    void deleteLine(int robot, int pos);

    /// Hands every edit waiting longer than the write delay to the writer and reports writes
    /// that failed (a warning for every command client, and the console). On every clock tick.
    void writeBack(Outbox& out);
    /// Hands every edit to the writer now, without waiting for it.
    void writeAll();
    /// Writes the edits of the job kept in file `path`, if any, and waits until no write of
    /// that file is under way: for the file service, before it reads or replaces the file.
    void settle(const std::string& path);
    /// Sets the longest the edits of a job wait in memory (kJobWriteDelay by default).
    void setWriteDelay(std::chrono::milliseconds delay) { writeDelay_ = delay; }
    /// Where failed writes are reported besides the warnings (the console); none by default.
    void reportTo(std::function<void(const std::string&)> console) { console_ = std::move(console); }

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
    using Clock = std::chrono::steady_clock;

    /// The open job of a robot as kept in memory.
    struct OpenJob {
        std::string name;       ///< empty: nothing kept
        std::string path;
        JobLines lines;
        FileStamp stamp;        ///< the file as last read or written here
        bool dirty = false;     ///< edits not yet handed to the writer
        Clock::time_point due;  ///< when they are handed over
        bool failing = false;   ///< the last write failed (reported once until one succeeds)
        std::uint64_t revision = 0;
        std::optional<RequestError> unreadable;  ///< why the file at `stamp` could not be read
    };

    /// The open job of `robot` for editing: refused while its program is active.
    const std::string& editableJob(int robot);
    /// The lines of the open job of `robot`, read from its file when they are not kept or the
    /// file changed since; throws when no job is open or the file cannot be read.
    OpenJob& kept(int robot) const;
    /// Applies the outcomes of finished writes; failures go to `failures_`.
    void collectWrites() const;
    void edited(OpenJob& job) const;
    void handOver(OpenJob& job) const;
    /// Stops keeping the open job of `robot`, its edits handed to the writer.
    void release(int robot);
    /// Makes `line` of the program's lines the running one and starts it.
    static void begin(Controller& c, int robot, Program& p, int line);

    JobStore store_;
    std::chrono::milliseconds writeDelay_ = kJobWriteDelay;
    std::map<int, Program> programs_;
    // Kept lines are a cache of the files: reads that fill or refresh it are const.
    mutable std::map<int, OpenJob> kept_;
    mutable std::uint64_t nextRevision_ = 1;
    std::unique_ptr<JobWriter> writer_;
    mutable std::vector<std::string> failures_;  ///< failed writes not yet reported
    std::function<void(const std::string&)> console_;
};

}  // namespace qor::sim
