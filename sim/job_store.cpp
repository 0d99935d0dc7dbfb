#include "sim/job_store.h"

#include <unistd.h>

#include <algorithm>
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
        const Json::Value& instruction = lines[static_cast<std::size_t>(i - 1)];
        const int kind = instructionKind(instruction);
        if (kind == kArcOff) break;
        if (kind == kArcOn) {
            const Json::Value& config = instruction["arcParameterId"];  // an object: instructionKind read it
            c.process().lightArc(robot, config.isInt() ? config.asInt() : 1);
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

void checkLine(const JobLines& lines, int line, int last, const std::string& what) {
    if (line < 1 || line > last) {
        throw RequestError(notice::kValueOutOfRange, what + " " + std::to_string(line) + " is outside 1.." +
                                                         std::to_string(last) + " (the job has " +
                                                         std::to_string(lines.size()) + " lines)");
    }
}

}  // namespace

std::string instructionText(const Json::Value& instruction) {
    std::string text = qor::json::write(instruction);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string defaultJobDirectory() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return ((ec ? fs::path("/tmp") : temp) / "qor-sim-jobs").string();
}

void checkJobName(const std::string& name) {
    const bool unsafe = name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
                        name.find("..") != std::string::npos;
    if (unsafe) {
        throw RequestError(notice::kBadJobName,
                           "job name \"" + name + "\" is not a plain file name (empty, or holds '/', '\\', \"..\" or NUL)");
    }
}

std::string JobStore::path(int robot, const std::string& name) const {
    checkJobName(name);
    return (fs::path(directory_) / ("R" + std::to_string(robot)) / (name + kJobSuffix)).string();
}

bool JobStore::exists(int robot, const std::string& name) const {
    std::error_code ec;
    return fs::is_regular_file(path(robot, name), ec);
}

void JobStore::create(int robot, const std::string& name) {
    if (exists(robot, name)) {
        throw RequestError(notice::kJobExists, "robot " + std::to_string(robot) + " has a job \"" + name + "\" already");
    }
    save(robot, name, {});
}

void JobStore::remove(int robot, const std::string& name) {
    std::error_code ec;
    if (!fs::remove(path(robot, name), ec)) {
        if (ec) throw fileError(path(robot, name), ec.message());
        throw noSuchJob(robot, name);
    }
}

JobLines JobStore::load(int robot, const std::string& name) const {
    const std::string file = path(robot, name);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (!exists(robot, name)) throw noSuchJob(robot, name);
        throw fileError(file, "cannot be read");
    }
    std::error_code ec;
    if (const auto size = fs::file_size(file, ec); !ec && size > kMaxJobFileBytes) {
        throw fileError(file, "is larger than " + std::to_string(kMaxJobFileBytes) + " bytes");
    }
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value root;
    if (!qor::json::parse(text.str(), root) || !root.isObject() || !root["lines"].isArray()) {
        throw fileError(file, "is not a job file of this simulator");
    }
    JobLines lines;
    for (const Json::Value& line : root["lines"]) lines.push_back(line);
    return lines;
}

void JobStore::save(int robot, const std::string& name, const JobLines& lines) {
    const fs::path file = path(robot, name);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw fileError(file.string(), ec.message());
    // One instruction per text line keeps the files readable and easy to compare.
    std::string text = "{\"lines\": [";
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "\n  " : ",\n  ") + instructionText(lines[i]);
    text += "\n]}\n";
    // Simulators sharing a directory must not write into each other's temporary file.
    const fs::path temp = file.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            throw fileError(file.string(), "cannot be written");
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw fileError(file.string(), ec.message());
    }
}

void JobPrograms::open(int robot, const std::string& name) {
    Program& p = program(robot);
    if (p.active() && p.job != name) throw refused(robot, "the program of job \"" + p.job + "\" is active; stop it first");
    if (!store_.exists(robot, name)) throw noSuchJob(robot, name);
    if (p.job != name) {
        p.job = name;
        p.line = 0;
        p.finished = false;
    }
}

void JobPrograms::remove(int robot, const std::string& name) {
    Program& p = program(robot);
    if (p.active() && p.job == name) throw refused(robot, "job \"" + name + "\" is running or paused");
    store_.remove(robot, name);
    if (p.job == name) {
        p.job.clear();
        p.line = 0;
        p.finished = false;
    }
}

JobLines JobPrograms::openLines(int robot) const {
    const auto it = programs_.find(robot);
    if (it == programs_.end() || it->second.job.empty()) return {};
    return store_.load(robot, it->second.job);
}

Json::Value JobPrograms::openLine(int robot, int line) const {
    const JobLines lines = openLines(robot);
    checkLine(lines, line, static_cast<int>(lines.size()), "line");
    return lines[static_cast<std::size_t>(line - 1)];
}

const std::string& JobPrograms::editableJob(int robot) {
    const Program& p = program(robot);
    if (p.job.empty()) throw RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no open job");
    if (p.active()) throw refused(robot, "job \"" + p.job + "\" is running or paused");
    return p.job;
}

void JobPrograms::insertLine(int robot, int pos, const Json::Value& instruction) {
    const std::string& job = editableJob(robot);
    JobLines lines = store_.load(robot, job);
    checkLine(lines, pos, static_cast<int>(lines.size()) + 1, "insertion line");
    lines.insert(lines.begin() + (pos - 1), instruction);
    store_.save(robot, job, lines);
}

void JobPrograms::deleteLine(int robot, int pos) {
    const std::string& job = editableJob(robot);
    JobLines lines = store_.load(robot, job);
    checkLine(lines, pos, static_cast<int>(lines.size()), "line");
    lines.erase(lines.begin() + (pos - 1));
    store_.save(robot, job, lines);
}

void JobPrograms::begin(Controller& c, int robot, Program& p, int line) {
    p.line = line;
    p.state = Program::State::Running;
    p.finished = false;
    p.run = startLine(c, robot, p.lines[static_cast<std::size_t>(line - 1)]);
}

void JobPrograms::start(Controller& c, int robot, const std::string& name, int line, bool singleStep) {
    Program& p = program(robot);
    if (p.state == Program::State::Running) throw refused(robot, "a program is running; stop it first");
    if (!c.canMove(robot)) throw refused(robot, "servo power is off");
    open(robot, name);
    JobLines lines = store_.load(robot, name);
    checkLine(lines, line, static_cast<int>(lines.size()), "start line");
    p.singleStep = singleStep;
    p.cyclesLeft = singleStep ? 1 : p.runTimes;
    p.lines = std::move(lines);
    begin(c, robot, p, line);
}

void JobPrograms::resume(Controller& c, int robot, const std::string& name) {
    Program& p = program(robot);
    const std::string job = name.empty() ? p.job : name;
    if (job.empty()) throw RequestError(notice::kNoSuchJob, "robot " + std::to_string(robot) + " has no open job");
    if (p.state == Program::State::Paused && p.job == job) {
        if (!c.canMove(robot)) throw refused(robot, "servo power is off");
        p.state = Program::State::Running;
        followArc(c, robot, p.lines, p.line);
        resumeLine(c, robot, p.run);
        return;
    }
    open(robot, job);
    const JobLines lines = store_.load(robot, job);
    const bool interrupted = !p.finished && p.line >= 1 && p.line <= static_cast<int>(lines.size());
    start(c, robot, job, interrupted ? p.line : 1, false);
}

void JobPrograms::selectLine(int robot, const std::string& name, int line) {
    Program& p = program(robot);
    if (p.state == Program::State::Running) throw refused(robot, "a program is running; stop it first");
    open(robot, name);
    const JobLines lines = store_.load(robot, name);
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
        if (!c.canMove(robot)) {
            stop(c, robot);
            continue;
        }
        if (!advanceLine(c, robot, p.run, seconds)) continue;
        if (!p.singleStep && p.line < static_cast<int>(p.lines.size())) {
            begin(c, robot, p, p.line + 1);
        } else if (!p.singleStep && --p.cyclesLeft > 0) {
            begin(c, robot, p, 1);
        } else {
            stop(c, robot);
            p.finished = !p.singleStep;
        }
    }
}

}  // namespace qor::sim
