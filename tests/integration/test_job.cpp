// Job files and run control on the wire: exact request texts and frame sequences, the job
// name check of creation, how replies fill the outputs, and the results for missing,
// malformed and wrongly typed replies.
#include <gtest/gtest.h>

#include "tests/integration/wire_cases.h"

namespace {

using namespace qor::test;

using JobTest = ConnectedTest;

TEST_F(JobTest, SingleFrameOperationsSendTheirRequests) {
    // These outputs are shared by reference among the read lambdas; only the requests are checked
    // here, not what lands in them.
    int value = 0;
    std::string text;
    std::vector<char> bytes;
    // Each raw string is joined to the adjacent "\n" literal, so these payloads end in a newline
    // like the escaped ones.
    expectRequests(
        fake, handle,
        {
            {"delete", [](SOCKETFD h) { return job_delete(h, "my job"); }, 0x3111,
             R"({"jobfilename":"my job","robot":1,"suffixname":".JBR"})"
             "\n"},
            {"delete robot 2", [](SOCKETFD h) { return job_delete_robot(h, 2, "A"); }, 0x3111,
             R"({"jobfilename":"A","robot":2,"suffixname":".JBR"})"
             "\n"},
            {"open", [](SOCKETFD h) { return job_open(h, "Main"); }, 0x3114,
             R"({"jobName":"Main","jobfilename":"Main","robot":1,"suffixname":".JBR"})"
             "\n"},
            {"open robot 3", [](SOCKETFD h) { return job_open_robot(h, 3, "B"); }, 0x3114,
             R"({"jobName":"B","jobfilename":"B","robot":3,"suffixname":".JBR"})"
             "\n"},
            {"total lines", [&](SOCKETFD h) { return job_get_command_total_lines(h, value); }, 0x9307,
             "{\"robot\":1}\n", 0x9308},
            {"total lines robot 2", [&](SOCKETFD h) { return job_get_command_total_lines_robot(h, 2, value); },
             0x9307, "{\"robot\":2}\n", 0x9308},
            {"line content", [&](SOCKETFD h) { return job_get_command_content_by_line(h, 4, value, text); }, 0x9309,
             "{\"line\":4,\"robot\":1}\n", 0x930A},
            {"line content robot 2",
             [&](SOCKETFD h) { return job_get_command_content_by_line_robot(h, 2, 7, value, text); }, 0x9309,
             "{\"line\":7,\"robot\":2}\n", 0x930A},
            {"delete line", [](SOCKETFD h) { return job_delete_command_by_line(h, 3); }, 0x3123,
             "{\"pos\":3,\"robot\":1,\"savejobfile\":false}\n"},
            {"delete line robot 2", [](SOCKETFD h) { return job_delete_command_by_line_robot(h, 2, 9); }, 0x3123,
             "{\"pos\":9,\"robot\":2,\"savejobfile\":false}\n"},
            {"run", [](SOCKETFD h) { return job_run(h, "Main"); }, 0x2501,
             R"({"continueRun":0,"jobname":"Main","line":1,"robot":1,"startOver":true})"
             "\n"},
            {"run robot 2", [](SOCKETFD h) { return job_run_robot(h, 2, "B"); }, 0x2501,
             R"({"continueRun":0,"jobname":"B","line":1,"robot":2,"startOver":true})"
             "\n"},
            {"continue", [](SOCKETFD h) { return job_continue(h); }, 0x2501,
             R"({"continueRun":1,"line":1,"robot":1,"startOver":false})"
             "\n"},
            {"continue robot 2", [](SOCKETFD h) { return job_continue_robot(h, 2); }, 0x2501,
             R"({"continueRun":1,"line":1,"robot":2,"startOver":false})"
             "\n"},
            {"break point run", [](SOCKETFD h) { return job_break_point_run(h, "Main"); }, 0x2501,
             R"({"continueRun":1,"globalStart":false,"jobname":"Main","line":1,"robot":1,"startOver":false})"
             "\n"},
            {"break point run robot 4", [](SOCKETFD h) { return job_break_point_run_robot(h, 4, "B"); }, 0x2501,
             R"({"continueRun":1,"globalStart":false,"jobname":"B","line":1,"robot":4,"startOver":false})"
             "\n"},
            {"pause", [](SOCKETFD h) { return job_pause(h); }, 0x2401, "{\"robot\":1,\"type\":1}\n"},
            {"pause robot 2", [](SOCKETFD h) { return job_pause_robot(h, 2); }, 0x2401, "{\"robot\":2,\"type\":1}\n"},
            {"run times", [](SOCKETFD h) { return job_run_times(h, 5); }, 0x5011, "{\"index\":5,\"robot\":1}\n",
             0x5013},
            {"run times robot 2", [](SOCKETFD h) { return job_run_times_robot(h, 2, 0); }, 0x5011,
             "{\"index\":0,\"robot\":2}\n", 0x5013},
            {"current file", [&](SOCKETFD h) { return job_get_current_file(h, text); }, 0x3A04, "{\"robot\":1}\n",
             0x3A05},
            {"current file robot 2", [&](SOCKETFD h) { return job_get_current_file_robot(h, 2, text); }, 0x3A04,
             "{\"robot\":2}\n", 0x3A05},
            {"current file bytes", [&](SOCKETFD h) { return job_get_current_file_csharp(h, bytes); }, 0x3A04,
             "{\"robot\":1}\n", 0x3A05},
            {"current file bytes robot 3", [&](SOCKETFD h) { return job_get_current_file_csharp_robot(h, 3, bytes); },
             0x3A04, "{\"robot\":3}\n", 0x3A05},
            {"current line", [&](SOCKETFD h) { return job_get_current_line(h, value); }, 0x3503, "{\"robot\":1}\n",
             0x3504},
            {"current line robot 2", [&](SOCKETFD h) { return job_get_current_line_robot(h, 2, value); }, 0x3503,
             "{\"robot\":2}\n", 0x3504},
            {"sync job files", [](SOCKETFD h) { return job_sync_job_file(h); }, 0x9303, "{\"robot\":1}\n"},
        });
}

// Operations that send several frames back to back: every frame, in order, and nothing else.
struct SequenceCase {
    // The call, then the frames it must send in order, each given as a code and an exact payload.
    const char* name;
    std::function<int(SOCKETFD)> call;
    std::vector<Frame> frames;
};

TEST_F(JobTest, MultiFrameOperationsSendTheirFramesInOrder) {
    // Stop sends one identical payload in all three of its frames.
    const std::string stop1 = "{\"robot\":1,\"type\":1}\n";
    const std::string stop2 = "{\"robot\":2,\"type\":1}\n";
    // Create's second frame writes "jobname" and "suffix" where the first writes "jobName" and
    // "suffixname". Step pauses with type 0 between its two other frames and runs with stepRun
    // set.
    const std::vector<SequenceCase> cases = {
        {"create",
         [](SOCKETFD h) { return job_create(h, "Job1"); },
         {{0x3113, "{\"jobName\":\"Job1\",\"robot\":1,\"suffixname\":\".JBR\"}\n"},
          {0x3120, "{\"jobname\":\"Job1\",\"robot\":1,\"suffix\":\".JBR\"}\n"}}},
        {"create robot 2",
         [](SOCKETFD h) { return job_create_robot(h, 2, "x9Y"); },
         {{0x3113, "{\"jobName\":\"x9Y\",\"robot\":2,\"suffixname\":\".JBR\"}\n"},
          {0x3120, "{\"jobname\":\"x9Y\",\"robot\":2,\"suffix\":\".JBR\"}\n"}}},
        {"step",
         [](SOCKETFD h) { return job_step(h, "Main", 3); },
         {{0x9104, "{\"jobfilename\":\"Main\",\"num\":3,\"robot\":1}\n"},
          {0x2401, "{\"robot\":1,\"type\":0}\n"},
          {0x2501,
           R"({"jobname":"Main","line":3,"robot":1,"stepRun":true,"stepRunSum":1,"suffixname":".JBR"})"
           "\n"}}},
        {"step robot 2",
         [](SOCKETFD h) { return job_step_robot(h, 2, "B", 12); },
         {{0x9104, "{\"jobfilename\":\"B\",\"num\":12,\"robot\":2}\n"},
          {0x2401, "{\"robot\":2,\"type\":0}\n"},
          {0x2501,
           R"({"jobname":"B","line":12,"robot":2,"stepRun":true,"stepRunSum":1,"suffixname":".JBR"})"
           "\n"}}},
        {"stop", [](SOCKETFD h) { return job_stop(h); }, {{0x2503, stop1}, {0x2401, stop1}, {0x9107, stop1}}},
        {"stop robot 2",
         [](SOCKETFD h) { return job_stop_robot(h, 2); },
         {{0x2503, stop2}, {0x2401, stop2}, {0x9107, stop2}}},
    };
    for (const auto& c : cases) {
        // The count before the call marks where this call's frames begin in the fake's log.
        const std::size_t before = fake.received().size();
        EXPECT_EQ(c.call(handle), SUCCESS) << c.name;
        // The wait lets every expected frame arrive before the log is read, so a slow final frame
        // is not missed.
        ASSERT_TRUE(fake.waitForFrames(before + c.frames.size())) << c.name;
        // Beyond the expected frames, nothing more may follow.
        expectNothingSentSince(fake, handle, before + c.frames.size());
        const auto frames = fake.received();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // Frames are matched by position, so a swapped order fails even when every frame is
            // present.
            EXPECT_EQ(frames[before + i].code, c.frames[i].code) << c.name << " frame " << i;
            EXPECT_EQ(frames[before + i].payload, c.frames[i].payload) << c.name << " frame " << i;
        }
    }
}

// The names accepted elsewhere, Job1 and x9Y, start with a letter and hold only letters and
// digits. These break that shape: empty, leading digit, underscore, space, hyphen, dot, slash, a
// non-ASCII byte and an embedded NUL.
TEST_F(JobTest, CreateRefusesNamesBeforeAnythingIsSent) {
    // The three-argument std::string constructor keeps the NUL; from a bare literal the name would
    // end after "a".
    const std::vector<std::string> names = {"",    "9job", "0", "my_job", "job 1", "job-1", "job.JBR", "a/b",
                                            "..", "caf\xC3\xA9", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        const std::size_t before = fake.received().size();
        EXPECT_EQ(job_create(handle, name), PARAM_ERR) << name;
        // Handle 500 gives DISCONNECT for any other job call, so PARAM_ERR here shows the name is
        // checked before the handle is looked up.
        EXPECT_EQ(job_create_robot(500, 2, name), PARAM_ERR) << name;  // the name check comes first
        expectNothingSentSince(fake, handle, before);
    }
}

// A read: what it sends, the reply it gets, its result and its outputs (written as text by
// the case; every output starts as 7, "old" or the bytes of "old").
struct ReadCase {
    // A replyCode of 0 means nothing is armed and no reply comes. The result and outputs fields
    // hold the expected return code and the expected output text.
    const char* name;
    std::function<int(SOCKETFD, std::string&)> call;
    unsigned code;
    unsigned replyCode;
    std::string reply;
    int result;
    std::string outputs;
};

// The count is written out whatever the result, so a value the read left alone shows as "7".
int totalLines(SOCKETFD h, std::string& out) {
    int lines = 7;
    const int rc = job_get_command_total_lines(h, lines);
    out = std::to_string(lines);
    return rc;
}
// Both outputs are joined as "type|content", so an untouched pair reads "7|old" and a cleared one
// "0|".
int lineContent(SOCKETFD h, std::string& out) {
    int type = 7;
    std::string content = "old";
    const int rc = job_get_command_content_by_line(h, 2, type, content);
    out = std::to_string(type) + "|" + content;
    return rc;
}
// The output string itself is the result here, preset to "old" so a kept value is visible.
int currentFile(SOCKETFD h, std::string& out) {
    out = "old";
    return job_get_current_file(h, out);
}
// The bytes are copied without a terminator, so the expected "AB1" shows the list must hold
// exactly the name's bytes.
int currentFileBytes(SOCKETFD h, std::string& out) {
    std::vector<char> bytes{'o', 'l', 'd'};
    const int rc = job_get_current_file_csharp(h, bytes);
    out.assign(bytes.begin(), bytes.end());
    return rc;
}
int currentLine(SOCKETFD h, std::string& out) {
    int line = 7;
    const int rc = job_get_current_line(h, line);
    out = std::to_string(line);
    return rc;
}
// Run times fills no output; the "-" just shows nothing was written.
int runTimes(SOCKETFD h, std::string& out) {
    out = "-";
    return job_run_times(h, 3);
}

// The runner for the read cases: arm the reply when there is one, call, then compare the result,
// the outputs and stderr.
void expectReads(FakeController& fake, SOCKETFD handle, const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        if (c.replyCode != 0) replyOnce(fake, c.code, c.replyCode, c.reply);
        std::string outputs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(handle, outputs), c.result) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outputs, c.outputs) << c.name;
        // An EXCEPTION must put a line starting with "Exception: " on stderr (rfind at 0 tests the
        // prefix). Any other result must print nothing there.
        if (c.result == EXCEPTION) {
            EXPECT_EQ(err.rfind("Exception: ", 0), 0u) << c.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

// On success, a missing key overwrites the output with 0 or an empty text, not the old value. The
// line content is a string that happens to hold JSON; it passes through unparsed. Run times
// succeeds whatever index the reply names.
TEST_F(JobTest, RepliesFillTheOutputs) {
    expectReads(fake, handle,
                {
                    {"total lines", totalLines, 0x9307, 0x9308, R"({"totalLines":12})", SUCCESS, "12"},
                    {"total lines missing reads 0", totalLines, 0x9307, 0x9308, "{}", SUCCESS, "0"},
                    {"total lines not JSON: -5, kept", totalLines, 0x9307, 0x9308, "not json", EXCEPTION, "7"},
                    {"line content", lineContent, 0x9309, 0x930A, R"({"content":"{\"type\":7}","type":7})", SUCCESS,
                     "7|{\"type\":7}"},
                    {"line content missing reads 0 and empty", lineContent, 0x9309, 0x930A, "{}", SUCCESS, "0|"},
                    {"line content not JSON: -5, kept", lineContent, 0x9309, 0x930A, "{", EXCEPTION, "7|old"},
                    {"current file", currentFile, 0x3A04, 0x3A05, R"({"openedJobName":"MAIN"})", SUCCESS, "MAIN"},
                    {"current file missing reads empty", currentFile, 0x3A04, 0x3A05, "{}", SUCCESS, ""},
                    {"current file bytes", currentFileBytes, 0x3A04, 0x3A05, R"({"openedJobName":"AB1"})", SUCCESS,
                     "AB1"},
                    {"current file bytes empty name", currentFileBytes, 0x3A04, 0x3A05, R"({"openedJobName":""})",
                     SUCCESS, ""},
                    {"current file bytes not JSON: -5, kept", currentFileBytes, 0x3A04, 0x3A05, "x", EXCEPTION, "old"},
                    {"current line", currentLine, 0x3503, 0x3504, R"({"num":4})", SUCCESS, "4"},
                    {"current line missing reads 0", currentLine, 0x3503, 0x3504, "{}", SUCCESS, "0"},
                    {"run times whatever the index", runTimes, 0x5011, 0x5013, R"({"index":99})", SUCCESS, "-"},
                });
}

// A wrongly typed key leaves every output as it was. Where one key is valid, such as content "c"
// next to type [1], neither output is written.
TEST_F(JobTest, WronglyTypedRepliesGiveExceptionAndKeepTheOutputs) {
    expectReads(fake, handle,
                {
                    {"total lines", totalLines, 0x9307, 0x9308, R"({"totalLines":"many"})", EXCEPTION, "7"},
                    {"line type", lineContent, 0x9309, 0x930A, R"({"type":[1],"content":"c"})", EXCEPTION, "7|old"},
                    {"line content", lineContent, 0x9309, 0x930A, R"({"type":1,"content":{"a":1}})", EXCEPTION,
                     "7|old"},
                    {"current file", currentFile, 0x3A04, 0x3A05, R"({"openedJobName":[]})", EXCEPTION, "old"},
                    {"current file bytes", currentFileBytes, 0x3A04, 0x3A05, R"({"openedJobName":{}})", EXCEPTION,
                     "old"},
                    {"current line", currentLine, 0x3503, 0x3504, R"({"num":"4"})", EXCEPTION, "7"},
                });
}

// The replyCode of 0 arms nothing. The total-lines call still returns SUCCESS while keeping 7; the
// others return RECEIVE_FAILED. The current-file case goes through the byte-list read.
TEST_F(JobTest, MissingRepliesKeepTheOutputs) {
    // Only the line count treats a silent controller as success.
    expectReads(fake, handle,
                {
                    {"total lines", totalLines, 0x9307, 0, "", SUCCESS, "7"},
                    {"line content", lineContent, 0x9309, 0, "", RECEIVE_FAILED, "7|old"},
                    {"current file", currentFileBytes, 0x3A04, 0, "", RECEIVE_FAILED, "old"},
                    {"current line", currentLine, 0x3503, 0, "", RECEIVE_FAILED, "7"},
                    {"run times", runTimes, 0x5011, 0, "", RECEIVE_FAILED, "-"},
                });
}

TEST(JobNoConnection, UnknownHandleIsDisconnect) {
    const SOCKETFD h = 500;
    int value = 7;
    std::string text = "old";
    std::vector<char> bytes{'x'};
    // Each entry pairs a name for failure messages with a call on the unknown handle.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"create", [&] { return job_create(h, "Job1"); }},
        {"delete", [&] { return job_delete(h, "Job1"); }},
        {"open", [&] { return job_open(h, "Job1"); }},
        {"total lines", [&] { return job_get_command_total_lines(h, value); }},
        {"line content", [&] { return job_get_command_content_by_line(h, 1, value, text); }},
        {"delete line", [&] { return job_delete_command_by_line(h, 1); }},
        {"run", [&] { return job_run(h, "Job1"); }},
        {"step", [&] { return job_step(h, "Job1", 1); }},
        {"pause", [&] { return job_pause(h); }},
        {"stop", [&] { return job_stop(h); }},
        {"run times", [&] { return job_run_times(h, 2); }},
        {"continue", [&] { return job_continue(h); }},
        {"break point run", [&] { return job_break_point_run(h, "Job1"); }},
        {"current file", [&] { return job_get_current_file(h, text); }},
        {"current file bytes", [&] { return job_get_current_file_csharp(h, bytes); }},
        {"current line", [&] { return job_get_current_line(h, value); }},
        {"sync", [&] { return job_sync_job_file(h); }},
    };
    // The structured binding unpacks each pair into its name and its call.
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), DISCONNECT) << name;
    // The shared outputs must keep their starting values after every call has failed.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(bytes, std::vector<char>{'x'});
}

}  // namespace
