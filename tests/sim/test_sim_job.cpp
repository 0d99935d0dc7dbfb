// Job programs in qor-sim through the library's job and insertion operations: job files hold
// their lines in order and keep them across a restart, edits reach the file (on a switch, a
// sync, within the write delay, at exit, and again after a failed write), insertions into a
// long job leave other clients served, programs move their current line (and the robot) to
// the end and hold it when paused, stopped or stepped, and job names cannot leave the job
// directory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "instructions/command_to_json.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"
#include "tests/sim/sim_client.h"
#include "tests/sim/sim_process.h"
#include "tests/support/local_files.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Warning codes of the simulator.
constexpr int kValueOutOfRange = 1004;
constexpr int kRefused = 1005;
constexpr int kBadJobName = 1101;
constexpr int kNoSuchJob = 1102;
constexpr int kJobExists = 1103;
constexpr int kJobFileError = 1104;

constexpr unsigned kJobCreate = 0x3113;

Recorder<Notification> gNotices;
void onNotice(int kind, const char* data, int code) { gNotices.add({kind, data, code}); }

// One line of a job, inserted by the library's insertion operations.
using Line = std::function<int(SOCKETFD, int line)>;

Line timer(double seconds) {
    return [seconds](SOCKETFD h, int line) { return job_insert_timer_command(h, line, seconds); };
}
Line output(int port) {
    return [port](SOCKETFD h, int line) {
        IOCommandParams params;
        params.groupType = "OT#";
        params.paraGroupNum.data = port;
        params.paraGroupValue.data = 1;
        return job_insert_io_out_command(h, line, params);
    };
}
Line jointMove(const std::vector<double>& target) {
    return [target](SOCKETFD h, int line) {
        MoveCmd cmd;
        cmd.targetPosValue = target;
        cmd.velocity = 100;
        return job_insert_moveJ(h, line, cmd);
    };
}

int currentLine(SOCKETFD handle) {
    int line = -1;
    EXPECT_EQ(job_get_current_line(handle, line), SUCCESS);
    return line;
}

std::string currentFile(SOCKETFD handle) {
    std::string name = "none";
    EXPECT_EQ(job_get_current_file(handle, name), SUCCESS);
    return name;
}

// The lines of a job file as compact JSON texts; one "unreadable" entry when it is not a job file.
std::vector<std::string> linesOnDisk(const fs::path& file) {
    Json::Value root;
    if (!qor::json::parse(readFile(file), root) || !root.isObject() || !root["lines"].isArray()) return {"unreadable"};
    std::vector<std::string> lines;
    for (const Json::Value& line : root["lines"]) {
        std::string text = qor::json::write(line);
        text.pop_back();  // the line feed
        lines.push_back(text);
    }
    return lines;
}

int totalLines(SOCKETFD handle) {
    int lines = -1;
    EXPECT_EQ(job_get_command_total_lines(handle, lines), SUCCESS);
    return lines;
}

class SimJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory(testing::TempDir(), "qor-sim-job-");
        jobDir = root / "jobs";
        start();
    }
    void start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--listen",    "127.0.0.1:0", "--servo-port", "0", "--file-port", "0",
                                      "--job-dir", jobDir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->waitUntilListening());
        handle = connect_robot("127.0.0.1", sim->port("command"));
        ASSERT_GT(handle, 0);
        gNotices.clear();
        ASSERT_EQ(set_receive_error_or_warnning_message_callback(handle, &onNotice), SUCCESS);
    }
    void restart(const std::vector<std::string>& extra = {}) {
        disconnect_robot(handle);
        EXPECT_EQ(sim->stop(), 0);
        start(extra);
    }
    void TearDown() override {
        disconnect_robot(handle);
        if (sim) {
            EXPECT_EQ(sim->stop(), 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Codes of the warnings received so far. Warnings precede the replies sent after them, so
    // once the simulator has answered a query every warning caused by earlier requests is in.
    std::vector<int> warnings() {
        EXPECT_TRUE(waitUntilServed(handle));
        std::vector<int> codes;
        for (const Notification& n : gNotices.entries()) codes.push_back(n.code);
        gNotices.clear();
        return codes;
    }

    // Creates `name` with `lines` (the job is then open).
    void makeJob(const std::string& name, const std::vector<Line>& lines) {
        ASSERT_EQ(job_create(handle, name), SUCCESS);
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i](handle, static_cast<int>(i) + 1), SUCCESS);
        ASSERT_EQ(totalLines(handle), static_cast<int>(lines.size()));
    }

    // Polls until the robot stands still; the current lines seen on the way, repeats removed.
    std::vector<int> linesUntilIdle(std::chrono::seconds timeout = 20s) {
        std::vector<int> seen;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const int line = currentLine(handle);
            if (seen.empty() || seen.back() != line) seen.push_back(line);
            if (runningState(handle) == 0) return seen;
        }
        ADD_FAILURE() << "the program did not end in time";
        return seen;
    }

    // Polls until the current line is `line`.
    bool waitForLine(int line, std::chrono::seconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (currentLine(handle) == line) return true;
        }
        return false;
    }

    fs::path root;
    fs::path jobDir;
    std::unique_ptr<SimProcess> sim;
    SOCKETFD handle = -1;
};

TEST_F(SimJobTest, LinesKeepTheirOrderAndOutliveTheSimulator) {
    ASSERT_EQ(job_create(handle, "Job1"), SUCCESS);
    EXPECT_EQ(currentFile(handle), "Job1");
    EXPECT_EQ(totalLines(handle), 0);
    // Each insertion takes the line it names; the lines from there on move down.
    ASSERT_EQ(timer(0.5)(handle, 1), SUCCESS);
    ASSERT_EQ(output(3)(handle, 2), SUCCESS);
    ASSERT_EQ(timer(1.5)(handle, 1), SUCCESS);  // 1.5, 0.5, output
    ASSERT_EQ(timer(9)(handle, 5), SUCCESS);    // beyond the end: refused
    EXPECT_EQ(job_delete_command_by_line(handle, 2), SUCCESS);  // 1.5, output
    EXPECT_EQ(warnings(), std::vector<int>{kValueOutOfRange});

    const auto expectLines = [&] {
        ASSERT_EQ(totalLines(handle), 2);
        int type = 0;
        std::string content;
        Json::Value instruction;
        ASSERT_EQ(job_get_command_content_by_line(handle, 1, type, content), SUCCESS);
        EXPECT_EQ(type, 7);
        ASSERT_TRUE(qor::json::parse(content, instruction)) << content;
        EXPECT_EQ(instruction["paraTime"]["data"], 1.5) << content;
        ASSERT_EQ(job_get_command_content_by_line(handle, 2, type, content), SUCCESS);
        EXPECT_EQ(type, 16);
        ASSERT_TRUE(qor::json::parse(content, instruction)) << content;
        EXPECT_EQ(instruction["ParaGroupNum"]["data"], 3.0) << content;
    };
    expectLines();
    int type = 0;
    std::string content;
    EXPECT_EQ(job_get_command_content_by_line(handle, 3, type, content), RECEIVE_FAILED);

    // The job is a file of the job directory, and a new simulator on that directory finds it.
    EXPECT_TRUE(fs::is_regular_file(jobDir / "R1" / "Job1.JBR"));
    restart();
    EXPECT_EQ(currentFile(handle), "");
    EXPECT_EQ(job_open(handle, "Job1"), SUCCESS);
    EXPECT_EQ(currentFile(handle), "Job1");
    expectLines();

    // Creating an existing job keeps its lines; a deleted job is gone from the disk and closed.
    EXPECT_EQ(job_create(handle, "Job1"), SUCCESS);
    EXPECT_EQ(totalLines(handle), 2);
    EXPECT_EQ(job_delete(handle, "Job1"), SUCCESS);
    EXPECT_EQ(currentFile(handle), "");
    EXPECT_FALSE(fs::exists(jobDir / "R1" / "Job1.JBR"));
    EXPECT_EQ(job_open(handle, "Job1"), SUCCESS);
    EXPECT_EQ(warnings(), (std::vector<int>{kJobExists, kNoSuchJob}));
}

// The lines of the open job as the library reads them back.
std::vector<std::string> linesRead(SOCKETFD handle) {
    std::vector<std::string> lines;
    const int count = totalLines(handle);
    for (int line = 1; line <= count; ++line) {
        int type = 0;
        std::string content;
        EXPECT_EQ(job_get_command_content_by_line(handle, line, type, content), SUCCESS);
        lines.push_back(content);
    }
    return lines;
}

TEST_F(SimJobTest, EditsReachTheFileOnASwitchASyncWithinTheDelayAndAtExit) {
    restart({"--job-write-delay-ms", "3600000"});
    const fs::path first = jobDir / "R1" / "First.JBR";
    const fs::path second = jobDir / "R1" / "Second.JBR";
    makeJob("First", {timer(0.5), output(3), timer(1)});
    ASSERT_EQ(job_delete_command_by_line(handle, 2), SUCCESS);
    const std::vector<std::string> firstLines = linesRead(handle);
    ASSERT_EQ(firstLines.size(), 2u);
    // Edited in memory: an insertion does not rewrite the whole file.
    EXPECT_EQ(linesOnDisk(first), std::vector<std::string>{});

    // Another job opened: the first one is written.
    makeJob("Second", {output(4)});
    EXPECT_TRUE(eventually([&] { return linesOnDisk(first) == firstLines; })) << readFile(first);
    EXPECT_EQ(linesOnDisk(second), std::vector<std::string>{});
    // A sync request.
    ASSERT_EQ(job_sync_job_file(handle), SUCCESS);
    EXPECT_TRUE(eventually([&] { return linesOnDisk(second) == linesRead(handle); })) << readFile(second);
    // The simulator stopping.
    ASSERT_EQ(timer(2)(handle, 1), SUCCESS);
    const std::vector<std::string> secondLines = linesRead(handle);
    ASSERT_EQ(secondLines.size(), 2u);
    disconnect_robot(handle);
    EXPECT_EQ(sim->stop(), 0);
    EXPECT_EQ(linesOnDisk(second), secondLines);

    // Within the write delay.
    start({"--job-write-delay-ms", "50"});
    ASSERT_EQ(job_open(handle, "Second"), SUCCESS);
    ASSERT_EQ(output(5)(handle, 3), SUCCESS);
    const std::vector<std::string> lines = linesRead(handle);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(eventually([&] { return linesOnDisk(second) == lines; })) << readFile(second);
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimJobTest, AFailedWriteIsReportedAndTriedAgainWithTheEditsKept) {
    restart({"--job-write-delay-ms", "3600000"});
    makeJob("Kept", {timer(0.5), output(2)});
    const std::vector<std::string> lines = linesRead(handle);
    // The robot's job directory becomes a file: the job cannot be written.
    fs::rename(jobDir / "R1", jobDir / "R1.away");
    writeFile(jobDir / "R1", "in the way");
    ASSERT_EQ(job_sync_job_file(handle), SUCCESS);
    ASSERT_TRUE(gNotices.waitFor(1, 10s));
    EXPECT_EQ(warnings(), std::vector<int>{kJobFileError});
    EXPECT_EQ(linesRead(handle), lines);
    EXPECT_TRUE(sim->waitForLine("qor-sim: job file "));
    // Once it can be written again, it is.
    fs::remove(jobDir / "R1");
    fs::rename(jobDir / "R1.away", jobDir / "R1");
    EXPECT_TRUE(eventually([&] { return linesOnDisk(jobDir / "R1" / "Kept.JBR") == lines; }));
    EXPECT_EQ(warnings(), std::vector<int>{});  // reported once
}

// Another client's queries are answered within the default reply time while one client
// inserts lines into a job of 5000 motion lines as fast as it can.
TEST_F(SimJobTest, InsertionsIntoALongJobLeaveOtherClientsServed) {
    const MoveCommand move(MOVJ, [] {
        MoveCmd cmd;
        cmd.targetPosValue = {10, 20, 90, 0, -90, 0, 0};
        cmd.velocity = 50;
        return cmd;
    }(), 0);
    std::string line = qor::json::write(move.toJson());
    line.pop_back();
    std::string job = "{\"lines\": [";
    constexpr int kLines = 5000;
    for (int i = 0; i < kLines; ++i) job += (i == 0 ? "\n  " : ",\n  ") + line;
    fs::create_directories(jobDir / "R1");
    writeFile(jobDir / "R1" / "Long.JBR", job + "\n]}\n");
    ASSERT_EQ(job_open(handle, "Long"), SUCCESS);
    Timeouts patient;  // the job is read once, which takes seconds under the sanitizers
    patient.replyMs = 60000;
    ASSERT_EQ(set_timeouts(handle, patient), SUCCESS);
    ASSERT_EQ(totalLines(handle), kLines);  // read once

    const SOCKETFD other = connect_robot("127.0.0.1", sim->port("command"));
    ASSERT_GT(other, 0);
    std::atomic<bool> querying{true};
    std::atomic<int> inserted{0};
    std::thread inserter([&] {
        MoveCmd cmd;
        cmd.targetPosValue = {1, 2, 90, 0, -90, 0, 0};
        while (querying && inserted < 1000 && job_insert_moveJ(handle, 1, cmd) == SUCCESS) ++inserted;
    });
    std::vector<int> results;
    for (int i = 0; i < 40; ++i) {
        int state = -1;
        results.push_back(get_servo_state(other, state));
    }
    querying = false;
    inserter.join();
    EXPECT_EQ(results, std::vector<int>(results.size(), SUCCESS));
    EXPECT_GT(inserted.load(), 0);
    EXPECT_EQ(totalLines(handle), kLines + inserted.load());
    disconnect_robot(other);
}

TEST_F(SimJobTest, RunMovesTheCurrentLineToTheEndForEveryRun) {
    const std::vector<double> target = {5, -5, 95, 5, -85, 5, 0};  // close to the start position
    makeJob("Cycle", {timer(0.25), jointMove(target), timer(0.25)});
    EXPECT_EQ(job_run(handle, "Cycle"), SUCCESS);  // servo power is off
    EXPECT_EQ(warnings(), std::vector<int>{kRefused});
    EXPECT_EQ(currentLine(handle), 0);

    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    EXPECT_EQ(job_run_times(handle, 2), SUCCESS);
    EXPECT_EQ(job_run(handle, "Cycle"), SUCCESS);
    EXPECT_EQ(runningState(handle), 1);
    // The job cannot change under its running program.
    EXPECT_EQ(output(1)(handle, 1), SUCCESS);
    EXPECT_EQ(warnings(), std::vector<int>{kRefused});

    // The robot reports running until the end of the second run, its move included.
    const std::vector<int> seen = linesUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3);
    // Two runs: the line climbs to 3, goes back to the start once, and climbs to 3 again.
    std::size_t restarts = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) restarts += seen[i] < seen[i - 1];
    EXPECT_EQ(restarts, 1u) << testing::PrintToString(seen);
    std::vector<double> position;
    EXPECT_EQ(get_current_position(handle, 0, position), SUCCESS);
    ASSERT_EQ(position.size(), target.size());
    for (std::size_t i = 0; i < target.size(); ++i) EXPECT_NEAR(position[i], target[i], 1e-6) << i;

    EXPECT_EQ(output(1)(handle, 4), SUCCESS);  // editable again
    EXPECT_EQ(totalLines(handle), 4);
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimJobTest, PauseStopAndStepHoldTheCurrentLine) {
    makeJob("Hold", {timer(0.05), timer(60), output(2)});
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    EXPECT_EQ(job_run(handle, "Hold"), SUCCESS);
    ASSERT_TRUE(waitForLine(2));

    EXPECT_EQ(job_pause(handle), SUCCESS);
    EXPECT_EQ(runningState(handle), 0);
    EXPECT_EQ(job_continue(handle), SUCCESS);
    EXPECT_EQ(runningState(handle), 1);
    EXPECT_EQ(job_run(handle, "Hold"), SUCCESS);  // already running: refused
    EXPECT_EQ(warnings(), std::vector<int>{kRefused});

    EXPECT_EQ(job_stop(handle), SUCCESS);
    EXPECT_EQ(runningState(handle), 0);
    EXPECT_EQ(currentLine(handle), 2);
    // A break-point run starts again at the line where the program stopped.
    EXPECT_EQ(job_break_point_run(handle, "Hold"), SUCCESS);
    EXPECT_EQ(runningState(handle), 1);
    EXPECT_EQ(currentLine(handle), 2);
    EXPECT_EQ(job_stop(handle), SUCCESS);

    // A step runs its line alone and stops on it.
    EXPECT_EQ(job_step(handle, "Hold", 3), SUCCESS);
    EXPECT_EQ(linesUntilIdle(), std::vector<int>{3});
    EXPECT_EQ(job_step(handle, "Hold", 4), SUCCESS);  // no such line
    EXPECT_EQ(warnings(), (std::vector<int>{kValueOutOfRange, kValueOutOfRange}));  // the line selection and the step
    EXPECT_EQ(currentLine(handle), 3);

    // Losing servo power ends the program.
    EXPECT_EQ(job_run(handle, "Hold"), SUCCESS);
    ASSERT_TRUE(waitForLine(2));
    ASSERT_EQ(set_servo_poweroff(handle), SUCCESS);
    EXPECT_EQ(linesUntilIdle(), std::vector<int>{2});
    EXPECT_EQ(warnings(), std::vector<int>{});
}

TEST_F(SimJobTest, FilesFromElsewhereRunWithoutHarm) {
    // Job files can arrive by other ways than the job requests; odd lines must not stop the
    // simulator, and a motion it cannot follow passes like a short wait.
    fs::create_directories(jobDir / "R1");
    std::ofstream(jobDir / "R1" / "Odd.JBR") << R"({"lines": [5, {"type":1,"RobotPos":7}, {"type":7,"paraTime":"x"},
        {"type":2,"RobotPos":{"data":[0,0,0,0,0,0,0,1e300,0,0,0,0,0,0]}}]})";
    std::ofstream(jobDir / "R1" / "Garbage.JBR") << "not a job";
    ASSERT_EQ(set_servo_poweron(handle), SUCCESS);
    EXPECT_EQ(job_run(handle, "Odd"), SUCCESS);
    EXPECT_EQ(linesUntilIdle().back(), 4);
    int type = -1;
    std::string content;
    EXPECT_EQ(job_get_command_content_by_line(handle, 1, type, content), SUCCESS);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(content, "5");
    EXPECT_EQ(job_run(handle, "Garbage"), SUCCESS);
    EXPECT_EQ(warnings(), std::vector<int>{kJobFileError});
}

TEST_F(SimJobTest, JobNamesCannotLeaveTheJobDirectory) {
    makeJob("Safe", {output(2)});
    const std::vector<std::string> names = {"../Escape", "..", "a/b", "..\\Escape", "/tmp/Escape", "", "x..y"};
    for (const std::string& name : names) {
        Json::Value create(Json::objectValue);
        create["jobName"] = name;  // past the library's own name check
        create["robot"] = 1;
        create["suffixname"] = ".JBR";
        ASSERT_EQ(send_message(handle, kJobCreate, qor::json::write(create)), SUCCESS);
        EXPECT_EQ(job_open(handle, name), SUCCESS);
        EXPECT_EQ(job_delete(handle, name), SUCCESS);
        EXPECT_EQ(warnings(), std::vector<int>(3, kBadJobName)) << name;
    }
    // A NUL inside a name, and a suffix other than the job suffix.
    ASSERT_EQ(send_message(handle, kJobCreate, "{\"jobName\":\"Bad\\u0000Name\",\"robot\":1}\n"), SUCCESS);
    ASSERT_EQ(send_message(handle, kJobCreate, "{\"jobName\":\"Other\",\"robot\":1,\"suffixname\":\".txt\"}\n"),
              SUCCESS);
    EXPECT_EQ(warnings(), std::vector<int>(2, kBadJobName));

    EXPECT_EQ(currentFile(handle), "Safe");
    EXPECT_EQ(sim->stop(), 0);  // no job file is written any more
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"jobs/R1/Safe.JBR"});
}

}  // namespace
