// Track recording family: each robot records its axes at a fixed interval on the simulation
// clock, up to a number of samples; the recording can be saved under a name, played back
// (the robot moves through the samples in order) and deleted. Save, playback and delete carry
// no robot number and act on robot 1 unless a request names another.
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "sim/dispatch.h"

namespace qor::sim {

namespace {

// Request codes and their reply.
constexpr unsigned kSwitch = 0x7507;
constexpr unsigned kStatusGet = 0x7508;
constexpr unsigned kStatusReply = 0x7509;
constexpr unsigned kPlayback = 0x750C;
constexpr unsigned kSave = 0x750D;  // an empty name deletes the recording

// What a recording may hold: bounds on what a client can make the simulator keep.
constexpr double kMinInterval = 0.001;  // seconds
constexpr double kMaxInterval = 3600.0;
constexpr double kMaxSamples = 100000;
constexpr std::size_t kMaxSavedTracks = 100;
constexpr std::size_t kMaxNameLength = 255;
constexpr Range kPlaybackSpeedRange{1, 100};  // percent of the fastest joint motion

struct Recorder {
    bool recording = false;
    double interval = 0;
    std::size_t maxSamples = 0;
    double sinceSample = 0;
    std::vector<Axes> samples;  // the current recording
};

class Tracks {
public:
    Recorder& recorder(int robot) { return recorders_[robot]; }

    void start(Controller& c, int robot, double maxSamples, double interval) {
        checkedRange(interval, kMinInterval, kMaxInterval, "sampling interval");
        checkedRange(maxSamples, 1, kMaxSamples, "maximum number of samples");
        Recorder& r = recorder(robot);
        r = Recorder{};
        r.recording = true;
        r.interval = interval;
        r.maxSamples = static_cast<std::size_t>(maxSamples);
        // The first sample is where the robot stands when recording starts.
        r.samples.push_back(c.robot(robot).axes());
    }

    void save(int robot, const std::string& name) {
        Recorder& r = recorder(robot);
        if (name.empty()) {
            r.recording = false;
            r.samples.clear();
            return;
        }
        if (name.size() > kMaxNameLength) {
            throw RequestError(notice::kValueOutOfRange, "track names have at most 255 characters");
        }
        if (r.samples.empty()) throw RequestError(notice::kRefused, "robot " + std::to_string(robot) + " has no recording");
        if (saved_.size() >= kMaxSavedTracks && !saved_.count(name)) {
            throw RequestError(notice::kValueOutOfRange, "at most 100 tracks are kept");
        }
        saved_[name] = r.samples;
    }

    void playback(Controller& c, int robot, int vel) {
        checkedRange(vel, kPlaybackSpeedRange, "playback speed");
        const Recorder& r = recorder(robot);
        if (r.samples.empty()) throw RequestError(notice::kRefused, "robot " + std::to_string(robot) + " has no recording");
        if (!c.canMove(robot)) throw RequestError(notice::kRefused, "robot " + std::to_string(robot) + ": servo power is off");
        const double speed = vel * kMaxJointSpeed / kMaxJointPercent;
        c.startMotion(robot, [&](Motion& m, const Axes&) { m.path(r.samples, speed); });
    }

    void advance(Controller& c, double seconds) {
        for (auto& [robot, r] : recorders_) {
            if (!r.recording) continue;
            r.sinceSample += seconds;
            while (r.sinceSample >= r.interval && r.samples.size() < r.maxSamples) {
                r.sinceSample -= r.interval;
                r.samples.push_back(c.robot(robot).axes());
            }
            if (r.samples.size() >= r.maxSamples) r.recording = false;
        }
    }

private:
    std::map<int, Recorder> recorders_;
    std::map<std::string, std::vector<Axes>> saved_;
};

using TrackHandler = void (*)(Tracks&, Controller&, const Json::Value&, Outbox&);

void recordSwitch(Tracks& tracks, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    if (boolArg(r, "Start")) {
        tracks.start(c, robot, realArg(r, "MaxSamplingNum"), realArg(r, "SamplingInterval"));
    } else {
        tracks.recorder(robot).recording = false;
    }
}

void status(Tracks& tracks, Controller& c, const Json::Value& r, Outbox& out) {
    out.reply(kStatusReply, member("Start", tracks.recorder(robotArg(c, r)).recording));
}

void save(Tracks& tracks, Controller& c, const Json::Value& r, Outbox&) {
    tracks.save(robotArg(c, r), textArg(r, "TrajName"));
}

void playback(Tracks& tracks, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    textArg(r, "TrajName");  // always empty: the current recording plays
    intArg(r, "mode");
    tracks.playback(c, robot, intArg(r, "vel"));
}

}  // namespace

void registerTrackHandlers(HandlerTables& tables) {
    const auto tracks = std::make_shared<Tracks>();
    const auto add = [&](unsigned code, TrackHandler handler) {
        tables.command.add(code, [tracks, handler](Controller& c, const Json::Value& r, Outbox& out) {
            handler(*tracks, c, r, out);
        });
    };
    add(kSwitch, recordSwitch);
    add(kStatusGet, status);
    add(kSave, save);
    add(kPlayback, playback);
    tables.tickers.push_back([tracks](Controller& c, double seconds, Outbox&) { tracks->advance(c, seconds); });
}

}  // namespace qor::sim
