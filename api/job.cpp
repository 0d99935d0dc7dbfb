// Job files and run control: each operation is one request (three for create, step and
// stop), and for the reads one reply read into the caller's outputs.
#include <algorithm>

#include "api/request.h"
#include "qor_host/job.h"

namespace {

using namespace qor::api;

// The suffix travels as a key of its own; job names never carry it.
constexpr const char* kJobSuffix = ".JBR";

// Request codes.
using namespace qor::code::job;

// Values of "type" in pause requests.
constexpr int kPauseHold = 1;
// Sent by job_step before running the step; job_pause and job_stop send kPauseHold instead.
constexpr int kPauseRelease = 0;

// A run started from the beginning starts at line 1.
constexpr int kFirstLine = 1;

// Plain range tests, so only the 52 ASCII letters count, whatever the locale.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Names the controller accepts for new jobs: ASCII letters and digits, not starting with a digit.
bool isValidJobName(const std::string& name) {
    // Empty names are refused. Examples: "Weld2" passes; "2Weld", "Weld_2" and "Weld.JBR" are
    // refused, the last because the suffix travels separately.
    return !name.empty() && !isAsciiDigit(name.front()) &&
           std::all_of(name.begin(), name.end(), [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}

// Sends the frames back to back, in order; stops at the first unknown or broken handle.
int sendEach(SOCKETFD handle, std::initializer_list<std::pair<unsigned, Json::Value>> frames) {
    for (const auto& frame : frames) {
        // The first nonzero code is returned and the remaining frames are not sent: if kStop fails
        // in job_stop, neither kPause nor kStopReset goes out.
        if (const int rc = send(handle, frame.first, frame.second); rc != SUCCESS) return rc;
    }
    return SUCCESS;
}

// The name of the open job, as read from its reply.
template <class Store>
int queryCurrentFile(SOCKETFD handle, int robot, Store&& store) {
    // The store callback lets the string and character-vector getters share one query; the output
    // changes only when the callback is invoked with a reply.
    return query<RecvCurJob>(handle, kCurrentFileGet, robotBody(robot),
                             [&](const Json::Value& r) { store(r["openedJobName"].asString()); });
}

}  // namespace

// The name is checked before anything is sent. The two requests spell their keys differently
// ("jobName"/"suffixname", then "jobname"/"suffix"), and the file request goes out only when the
// first send succeeds.
int job_create_robot(SOCKETFD socketFd, int robot, const std::string& jobName) {
    if (!isValidJobName(jobName)) return PARAM_ERR;
    return sendEach(socketFd,
                    {{kJobCreate, obj({{"robot", robot}, {"jobName", jobName}, {"suffixname", kJobSuffix}})},
                     {kJobFileCreate, obj({{"robot", robot}, {"jobname", jobName}, {"suffix", kJobSuffix}})}});
}
int job_create(SOCKETFD socketFd, const std::string& jobName) { return job_create_robot(socketFd, 1, jobName); }

// Unlike creation, deletion sends the name without validating it.
int job_delete_robot(SOCKETFD socketFd, int robot, const std::string& jobName) {
    return send(socketFd, kJobDelete,
                obj({{"robot", robot}, {"jobfilename", jobName}, {"suffixname", kJobSuffix}}));
}
int job_delete(SOCKETFD socketFd, const std::string& jobName) { return job_delete_robot(socketFd, 1, jobName); }

int job_open_robot(SOCKETFD socketFd, int robot, const std::string& jobName) {
    // The name travels under both "jobfilename" and "jobName".
    return send(socketFd, kJobOpen,
                obj({{"robot", robot}, {"jobfilename", jobName}, {"jobName", jobName}, {"suffixname", kJobSuffix}}));
}
int job_open(SOCKETFD socketFd, const std::string& jobName) { return job_open_robot(socketFd, 1, jobName); }

int job_get_command_total_lines_robot(SOCKETFD socketFd, int robot, int& totalLines) {
    // As with the digital IO reads, queryUnchecked uses the stored reply whatever its class, given
    // RecvTotalLines::kCode as the expected code.
    const int rc = queryUnchecked(socketFd, kTotalLinesGet, robotBody(robot), RecvTotalLines::kCode,
                                  [&](const Json::Value& r) { totalLines = r["totalLines"].asInt(); });
    // A missing reply is not an error here: the count is simply left as it was.
    return rc == RECEIVE_FAILED ? SUCCESS : rc;
}
int job_get_command_total_lines(SOCKETFD socketFd, int& totalLines) {
    return job_get_command_total_lines_robot(socketFd, 1, totalLines);
}

int job_get_command_content_by_line_robot(SOCKETFD socketFd, int robot, int line, int& type, std::string& content) {
    return queryUnchecked(socketFd, kLineContentGet, obj({{"robot", robot}, {"line", line}}),
                          RecvCommandByLines::kCode, [&](const Json::Value& r) {
                              // Both are converted before either output changes.
                              const int replyType = r["type"].asInt();
                              content = r["content"].asString();
                              // type is written last, so if asString throws, neither output has
                              // changed.
                              type = replyType;
                          });
}
int job_get_command_content_by_line(SOCKETFD socketFd, int line, int& type, std::string& content) {
    return job_get_command_content_by_line_robot(socketFd, 1, line, type, content);
}

int job_delete_command_by_line_robot(SOCKETFD socketFd, int robot, int line) {
    // The line travels as "pos"; "savejobfile" is false here, while every insertion in
    // job_insert.cpp sends true.
    return send(socketFd, kLineDelete, obj({{"robot", robot}, {"pos", line}, {"savejobfile", false}}));
}
int job_delete_command_by_line(SOCKETFD socketFd, int line) {
    return job_delete_command_by_line_robot(socketFd, 1, line);
}

int job_run_robot(SOCKETFD socketFd, int robot, const std::string& jobName) {
    return send(socketFd, kRunControl,
                obj({{"robot", robot},
                     {"jobname", jobName},
                     {"line", kFirstLine},
                     {"continueRun", 0},
                     {"startOver", true}}));
}
int job_run(SOCKETFD socketFd, const std::string& jobName) { return job_run_robot(socketFd, 1, jobName); }

int job_step_robot(SOCKETFD socketFd, int robot, const std::string& jobName, int line) {
    // Three requests in order: select the line, release any pause, then run a single step
    // (stepRunSum 1) from that line. A failed selection stops the sequence before the others are
    // sent.
    return sendEach(socketFd, {{kStepLineSelect, obj({{"robot", robot}, {"jobfilename", jobName}, {"num", line}})},
                               {kPause, obj({{"type", kPauseRelease}, {"robot", robot}})},
                               {kRunControl, obj({{"robot", robot},
                                                  {"jobname", jobName},
                                                  {"suffixname", kJobSuffix},
                                                  {"line", line},
                                                  {"stepRun", true},
                                                  {"stepRunSum", 1}})}});
}
int job_step(SOCKETFD socketFd, const std::string& jobName, int line) {
    return job_step_robot(socketFd, 1, jobName, line);
}

int job_pause_robot(SOCKETFD socketFd, int robot) {
    // Holds the job with type 1; job_step releases it with type 0.
    return send(socketFd, kPause, obj({{"robot", robot}, {"type", kPauseHold}}));
}
int job_pause(SOCKETFD socketFd) { return job_pause_robot(socketFd, 1); }

int job_stop_robot(SOCKETFD socketFd, int robot) {
    // One body serves all three requests, so "type" also goes with kStop and kStopReset.
    const Json::Value body = obj({{"robot", robot}, {"type", kPauseHold}});
    return sendEach(socketFd, {{kStop, body}, {kPause, body}, {kStopReset, body}});
}
int job_stop(SOCKETFD socketFd) { return job_stop_robot(socketFd, 1); }

int job_run_times_robot(SOCKETFD socketFd, int robot, int times) {
    // The only setter here that goes through acknowledged with a reply type instead of a plain
    // send; the count travels as "index".
    return acknowledged<RecvCycleIndex>(socketFd, kRunTimesSet, obj({{"robot", robot}, {"index", times}}));
}
int job_run_times(SOCKETFD socketFd, int times) { return job_run_times_robot(socketFd, 1, times); }

int job_continue_robot(SOCKETFD socketFd, int robot) {
    return send(socketFd, kRunControl,
                obj({{"robot", robot}, {"line", kFirstLine}, {"continueRun", 1}, {"startOver", false}}));
}
int job_continue(SOCKETFD socketFd) { return job_continue_robot(socketFd, 1); }

int job_break_point_run_robot(SOCKETFD socketFd, int robot, const std::string& jobName) {
    // The request of job_continue_robot plus the job name and "globalStart" false.
    return send(socketFd, kRunControl,
                obj({{"robot", robot},
                     {"jobname", jobName},
                     {"line", kFirstLine},
                     {"continueRun", 1},
                     {"startOver", false},
                     {"globalStart", false}}));
}
int job_break_point_run(SOCKETFD socketFd, const std::string& jobName) {
    return job_break_point_run_robot(socketFd, 1, jobName);
}

int job_get_current_file_robot(SOCKETFD socketFd, int robot, std::string& jobName) {
    return queryCurrentFile(socketFd, robot, [&](const std::string& name) { jobName = name; });
}
int job_get_current_file(SOCKETFD socketFd, std::string& jobName) {
    return job_get_current_file_robot(socketFd, 1, jobName);
}

int job_get_current_file_csharp_robot(SOCKETFD socketFd, int robot, std::vector<char>& jobName) {
    // The characters are copied with no terminating zero added, so the vector's size equals the
    // name's length.
    return queryCurrentFile(socketFd, robot,
                            [&](const std::string& name) { jobName.assign(name.begin(), name.end()); });
}
int job_get_current_file_csharp(SOCKETFD socketFd, std::vector<char>& jobName) {
    return job_get_current_file_csharp_robot(socketFd, 1, jobName);
}

int job_get_current_line_robot(SOCKETFD socketFd, int robot, int& line) {
    // The line number comes from the reply's "num" member.
    return query<RecvJobfileLine>(socketFd, kCurrentLineGet, robotBody(robot),
                                  [&](const Json::Value& r) { line = r["num"].asInt(); });
}
int job_get_current_line(SOCKETFD socketFd, int& line) { return job_get_current_line_robot(socketFd, 1, line); }

// Always names robot 1; there is no per-robot form.
int job_sync_job_file(SOCKETFD socketFd) { return send(socketFd, kJobFileSync, robotBody(1)); }
