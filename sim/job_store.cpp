#include "sim/job_store.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "messaging/json_text.h"
#include "sim/motion.h"

namespace qor::sim {

namespace fs = std::filesystem;

namespace {

// Instruction kinds ("type").
constexpr int kTimer = 7;
constexpr int kDigitalOutput = 16;
constexpr int kArcOn = 23;
constexpr int kArcOff = 24;
constexpr int kArcKinds[] = {kArcOn, kArcOff};
constexpr int kIncrementalMove = 5;
constexpr int kMotionKinds[] = {1, 2, 3, 4, 5, 6, 28, 32, 33, 34, 58, 99};
constexpr int kJointKinds[] = {1, 32};          // velocity in percent of the fastest joint motion
constexpr int kExternalAxisKinds[] = {32, 33, 34};  // the target moves the external axes too

// A motion line whose target the model cannot follow (a stored position it does not hold, a
// move given by its kind alone) takes this long.
constexpr double kUntargetedMotionSeconds = 0.1;

// Position array of a motion line: the robot's axes from index 7, external axes from 14.
constexpr Json::ArrayIndex kRobotAxesIndex = 7;
constexpr Json::ArrayIndex kExternalAxesIndex = 14;

// Larger job files are not read: every request that reads a job reads its whole file.
constexpr std::uintmax_t kMaxJobFileBytes = std::uintmax_t{64} << 20;

// The member `key` of `value`, null when `value` is not an object: lines come from files and
// clients as they are, and reading them must never throw.
const Json::Value& memberOf(const Json::Value& value, const char* key) {
    static const Json::Value none;
    return value.isObject() ? value[key] : none;
}

template <std::size_t N>
bool isOneOf(int kind, const int (&kinds)[N]) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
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

// How long a line without a motion target runs: a timer its time in seconds, a motion the
// model cannot follow a short while, anything else no time of its own (it ends on the next tick).
double lineSeconds(const Json::Value& instruction) {
    const int kind = instructionKind(instruction);
    if (kind == kTimer) {
        const Json::Value& time = memberOf(memberOf(instruction, "paraTime"), "data");
        return time.isNumeric() ? std::max(0.0, time.asDouble()) : 0.0;
    }
    return isOneOf(kind, kMotionKinds) ? kUntargetedMotionSeconds : 0.0;
}

// The arc follows the program: lit by an arc-start line with the weld configuration it names,
// put out by an arc-end line. Lines up to `line` (1-based) decide, so a resumed program
// relights the arc of the section it was paused in.
void followArc(Controller& c, int robot, const JobLines& lines, int line) {
    for (int i = std::min(line, static_cast<int>(lines.size())); i >= 1; --i) {
        const Json::Value& instruction = lines[static_cast<std::size_t>(i - 1)];
        const int kind = instructionKind(instruction);
        if (kind == kArcOff) break;
        if (kind == kArcOn) {
            const Json::Value& config = memberOf(instruction, "arcParameterId");
            c.process().lightArc(robot, config.isInt() ? config.asInt() : 1);
            return;
        }
    }
    c.process().extinguishArc(robot);
}

// Where a motion line takes the robot from `current`: the robot's axes of its position array,
// with the external axes for the external-axis kinds, added to `current` for an incremental
// move. None when the line carries no complete target of numbers.
std::optional<Axes> motionTarget(const Json::Value& instruction, const Axes& current) {
    const int kind = instructionKind(instruction);
    if (!isOneOf(kind, kMotionKinds)) return std::nullopt;
    const Json::Value& data = memberOf(memberOf(instruction, "RobotPos"), "data");
    if (!data.isArray()) return std::nullopt;
    Axes target = current;
    const auto take = [&](Json::ArrayIndex from, int firstAxis, int count) {
        for (int i = 0; i < count; ++i) {
            const Json::Value& value = data[from + static_cast<Json::ArrayIndex>(i)];
            if (!value.isNumeric() || std::fabs(value.asDouble()) > kMaxAxisValue) return false;
            const int axis = firstAxis + i;
            target[axis] = value.asDouble() + (kind == kIncrementalMove ? current[axis] : 0.0);
        }
        return true;
    };
    if (!take(kRobotAxesIndex, 0, kJointCount)) return std::nullopt;
    if (isOneOf(kind, kExternalAxisKinds) && !take(kExternalAxesIndex, kJointCount, kExternalAxisCount)) {
        return std::nullopt;
    }
    return target;
}

// The speed of a motion line in axis units per second at full override.
double motionSpeed(const Json::Value& instruction) {
    const bool joint = isOneOf(instructionKind(instruction), kJointKinds);
    const double max = joint ? kMaxJointPercent : kMaxLinearSpeed;
    const Json::Value& velocity = memberOf(instruction, "velocity");
    const double value = std::clamp(velocity.isNumeric() ? velocity.asDouble() : max, kMinVelocity, max);
    return joint ? value * kMaxJointSpeed / kMaxJointPercent : value;
}

// A digital-output line sets its port ("ParaGroupNum") to its value ("ParaGroupValue") when
// both are given as plain numbers; a line naming a variable, or a port the controller does not
// have, changes nothing.
void applyOutput(Controller& c, const Json::Value& instruction) {
    if (instructionKind(instruction) != kDigitalOutput) return;
    const auto constant = [&](const char* key) -> const Json::Value& {
        const Json::Value& parameter = memberOf(instruction, key);
        static const Json::Value none;
        const Json::Value& kind = memberOf(parameter, "value");
        return kind.isNull() || kind == Json::Value(0) ? memberOf(parameter, "data") : none;
    };
    const Json::Value& port = constant("ParaGroupNum");
    const Json::Value& value = constant("ParaGroupValue");
    if (port.isNumeric() && value.isNumeric() && std::fabs(port.asDouble()) < kDigitalPortCount + 1) {
        c.io().setDigitalOutput(static_cast<int>(port.asDouble()), value.asDouble() != 0.0);
    }
}

void checkLine(const JobLines& lines, int line, int last, const std::string& what) {
    if (line < 1 || line > last) {
        throw RequestError(notice::kValueOutOfRange, what + " " + std::to_string(line) + " is outside 1.." +
                                                         std::to_string(last) + " (the job has " +
                                                         std::to_string(lines.size()) + " lines)");
    }
}

}  // namespace

int instructionKind(const Json::Value& instruction) {
    const Json::Value& type = memberOf(instruction, "type");
    return type.isInt() ? type.asInt() : 0;
}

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
    const Json::Value& instruction = p.lines[static_cast<std::size_t>(line - 1)];
    p.target = motionTarget(instruction, c.robot(robot).axes());
    p.remaining = p.target ? 0.0 : lineSeconds(instruction);
    p.speed = p.target ? motionSpeed(instruction) : 0.0;
    applyOutput(c, instruction);
    if (isOneOf(instructionKind(instruction), kArcKinds)) followArc(c, robot, p.lines, line);
    move(c, robot, p);
}

void JobPrograms::move(Controller& c, int robot, const Program& p) {
    if (p.target) {
        c.startMotion(robot, [&p](Motion& m, const Axes&) { m.path({*p.target}, p.speed); });
    }
    // Between its motions, too, the robot runs its program.
    c.robot(robot).runningState = kRunMoving;
}

void JobPrograms::halt(Controller& c, int robot, const Program& p) {
    if (p.target) {
        c.stopMotion(robot);
    } else if (!c.robot(robot).motion.active()) {
        // A motion of its own (a jog, a direct move) keeps the robot reported as moving.
        c.robot(robot).runningState = kRunIdle;
    }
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
        move(c, robot, p);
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
    halt(c, robot, p);
    c.process().extinguishArc(robot);
}

void JobPrograms::stop(Controller& c, int robot) {
    Program& p = program(robot);
    if (!p.active()) return;
    // A paused program has halted already.
    if (p.state == Program::State::Running) halt(c, robot, p);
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
        // A motion line ends when the robot stands still (the motion ticker runs first), any
        // other line when its time is up.
        if (p.target ? c.robot(robot).motion.active() : (p.remaining -= seconds) > 0.0) continue;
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
