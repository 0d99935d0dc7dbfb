// What a live view shows, apart from where it comes from: a snapshot of a controller (taken by
// a feed, cheap enough for every tenth of a second), a bounded log of the last frames with the
// names of their codes, the joint history of the last minute, and the JSON texts of all these,
// which the web server (http_server.h) encodes on a thread of its own. qor-sim feeds it from its
// model (sim_live_view.h); any other feed that implements LiveFeed serves the same page.
//
// The JSON of /state (the page's first paint is the same text, embedded in the page):
//   {"source": "qor-sim", "time": seconds since the feed started,
//    "robots": [{"robot": 1, "servo": 3, "servoName": "running", "mode": 0, "speed": 20,
//                "coord": 0, "running": 1, "robotType": 1, "joints": [7 numbers],
//                "program": {"job": "name" or "", "line": current line (0: none),
//                            "state": "idle"|"running"|"paused", "lines": line count,
//                            "version": changes with the job's text,
//                            "first": number of the first line of "text",
//                            "text": ["MOVJ RF (0, 0, 90, 0, -90, 0, 0) V=40 PL=0", ...]
//                                    (a window of lines around the current line as a person
//                                     reads them, when new to the client)},
//                "queue": {"open": false, "suspended": false, "length": waiting and running,
//                          "executed": lines run}}, ...],
//    "io": {"digitalOutputs": [16 x 0|1], "digitalInputs": [16 x 0|1 as read],
//           "analogOutputs": [8 numbers], "analogInputs": [8 numbers]},
//    "frames": [{"seq": 1, "time": seconds, "service": "command", "connection": 1,
//                "dir": "recv"|"send", "code": "0x2002", "name": "servo state query",
//                "level": ""|"warning"|"error", "json": "payload text",
//                "cut": true when the text was cut}, ...],
//    "history": {"time": [seconds, ...], "joints": {"1": [[7 numbers], ...], ...}}}
// The server-sent event "state" carries the same text without "history" and without what
// the client already has (frames it was sent, a job window it holds). Other lines of a job,
// and the JSON of a line, come from /job (encodeJobLines). Numbers that are not finite are written as null; '<', '>'
// and '&' in texts are escaped, so the text can sit inside a page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qor::view {

/// One frame of the frame log.
struct FrameRecord {
    std::uint64_t seq = 0;  ///< from 1, one per frame recorded
    double time = 0;        ///< seconds since the log started
    std::string service;    ///< "command", "servo" or "file"
    int connection = 0;
    bool sent = false;
    unsigned code = 0;
    std::string text;  ///< the payload, cut to kMaxFrameText bytes
    bool cut = false;
};

/// The last frames in a bounded ring. Recording copies at most kMaxFrameText bytes.
class FrameLog {
public:
    static constexpr std::size_t kCapacity = 200;
    static constexpr std::size_t kMaxFrameText = 512;

    explicit FrameLog(std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) : start_(start) {}
    /// One frame: its service, the connection's number, whether it was sent, code and payload.
    void record(const std::string& service, int connection, bool sent, unsigned code, const std::string& payload);
    /// The frames after `seq`, oldest first (shared, never changed once recorded).
    std::vector<std::shared_ptr<const FrameRecord>> since(std::uint64_t seq) const;
    std::uint64_t lastSeq() const { return next_ - 1; }

private:
    std::chrono::steady_clock::time_point start_;
    std::deque<std::shared_ptr<const FrameRecord>> ring_;
    std::uint64_t next_ = 1;
};

/// The lines of a robot's open job as a feed took them; shared, never changed once made.
struct JobText {
    std::uint64_t version = 0;  ///< changes whenever the lines change
    std::vector<std::shared_ptr<const std::string>> lines;  ///< every line, as compact JSON
};

struct RobotSnapshot {
    int number = 1;
    int servoState = 0;
    std::string servoName;
    int mode = 0;
    int speed = 0;
    int coord = 0;
    int runningState = 0;
    int robotType = 0;
    std::vector<double> joints;
    std::string job;
    int line = 0;
    std::string programState = "idle";
    std::shared_ptr<const JobText> jobText;  ///< none when no job is open
    bool queueOpen = false;
    bool queueSuspended = false;
    std::size_t queueLength = 0;
    std::size_t queueExecuted = 0;
};

/// The joints of every robot at one moment.
struct JointSample {
    double time = 0;
    std::vector<std::pair<int, std::vector<double>>> robots;  ///< robot number, joints
};

/// The joint samples of the last kSeconds, at most kSamplesPerSecond a second.
class JointHistory {
public:
    static constexpr int kSeconds = 60;
    static constexpr int kSamplesPerSecond = 10;
    static constexpr std::size_t kCapacity = std::size_t{kSeconds} * kSamplesPerSecond;

    void add(JointSample sample);
    const std::deque<JointSample>& samples() const { return samples_; }

private:
    std::deque<JointSample> samples_;
};

struct LiveSnapshot {
    std::string source;  ///< what the page is of: "qor-sim", or the controller's address
    double time = 0;
    std::vector<RobotSnapshot> robots;
    std::vector<int> digitalOutputs;
    std::vector<int> digitalInputs;
    std::vector<double> analogOutputs;
    std::vector<double> analogInputs;
    std::vector<std::shared_ptr<const FrameRecord>> frames;
    /// Only in the snapshots of /state and the page (a copy of the server's history).
    std::vector<JointSample> history;
};

/// Where a live view's data comes from. Called on the web server's I/O thread only.
class LiveFeed {
public:
    virtual ~LiveFeed() = default;
    /// The state now, with the frames after `lastFrame`.
    virtual LiveSnapshot snapshot(std::uint64_t lastFrame) = 0;
};

/// Lines of a job sent with the state: the block of the current line and the blocks before
/// and after it, so that the window moves only when the current line leaves its block.
constexpr int kJobBlock = 50;
/// Lines one /job request returns at most, as read by a person...
constexpr int kMaxJobRequestLines = 200;
/// ... and as JSON, each cut to kMaxRawLineText bytes (a longer line ends in "...").
constexpr int kMaxRawJobLines = 20;
constexpr std::size_t kMaxRawLineText = 16384;

/// First line (1-based) and count of the window around `line` in a job of `lines` lines.
struct JobWindow {
    int first = 1;
    int count = 0;
};
JobWindow jobWindow(int line, int lines);

/// What a client has already been sent: the last frame, and per robot the job text version
/// and the first line of the window it holds.
struct ViewCursor {
    std::uint64_t lastFrame = 0;
    std::map<int, std::pair<std::uint64_t, int>> jobWindows;
};

/// The JSON text of `snapshot` for a client at `cursor`: job windows the cursor holds and
/// frames up to its last are left out. Thread-safe on distinct snapshots.
std::string encodeState(const LiveSnapshot& snapshot, const ViewCursor& cursor);
/// The cursor after a client received the encoding of `snapshot`.
void advanceCursor(ViewCursor& cursor, const LiveSnapshot& snapshot);
/// The answer of /job: {"robot": R, "version": V, "lines": N, "first": F, "raw": false,
/// "text": [...]}, the lines `first`.. of `robot`'s job as a person reads them (at most
/// kMaxJobRequestLines), or with `raw` as JSON (at most kMaxRawJobLines); empty text when
/// there is no such line, "version" 0 and no lines when the robot has no open job.
std::string encodeJobLines(const RobotSnapshot& robot, int first, int count, bool raw);

/// `text` as a JSON string; bytes that are not UTF-8 become '?'; '<', '>' and '&' are escaped.
std::string jsonQuoted(const std::string& text);

}  // namespace qor::view
