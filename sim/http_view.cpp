/*
 * Turns a feed's LiveSnapshot into the JSON texts the live view serves, and keeps the two bounded
 * stores behind it: FrameLog, a ring of the last frames, and JointHistory, a minute of joint
 * samples. encodeState writes a snapshot minus what the client's ViewCursor says it already holds,
 * and advanceCursor must then be called with the same snapshot so the next encoding leaves those
 * parts out. encodeJobLines answers /job with a clamped range of one robot's job lines. Every text
 * passes through jsonQuoted, which escapes HTML-significant characters and replaces bytes that are
 * not valid UTF-8.
 */
#include "sim/http_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/instruction_text.h"
#include "transport/command_codes.h"

namespace qor::view {

namespace {

// Notifications of the controller, highlighted in the frame log.
constexpr unsigned kWarningCode = qor::reply::kWarningMessage;
constexpr unsigned kErrorCode = qor::reply::kErrorMessage;

// Bytes of the UTF-8 sequence starting at `text[i]`; 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, and leads from 0xF5 up would exceed
    // U+10FFFF, so all of them are rejected.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // A sequence running past the end of the text is rejected, so jsonQuoted replaces only its
    // lead byte and examines the next byte afresh.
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
    // When cut is set, text[limit] exists because size > limit. Stepping back over continuation
    // bytes makes the cut land on a lead byte. Example: limit 512 with a two-byte character at
    // 511–512 gives end 511, so 511 bytes are kept.
    cut = text.size() > limit;
    if (!cut) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void appendNumber(std::string& out, double value, const char* format = "%.10g") {
    // JSON has no NaN or Infinity, so these become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

template <class Values>
void appendNumbers(std::string& out, const Values& values, const char* format = "%.10g") {
    out += '[';
    bool first = true;
    for (const auto value : values) {
        if (!first) out += ',';
        first = false;
        // Integer vectors such as the digital I/O pass through double; with %g a 1 prints as "1",
        // not "1.0".
        appendNumber(out, static_cast<double>(value), format);
    }
    out += ']';
}

const char* bool01(bool value) { return value ? "true" : "false"; }

const char* levelOf(unsigned code) {
    if (code == kWarningCode) return "warning";
    if (code == kErrorCode) return "error";
    return "";
}

// At least four uppercase hex digits, so code 0x2002 prints as "0x2002".
std::string hexCode(unsigned code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

// Lines first..first+count-1 of `job` as a JSON array: as a person reads them, or their JSON
// (each cut to kMaxRawLineText bytes).
void appendLines(std::string& out, const JobText& job, int first, int count, bool raw) {
    out += '[';
    for (int k = 0; k < count; ++k) {
        if (k > 0) out += ',';
        // first is 1-based and is not checked here. Callers keep first-1+count within the job:
        // encodeState through jobWindow, and encodeJobLines through its clamps.
        const std::string& line = *job.lines[static_cast<std::size_t>(first - 1 + k)];
        if (raw) {
            bool cut = false;
            // A cut line gets "..." appended, so a raw line may reach kMaxRawLineText + 3 bytes
            // before quoting.
            out += jsonQuoted(cutText(line, kMaxRawLineText, cut) + (cut ? "..." : ""));
        } else {
            out += jsonQuoted(describeInstruction(line));
        }
    }
    out += ']';
}

// History values are for plots: six digits are plenty and keep the page's first load small.
constexpr const char* kHistoryFormat = "%.6g";

void appendHistory(std::string& out, const std::vector<JointSample>& history) {
    out += ",\"history\":{\"time\":[";
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (i > 0) out += ',';
        // Times use millisecond precision, independent of kHistoryFormat.
        appendNumber(out, history[i].time, "%.3f");
    }
    out += "],\"joints\":{";
    // Groups each sample's joint vectors by robot number as pointers, without copying them. The
    // map orders robots ascending.
    std::map<int, std::vector<const std::vector<double>*>> perRobot;
    for (const JointSample& sample : history) {
        for (const auto& [robot, joints] : sample.robots) perRobot[robot].push_back(&joints);
    }
    bool first = true;
    for (const auto& [robot, samples] : perRobot) {
        // Only robots present in every sample: each list lines up with "time".
        if (samples.size() != history.size()) continue;
        if (!first) out += ',';
        first = false;
        out += "\"" + std::to_string(robot) + "\":[";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (i > 0) out += ',';
            appendNumbers(out, *samples[i], kHistoryFormat);
        }
        out += ']';
    }
    out += "}}";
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
        } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                // Only the offending byte is consumed.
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

void FrameLog::record(const std::string& service, int connection, bool sent, unsigned code, const std::string& payload) {
    // The record is pushed as a pointer to const, so snapshots share it without copying.
    auto record = std::make_shared<FrameRecord>();
    record->seq = next_++;
    record->time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    record->service = service;
    record->connection = connection;
    record->sent = sent;
    record->code = code;
    // Payloads end in a line feed that is no part of their JSON.
    const std::size_t size = !payload.empty() && payload.back() == '\n' ? payload.size() - 1 : payload.size();
    // Taking at most kMaxFrameText + 1 bytes first keeps the copy bounded while still letting
    // cutText see that the payload was longer. Example: a 10000-byte payload yields 513 bytes, cut
    // is true, and text holds at most 512 bytes.
    record->text = cutText(payload.substr(0, std::min(size, kMaxFrameText + 1)), kMaxFrameText, record->cut);
    ring_.push_back(std::move(record));
    // Sequence numbers keep rising after the oldest record is dropped, so since() with an old seq
    // returns only what is still in the ring.
    if (ring_.size() > kCapacity) ring_.pop_front();
}

std::vector<std::shared_ptr<const FrameRecord>> FrameLog::since(std::uint64_t seq) const {
    std::vector<std::shared_ptr<const FrameRecord>> records;
    for (const auto& record : ring_) {
        if (record->seq > seq) records.push_back(record);
    }
    return records;
}

void JointHistory::add(JointSample sample) {
    // One sample per period at most, whatever the rate of the calls.
    if (!samples_.empty() && sample.time < samples_.back().time + 0.5 / kSamplesPerSecond) return;
    samples_.push_back(std::move(sample));
    // Trims by count (600) and by age, measured against the newest sample rather than the clock.
    while (!samples_.empty() && (samples_.size() > kCapacity || samples_.front().time < samples_.back().time - kSeconds)) {
        samples_.pop_front();
    }
}

JobWindow jobWindow(int line, int lines) {
    if (lines <= 0) return {1, 0};
    const int current = std::clamp(line, 1, lines);
    const int block = (current - 1) / kJobBlock;
    const int first = std::max(0, block - 1) * kJobBlock + 1;
    const int last = std::min(lines, (block + 2) * kJobBlock);
    return {first, last - first + 1};
}

std::string encodeState(const LiveSnapshot& s, const ViewCursor& cursor) {
    std::string out;
    out.reserve(4096);
    out += "{\"source\":" + jsonQuoted(s.source) + ",\"time\":";
    appendNumber(out, s.time);
    out += ",\"robots\":[";
    for (std::size_t i = 0; i < s.robots.size(); ++i) {
        const RobotSnapshot& r = s.robots[i];
        if (i > 0) out += ',';
        out += "{\"robot\":" + std::to_string(r.number) + ",\"servo\":" + std::to_string(r.servoState) +
               ",\"servoName\":" + jsonQuoted(r.servoName) + ",\"mode\":" + std::to_string(r.mode) +
               ",\"speed\":" + std::to_string(r.speed) + ",\"coord\":" + std::to_string(r.coord) +
               ",\"running\":" + std::to_string(r.runningState) + ",\"robotType\":" + std::to_string(r.robotType) +
               ",\"joints\":";
        appendNumbers(out, r.joints);
        out += ",\"program\":{\"job\":" + jsonQuoted(r.job) + ",\"line\":" + std::to_string(r.line) +
               ",\"state\":" + jsonQuoted(r.programState);
        if (r.jobText) {
            const int lines = static_cast<int>(r.jobText->lines.size());
            const JobWindow window = jobWindow(r.line, lines);
            // lines and version are always written so the client can notice a change even when the
            // text is left out.
            out += ",\"lines\":" + std::to_string(lines) + ",\"version\":" + std::to_string(r.jobText->version);
            const auto held = cursor.jobWindows.find(r.number);
            // The text is sent only when the client does not hold this version's window starting
            // at this first line.
            if (held == cursor.jobWindows.end() || held->second != std::make_pair(r.jobText->version, window.first)) {
                out += ",\"first\":" + std::to_string(window.first) + ",\"text\":";
                appendLines(out, *r.jobText, window.first, window.count, false);
            }
        } else {
            // With no job open, an empty window is sent, clearing whatever the client showed.
            out += ",\"lines\":0,\"version\":0,\"first\":1,\"text\":[]";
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
        // The feed may already have taken only the frames after the cursor; this skip also covers
        // snapshots that hold older frames.
        if (f->seq <= cursor.lastFrame) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"seq\":" + std::to_string(f->seq) + ",\"time\":";
        appendNumber(out, f->time);
        out += ",\"service\":" + jsonQuoted(f->service) + ",\"connection\":" + std::to_string(f->connection) +
               ",\"dir\":\"" + (f->sent ? "send" : "recv") + "\",\"code\":\"" + hexCode(f->code) +
               "\",\"name\":" + jsonQuoted(qor::code::name(f->code)) + ",\"level\":\"" + levelOf(f->code) +
               "\",\"json\":" + jsonQuoted(f->text) + ",\"cut\":" + bool01(f->cut) + "}";
    }
    out += ']';
    // Only the snapshots of /state and the page carry history, so events stay small.
    if (!s.history.empty()) appendHistory(out, s.history);
    out += '}';
    return out;
}

void advanceCursor(ViewCursor& cursor, const LiveSnapshot& snapshot) {
    // Frames are oldest first, so the last one has the highest seq. The max keeps the cursor from
    // moving backwards on a snapshot with older frames.
    if (!snapshot.frames.empty()) cursor.lastFrame = std::max(cursor.lastFrame, snapshot.frames.back()->seq);
    // The map is rebuilt from scratch, so a robot whose job has closed drops out, and its next
    // job's window is sent in full.
    cursor.jobWindows.clear();
    for (const RobotSnapshot& r : snapshot.robots) {
        if (!r.jobText) continue;
        const JobWindow window = jobWindow(r.line, static_cast<int>(r.jobText->lines.size()));
        cursor.jobWindows[r.number] = {r.jobText->version, window.first};
    }
}

std::string encodeJobLines(const RobotSnapshot& robot, int first, int count, bool raw) {
    const int lines = robot.jobText ? static_cast<int>(robot.jobText->lines.size()) : 0;
    first = std::max(first, 1);
    count = std::clamp(count, 0, raw ? kMaxRawJobLines : kMaxJobRequestLines);
    // Example: 300 lines, first 290 and count 200 (not raw) give count 11. A first beyond the last
    // line gives count 0 and empty text, and a negative count also becomes 0.
    count = std::max(0, std::min(count, lines - first + 1));
    std::string out = "{\"robot\":" + std::to_string(robot.number) +
                      ",\"version\":" + std::to_string(robot.jobText ? robot.jobText->version : 0) +
                      ",\"lines\":" + std::to_string(lines) + ",\"first\":" + std::to_string(first) +
                      ",\"raw\":" + bool01(raw) + ",\"text\":";
    if (robot.jobText && count > 0) {
        appendLines(out, *robot.jobText, first, count, raw);
    } else {
        out += "[]";
    }
    out += '}';
    return out;
}

}  // namespace qor::view
