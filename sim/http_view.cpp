#include "sim/http_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/dispatch.h"
#include "sim/job_store.h"
#include "sim/queue_runner.h"

namespace qor::sim {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of the UTF-8 sequence starting at `text[i]`; 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    const unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string cutText(const std::string& text, std::size_t limit, bool& cut) {
    cut = text.size() > limit;
    if (!cut) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    out += text;
}

template <class Values>
void appendNumbers(std::string& out, const Values& values) {
    out += '[';
    bool first = true;
    for (const auto value : values) {
        if (!first) out += ',';
        first = false;
        appendNumber(out, static_cast<double>(value));
    }
    out += ']';
}

const char* bool01(bool value) { return value ? "true" : "false"; }

const char* levelOf(unsigned code) {
    if (code == notice::kWarningFrame) return "warning";
    if (code == notice::kErrorFrame) return "error";
    return "";
}

const char* programStateText(Program::State state) {
    switch (state) {
        case Program::State::Idle: return "idle";
        case Program::State::Running: return "running";
        case Program::State::Paused: return "paused";
    }
    return "idle";
}

}  // namespace

std::string jsonQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                out += '?';
                ++i;
                continue;
            }
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

void FrameLog::record(const FrameEvent& event) {
    auto record = std::make_shared<FrameRecord>();
    record->seq = next_++;
    record->time = secondsSince(start_);
    record->service = event.service;
    record->connection = event.connection;
    record->sent = event.sent;
    record->code = event.code;
    // Payloads end in a line feed that is no part of their JSON.
    const std::size_t size = !event.text.empty() && event.text.back() == '\n' ? event.text.size() - 1 : event.text.size();
    record->text = cutText(event.text.substr(0, std::min(size, kMaxFrameText + 1)), kMaxFrameText, record->cut);
    ring_.push_back(std::move(record));
    if (ring_.size() > kCapacity) ring_.pop_front();
}

std::vector<std::shared_ptr<const FrameRecord>> FrameLog::since(std::uint64_t seq) const {
    std::vector<std::shared_ptr<const FrameRecord>> records;
    for (const auto& record : ring_) {
        if (record->seq > seq) records.push_back(record);
    }
    return records;
}

LiveView::LiveView(const Controller& controller, std::shared_ptr<const JobPrograms> jobs,
                   std::shared_ptr<const QueueRunner> queues)
    : controller_(controller),
      jobs_(std::move(jobs)),
      queues_(std::move(queues)),
      start_(std::chrono::steady_clock::now()),
      frames_(start_) {}

std::shared_ptr<const JobText> LiveView::jobText(int robot, const std::string& job) {
    CachedJob& cached = cache_[robot];
    if (job.empty()) {
        cached = CachedJob{};
        return nullptr;
    }
    // The job's revision tells whether its lines changed since they were taken (an edit, or its
    // file replaced): the text is rebuilt only after a change.
    const std::uint64_t revision = jobs_->revision(robot);
    const Program* program = jobs_->findProgram(robot);
    const bool active = program && program->active();
    if (cached.text && cached.job == job && cached.revision == revision && cached.active == active) return cached.text;
    auto text = std::make_shared<JobText>();
    text->version = nextVersion_++;
    try {
        const JobLines& lines = active ? program->lines : jobs_->openLines(robot);
        text->count = lines.size();
        for (std::size_t i = 0; i < lines.size() && i < kMaxJobLines; ++i) {
            bool cut = false;
            text->lines.push_back(cutText(*lines[i], kMaxLineText, cut) + (cut ? "..." : ""));
        }
    } catch (const std::exception&) {
        // An unreadable job shows no lines; the next change of its file tries again.
    }
    cached = CachedJob{job, revision, active, text};
    return text;
}

LiveSnapshot LiveView::snapshot(std::uint64_t lastFrame) {
    LiveSnapshot s;
    s.time = secondsSince(start_);
    for (int number = 1; number <= controller_.robotCount(); ++number) {
        const Robot& r = controller_.robot(number);
        RobotSnapshot robot;
        robot.number = number;
        robot.servoState = r.servoState;
        robot.mode = r.mode;
        robot.speed = r.speed;
        robot.coord = r.coord;
        robot.runningState = r.runningState;
        robot.robotType = r.robotType;
        robot.joints = r.position;
        if (jobs_) {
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
    s.frames = frames_.since(lastFrame);
    return s;
}

std::string encodeState(const LiveSnapshot& s, const ViewCursor& cursor) {
    std::string out;
    out.reserve(4096);
    out += "{\"time\":";
    appendNumber(out, s.time);
    out += ",\"robots\":[";
    for (std::size_t i = 0; i < s.robots.size(); ++i) {
        const RobotSnapshot& r = s.robots[i];
        if (i > 0) out += ',';
        out += "{\"robot\":" + std::to_string(r.number) + ",\"servo\":" + std::to_string(r.servoState) +
               ",\"servoName\":" + jsonQuoted(servoStateName(r.servoState)) + ",\"mode\":" + std::to_string(r.mode) +
               ",\"speed\":" + std::to_string(r.speed) + ",\"coord\":" + std::to_string(r.coord) +
               ",\"running\":" + std::to_string(r.runningState) + ",\"robotType\":" + std::to_string(r.robotType) +
               ",\"joints\":";
        appendNumbers(out, r.joints);
        out += ",\"program\":{\"job\":" + jsonQuoted(r.job) + ",\"line\":" + std::to_string(r.line) +
               ",\"state\":" + jsonQuoted(r.programState);
        if (r.jobText) {
            out += ",\"lines\":" + std::to_string(r.jobText->count) + ",\"version\":" + std::to_string(r.jobText->version);
            const auto seen = cursor.jobVersions.find(r.number);
            if (seen == cursor.jobVersions.end() || seen->second != r.jobText->version) {
                out += ",\"text\":[";
                for (std::size_t k = 0; k < r.jobText->lines.size(); ++k) {
                    if (k > 0) out += ',';
                    out += jsonQuoted(r.jobText->lines[k]);
                }
                out += ']';
            }
        } else {
            out += ",\"lines\":0,\"version\":0,\"text\":[]";
        }
        out += std::string("},\"queue\":{\"open\":") + bool01(r.queueOpen) + ",\"suspended\":" + bool01(r.queueSuspended) +
               ",\"length\":" + std::to_string(r.queueLength) + ",\"executed\":" + std::to_string(r.queueExecuted) + "}}";
    }
    out += "],\"io\":{\"digitalOutputs\":";
    appendNumbers(out, s.digitalOutputs);
    out += ",\"digitalInputs\":";
    appendNumbers(out, s.digitalInputs);
    out += ",\"analogOutputs\":";
    appendNumbers(out, s.analogOutputs);
    out += ",\"analogInputs\":";
    appendNumbers(out, s.analogInputs);
    out += "},\"frames\":[";
    bool first = true;
    for (const auto& f : s.frames) {
        if (f->seq <= cursor.lastFrame) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"seq\":" + std::to_string(f->seq) + ",\"time\":";
        appendNumber(out, f->time);
        out += std::string(",\"service\":\"") + serviceName(f->service) + "\",\"connection\":" +
               std::to_string(f->connection) + ",\"dir\":\"" + (f->sent ? "send" : "recv") + "\",\"code\":\"" +
               hexCode(f->code) + "\",\"level\":\"" + levelOf(f->code) + "\",\"json\":" + jsonQuoted(f->text) +
               ",\"cut\":" + bool01(f->cut) + "}";
    }
    out += "]}";
    return out;
}

void advanceCursor(ViewCursor& cursor, const LiveSnapshot& snapshot) {
    if (!snapshot.frames.empty()) cursor.lastFrame = std::max(cursor.lastFrame, snapshot.frames.back()->seq);
    cursor.jobVersions.clear();
    for (const RobotSnapshot& r : snapshot.robots) {
        if (r.jobText) cursor.jobVersions[r.number] = r.jobText->version;
    }
}

}  // namespace qor::sim
