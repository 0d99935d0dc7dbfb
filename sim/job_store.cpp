/*
 * Keeps each robot's jobs as files under directory/R<robot>, one compact JSON instruction per text
 * line, and runs them as programs. JobStore reads and writes these files: a write renders the
 * lines, writes a temporary file and renames it over the job file. JobPrograms keeps one open,
 * shared-pointer copy of each robot's job. Edits mark that copy dirty and, after a delay, handOver
 * queues it on JobWriter, whose thread does the disk work. collectWrites then takes the results,
 * updating file stamps or scheduling a retry. kept reloads the copy when the file's stamp shows a
 * change made elsewhere. Programs run a snapshot of the lines through planLine, startLine and
 * advanceLine, driven by advance.
 */
#include "sim/job_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "messaging/json_text.h"
#include "sim/line_runner.h"

namespace qor::sim {

namespace fs = std::filesystem;

namespace {

// Larger job files are not read: every request that reads a job reads its whole file.
constexpr std::uintmax_t kMaxJobFileBytes = std::uintmax_t{64} << 20;

// A resumed program relights the arc of the section it was paused in: lines up to `line`
// (1-based) decide, the last arc-start line lighting it with the weld configuration it names,
// an arc-end line after it leaving it out.
void followArc(Controller& c, int robot, const JobLines& lines, int line) {
    for (int i = std::min(line, static_cast<int>(lines.size())); i >= 1; --i) {
        const LinePlan plan = planLine(lineInstruction(*lines[static_cast<std::size_t>(i - 1)]));
        if (plan.kind == kArcOff) break;
        if (plan.kind == kArcOn) {
            c.process().lightArc(robot, plan.arcConfig);
            return;
        }
    }
    c.process().extinguishArc(robot);
}

RequestError noSuchJob(int robot, const std::string& name) {
    return RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no job \"" + name + "\"");
}

RequestError refused(int robot, const std::string& why) {
    return RequestError(notice::kRefused, "robot " + std::to_string(robot) + ": " + why);
}

RequestError fileError(const std::string& path, const std::string& why) {
    return RequestError(notice::kJobFileError, "job file " + path + ": " + why);
}

// Temporary files are told apart by process and by write: simulators sharing a directory, and
// a write of this process beside one of its writer, never write into the same one.
std::string temporaryName(const std::string& path) {
    // The counter is shared by every call, so the writer thread and a direct JobStore::write such
    // as create get distinct suffixes, for example ".tmp1234-0" and then ".tmp1234-1".
    static std::atomic<unsigned> next{0};
    return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

// last is inclusive; insertion passes size + 1 so a line can be added after the end. For an empty
// job, last is 0 and every line number throws.
void checkLine(const JobLines& lines, int line, int last, const std::string& what) {
    if (line < 1 || line > last) {
        throw RequestError(notice::kValueOutOfRange, what + " " + std::to_string(line) + " is outside 1.." +
                                                         std::to_string(last) + " (the job has " +
                                                         std::to_string(lines.size()) + " lines)");
    }
}

}  // namespace

// Writes the instruction and drops a final newline. This text is the canonical form every stored
// line has, and renderedLines compares against it.
std::string instructionText(const Json::Value& instruction) {
    std::string text = qor::json::write(instruction);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Callers get a null value instead of an exception for text that does not parse.
Json::Value lineInstruction(const std::string& text) {
    Json::Value instruction;
    try {
        if (!qor::json::parse(text, instruction)) return Json::Value();
    } catch (const std::exception&) {
        return Json::Value();  // nested too deeply
    }
    return instruction;
}

// A failed stat leaves exists false. On POSIX the change time and inode are kept too, so a file
// replaced by rename is seen as changed even when its modification time and size match.
FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
#if defined(_WIN32)
    // Windows keeps no change time or inode in stat; the time of the last write is precise
    // to 100 ns, and every write here replaces the file whole.
    std::error_code ec;
    const fs::path file(path);
    const auto modified = fs::last_write_time(file, ec);
    if (ec) return stamp;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return stamp;
    stamp.exists = true;
    stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    stamp.size = static_cast<std::uint64_t>(size);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return stamp;
    // Seconds times 10^9 plus nanoseconds, held as a signed 64-bit count.
    const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    stamp.exists = true;
    stamp.modifiedNs = ns(info.st_mtim);
    stamp.changedNs = ns(info.st_ctim);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
#endif
    return stamp;
}

std::string defaultJobDirectory() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // Falls back to /tmp when the system reports no temporary directory.
    return ((ec ? fs::path("/tmp") : temp) / "qor-sim-jobs").string();
}

void checkJobName(const std::string& name) {
    // The three-character std::string is needed to include NUL, since a plain literal would end
    // there. Any "..", even inside a name such as "a..b", is rejected.
    const bool unsafe = name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
                        name.find("..") != std::string::npos;
    if (unsafe) {
        throw RequestError(notice::kBadJobName,
                           "job name \"" + name + "\" is not a plain file name (empty, or holds '/', '\\', \"..\" or NUL)");
    }
}

// Every entry point that builds a path checks the name first, so a bad name throws kBadJobName
// before the disk is touched.
std::string JobStore::path(int robot, const std::string& name) const {
    checkJobName(name);
    return (fs::path(directory_) / ("R" + std::to_string(robot)) / (name + kJobSuffix)).string();
}

bool JobStore::exists(int robot, const std::string& name) const {
    std::error_code ec;
    // The error_code overload makes an unreadable directory count as absent instead of throwing.
    return fs::is_regular_file(path(robot, name), ec);
}

void JobStore::create(int robot, const std::string& name) {
    if (exists(robot, name)) {
        throw RequestError(notice::kJobExists, "robot " + std::to_string(robot) + " has a job \"" + name + "\" already");
    }
    // Written at once, not through JobWriter. render({}) gives "{\"lines\": [\n]}\n", which
    // renderedLines reads back as an empty job.
    write(path(robot, name), render({}));
}

void JobStore::remove(int robot, const std::string& name) {
    std::error_code ec;
    // fs::remove returns false with no error when the file is missing, which becomes kNoSuchJob; a
    // real error becomes a file error.
    if (!fs::remove(path(robot, name), ec)) {
        if (ec) throw fileError(path(robot, name), ec.message());
        throw noSuchJob(robot, name);
    }
}

JobLines JobStore::load(int robot, const std::string& name) const {
    const std::string file = path(robot, name);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Tells a missing job apart from one that exists but cannot be opened.
        if (!exists(robot, name)) throw noSuchJob(robot, name);
        throw fileError(file, "cannot be read");
    }
    std::error_code ec;
    // If the size cannot be read, the file is read anyway.
    if (const auto size = fs::file_size(file, ec); !ec && size > kMaxJobFileBytes) {
        throw fileError(file, "is larger than " + std::to_string(kMaxJobFileBytes) + " bytes");
    }
    std::ostringstream stream;
    stream << in.rdbuf();
    const std::string text = stream.str();
    // The fast path handles files in this simulator's own layout. Any other layout is parsed
    // whole, and each line is rewritten with instructionText so that stored lines are always
    // canonical.
    if (std::optional<JobLines> lines = renderedLines(text)) return std::move(*lines);
    Json::Value root;
    if (!qor::json::parse(text, root) || !root.isObject() || !root["lines"].isArray()) {
        throw fileError(file, "is not a job file of this simulator");
    }
    JobLines lines;
    lines.reserve(root["lines"].size());
    for (const Json::Value& line : root["lines"]) lines.push_back(std::make_shared<const std::string>(instructionText(line)));
    return lines;
}

// Reads the exact layout render writes without parsing the whole file as JSON, and returns nullopt
// at the first difference. Each line starts after "\n  " and runs to the next newline. Every line
// but the last drops its trailing comma; the last one ends at the newline that begins the tail.
std::optional<JobLines> JobStore::renderedLines(const std::string& text) {
    static const std::string head = "{\"lines\": [";
    static const std::string separator = "\n  ";
    static const std::string tail = "\n]}\n";
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return std::nullopt;
    }
    JobLines lines;
    const std::size_t end = text.size() - tail.size();
    for (std::size_t at = head.size(); at < end;) {
        if (text.compare(at, separator.size(), separator) != 0) return std::nullopt;
        at += separator.size();
        std::size_t next = text.find('\n', at);
        // The newline found at end is the first character of the tail, which marks the last line.
        if (next == std::string::npos || next > end) return std::nullopt;
        std::size_t stop = next;
        if (next < end) {
            if (text[next - 1] != ',') return std::nullopt;  // every line but the last ends in a comma
            --stop;
        }
        // Kept only when it is exactly the text this simulator would write for it: then the
        // file parsed whole would give the same line.
        auto line = std::make_shared<const std::string>(text, at, stop - at);
        // One line that is not in canonical form, for example one with extra spaces, makes load
        // fall back to the full parse.
        if (instructionText(lineInstruction(*line)) != *line) return std::nullopt;
        lines.push_back(std::move(line));
        at = next;
    }
    return lines;
}

std::string JobStore::render(const JobLines& lines) {
    // One instruction per text line keeps the files readable and easy to compare.
    std::size_t size = 16;
    // 16 covers the head and tail (15 bytes). Each line adds at most 4 for ",\n  ", so the reserve
    // is never too small.
    for (const JobLine& line : lines) size += line->size() + 4;
    std::string text;
    text.reserve(size);
    text += "{\"lines\": [";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += i == 0 ? "\n  " : ",\n  ";
        text += *lines[i];
    }
    text += "\n]}\n";
    return text;
}

// Readers see either the old file or the new one, never a partial one, since the new text is
// renamed over it whole. On failure the temporary file is removed and a file error is thrown. The
// returned stamp lets the caller recognise its own write.
FileStamp JobStore::write(const std::string& path, const std::string& text) {
    const fs::path file = path;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw fileError(path, ec.message());
    const fs::path temp = temporaryName(path);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // Checked after close so that a failure while flushing is caught as well.
        if (!out) {
            fs::remove(temp, ec);
            throw fileError(path, "cannot be written");
        }
    }
    fs::rename(temp, file, ec);
#if defined(_WIN32)
    // Windows refuses to replace a file that another program is reading at this moment
    // (access denied); such reads are short, so the rename is tried again for a while.
    for (int attempt = 0; ec && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::rename(temp, file, ec);
    }
#endif
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw fileError(path, ec.message());
    }
    return stampOf(path);
}

// run() uses the mutex, queue and condition variable, so these have to be constructed before
// thread_ starts.
JobWriter::JobWriter() : thread_([this] { run(); }) {}

// run() returns only once the queue is empty, so every write queued before destruction is still
// done before the join returns.
JobWriter::~JobWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

namespace {

// Paths are compared as written by the job store and the file store, which may differ in form.
bool samePath(const std::string& a, const std::string& b) {
    return a == b || fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

}  // namespace

// Writes to one path are coalesced: newer lines replace a queued entry, so only the latest content
// reaches the disk. A path being written at this moment is no longer queued, so it gets a fresh
// entry behind the current write.
void JobWriter::write(const std::string& path, JobLines lines) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const auto& entry) { return samePath(entry.first, path); });
        if (queued != queue_.end()) {
            queued->second = std::move(lines);
        } else {
            queue_.emplace_back(path, std::move(lines));
        }
    }
    changed_.notify_all();
}

// The caller must hold mutex_. Counts both a write in progress and a queued one.
bool JobWriter::busyLocked(const std::string& path) const {
    return (writing_ && samePath(*writing_, path)) ||
           std::any_of(queue_.begin(), queue_.end(), [&](const auto& entry) { return samePath(entry.first, path); });
}

bool JobWriter::busy(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busyLocked(path);
}

bool JobWriter::wait(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false when the path is still pending after kJobWriteWaitBound.
    return changed_.wait_for(lock, kJobWriteWaitBound, [&] { return !busyLocked(path); });
}

void JobWriter::waitAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

// Queued writes are dropped, but a write already in progress cannot be stopped, so the call waits
// for it. It returns false if that write is still running after the bound.
bool JobWriter::cancel(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const auto& entry) { return samePath(entry.first, path); }),
                 queue_.end());
    return changed_.wait_for(lock, kJobWriteWaitBound, [&] { return !busyLocked(path); });
}

std::vector<JobWriter::Result> JobWriter::finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Result> results;
    // Hands every result over and leaves the list empty.
    results.swap(finished_);
    return results;
}

void JobWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything written
        auto [path, lines] = std::move(queue_.front());
        queue_.pop_front();
        // writing_ is set before the lock is released, so busy and cancel see the path for the
        // whole time between pop and finish.
        writing_ = path;
        // The disk work runs unlocked, so write, busy and cancel do not wait on file I/O.
        lock.unlock();
        Result result;
        result.path = path;
        try {
            result.stamp = JobStore::write(path, JobStore::render(lines));
            result.written = true;
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        // Releases the shared lines now instead of holding them until the next entry arrives.
        JobLines().swap(lines);  // lines the job no longer holds are not kept while waiting for the next
        lock.lock();
        writing_.reset();
        finished_.push_back(std::move(result));
        changed_.notify_all();
    }
}

JobPrograms::JobPrograms(std::string directory)
    : store_(std::move(directory)), writer_(std::make_unique<JobWriter>()) {}

// Hands over every dirty job, waits for all writes and collects the results. Failures can only go
// to the console here, since no outbox exists.
JobPrograms::~JobPrograms() {
    writeAll();
    writer_->waitAll();
    collectWrites();
    for (const std::string& failure : failures_) {
        if (console_) console_(failure + "; its edits are lost");
    }
}

void JobPrograms::open(int robot, const std::string& name) {
    Program& p = program(robot);
    // Only a program of a different job is refused; reopening the active job is a no-op.
    if (p.active() && p.job != name) throw refused(robot, "the program of job \"" + p.job + "\" is active; stop it first");
    if (!store_.exists(robot, name)) throw noSuchJob(robot, name);
    if (p.job != name) {
        // Switching jobs hands the previous job's unsaved edits to the writer and resets the line.
        // Reopening the same job keeps the line.
        release(robot);
        p.job = name;
        p.line = 0;
        p.finished = false;
    }
}

void JobPrograms::remove(int robot, const std::string& name) {
    Program& p = program(robot);
    if (p.active() && p.job == name) throw refused(robot, "job \"" + name + "\" is running or paused");
    const std::string path = store_.path(robot, name);
    // The order matters: the kept copy and its queued writes go before the file does. Otherwise a
    // later write would recreate the deleted job.
    if (p.job == name) kept_.erase(robot);  // its edits go with it
    // A write still to come would bring the file back.
    if (!writer_->cancel(path)) failures_.push_back("job file " + path + ": still being written while it is deleted");
    store_.remove(robot, name);
    if (p.job == name) {
        p.job.clear();
        p.line = 0;
        p.finished = false;
    }
}

void JobPrograms::release(int robot) {
    const auto it = kept_.find(robot);
    if (it == kept_.end()) return;
    handOver(it->second);
    kept_.erase(it);
}

// Results are matched to open jobs by exact path. A success stores the new stamp, so kept does not
// take this simulator's own write for a change made elsewhere.
void JobPrograms::collectWrites() const {
    for (JobWriter::Result& result : writer_->finished()) {
        OpenJob* job = nullptr;
        for (auto& entry : kept_) {
            if (entry.second.path == result.path) job = &entry.second;
        }
        if (result.written) {
            if (job) {
                job->stamp = result.stamp;
                job->failing = false;
            }
            continue;
        }
        if (!job) {
            failures_.push_back(result.error);
            continue;
        }
        // The edits stay: they are tried again after a pause.
        if (!job->dirty) {
            job->dirty = true;
            job->due = Clock::now() + kJobRewriteDelay;
        }
        if (!job->failing) failures_.push_back(result.error);
        job->failing = true;
    }
}

// The cached copy is reused when it has unsaved edits, when a write of it is pending, or when the
// file's stamp is unchanged; a cached read error is rethrown in that last case. Any other stamp
// means a change made elsewhere, and the file is read again.
JobPrograms::OpenJob& JobPrograms::kept(int robot) const {
    const auto program = programs_.find(robot);
    if (program == programs_.end() || program->second.job.empty()) {
        throw RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no open job");
    }
    const std::string& name = program->second.job;
    collectWrites();
    OpenJob& job = kept_[robot];
    if (job.name != name) {
        // A different job in this slot hands its edits over first so that they are not lost.
        if (!job.name.empty()) handOver(job);
        job = OpenJob{};
    }
    const std::string path = store_.path(robot, name);
    // Edits of its own not yet on disk win over a change of the file made elsewhere meanwhile.
    if (!job.name.empty() && (job.dirty || writer_->busy(path))) return job;
    const FileStamp stamp = stampOf(path);
    if (!job.name.empty() && stamp == job.stamp) {
        if (job.unreadable) throw *job.unreadable;
        return job;
    }
    job = OpenJob{};
    job.name = name;
    job.path = path;
    job.stamp = stamp;
    try {
        job.lines = store_.load(robot, name);
    } catch (const RequestError& e) {
        // A missing job empties the slot so the next call looks again. Other errors are kept with
        // the stamp, so the same broken file is not reread on every call.
        if (e.code() == notice::kNoSuchJob) {
            job = OpenJob{};
        } else {
            job.unreadable = e;  // read again once the file changes
        }
        throw;
    } catch (const std::exception& e) {
        job.unreadable = RequestError(notice::kMalformedRequest, e.what());  // nested too deeply
        throw *job.unreadable;
    }
    // Every load gets a new revision, so callers can tell that the content may have changed.
    job.revision = nextRevision_++;
    return job;
}

// Gives an empty list when there is no open job; otherwise it can throw whatever kept throws.
const JobLines& JobPrograms::openLines(int robot) const {
    static const JobLines none;
    const auto program = programs_.find(robot);
    if (program == programs_.end() || program->second.job.empty()) return none;
    return kept(robot).lines;
}

const std::string& JobPrograms::openLine(int robot, int line) const {
    const JobLines& lines = openLines(robot);
    checkLine(lines, line, static_cast<int>(lines.size()), "line");
    // The reference points into a shared line and stays valid while the kept copy still holds that
    // line.
    return *lines[static_cast<std::size_t>(line - 1)];
}

// Gives 0 when there is no open job and also when reading the job fails.
std::uint64_t JobPrograms::revision(int robot) const {
    try {
        const auto program = programs_.find(robot);
        if (program == programs_.end() || program->second.job.empty()) return 0;
        return kept(robot).revision;
    } catch (const std::exception&) {
        return 0;
    }
}

const std::string& JobPrograms::editableJob(int robot) {
    const Program& p = program(robot);
    if (p.job.empty()) throw RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no open job");
    if (p.active()) throw refused(robot, "job \"" + p.job + "\" is running or paused");
    return p.job;
}

// The due time is set only by the first edit since the last hand-over, so steady editing does not
// postpone the write. Edits at 0 and just before writeDelay_ are both written at writeDelay_. Each
// edit bumps the revision.
void JobPrograms::edited(OpenJob& job) const {
    if (!job.dirty) {
        job.dirty = true;
        job.due = Clock::now() + writeDelay_;
    }
    job.revision = nextRevision_++;
}

void JobPrograms::handOver(OpenJob& job) const {
    if (!job.dirty) return;
    // Once dirty is cleared, the writer owns these edits. If the write fails, collectWrites marks
    // the job dirty again.
    writer_->write(job.path, job.lines);  // copies pointers: the text is made by the writer
    job.dirty = false;
}

void JobPrograms::insertLine(int robot, int pos, const Json::Value& instruction) {
    editableJob(robot);
    OpenJob& job = kept(robot);
    // pos may be 1..size+1: with 3 lines, pos 4 appends and pos 1 inserts at the front.
    checkLine(job.lines, pos, static_cast<int>(job.lines.size()) + 1, "insertion line");
    job.lines.insert(job.lines.begin() + (pos - 1), std::make_shared<const std::string>(instructionText(instruction)));
    edited(job);
}

void JobPrograms::deleteLine(int robot, int pos) {
    editableJob(robot);
    OpenJob& job = kept(robot);
    checkLine(job.lines, pos, static_cast<int>(job.lines.size()), "line");
    job.lines.erase(job.lines.begin() + (pos - 1));
    edited(job);
}

// Meant to be called periodically. It hands over jobs whose delay has passed, collects results,
// then reports each failure to the console and as a warning once, and clears the list.
void JobPrograms::writeBack(Outbox& out) {
    const auto now = Clock::now();
    for (auto& [robot, job] : kept_) {
        if (job.dirty && job.due <= now) handOver(job);
    }
    collectWrites();
    for (const std::string& failure : failures_) {
        if (console_) console_(failure);
        out.warning(notice::kJobFileError, failure);
    }
    failures_.clear();
}

void JobPrograms::writeAll() {
    for (auto& entry : kept_) handOver(entry.second);
}

void JobPrograms::settle(const std::string& path) {
    // Before another service takes the file, pending edits for it are handed over and waited for.
    // Paths are compared in lexically normal form.
    const fs::path file = fs::path(path).lexically_normal();
    for (auto& entry : kept_) {
        if (fs::path(entry.second.path).lexically_normal() == file) handOver(entry.second);
    }
    if (!writer_->wait(path)) failures_.push_back("job file " + path + ": still being written when the file service took it");
    collectWrites();
}

void JobPrograms::begin(Controller& c, int robot, Program& p, int line) {
    p.line = line;
    p.state = Program::State::Running;
    p.finished = false;
    // Runs line `line` (1-based) of the program's own snapshot p.lines, not of the kept copy.
    p.run = startLine(c, robot, planLine(lineInstruction(*p.lines[static_cast<std::size_t>(line - 1)])));
}

void JobPrograms::start(Controller& c, int robot, const std::string& name, int line, bool singleStep) {
    Program& p = program(robot);
    // The refusal checks come before open, so a refused start does not switch the open job.
    if (p.state == Program::State::Running) throw refused(robot, "a program is running; stop it first");
    if (!c.canMove(robot)) throw refused(robot, "servo power is off");
    open(robot, name);
    const JobLines& lines = kept(robot).lines;
    checkLine(lines, line, static_cast<int>(lines.size()), "start line");
    p.singleStep = singleStep;
    // One cycle for single step, otherwise runTimes; a change of run times takes effect at the
    // next start.
    p.cyclesLeft = singleStep ? 1 : p.runTimes;
    p.lines = lines;
    begin(c, robot, p, line);
}

void JobPrograms::resume(Controller& c, int robot, const std::string& name) {
    Program& p = program(robot);
    const std::string job = name.empty() ? p.job : name;
    if (job.empty()) throw RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no open job");
    // A paused program of the same job continues its current line in place, after relighting the
    // arc as the lines before it decide.
    if (p.state == Program::State::Paused && p.job == job) {
        if (!c.canMove(robot)) throw refused(robot, "servo power is off");
        p.state = Program::State::Running;
        followArc(c, robot, p.lines, p.line);
        resumeLine(c, robot, p.run);
        return;
    }
    open(robot, job);
    const std::size_t count = kept(robot).lines.size();
    const bool interrupted = !p.finished && p.line >= 1 && p.line <= static_cast<int>(count);
    start(c, robot, job, interrupted ? p.line : 1, false);
}

// Sets the line a later resume starts from. A paused program becomes idle and loses its snapshot.
void JobPrograms::selectLine(int robot, const std::string& name, int line) {
    Program& p = program(robot);
    if (p.state == Program::State::Running) throw refused(robot, "a program is running; stop it first");
    open(robot, name);
    const JobLines& lines = kept(robot).lines;
    checkLine(lines, line, static_cast<int>(lines.size()), "line");
    p.state = Program::State::Idle;
    p.lines.clear();
    p.line = line;
    p.finished = false;
}

void JobPrograms::pause(Controller& c, int robot) {
    Program& p = program(robot);
    if (p.state != Program::State::Running) return;
    p.state = Program::State::Paused;
    haltLine(c, robot, p.run);
    c.process().extinguishArc(robot);
}

void JobPrograms::stop(Controller& c, int robot) {
    Program& p = program(robot);
    if (!p.active()) return;
    // A paused program has halted already.
    if (p.state == Program::State::Running) haltLine(c, robot, p.run);
    p.state = Program::State::Idle;
    p.lines.clear();
    c.process().extinguishArc(robot);
}

void JobPrograms::setRunTimes(int robot, int times) {
    if (times < 1) {
        throw RequestError(notice::kValueOutOfRange, "run times " + std::to_string(times) + " is below 1");
    }
    program(robot).runTimes = times;
}

void JobPrograms::advance(Controller& c, double seconds) {
    for (auto& [robot, p] : programs_) {
        if (p.state != Program::State::Running) continue;
        // Losing the ability to move stops the program instead of pausing it.
        if (!c.canMove(robot)) {
            stop(c, robot);
            continue;
        }
        // Advances the current line by `seconds`. The rest of this iteration runs only once
        // advanceLine returns true.
        if (!advanceLine(c, robot, p.run, seconds)) continue;
        if (!p.singleStep && p.line < static_cast<int>(p.lines.size())) {
            begin(c, robot, p, p.line + 1);
        } else if (!p.singleStep && --p.cyclesLeft > 0) {
            begin(c, robot, p, 1);
        } else {
            stop(c, robot);
            // After a single step finished stays false and p.line stays put, so a later resume
            // starts at that same line.
            p.finished = !p.singleStep;
        }
    }
}

}  // namespace qor::sim
