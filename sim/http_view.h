// What the live view of qor-sim shows: a snapshot of the controller taken on the I/O thread
// (plain copies, cheap enough for every tenth of a second), a bounded log of the last frames,
// and the JSON text of a snapshot, which the web server encodes on a thread of its own.
//
// The JSON of /state (the same text, less what a client has already had, goes out as the
// server-sent event "state" on /events):
//   {"time": seconds since the simulator started,
//    "robots": [{"robot": 1, "servo": 3, "servoName": "running", "mode": 0, "speed": 20,
//                "coord": 0, "running": 1, "robotType": 1, "joints": [7 numbers],
//                "program": {"job": "name" or "", "line": current line (0: none),
//                            "state": "idle"|"running"|"paused", "lines": line count,
//                            "version": changes with the job's text,
//                            "text": ["line 1 as JSON", ...]  (when the version is new to the client)},
//                "queue": {"open": false, "suspended": false, "length": waiting and running,
//                          "executed": lines run}}, ...],
//    "io": {"digitalOutputs": [16 x 0|1], "digitalInputs": [16 x 0|1 as read],
//           "analogOutputs": [8 numbers], "analogInputs": [8 numbers]},
//    "frames": [{"seq": 1, "time": seconds, "service": "command", "connection": 1,
//                "dir": "recv"|"send", "code": "0x2002", "level": ""|"warning"|"error",
//                "json": "payload text", "cut": true when the text was cut}, ...]}
// Numbers that are not finite are written as null.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/server.h"

namespace qor::sim {

/// One frame of the frame log.
struct FrameRecord {
    std::uint64_t seq = 0;  ///< from 1, one per frame recorded
    double time = 0;        ///< seconds since the log started
    Service service = Service::Command;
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
    void record(const FrameEvent& event);
    /// The frames after `seq`, oldest first (shared, never changed once recorded).
    std::vector<std::shared_ptr<const FrameRecord>> since(std::uint64_t seq) const;
    std::uint64_t lastSeq() const { return next_ - 1; }

private:
    std::chrono::steady_clock::time_point start_;
    std::deque<std::shared_ptr<const FrameRecord>> ring_;
    std::uint64_t next_ = 1;
};

/// The text of a robot's open job, rebuilt only when the job or its file changes.
struct JobText {
    std::uint64_t version = 0;
    std::vector<std::string> lines;  ///< at most kMaxJobLines, each cut to kMaxLineText bytes
    std::size_t count = 0;           ///< lines of the job, also those not kept
};

struct RobotSnapshot {
    int number = 1;
    int servoState = 0;
    int mode = 0;
    int speed = 0;
    int coord = 0;
    int runningState = 0;
    int robotType = 0;
    Position joints{};
    std::string job;
    int line = 0;
    std::string programState = "idle";
    std::shared_ptr<const JobText> jobText;  ///< none when no job is open
    bool queueOpen = false;
    bool queueSuspended = false;
    std::size_t queueLength = 0;
    std::size_t queueExecuted = 0;
};

struct LiveSnapshot {
    double time = 0;
    std::vector<RobotSnapshot> robots;
    std::vector<int> digitalOutputs;
    std::vector<int> digitalInputs;
    std::vector<double> analogOutputs;
    std::vector<double> analogInputs;
    std::vector<std::shared_ptr<const FrameRecord>> frames;
};

/// What a client has already been sent: the job text versions per robot and the last frame.
struct ViewCursor {
    std::uint64_t lastFrame = 0;
    std::map<int, std::uint64_t> jobVersions;
};

/// Takes snapshots of a controller, its job programs and motion queues (either may be none).
class LiveView {
public:
    static constexpr std::size_t kMaxJobLines = 2000;
    static constexpr std::size_t kMaxLineText = 256;

    LiveView(const Controller& controller, std::shared_ptr<const JobPrograms> jobs,
             std::shared_ptr<const QueueRunner> queues);

    FrameLog& frames() { return frames_; }
    /// The state now, with the frames after `lastFrame`. On the I/O thread.
    LiveSnapshot snapshot(std::uint64_t lastFrame);

private:
    std::shared_ptr<const JobText> jobText(int robot, const std::string& job);

    struct CachedJob {
        std::string job;
        std::uint64_t revision = 0;
        bool active = false;  ///< shows the running program's copy of the lines
        std::shared_ptr<const JobText> text;
    };

    const Controller& controller_;
    std::shared_ptr<const JobPrograms> jobs_;
    std::shared_ptr<const QueueRunner> queues_;
    std::chrono::steady_clock::time_point start_;
    FrameLog frames_;
    std::map<int, CachedJob> cache_;
    std::uint64_t nextVersion_ = 1;
};

/// The JSON text of `snapshot` for a client at `cursor`: job texts whose version the cursor
/// holds and frames up to its last are left out. Thread-safe on distinct snapshots.
std::string encodeState(const LiveSnapshot& snapshot, const ViewCursor& cursor);
/// The cursor after a client received the encoding of `snapshot`.
void advanceCursor(ViewCursor& cursor, const LiveSnapshot& snapshot);

/// `text` as a JSON string; bytes that are not UTF-8 become '?'.
std::string jsonQuoted(const std::string& text);

}  // namespace qor::sim
