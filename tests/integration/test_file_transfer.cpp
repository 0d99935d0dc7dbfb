// File transfers on the wire: the job-file name rules, uploads in 256-byte chunks, pulled
// downloads whose chunks carry two leading bytes, the listings on the command connection,
// names from the controller that must stay inside their target directory, bounded waits
// against a silent controller, hostile replies, and the process-wide serialisation.
//
// The file service is recognised by its port, 5000, so every test runs its fake file service
// on 5000 of a loopback address of its own and the fake command service on the same address.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "files/file_transfers.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"
#include "tests/support/fake_controller.h"
#include "tests/support/file_service.h"
#include "tests/support/local_files.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compared verbatim against upload-over, download-next and job-list request payloads. It has an
// unquoted key and no trailing newline, unlike the other request texts.
const std::string kEmptyPayload = "{robot:1}";

// nested(3) is "[[[]]]". The tests use depth 1001 to build replies nested past what the reader
// accepts.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a fake file service holds for download: remote name -> the file data of each chunk.
using RemoteFiles = std::map<std::string, std::vector<std::string>>;

// Each test gets a file-service fake on port 5000, a command fake on the same loopback address, a
// connected handle, and a private temporary directory with a target subdirectory.
class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run in parallel processes: take the first address whose port 5000 is free.
        for (int host = 140; host < 200 && !files; ++host) {
            // A constructor that cannot bind port 5000 throws, and the empty catch moves on to the
            // next address, from 140 to 199. The loop stops at the first fake that starts.
            try {
                files = std::make_unique<FakeController>("127.0.0." + std::to_string(host), 5000);
            } catch (const std::exception&) {
            }
        }
        ASSERT_TRUE(files) << "no loopback address with a free port 5000";
        // Port 0 lets the command fake take any free port, read back through port(). Sharing
        // files' address is what ties the handle to this file service.
        command = std::make_unique<FakeController>(files->ip(), 0);
        handle = connect_robot(command->ip(), command->port());
        ASSERT_GT(handle, 0);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and test name keep parallel processes and tests apart. remove_all clears
        // leftovers from an earlier run before the tree is recreated.
        dir = fs::temp_directory_path() / ("qor-file-transfer-" + std::to_string(::getpid()) + "-" + test);
        fs::remove_all(dir);
        fs::create_directories(dir / "target");
        target = dir / "target";
    }
    void TearDown() override {
        // Joined without the lock: a helper may wait for the fake's I/O thread, whose
        // responders take the lock to start helpers.
        for (;;) {
            // Helpers are swapped out under the lock and joined outside it. The loop repeats
            // because joining can let responders start more helpers, and it ends only when a pass
            // finds none.
            std::vector<std::thread> started;
            {
                std::lock_guard<std::mutex> lock(helpersMutex);
                started.swap(helpers);
            }
            if (started.empty()) break;
            for (std::thread& helper : started) helper.join();
        }
        // Runs after every helper has finished, so none still sends on the handle's fakes.
        disconnect_robot(handle);
        // The working directory goes back before deletion, since enterDirectory may have put the
        // process inside dir. An empty previousDirectory means it was never changed.
        if (!previousDirectory.empty()) fs::current_path(previousDirectory);
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing in TearDown.
        fs::remove_all(dir, ec);
    }

    // Frames come from the file fake in arrival order, filtered by code.
    std::vector<Frame> fileFrames(unsigned code) const {
        std::vector<Frame> frames;
        for (const Frame& f : files->received()) {
            if (f.code == code) frames.push_back(f);
        }
        return frames;
    }
    // Download requests are the default. Upload requests are read the same way by passing their
    // code.
    std::vector<std::string> requestedNames(unsigned code = kDownloadRequest) const {
        std::vector<std::string> names;
        for (const Frame& f : fileFrames(code)) names.push_back(nameOf(f));
        return names;
    }

    // Accepts every upload with `answer` and ends it with `finish`.
    void acceptUploads(const std::string& answer = R"({"answer":"yes"})", const std::string& finish = R"({"finish":true})") {
        // Every upload request gets this answer and every upload-over gets the finish reply. The
        // defaults accept.
        files->reply(kUploadRequest, kUploadReply, answer);
        files->reply(kUploadOver, kUploadOverReply, finish);
    }

    // Serves `remote` for download: "yes" for a known name, "no" otherwise; each chunk request
    // gets the next chunk ("AB" in front of its data) or the finish reply.
    void serveDownloads(RemoteFiles remote) {
        // The remote files and the chunks still to send for the current download are shared
        // through one shared_ptr. Both responders copy the pointer, so a request sets what later
        // next-requests return.
        auto state = std::make_shared<std::pair<RemoteFiles, std::vector<std::string>>>(std::move(remote), std::vector<std::string>());
        files->always(kDownloadRequest, [state](const Frame& request) {
            const auto it = state->first.find(nameOf(request));
            // An unknown name empties the pending chunks, so any next-request after a refusal gets
            // the finish reply at once.
            state->second = it == state->first.end() ? std::vector<std::string>() : it->second;
            const std::string answer = it == state->first.end() ? "no" : "yes";
            std::size_t size = 0;
            // The announced size counts only chunk data, not the two bytes added in front of each
            // chunk.
            for (const std::string& chunk : state->second) size += chunk.size();
            return std::vector<Frame>{{kDownloadReply, replyPayload(R"({"answer":")" + answer + R"(","size":)" +
                                                                    std::to_string(size) + "}")}};
        });
        files->always(kDownloadNext, [state](const Frame&) {
            auto& chunks = state->second;
            // Once the chunks run out, every further next-request gets the finish reply.
            if (chunks.empty()) return std::vector<Frame>{{kDownloadFinish, replyPayload("{}")}};
            const std::string data = chunks.front();
            chunks.erase(chunks.begin());
            // The two bytes "AB" precede each chunk's data. The downloader must drop them, and the
            // written files show it does.
            return std::vector<Frame>{{kDownloadData, replyPayload("AB" + data)}};
        });
    }

    // Answers the job-file listing with these name messages (and the count and end messages).
    void listJobs(const std::vector<std::string>& messages) {
        // Fills the command fake's answers to a job-file listing.
        answerJobListing(*command, messages);
    }

    // The configuration listing is answered with one fixed reply text, whatever its shape.
    void listConfigFiles(const std::string& reply) { command->reply(kConfigList, kConfigListReply, reply); }

    // Reads the current timeouts and changes only the reply time. This keeps silent and refused
    // cases short without touching the other limits.
    void useReplyTime(int ms) {
        Timeouts t;
        ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
        t.replyMs = ms;
        ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
    }

    // Saves the old directory for TearDown to restore. backup_system writes SystemBackUp below the
    // working directory, so backup tests must enter target first.
    void enterDirectory(const fs::path& path) {
        previousDirectory = fs::current_path();
        fs::current_path(path);
    }

    // Runs `work` beside the fake's I/O thread (a responder cannot send on its own); joined
    // before the fakes go.
    template <class Work>
    void beside(Work&& work) {
        // Responders call this from the fake's I/O thread, so the list is guarded against
        // TearDown's swap.
        std::lock_guard<std::mutex> lock(helpersMutex);
        helpers.emplace_back(std::forward<Work>(work));
    }

    // Reset and rebuilt per case in one test. Port 5000 must be released before the next fake
    // binds it.
    std::unique_ptr<FakeController> files;
    std::unique_ptr<FakeController> command;
    // Guards helpers, which responder callbacks and TearDown touch from different threads.
    std::mutex helpersMutex;
    std::vector<std::thread> helpers;
    SOCKETFD handle = -1;
    fs::path dir;
    fs::path target;
    // Empty unless enterDirectory ran, and TearDown restores it only then.
    fs::path previousDirectory;
};

TEST(FileNameRules, JobFileSuffixes) {
    // Only the exact uppercase suffixes .JBR, .JBP and .JBPG at the very end pass. Lowercase or
    // mixed case, extra characters, a missing dot, an empty name or null fail. A directory part
    // before the name and an empty base before the dot are allowed.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"A.JBR", true},   {"A.JBP", true},    {"A.JBPG", true}, {".JBR", true},  {"A.jbr", false},
        {"A.JBRX", false}, {"JBR", false},     {"A.JBPGX", false}, {"", false},   {"A.JBPg", false},
        {"A.JB", false},   {"dir/B.JBR", true}, {nullptr, false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(fileoperation::isValidFileExtension(name), valid) << (name ? name : "(null)");
    }
}

TEST(FileNameRules, ControllerNamesMustBePlainFileNames) {
    // A plain name has no separator of either kind, no drive colon and no embedded zero. It is not
    // empty, "." or "..". Dots inside a name, as in "a..b", and a leading dot are allowed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"MAIN.JBR", true},      {"a..b.JBR", true},     {".hidden", true},  {"", false},
        {".", false},            {"..", false},          {"../evil.JBR", false}, {"a/../../x.JBR", false},
        {"/etc/passwd", false},  {"..\\evil.JBR", false}, {"C:evil.JBR", false}, {"C:\\x.JBR", false},
        {"sub/A.JBR", false},    {std::string("a\0b", 3), false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(fileoperation::isPlainFileName(name), plain) << name;
}

TEST_F(FileTransferTest, UploadAnnouncesSendsChunksOfAtMost256BytesAndEnds) {
    acceptUploads();
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
        {600, {256, 256, 88}}, {256, {256}}, {257, {256, 1}}, {1, {1}}};
    for (const auto& [size, chunkSizes] : cases) {
        const std::size_t before = files->received().size();
        const std::string bytes = patternBytes(size);
        writeFile(dir / "MAIN.JBR", bytes);
        ASSERT_EQ(job_upload_by_file(handle, (dir / "MAIN.JBR").string()), SUCCESS) << size;
        const std::vector<Frame> all = files->received();
        // Only the frames of this round are examined, sliced from the count taken before it.
        std::vector<Frame> frames(all.begin() + static_cast<long>(before), all.end());
        // The request and the upload-over frame add two frames to the chunk count.
        ASSERT_EQ(frames.size(), chunkSizes.size() + 2) << size;
        EXPECT_EQ(frames.front().code, kUploadRequest);
        // The request names the remote path job/R1/ plus the file name, with the byte count of the
        // local file.
        EXPECT_EQ(frames.front().payload, "{\"name\":\"job/R1/MAIN.JBR\",\"size\":" + std::to_string(size) + "}\n");
        std::string sent;
        for (std::size_t i = 0; i < chunkSizes.size(); ++i) {
            EXPECT_EQ(frames[i + 1].code, kUploadChunk) << size;
            EXPECT_EQ(frames[i + 1].payload.size(), chunkSizes[i]) << size << " chunk " << i;
            sent += frames[i + 1].payload;
        }
        // The chunks concatenated in order must rebuild the file byte for byte.
        EXPECT_EQ(sent, bytes) << size;
        EXPECT_EQ(frames.back().code, kUploadOver);
        EXPECT_EQ(frames.back().payload, kEmptyPayload);
    }
}

TEST_F(FileTransferTest, UploadRemotePathIsTheNameAfterTheLastSeparatorOfEitherKind) {
    acceptUploads();
#if defined(_WIN32)
    // Both are separators here: the files lie in directories (below a drive letter, as the
    // test's directory is), named with either separator or both.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A.JBR", "job/R1/A.JBR"},
        {"jobs\\B.JBP", "job/R1/B.JBP"},
        {"jobs/more\\MAIN.JBPG", "job/R1/MAIN.JBPG"},
        {"jobs\\more/LAST.JBR", "job/R1/LAST.JBR"},
    };
#else
    // On this platform a backslash is an ordinary character of a file name, so a file whose
    // name holds one stands for a Windows path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A.JBR", "job/R1/A.JBR"},
        {"jobs\\B.JBP", "job/R1/B.JBP"},
        {"C:\\jobs\\MAIN.JBPG", "job/R1/MAIN.JBPG"},
    };
#endif
    // The remote name is the part after the last slash or backslash, always placed under job/R1/.
    for (const auto& [local, remote] : cases) {
        // On platforms where a backslash is an ordinary character, these names have no real
        // subdirectory, and the parent is dir itself.
        fs::create_directories((dir / local).parent_path());
        writeFile(dir / local, "x");
        EXPECT_EQ(job_upload_by_file(handle, (dir / local).string()), SUCCESS) << local;
        EXPECT_EQ(requestedNames(kUploadRequest).back(), remote) << local;
    }
}

TEST_F(FileTransferTest, RefusedUnconfirmedOrUnreadableUploadRepliesGiveMinus1) {
    writeFile(dir / "MAIN.JBR", patternBytes(300));
    const std::string deep = "{\"answer\":" + nested(1001) + "}";
    // The answer and finish texts may be empty, meaning no reply at all. The expected chunk count
    // tells how far each case gets.
    struct Case {
        const char* what;
        std::string answer;  // empty: no reply at all
        std::string finish;
        std::size_t chunks;
    };
    // Only the text "yes" as a string is accepted, so case, type, non-JSON, deep nesting and
    // silence all stop before any chunk. With an accepted answer, the 300-byte file sends two
    // chunks (256+44), and a finish other than boolean true still fails.
    const std::vector<Case> cases = {
        {"answer no", R"({"answer":"no"})", R"({"finish":true})", 0},
        {"answer YES", R"({"answer":"YES"})", R"({"finish":true})", 0},
        {"answer of another type", R"({"answer":{"yes":1}})", R"({"finish":true})", 0},
        {"answer not JSON", "yes", R"({"finish":true})", 0},
        {"answer nested 1001 deep", deep, R"({"finish":true})", 0},
        {"no answer", "", R"({"finish":true})", 0},
        {"finish false", R"({"answer":"yes"})", R"({"finish":false})", 2},
        {"finish as text", R"({"answer":"yes"})", R"({"finish":"true"})", 2},
        {"finish nested 1001 deep", R"({"answer":"yes"})", "{\"finish\":" + nested(1001) + "}", 2},
    };
    // A 200 ms reply time bounds the no-answer case.
    useReplyTime(200);
    for (const Case& c : cases) {
        // Reset before rebuilding so the old fake frees port 5000 first. A fresh fake also
        // restarts fileFrames counts at zero for each case.
        files = nullptr;  // a fresh fake file service per case, on the same address
        files = std::make_unique<FakeController>(command->ip(), 5000);
        if (!c.answer.empty()) files->reply(kUploadRequest, kUploadReply, c.answer);
        files->reply(kUploadOver, kUploadOverReply, c.finish);
        // Captured only to keep the console quiet. These messages are not checked here.
        testing::internal::CaptureStderr();
        EXPECT_EQ(job_upload_by_file(handle, (dir / "MAIN.JBR").string()), RECEIVE_FAILED) << c.what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fileFrames(kUploadChunk).size(), c.chunks) << c.what;
    }
}

TEST_F(FileTransferTest, LocalFileProblemsEndBeforeAnyRequest) {
    acceptUploads();
    writeFile(dir / "EMPTY.JBR", "");
    writeFile(dir / "main.txt", "data");
    // An empty file and a missing file give EXCEPTION. A wrong suffix, and a directory path
    // without one, give PARAM_ERR. Each prints exactly one line naming the problem.
    const std::vector<std::tuple<fs::path, int, std::string>> cases = {
        {dir / "EMPTY.JBR", EXCEPTION, "Invalid file size: " + (dir / "EMPTY.JBR").string() + "\n"},
        {dir / "MISSING.JBR", EXCEPTION, "Unable to open file: " + (dir / "MISSING.JBR").string() + "\n"},
        {dir / "main.txt", PARAM_ERR, "Wrong file name suffix.\n"},
        {dir, PARAM_ERR, "Wrong file name suffix.\n"},
    };
    for (const auto& [path, result, line] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(job_upload_by_file(handle, path.string()), result) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
    // None of these cases reached the file service, neither with a request nor with a chunk.
    EXPECT_TRUE(fileFrames(kUploadRequest).empty());
    EXPECT_TRUE(fileFrames(kUploadChunk).empty());
}

TEST_F(FileTransferTest, DirectoryUploadTakesOnlyJobFilesAndReportsSingleFailures) {
    const fs::path jobs = dir / "jobs";
    // A directory named with a job suffix is not uploaded, and neither is the job file inside it.
    fs::create_directories(jobs / "SUB.JBR");  // a directory named like a job file
    for (const char* name : {"MAIN.JBR", "B.JBP", "C.JBPG", "notes.txt", "MAIN.jbr", "EMPTY.JBR"}) {
        writeFile(jobs / name, std::string(name) == "EMPTY.JBR" ? "" : "data");
    }
    writeFile(jobs / "SUB.JBR" / "INNER.JBR", "inner");
    // Every upload refused: the walk goes on to its end, and fails naming each file.
    files->reply(kUploadRequest, kUploadReply, R"({"answer":"no"})");
    testing::internal::CaptureStderr();
    // A refusal does not stop the walk. Each job file is still tried, and the whole call ends
    // RECEIVE_FAILED. The empty file fails locally and sends no request.
    EXPECT_EQ(job_upload_by_directory(handle, jobs.string()), RECEIVE_FAILED);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Invalid file size: " + (jobs / "EMPTY.JBR").string() + "\n"), std::string::npos);
    for (const char* name : {"MAIN.JBR", "B.JBP", "C.JBPG"}) {
        EXPECT_NE(console.find("Upload failed: " + (jobs / name).string() + ": refused by the controller\n"),
                  std::string::npos)
            << console;
    }
    std::vector<std::string> names = requestedNames(kUploadRequest);
    // Sorted because the directory walk order is not fixed.
    std::sort(names.begin(), names.end());
    // notes.txt and MAIN.jbr fail the suffix rule, and EMPTY.JBR fails its size check, so only
    // three requests go out.
    EXPECT_EQ(names, (std::vector<std::string>{"job/R1/B.JBP", "job/R1/C.JBPG", "job/R1/MAIN.JBR"}));
}

TEST_F(FileTransferTest, DirectoryThatCannotBeSearchedGivesMinus5) {
    writeFile(dir / "plain-file", "x");
    // A missing path reports ENOENT and a plain file reports ENOTDIR. The error number is printed
    // as a decimal, and neither case sends a request.
    const std::vector<std::pair<fs::path, int>> cases = {{dir / "missing", ENOENT}, {dir / "plain-file", ENOTDIR}};
    for (const auto& [path, error] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(job_upload_by_directory(handle, path.string()), EXCEPTION) << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid file handle. Error is " + std::to_string(error) + "\n");
    }
    EXPECT_TRUE(fileFrames(kUploadRequest).empty());
}

TEST_F(FileTransferTest, DownloadedFilesHoldTheChunkDataWithoutTheTwoLeadingBytes) {
    const std::string big = patternBytes(5000);
    // logInfo.2 spans two large chunks (4096 + 904 bytes) to show the data is joined across
    // chunks.
    serveDownloads({{"./log/logInfo.0", {"first ", "second ", "third"}},
                    {"./log/logInfo.1", {}},                      // finish before any chunk
                    {"./log/logInfo.2", {big.substr(0, 4096), big.substr(4096)}},
                    {"./log/logInfo.3", {"", "x"}}});               // a chunk with no data after its two bytes
    // Count 5 asks for logInfo.0 through logInfo.4. logInfo.4 is unknown, so its "no" answer skips
    // it without a file and the call still gives SUCCESS.
    EXPECT_EQ(log_download_by_quantity(handle, 5, target.string()), SUCCESS);
    EXPECT_EQ(readFile(target / "logInfo.0"), "first second third");
    EXPECT_TRUE(fs::exists(target / "logInfo.1"));
    // A download that finishes before any chunk still creates its file, empty.
    EXPECT_EQ(readFile(target / "logInfo.1"), "");
    EXPECT_EQ(readFile(target / "logInfo.2"), big);
    EXPECT_EQ(readFile(target / "logInfo.3"), "x");
    EXPECT_FALSE(fs::exists(target / "logInfo.4"));  // refused: skipped
    // Each accepted download pulls one chunk more than it has (the finish), then ends.
    EXPECT_EQ(fileFrames(kDownloadNext).size(), 4u + 1u + 3u + 3u);
    // One download-end frame for each accepted file, four here. The refused file gets none.
    ASSERT_EQ(fileFrames(kDownloadOver).size(), 4u);
    EXPECT_EQ(fileFrames(kDownloadOver)[0].payload, "{\"finish\":true}\n");
    EXPECT_EQ(fileFrames(kDownloadNext)[0].payload, kEmptyPayload);
    EXPECT_EQ(fileFrames(kDownloadRequest)[0].payload, "{\"name\":\"./log/logInfo.0\"}\n");
}

TEST_F(FileTransferTest, LogDownloadAsksForExactlyCountFiles) {
    serveDownloads({});
    // A positive count n asks for logInfo.0 through logInfo.n-1 in order. Zero and negative counts
    // ask for nothing yet still give SUCCESS.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {3, {"./log/logInfo.0", "./log/logInfo.1", "./log/logInfo.2"}},
        {5, {"./log/logInfo.0", "./log/logInfo.1", "./log/logInfo.2", "./log/logInfo.3", "./log/logInfo.4"}},
        {0, {}},
        {-4, {}},
    };
    for (const auto& [count, expected] : cases) {
        const std::size_t before = requestedNames().size();
        const std::size_t connections = files->acceptedConnections();
        EXPECT_EQ(log_download_by_quantity(handle, count, target.string()), SUCCESS) << count;
        const std::vector<std::string> names = requestedNames();
        EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()), expected) << count;
        // Every call opens exactly one new file-service connection, even one that asks for no
        // file.
        EXPECT_EQ(files->acceptedConnections(), connections + 1) << count;
    }
}

TEST_F(FileTransferTest, JobDownloadListsEveryRobotAndDownloadsFromItsDirectory) {
    // Robot 1 has two messages, robot 5 is outside the robots fetched, and robot 3's listnum 9
    // disagrees with its one entry.
    listJobs({nameMessage(1, {"A.JBR", "B.JBR"}), nameMessage(2, {"C.JBR"}), nameMessage(1, {"D.JBP"}),
              nameMessage(5, {"FIVE.JBR"}), R"({"robot":3,"listnum":9,"jobfilelist":[{"name":"E.JBR"}]})"});
    serveDownloads({{"job/R1/A.JBR", {"a"}}, {"job/R1/B.JBR", {"b"}}, {"job/R2/C.JBR", {"c"}},
                    {"job/R1/D.JBP", {"d"}}, {"job/R3/E.JBR", {"e"}}});
    EXPECT_EQ(job_download_by_directory(handle, target.string(), true), SUCCESS);
    // Requests go robot by robot, each from job/R<robot>/. Robot 1 keeps arrival order across its
    // two messages (A, B, then D). Robot 3's E is fetched despite the count mismatch, and robot
    // 5's name is never asked for.
    EXPECT_EQ(requestedNames(),
              (std::vector<std::string>{"job/R1/A.JBR", "job/R1/B.JBR", "job/R1/D.JBP", "job/R2/C.JBR", "job/R3/E.JBR"}));
    // Every job lands directly in target, with no per-robot subdirectory.
    for (const char* name : {"A.JBR", "B.JBR", "C.JBR", "D.JBP", "E.JBR"}) EXPECT_TRUE(fs::exists(target / name)) << name;
    EXPECT_EQ(readFile(target / "C.JBR"), "c");
    EXPECT_FALSE(fs::exists(target / "FIVE.JBR"));
    EXPECT_EQ(fileFrames(kDownloadOver).size(), 5u);
    const auto listing = command->waitForCode(kJobList);
    ASSERT_TRUE(listing);
    // The listing request on the command connection carries the empty payload text.
    EXPECT_EQ(listing->payload, kEmptyPayload);
}

TEST_F(FileTransferTest, UnsafeNamesFromTheControllerWriteNothingOutsideTheTarget) {
    const std::vector<std::string> unsafe = {"../evil.JBR", "a/../../x.JBR", "/tmp/abs.JBR", "..\\evil2.JBR",
                                             "C:evil3.JBR", "..",           "",             "sub/ok.JBR"};
    std::vector<std::string> all = unsafe;
    all.push_back("ok.JBR");
    listJobs({nameMessage(1, all)});
    Json::Value config(Json::objectValue);
    config["filenum"] = static_cast<int>(all.size());
    for (const std::string& name : all) config["filelist"].append(name);
    listConfigFiles(qor::json::write(config));
    RemoteFiles remote;
    for (const std::string& name : all) {
        remote["job/R1/" + name] = {"evil"};
        // A remote entry under the bare name too, as configuration downloads use no job/R1/
        // prefix.
        remote[name] = {"evil"};
    }
    remote["job/R1/ok.JBR"] = {"good"};
    remote["ok.JBR"] = {"good config"};
    remote["./robot/qor2.out"] = {"program"};
    serveDownloads(remote);

    testing::internal::CaptureStderr();
    EXPECT_EQ(job_download_by_directory(handle, target.string(), false), SUCCESS);
    // Entered only after the job download, whose target is given explicitly, because backup writes
    // below the working directory.
    enterDirectory(target);
    EXPECT_EQ(backup_system(handle), SUCCESS);
    const std::string console = testing::internal::GetCapturedStderr();
    for (const std::string& name : unsafe) {
        // Each unsafe name prints a skip line on the console and is never requested.
        EXPECT_NE(console.find("Skipped unsafe file name: " + name + "\n"), std::string::npos) << name;
    }
    // Only the one plain name was ever asked for, as a job (twice) and as a configuration file.
    std::vector<std::string> asked = requestedNames();
    // ok.JBR is asked for under job/R1/ by both the job download and the backup, and under its
    // bare name as a configuration file. qor2.out is the backup's program file.
    std::set<std::string> distinct(asked.begin(), asked.end());
    EXPECT_EQ(distinct, (std::set<std::string>{"job/R1/ok.JBR", "ok.JBR", "./robot/qor2.out"}));
    EXPECT_EQ(readFile(target / "ok.JBR"), "good");
    EXPECT_EQ(readFile(target / "SystemBackUp/robotJob/R1/ok.JBR"), "good");
    EXPECT_EQ(readFile(target / "SystemBackUp/configFile/ok.JBR"), "good config");
    // Nothing but what the operations write exists anywhere below the test directory.
    std::set<std::string> written;
    // The whole test tree is walked, so a file escaping target but staying inside dir would also
    // show up.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) written.insert(fs::relative(entry.path(), dir).generic_string());
    }
    EXPECT_EQ(written, (std::set<std::string>{"target/ok.JBR", "target/SystemBackUp/qor2.out",
                                              "target/SystemBackUp/robotJob/R1/ok.JBR",
                                              "target/SystemBackUp/configFile/ok.JBR"}));
    // Checks that the absolute name was not written outside the test tree either.
    EXPECT_FALSE(fs::exists("/tmp/abs.JBR") && readFile("/tmp/abs.JBR") == "evil");
}

TEST_F(FileTransferTest, BackupCreatesTheTreeEvenWithoutJobFilesAndSendsNoDownloadEnd) {
    listJobs({});
    // missing.cfg is listed but absent from the served files, so its download is refused.
    listConfigFiles(R"({"filenum":3,"filelist":["robot.cfg","io.cfg","missing.cfg"]})");
    serveDownloads({{"./robot/qor2.out", {"PROG", "RAM"}}, {"robot.cfg", {"[robot]"}}, {"io.cfg", {"[io]"}}});
    enterDirectory(target);
    EXPECT_EQ(backup_system(handle), RECEIVE_FAILED);  // missing.cfg, listed but refused
    // R1 to R4 and configFile exist even though the listing named no job files.
    for (const char* path : {"SystemBackUp", "SystemBackUp/robotJob", "SystemBackUp/robotJob/R1",
                             "SystemBackUp/robotJob/R2", "SystemBackUp/robotJob/R3", "SystemBackUp/robotJob/R4",
                             "SystemBackUp/configFile"}) {
        EXPECT_TRUE(fs::is_directory(target / path)) << path;
    }
    // The two chunks "PROG" and "RAM" join into "PROGRAM".
    EXPECT_EQ(readFile(target / "SystemBackUp/qor2.out"), "PROGRAM");
    EXPECT_EQ(readFile(target / "SystemBackUp/configFile/robot.cfg"), "[robot]");
    EXPECT_EQ(readFile(target / "SystemBackUp/configFile/io.cfg"), "[io]");
    // A refused configuration file leaves no file. The call still fetched the others before ending
    // RECEIVE_FAILED.
    EXPECT_FALSE(fs::exists(target / "SystemBackUp/configFile/missing.cfg"));
    // Unlike the job and log downloads, backup sends no download-end frame at all.
    EXPECT_TRUE(fileFrames(kDownloadOver).empty());
    const auto configRequest = command->waitForCode(kConfigList);
    ASSERT_TRUE(configRequest);
    // The configuration listing is asked for with isExport set to true.
    EXPECT_EQ(configRequest->payload, "{\"isExport\":true}\n");
}

TEST_F(FileTransferTest, BackupWritesNoStandInForARefusedFile) {
    // Both the program file and the one listed job are refused, since no files are served.
    listJobs({nameMessage(2, {"GONE.JBR"})});
    listConfigFiles(R"({"filenum":0,"filelist":[]})");
    serveDownloads({});
    enterDirectory(target);
    EXPECT_EQ(backup_system(handle), RECEIVE_FAILED);
    // A refusal during backup leaves no file behind, and the whole call gives RECEIVE_FAILED.
    EXPECT_FALSE(fs::exists(target / "SystemBackUp/qor2.out"));
    EXPECT_FALSE(fs::exists(target / "SystemBackUp/robotJob/R2/GONE.JBR"));
}

TEST_F(FileTransferTest, SilentControllerEndsWithTheFailureResultWithinTheBound) {
    useReplyTime(200);
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
    };
    // The log download would ask for 1000 files but stops at the first unanswered one. The job
    // download, backup and upload meet a listing or upload service that never replies.
    const std::vector<Case> cases = {
        // The file service answers nothing: the first download request ends the operation.
        {"log download", [&] { return log_download_by_quantity(handle, 1000, target.string()); }, RECEIVE_FAILED},
        // The listing never ends: the job download fails after the bound.
        {"job download", [&] { return job_download_by_directory(handle, target.string(), false); }, RECEIVE_FAILED},
        {"backup", [&] { return backup_system(handle); }, RECEIVE_FAILED},
        {"upload", [&] { return job_upload_by_file(handle, (dir / "MAIN.JBR").string()); }, RECEIVE_FAILED},
    };
    writeFile(dir / "MAIN.JBR", "data");
    // The backup writes below the working directory, so it runs inside target.
    enterDirectory(target);
    for (const Case& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(c.run(), c.result) << c.what;
        // With a 200 ms reply time, each operation must give up within 3 s.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.what;
    }
    // The job download and upload add no download requests, and the backup sends one before
    // failing.
    EXPECT_EQ(fileFrames(kDownloadRequest).size(), 2u);  // one by the log download, one by the backup
}

TEST_F(FileTransferTest, ListingThatKeepsSendingNamesIsFollowedUntilItsEnd) {
    useReplyTime(200);
    // Names trickle in for longer than one reply time; the end comes after them.
    command->always(kJobList, [this](const Frame&) {
        // The responder returns no frames at once, and a helper sends the names. A responder
        // cannot send on its own thread.
        beside([this] {
            // Five names come 100 ms apart, 500 ms in all, which outlasts the 200 ms reply time.
            // The listing still succeeds because the end message arrives after them.
            for (int i = 0; i < 5; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                command->send(kJobNames, replyPayload(nameMessage(1, {"N" + std::to_string(i) + ".JBR"})));
            }
            command->send(kJobListEnd, replyPayload("{}"));
        });
        return std::vector<Frame>{};
    });
    // Four lists, one per robot. Robot 1's names go to names[0].
    std::vector<std::vector<std::string>> names(4);
    // The lists of the strategy: leftovers from before the listing are not part of it.
    command->send(kJobNames, replyPayload(nameMessage(1, {"STALE.JBR"})));
    // The pause lets the stale message arrive before the listing is requested. It must be
    // discarded, not added to names[0].
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fileoperation::job_get_controller_all_fileNumAndName(handle, names), SUCCESS);
    EXPECT_EQ(names[0], (std::vector<std::string>{"N0.JBR", "N1.JBR", "N2.JBR", "N3.JBR", "N4.JBR"}));
}

TEST_F(FileTransferTest, HostileRepliesAreRefusalsOrDroppedNeverCrashes) {
    useReplyTime(200);
    // These messages carry robot as text, a name as an object, a non-string entry, non-JSON, and
    // one good message for robot 1.
    listJobs({R"({"robot":"1","listnum":1,"jobfilelist":[{"name":"A.JBR"}]})",
              R"({"robot":1,"listnum":1,"jobfilelist":[{"name":{"x":1}}, 5]})", "not json",
              nameMessage(1, {"GOOD.JBR"})});
    // Only GOOD.JBR is accepted, with size 0. Any other name gets a reply nested too deep to read.
    files->always(kDownloadRequest, [](const Frame& request) {
        const std::string name = nameOf(request);
        if (name == "job/R1/GOOD.JBR") {
            return std::vector<Frame>{{kDownloadReply, replyPayload(R"({"answer":"yes","size":0})")}};
        }
        return std::vector<Frame>{{kDownloadReply, replyPayload("{\"answer\":" + nested(1001) + "}")}};
    });
    files->always(kDownloadNext, [](const Frame&) { return std::vector<Frame>{{kDownloadFinish, replyPayload("{}")}}; });
    testing::internal::CaptureStderr();
    // The name messages that cannot be read fail the listing; the good one is still fetched.
    EXPECT_EQ(job_download_by_directory(handle, target.string(), false), EXCEPTION);
    // The bad messages make the listing give EXCEPTION, but GOOD.JBR is still the only file
    // requested.
    EXPECT_EQ(requestedNames(), std::vector<std::string>{"job/R1/GOOD.JBR"});

    // Configuration lists of the wrong shape cannot be read, and append nothing.
    const std::vector<std::string> lists = {
        "{\"filenum\":" + nested(1001) + "}", R"({"filenum":"2","filelist":["a","b"]})",
        R"({"filenum":2,"filelist":"a"})", R"({"filenum":{"n":2},"filelist":["a"]})",
        R"({"filenum":5,"filelist":[{"a":1},7,"c.cfg"]})"};
    // Each shape gives EXCEPTION, and the list keeps only "kept". Even the last case, with one
    // string among bad entries, appends nothing.
    for (const std::string& list : lists) {
        listConfigFiles(list);
        std::vector<std::string> names{"kept"};
        EXPECT_EQ(fileoperation::backup_get_all_file_list(handle, names), EXCEPTION) << list;
        EXPECT_EQ(names, std::vector<std::string>{"kept"}) << list;
    }
    // A truncated frame on the file service: the download request gets no usable reply.
    files->always(kDownloadRequest, [this](const Frame&) {
        // Sent raw from a helper as fifteen bytes that form no complete usable reply.
        beside([this] { files->sendRaw(std::string("\x4E\x66\x00\x40\x55\x05{\"answer\"", 15)); });
        return std::vector<Frame>{};
    });
    // The log download ends RECEIVE_FAILED, not with a crash or a hang.
    EXPECT_EQ(log_download_by_quantity(handle, 2, target.string()), RECEIVE_FAILED);
    // The console is discarded, as the messages of the hostile cases are not checked.
    testing::internal::GetCapturedStderr();
}

TEST_F(FileTransferTest, FileOperationsOfTwoThreadsRunOneAfterTheOther) {
    acceptUploads();
    writeFile(dir / "A.JBR", patternBytes(600));
    writeFile(dir / "B.JBR", patternBytes(600));
    std::atomic<int> results{0};
    // Both threads upload through the same handle at once.
    std::thread first([&] { results += job_upload_by_file(handle, (dir / "A.JBR").string()); });
    std::thread second([&] { results += job_upload_by_file(handle, (dir / "B.JBR").string()); });
    first.join();
    second.join();
    EXPECT_EQ(results.load(), SUCCESS);
    // Each upload is a run of frames that no frame of the other interrupts.
    std::vector<unsigned> codes;
    for (const Frame& f : files->received()) codes.push_back(f.code);
    // A 600-byte file makes a request, three chunks and an end. The whole sequence must be two
    // such runs back to back, never interleaved.
    const std::vector<unsigned> one = {kUploadRequest, kUploadChunk, kUploadChunk, kUploadChunk, kUploadOver};
    std::vector<unsigned> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(codes, twice);
    // Each upload opened its own file-service connection, two in all.
    EXPECT_EQ(files->acceptedConnections(), 2u);
}

TEST(FileServiceMissing, OperationsReportThatTheFileServiceCannotBeReached) {
    // Nothing listens on port 5000 of this address.
    FakeController command(freeLoopbackAddress({5000}), 0);
    // The command connection works, but nothing listens for files on this address.
    const SOCKETFD handle = connect_robot(command.ip(), command.port());
    ASSERT_GT(handle, 0);
    // Uploading a directory reports EXCEPTION, while every other operation reports DISCONNECT.
    const std::vector<std::tuple<const char*, std::function<int(SOCKETFD)>, int>> cases = {
        {"upload file", [](SOCKETFD h) { return job_upload_by_file(h, "MAIN.JBR"); }, DISCONNECT},
        {"upload directory", [](SOCKETFD h) { return job_upload_by_directory(h, "."); }, EXCEPTION},
        {"download jobs", [](SOCKETFD h) { return job_download_by_directory(h, ".", false); }, DISCONNECT},
        {"download logs", [](SOCKETFD h) { return log_download_by_quantity(h, 1, "."); }, DISCONNECT},
        {"backup", [](SOCKETFD h) { return backup_system(h); }, DISCONNECT},
    };
    for (const auto& [what, run, result] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(handle), result) << what;
        const std::string console = testing::internal::GetCapturedStderr();
        // Each operation prints the connection failure on the console.
        EXPECT_NE(console.find("Failed to connect to file server\n"), std::string::npos) << what << ": " << console;
        testing::internal::CaptureStderr();
        // Handle 999 was never connected. It gives the same result and prints only that one line.
        EXPECT_EQ(run(999), result) << what << " on an unknown handle";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to connect to file server\n") << what;
    }
    std::vector<std::vector<std::string>> names(4);
    std::vector<std::string> configNames;
    // The listing helpers also report DISCONNECT for the unknown handle.
    EXPECT_EQ(fileoperation::job_get_controller_all_fileNumAndName(999, names), DISCONNECT);
    EXPECT_EQ(fileoperation::backup_get_all_file_list(999, configNames), DISCONNECT);
    disconnect_robot(handle);
}

}  // namespace
