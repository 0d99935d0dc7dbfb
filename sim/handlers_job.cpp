// Job family: job files (create, open, delete), their lines (insert, delete, count, read) and
// the run control of each robot's program (run, step, pause, continue, stop, run times).
#include <memory>

#include "sim/dispatch.h"
#include "sim/job_store.h"

namespace qor::sim {

namespace {

// Request codes and their replies.
constexpr unsigned kJobCreate = 0x3113;
constexpr unsigned kJobFileCreate = 0x3120;  // second frame of a creation: opens the new job
constexpr unsigned kJobDelete = 0x3111;
constexpr unsigned kJobOpen = 0x3114;
constexpr unsigned kTotalLinesGet = 0x9307;
constexpr unsigned kTotalLinesReply = 0x9308;
constexpr unsigned kLineContentGet = 0x9309;
constexpr unsigned kLineContentReply = 0x930A;
constexpr unsigned kLineInsert = 0x3121;
constexpr unsigned kLineDelete = 0x3123;
constexpr unsigned kRunControl = 0x2501;
constexpr unsigned kStepLineSelect = 0x9104;
constexpr unsigned kPause = 0x2401;
constexpr unsigned kStop = 0x2503;
constexpr unsigned kStopReset = 0x9107;
constexpr unsigned kRunTimesSet = 0x5011;
constexpr unsigned kRunTimesReply = 0x5013;
constexpr unsigned kCurrentFileGet = 0x3A04;
constexpr unsigned kCurrentFileReply = 0x3A05;
constexpr unsigned kCurrentLineGet = 0x3503;
constexpr unsigned kCurrentLineReply = 0x3504;
constexpr unsigned kJobFileSync = 0x9303;

// "type" of a pause request: 1 holds the program, 0 releases the hold (the program then
// waits for a continue or a step).
constexpr Range kPauseTypeRange{0, 1};
constexpr int kPauseHold = 1;

// An optional flag: false when absent.
bool flagArg(const Json::Value& request, const char* key) { return request.isMember(key) && boolArg(request, key); }

// The job name under `key`; the suffix under `suffixKey`, when given, must be the job suffix.
std::string jobNameArg(const Json::Value& request, const char* key, const char* suffixKey) {
    if (request.isMember(suffixKey) && textArg(request, suffixKey) != kJobSuffix) {
        throw RequestError(notice::kBadJobName, std::string("job files have the suffix ") + kJobSuffix);
    }
    std::string name = textArg(request, key);
    checkJobName(name);
    return name;
}

using JobHandler = void (*)(JobPrograms&, Controller&, const Json::Value&, Outbox&);

void create(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.store().create(robotArg(c, r), jobNameArg(r, "jobName", "suffixname"));
}

void openCreated(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.open(robotArg(c, r), jobNameArg(r, "jobname", "suffix"));
}

void remove(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.remove(robotArg(c, r), jobNameArg(r, "jobfilename", "suffixname"));
}

void open(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.open(robotArg(c, r), jobNameArg(r, r.isMember("jobfilename") ? "jobfilename" : "jobName", "suffixname"));
}

void totalLines(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox& out) {
    const auto lines = jobs.openLines(robotArg(c, r));
    out.reply(kTotalLinesReply, member("totalLines", static_cast<int>(lines.size())));
}

// The reply that reads a line back: the instruction's kind and its JSON text, as a text.
Json::Value lineContentBody(int kind, const std::string& text) {
    Json::Value body = member("type", kind);
    body["content"] = text;
    return body;
}

void lineContent(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox& out) {
    const std::string& text = jobs.openLine(robotArg(c, r), intArg(r, "line"));
    out.reply(kLineContentReply, lineContentBody(instructionKind(lineInstruction(text)), text));
}

void insertLine(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    const int pos = intArg(r, "pos");
    const Json::Value& instruction = objectArg(r, "cmd");
    intArg(instruction, "type");  // every instruction names its kind
    // Its text is quoted once more in the read-back, so a line that fits into its request may
    // not fit into that reply; stored, it would make its own line unreadable.
    if (!fitsOneFrame(lineContentBody(instructionKind(instruction), instructionText(instruction)))) {
        throw RequestError(notice::kReplyTooLarge, "the instruction is too long to be read back in one frame");
    }
    // "savejobfile" asks for the job to be saved; every change is, within kJobWriteDelay.
    jobs.insertLine(robot, pos, instruction);
}

void deleteLine(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.deleteLine(robotArg(c, r), intArg(r, "pos"));
}

void runControl(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    const bool step = flagArg(r, "stepRun");
    const bool startOver = flagArg(r, "startOver");
    const bool resume = r.isMember("continueRun") && intArg(r, "continueRun") == 1;
    if (resume && !step && !startOver) {
        // Without a name the open job continues.
        jobs.resume(c, robot, r.isMember("jobname") ? jobNameArg(r, "jobname", "suffixname") : std::string());
        return;
    }
    jobs.start(c, robot, jobNameArg(r, "jobname", "suffixname"), intArg(r, "line"), step);
}

void selectLine(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    jobs.selectLine(robotArg(c, r), jobNameArg(r, "jobfilename", "suffixname"), intArg(r, "num"));
}

void pause(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    if (checkedRange(intArg(r, "type"), kPauseTypeRange, "pause type") == kPauseHold) jobs.pause(c, robot);
}

void stop(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    intArg(r, "type");  // checked, but every stop request ends the program alike
    jobs.stop(c, robot);
}

void runTimes(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox& out) {
    const int times = intArg(r, "index");
    jobs.setRunTimes(robotArg(c, r), times);
    out.reply(kRunTimesReply, member("index", times));
}

void currentFile(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox& out) {
    out.reply(kCurrentFileReply, member("openedJobName", jobs.program(robotArg(c, r)).job));
}

void currentLine(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox& out) {
    out.reply(kCurrentLineReply, member("num", jobs.program(robotArg(c, r)).line));
}

void syncFiles(JobPrograms& jobs, Controller& c, const Json::Value& r, Outbox&) {
    robotArg(c, r);
    // Edits kept in memory go to their files now rather than after the write delay.
    jobs.writeAll();
}

}  // namespace

void registerJobHandlers(HandlerTables& tables, const std::string& jobDirectory) {
    const auto jobs = std::make_shared<JobPrograms>(jobDirectory.empty() ? defaultJobDirectory() : jobDirectory);
    const auto add = [&](unsigned code, JobHandler handler) {
        tables.command.add(code, [jobs, handler](Controller& c, const Json::Value& r, Outbox& out) {
            handler(*jobs, c, r, out);
        });
    };
    add(kJobCreate, create);
    add(kJobFileCreate, openCreated);
    add(kJobDelete, remove);
    add(kJobOpen, open);
    add(kTotalLinesGet, totalLines);
    add(kLineContentGet, lineContent);
    add(kLineInsert, insertLine);
    add(kLineDelete, deleteLine);
    add(kRunControl, runControl);
    add(kStepLineSelect, selectLine);
    add(kPause, pause);
    add(kStop, stop);
    add(kStopReset, stop);
    add(kRunTimesSet, runTimes);
    add(kCurrentFileGet, currentFile);
    add(kCurrentLineGet, currentLine);
    add(kJobFileSync, syncFiles);
    tables.tickers.push_back([jobs](Controller& c, double seconds, Outbox& out) {
        jobs->advance(c, seconds);
        jobs->writeBack(out);
    });
    tables.jobs = jobs;
}

}  // namespace qor::sim
