// Track recording: start, stop and status of the controller's recording of a robot, and
// saving, playing back and deleting the recording. Only the status query waits for a reply.
#include "api/request.h"
#include "qor_host/track_record.h"

namespace {

using namespace qor::api;

// Request codes.
using namespace qor::code::track_record;

// Playback runs the recording once, as recorded.
constexpr int kPlaybackMode = 1;

}  // namespace

int track_record_start_robot(SOCKETFD socketFd, int robot, double maxSamplingNum, double samplingInterval) {
    return send(socketFd, kRecordSwitch,
                obj({{"robot", robot},
                     {"MaxSamplingNum", maxSamplingNum},
                     {"SamplingInterval", samplingInterval},
                     {"Start", true}}));
}
int track_record_start(SOCKETFD socketFd, double maxSamplingNum, double samplingInterval) {
    return track_record_start_robot(socketFd, 1, maxSamplingNum, samplingInterval);
}

int track_record_stop_robot(SOCKETFD socketFd, int robot) {
    return send(socketFd, kRecordSwitch, obj({{"robot", robot}, {"Start", false}}));
}
int track_record_stop(SOCKETFD socketFd) { return track_record_stop_robot(socketFd, 1); }

int get_track_record_status_robot(SOCKETFD socketFd, int robot, bool& recording) {
    bool reported = recording;
    // Guarded as a whole: no reply text, however malformed or deeply nested, escapes as an exception.
    const int rc = guarded([&] {
        return query<RecvTrackRecordOnOff>(socketFd, kRecordStatusGet, robotBody(robot),
                                           [&](const Json::Value& root) { read(root, "Start", reported); });
    });
    if (rc == SUCCESS) recording = reported;
    return rc;
}
int get_track_record_status(SOCKETFD socketFd, bool& recording) {
    return get_track_record_status_robot(socketFd, 1, recording);
}

int track_record_save_robot(SOCKETFD socketFd, int /*robot*/, std::string name) {
    return send(socketFd, kRecordSave, obj({{"TrajName", std::move(name)}}));
}
int track_record_save(SOCKETFD socketFd, std::string name) { return track_record_save_robot(socketFd, 1, std::move(name)); }

int track_record_playback_robot(SOCKETFD socketFd, int /*robot*/, int vel) {
    return send(socketFd, kRecordPlayback, obj({{"TrajName", ""}, {"mode", kPlaybackMode}, {"vel", vel}}));
}
int track_record_playback(SOCKETFD socketFd, int vel) { return track_record_playback_robot(socketFd, 1, vel); }

int track_record_delete_robot(SOCKETFD socketFd, int robot) { return track_record_save_robot(socketFd, robot, ""); }
int track_record_delete(SOCKETFD socketFd) { return track_record_delete_robot(socketFd, 1); }
