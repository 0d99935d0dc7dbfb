// File transfers that go wrong: a missing target directory, files the controller refuses, a
// file service that stalls, breaks, sends late, short, oversized or endless data, local
// writes that fail, links and FIFOs under job names, and listings that cannot be read. In
// every case the operation's result is a failure, the failed file is named on the console, and
// nothing but a whole file ever stands under a final name.
//
// The file service is recognised by its port, 5000, so each test runs its fake file service
// on 5000 of a loopback address of its own, found free at run time, and the fake command
// service on the same address.
#include <fcntl.h>
#include <signal.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "files/file_transfers.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"
#include "tests/support/fake_controller.h"
#include "tests/support/file_service.h"
#include "tests/support/local_files.h"

namespace {

using namespace qor::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReplyMs = 300;

// A fake controller on port `port` of a loopback address of its own, picked at random from
// 127.0.0.0/8 until one binds. The fake binds the address itself, so no other test can take it
// between a probe and the bind (as it could after freeLoopbackAddress).
std::unique_ptr<FakeController> onFreeLoopbackAddress(unsigned short port) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) +
                                    "." + std::to_string(1 + random() % 254);
        try {
            return std::make_unique<FakeController>(address, port);
        } catch (const std::exception&) {
        }
    }
    return nullptr;
}

// A download chunk as the controller sends it: the count of its file bytes (big-endian, or
// `said` when given), the bytes, and the trailing byte the receiver drops.
Frame chunk(const std::string& data, long said = -1) {
    const auto count = static_cast<unsigned>(said < 0 ? static_cast<long>(data.size()) : said);
    std::string payload{static_cast<char>((count >> 8) & 0xFF), static_cast<char>(count & 0xFF)};
    return {kDownloadData, replyPayload(payload + data)};
}
Frame finish() { return {kDownloadFinish, replyPayload(R"({"finish":true})")}; }
Frame closing() { return {kCloseConnection, ""}; }
Frame later(Frame frame, std::chrono::milliseconds delay) {
    frame.delay = delay;
    return frame;
}

// `data` in chunks of at most `size` bytes, one per chunk request.
std::vector<std::vector<Frame>> chunked(const std::string& data, std::size_t size = 1000) {
    std::vector<std::vector<Frame>> steps;
    for (std::size_t at = 0; at < data.size(); at += size) steps.push_back({chunk(data.substr(at, size))});
    return steps;
}

// One file of the fake file service: its answer to the download request, and the answer to
// each chunk request in turn (the finish reply once they run out, or the last one again and
// again when `endless`).
struct Served {
    std::string answer;  // the whole answer text; empty: {"answer":"yes","size":<bytes of the steps>}
    std::vector<std::vector<Frame>> steps;
    bool endless = false;
};

Served whole(const std::string& data) { return {"", chunked(data)}; }
Served announced(long long size, std::vector<std::vector<Frame>> steps, bool endless = false) {
    return {R"({"answer":"yes","size":)" + std::to_string(size) + "}", std::move(steps), endless};
}

// Temporary files a download may have left in `directory` (none may be left).
std::set<std::string> leftovers(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".qor-", 0) == 0) names.insert(name);
    }
    return names;
}

class FileFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = onFreeLoopbackAddress(5000);
        ASSERT_TRUE(files) << "no loopback address with a free port 5000";
        command = std::make_unique<FakeController>(files->ip(), 0);
        handle = connect_robot(command->ip(), command->port());
        ASSERT_GT(handle, 0);
        Timeouts t;
        ASSERT_EQ(get_timeouts(handle, t), SUCCESS);
        t.replyMs = kReplyMs;
        ASSERT_EQ(set_timeouts(handle, t), SUCCESS);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = fs::temp_directory_path() / ("qor-file-faults-" + std::to_string(::getpid()) + "-" + test);
        fs::remove_all(dir);
        target = dir / "target";
        fs::create_directories(target);
        previous = fs::current_path();
    }
    void TearDown() override {
        disconnect_robot(handle);
        fs::current_path(previous);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // Serves `served` for download (any other name is refused) and accepts every upload.
    void serve(std::map<std::string, Served> served) {
        auto state = std::make_shared<std::pair<std::map<std::string, Served>, Served>>(std::move(served), Served{});
        files->always(kDownloadRequest, [state](const Frame& request) {
            const auto it = state->first.find(nameOf(request));
            if (it == state->first.end()) {
                state->second = Served{};
                return std::vector<Frame>{{kDownloadReply, replyPayload(R"({"answer":"no","size":0})")}};
            }
            state->second = it->second;
            std::string answer = it->second.answer;
            if (answer.empty()) {
                std::size_t size = 0;
                for (const auto& step : it->second.steps) {
                    for (const Frame& f : step) size += f.code == kDownloadData ? f.payload.size() - 3 : 0;
                }
                answer = R"({"answer":"yes","size":)" + std::to_string(size) + "}";
            }
            return std::vector<Frame>{{kDownloadReply, replyPayload(answer)}};
        });
        files->always(kDownloadNext, [state](const Frame&) {
            Served& file = state->second;
            if (file.steps.empty()) return std::vector<Frame>{finish()};
            std::vector<Frame> step = file.steps.front();
            if (!file.endless || file.steps.size() > 1) file.steps.erase(file.steps.begin());
            return step;
        });
        files->reply(kUploadRequest, kUploadReply, R"({"answer":"yes"})");
        files->reply(kUploadOver, kUploadOverReply, R"({"finish":true})");
    }

    // Answers the job-file listing with these name messages.
    void listJobs(const std::vector<std::string>& messages) {
        answerJobListing(*command, messages);
    }
    void listConfigFiles(const std::string& reply) { command->reply(kConfigList, kConfigListReply, reply); }

    std::vector<std::string> requested(unsigned code = kDownloadRequest) const {
        std::vector<std::string> names;
        for (const Frame& f : files->received()) {
            if (f.code == code) names.push_back(nameOf(f));
        }
        return names;
    }

    std::unique_ptr<FakeController> files;
    std::unique_ptr<FakeController> command;
    SOCKETFD handle = -1;
    fs::path dir;
    fs::path target;
    fs::path previous;
};

// A download into a directory that is not there fails at once and names the path.
TEST_F(FileFaultTest, DownloadIntoAMissingDirectoryFailsNamingIt) {
    listJobs({nameMessage(1, {"A.JBR"})});
    listConfigFiles(R"({"filenum":0,"filelist":[]})");
    serve({{"job/R1/A.JBR", whole("a")}, {"./log/logInfo.0", whole("log")}, {"./robot/qor2.out", whole("p")}});
    const std::string missing = (dir / "missing").string();
    fs::create_directories(dir / "blocked");
    writeFile(dir / "blocked" / "SystemBackUp", "a file where the backup's directory belongs");
    struct Case {
        const char* what;
        std::function<int()> run;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"job download", [&] { return job_download_by_directory(handle, missing, false); }, missing},
        {"log download", [&] { return log_download_by_quantity(handle, 1, missing); }, missing},
        {"backup", [&] {
             fs::current_path(dir / "blocked");
             return backup_system(handle);
         },
         "./SystemBackUp"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), EXCEPTION) << c.what;
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("Error opening file: " + c.path + ": not a directory\n"), std::string::npos)
            << c.what << ": " << console;
        EXPECT_FALSE(fs::exists(missing)) << c.what;
    }
    EXPECT_TRUE(requested().empty());
}

// A file the controller refuses is never written as an empty stand-in; the others are
// fetched, the operation fails, and the console names the refused files.
TEST_F(FileFaultTest, RefusedFilesAreNamedNeverWrittenAndFailTheOperation) {
    listJobs({nameMessage(1, {"A.JBR", "GONE.JBR", "B.JBR"}), nameMessage(2, {"LOST.JBR"})});
    listConfigFiles(R"({"filenum":2,"filelist":["robot.cfg","gone.cfg"]})");
    serve({{"job/R1/A.JBR", whole("a")}, {"job/R1/B.JBR", whole("b")}, {"robot.cfg", whole("[robot]")},
           {"./log/logInfo.0", whole("log 0")}});
    fs::current_path(target);
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        std::vector<std::string> written;  // relative to the target
        std::vector<std::string> refused;  // relative to the target; named on the console
    };
    const std::vector<Case> cases = {
        {"job download", [&] { return job_download_by_directory(handle, ".", false); }, RECEIVE_FAILED,
         {"A.JBR", "B.JBR"}, {"GONE.JBR", "LOST.JBR"}},
        {"backup", [&] { return backup_system(handle); }, RECEIVE_FAILED,
         {"SystemBackUp/robotJob/R1/A.JBR", "SystemBackUp/robotJob/R1/B.JBR", "SystemBackUp/configFile/robot.cfg"},
         {"SystemBackUp/qor2.out", "SystemBackUp/robotJob/R1/GONE.JBR", "SystemBackUp/robotJob/R2/LOST.JBR",
          "SystemBackUp/configFile/gone.cfg"}},
        // The caller cannot know how many logs there are: a log the controller does not have is
        // simply not there.
        {"log download", [&] { return log_download_by_quantity(handle, 3, "."); }, SUCCESS, {"logInfo.0"}, {}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.result) << c.what;
        const std::string console = testing::internal::GetCapturedStderr();
        for (const std::string& name : c.written) EXPECT_TRUE(fs::is_regular_file(target / name)) << c.what << name;
        for (const std::string& name : c.refused) {
            EXPECT_FALSE(fs::exists(target / name)) << c.what << ": " << name;
            EXPECT_NE(console.find("Download failed: ./" + name + ": refused by the controller\n"), std::string::npos)
                << c.what << ": " << console;
        }
    }
    EXPECT_EQ(readFile(target / "SystemBackUp/robotJob/R1/B.JBR"), "b");
}

// A transfer that fails part-way leaves the previous file as it was, and no piece of the
// new one, whichever operation it is part of; the files after it are fetched on a fresh
// connection.
TEST_F(FileFaultTest, FailedTransferLeavesThePreviousCompleteFile) {
    const std::string fresh = patternBytes(3000, 1);
    const std::string next = patternBytes(2500, 2);
    // The first file breaks off after two of its three chunks; the second comes whole.
    auto broken = [&] {
        return announced(3000, {{chunk(fresh.substr(0, 1000))}, {chunk(fresh.substr(1000, 1000))}, {closing()}});
    };
    listJobs({nameMessage(1, {"K0.JBR", "K1.JBR"})});
    listConfigFiles(R"({"filenum":0,"filelist":[]})");
    serve({{"job/R1/K0.JBR", broken()}, {"job/R1/K1.JBR", whole(next)}, {"./log/logInfo.0", broken()},
           {"./log/logInfo.1", whole(next)}, {"./robot/qor2.out", whole("program")}});
    fs::current_path(target);
    fs::create_directories("SystemBackUp/robotJob/R1");
    struct Case {
        const char* what;
        std::function<int()> run;
        fs::path broken;
        fs::path whole;
        std::string named;  // the broken file as the console names it
    };
    const std::vector<Case> cases = {
        {"job download", [&] { return job_download_by_directory(handle, target.string(), false); }, target / "K0.JBR",
         target / "K1.JBR", target.string() + "/K0.JBR"},
        {"log download", [&] { return log_download_by_quantity(handle, 2, target.string()); }, target / "logInfo.0",
         target / "logInfo.1", target.string() + "/logInfo.0"},
        {"backup", [&] { return backup_system(handle); }, target / "SystemBackUp/robotJob/R1/K0.JBR",
         target / "SystemBackUp/robotJob/R1/K1.JBR", "./SystemBackUp/robotJob/R1/K0.JBR"},
    };
    for (const Case& c : cases) {
        writeFile(c.broken, "OLDER COMPLETE COPY");
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), RECEIVE_FAILED) << c.what;
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(c.broken), "OLDER COMPLETE COPY") << c.what;
        EXPECT_EQ(readFile(c.whole), next) << c.what;
        EXPECT_TRUE(leftovers(c.broken.parent_path()).empty()) << c.what;
        EXPECT_NE(console.find("Download failed: " + c.named + ": the connection broke"), std::string::npos)
            << c.what << ": " << console;
    }
}

// An upload whose connection breaks stops at its first failed send, with one line, and says
// the connection went.
TEST_F(FileFaultTest, UploadStopsAtTheFirstFailedSendWithOneLine) {
    // More than the socket buffers of both ends hold, so sends are still going on when the
    // connection goes.
    writeFile(dir / "BIG.JBR", patternBytes(16 << 20));
    const Frame yes{kUploadReply, replyPayload(R"({"answer":"yes"})")};
    const std::vector<std::pair<const char*, unsigned>> cases = {
        {"closed once the upload is accepted", kUploadRequest},
        {"closed after the first chunk", 0x5511},
    };
    for (const auto& [what, closedAt] : cases) {
        files->once(kUploadRequest, [&, closedAt = closedAt](const Frame&) {
            return closedAt == kUploadRequest ? std::vector<Frame>{yes, closing()} : std::vector<Frame>{yes};
        });
        if (closedAt != kUploadRequest) {
            files->once(closedAt, [](const Frame&) { return std::vector<Frame>{closing()}; });
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(job_upload_by_file(handle, (dir / "BIG.JBR").string()), DISCONNECT) << what;
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << what << ": " << console.substr(0, 2000);
        EXPECT_EQ(console.rfind("Error sending message to " + files->ip() + ":5000. Exception: ", 0), 0u) << console;
    }
}

// Each download is held to what was announced. The first of two logs goes wrong in each
// way; it fails, keeps its previous copy, and none of its bytes reach the second log.
TEST_F(FileFaultTest, DownloadIsHeldToWhatWasAnnounced) {
    const std::string first = patternBytes(3000, 3);
    const std::string second = patternBytes(1500, 4);
    const auto part = [&](std::size_t from, std::size_t count = 1000) { return chunk(first.substr(from, count)); };
    const auto late = std::chrono::milliseconds(kReplyMs + 300);
    struct Case {
        const char* what;
        Served served;
        std::string line;  // in the console line that names the file
    };
    const std::vector<Case> cases = {
        {"silent after 2 of 3 chunks", announced(3000, {{part(0)}, {part(1000)}, {}}),
         "no chunk within the reply time (2000 of 3000 bytes)"},
        {"closes mid-file", announced(3000, {{part(0)}, {closing()}}), "the connection broke (1000 of 3000 bytes)"},
        {"a chunk after the reply time", announced(3000, {{part(0)}, {later(part(1000), late)}, {part(2000)}}),
         "no chunk within the reply time (1000 of 3000 bytes)"},
        {"10 bytes of 3000", announced(3000, {{part(0, 10)}}), "the controller finished early (10 of 3000 bytes)"},
        {"a chunk that carries more than it says", announced(60000, {{chunk(patternBytes(60000), 10)}}),
         "a chunk carries 60000 bytes but says 10"},
        {"more than announced", announced(1500, {{part(0)}, {part(1000)}}), "more bytes came than were announced"},
        {"an endless stream", announced(3000, {{part(0)}}, true), "more bytes came than were announced"},
        {"chunks without data for ever", announced(3000, {{chunk("")}}, true), "chunks without data keep coming"},
        {"no size announced", {R"({"answer":"yes"})", {{part(0)}}}, "the controller announced no usable size"},
        {"a size that is not a count", {R"({"answer":"yes","size":"3000"})", {{part(0)}}}, "no usable size"},
        {"a size beyond 32 bits", {R"({"answer":"yes","size":5000000000})", {{part(0)}}}, "no usable size"},
        {"a negative size", {R"({"answer":"yes","size":-1})", {{part(0)}}}, "no usable size"},
    };
    for (const Case& c : cases) {
        serve({{"./log/logInfo.0", c.served}, {"./log/logInfo.1", whole(second)}});
        writeFile(target / "logInfo.0", "PREVIOUS");
        fs::remove(target / "logInfo.1");
        testing::internal::CaptureStderr();
        const auto start = Clock::now();
        EXPECT_EQ(log_download_by_quantity(handle, 2, target.string()), RECEIVE_FAILED) << c.what;
        const auto took = Clock::now() - start;
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(target / "logInfo.0"), "PREVIOUS") << c.what;
        EXPECT_EQ(readFile(target / "logInfo.1"), second) << c.what;
        EXPECT_TRUE(leftovers(target).empty()) << c.what;
        EXPECT_NE(console.find("Download failed: " + target.string() + "/logInfo.0: "), std::string::npos)
            << c.what << ": " << console;
        EXPECT_NE(console.find(c.line), std::string::npos) << c.what << ": " << console;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
    }
}

#if !defined(_WIN32)  // file size limits, links to devices and FIFOs are POSIX matters
// Every local write, the close and the rename are checked, and a link under a file's
// name is replaced, never written through.
TEST_F(FileFaultTest, LocalWriteFailuresFailTheDownloadAndLinksAreReplaced) {
    const std::string data = patternBytes(200000, 5);
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeFile(outside / "SECRET", "outside the target");
    const fs::path name = target / "logInfo.0";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        rlim_t sizeLimit;  // RLIM_INFINITY: none
        int result;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a directory holds the name", [&] { fs::create_directories(name / "inner"); }, RLIM_INFINITY, EXCEPTION,
         [&] { EXPECT_TRUE(fs::is_directory(name / "inner")); }},
        {"a read-only file holds the name",
         [&] {
             writeFile(name, "READ ONLY");
             fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         RLIM_INFINITY, EXCEPTION, [&] { EXPECT_EQ(readFile(name), "READ ONLY"); }},
        {"the file size limit is reached while writing", [&] { writeFile(name, "OLD"); }, 64 * 1024, EXCEPTION,
         [&] { EXPECT_EQ(readFile(name), "OLD"); }},
        {"the file size limit is reached when the file is closed", [&] { writeFile(name, "OLD"); }, 1000, EXCEPTION,
         [&] { EXPECT_EQ(readFile(name), "OLD"); }},
        {"a private file is replaced",
         [&] {
             writeFile(name, "OLD");
             fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
         },
         RLIM_INFINITY, SUCCESS,
         [&] {
             EXPECT_EQ(readFile(name), data);
             EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a link to /dev/full holds the name", [&] { fs::create_symlink("/dev/full", name); }, RLIM_INFINITY, SUCCESS,
         [&] {
             ASSERT_FALSE(fs::is_symlink(name));
             EXPECT_EQ(readFile(name), data);
         }},
        {"a link to a file outside holds the name", [&] { fs::create_symlink(outside / "SECRET", name); },
         RLIM_INFINITY, SUCCESS,
         [&] {
             ASSERT_FALSE(fs::is_symlink(name));
             EXPECT_EQ(readFile(name), data);
             EXPECT_EQ(readFile(outside / "SECRET"), "outside the target");
         }},
        {"a link to a directory outside holds the name", [&] { fs::create_directory_symlink(outside, name); },
         RLIM_INFINITY, SUCCESS,
         [&] {
             ASSERT_FALSE(fs::is_symlink(name));
             EXPECT_EQ(readFile(name), data);
             EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
         }},
    };
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(name, ec);
        c.prepare();
        // Small chunks: the file written while the limit holds is what the library wrote.
        const std::size_t size = c.sizeLimit == 1000 ? 3000 : data.size();
        serve({{"./log/logInfo.0", {"", chunked(data.substr(0, size), 500)}}});
        const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        rlimit limited = original;
        if (c.sizeLimit != RLIM_INFINITY) limited.rlim_cur = c.sizeLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const int result = log_download_by_quantity(handle, 1, target.string());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
        ::signal(SIGXFSZ, oldAction);
        EXPECT_EQ(result, c.result);
        c.check();
        EXPECT_TRUE(leftovers(target).empty());
        fs::permissions(name, fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

// A FIFO (or another file that is not a regular file) named like a job is never opened
// for long: the directory upload skips it, the single upload refuses it, and the process-wide
// file-operation lock is released.
TEST_F(FileFaultTest, NonRegularFilesNamedLikeJobsNeverBlockAnUpload) {
    serve({});
    const fs::path jobs = dir / "jobs";
    fs::create_directories(jobs);
    writeFile(jobs / "MAIN.JBR", "main");
    const fs::path fifo = jobs / "PIPE.JBR";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"directory upload", [&] { return job_upload_by_directory(handle, jobs.string()); }, SUCCESS,
         "Skipped non-regular file: " + fifo.string() + "\n"},
        {"single upload", [&] { return job_upload_by_file(handle, fifo.string()); }, EXCEPTION,
         "Not a regular file: " + fifo.string() + "\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        auto running = std::async(std::launch::async, c.run);
        if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << " is blocked on the FIFO";
            // Lets the blocked open go on, so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(running.get(), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
    }
    EXPECT_EQ(requested(kUploadRequest), std::vector<std::string>{"job/R1/MAIN.JBR"});
}
#endif

// Listing replies that cannot be read (not JSON, a NaN, a number beyond a double, the
// wrong shape) fail the listing and the operations built on it, instead of looking like a
// controller without files.
TEST_F(FileFaultTest, UnreadableListingsAreFailures) {
    const std::vector<std::pair<const char*, std::string>> nameMessages = {
        {"not JSON", "job names"},
        {"a NaN", R"({"robot":1,"listnum":NaN,"jobfilelist":[{"name":"X.JBR"}]})"},
        {"1e400", R"({"robot":1,"listnum":1e400,"jobfilelist":[{"name":"X.JBR"}]})"},
        {"a name that is a number", R"({"robot":1,"listnum":1,"jobfilelist":[{"name":1e400}]})"},
        {"a robot that is text", R"({"robot":"1","listnum":1,"jobfilelist":[{"name":"X.JBR"}]})"},
        {"nested 1001 deep", R"({"robot":1,"listnum":1,"jobfilelist":)" + nested(1001) + "}"},
    };
    serve({{"job/R1/A.JBR", whole("a")}});
    for (const auto& [what, message] : nameMessages) {
        listJobs({message, nameMessage(1, {"A.JBR"})});
        std::vector<std::vector<std::string>> names(4);
        testing::internal::CaptureStderr();
        EXPECT_EQ(fileoperation::job_get_controller_all_fileNumAndName(handle, names), EXCEPTION) << what;
        EXPECT_EQ(names[0], std::vector<std::string>{"A.JBR"}) << what;  // what could be read is kept
        EXPECT_EQ(job_download_by_directory(handle, target.string(), false), EXCEPTION) << what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(target / "A.JBR"), "a") << what;
    }
    const std::vector<std::pair<const char*, std::string>> configLists = {
        {"not JSON", "robot.cfg"},
        {"a NaN", R"({"filenum":NaN,"filelist":["robot.cfg"]})"},
        {"1e400", R"({"filenum":1e400,"filelist":["robot.cfg"]})"},
        {"a name that is a number", R"({"filenum":1,"filelist":[1e400]})"},
        {"a list that is text", R"({"filenum":1,"filelist":"robot.cfg"})"},
    };
    for (const auto& [what, list] : configLists) {
        listConfigFiles(list);
        std::vector<std::string> names{"kept"};
        testing::internal::CaptureStderr();
        EXPECT_EQ(fileoperation::backup_get_all_file_list(handle, names), EXCEPTION) << what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(names, std::vector<std::string>{"kept"}) << what;
    }
    // No list at all within the reply time.
    command->always(kConfigList, [](const Frame&) { return std::vector<Frame>{}; });
    std::vector<std::string> names;
    EXPECT_EQ(fileoperation::backup_get_all_file_list(handle, names), RECEIVE_FAILED);
    // A download answer that cannot be read refuses the file the listing named.
    listJobs({nameMessage(1, {"A.JBR"})});
    for (const char* answer : {"yes", R"({"answer":"yes","size":NaN})", R"({"answer":"yes","size":1e400})"}) {
        files->once(kDownloadRequest, [answer](const Frame&) {
            return std::vector<Frame>{{kDownloadReply, replyPayload(answer)}};
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(job_download_by_directory(handle, target.string(), false), RECEIVE_FAILED) << answer;
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
