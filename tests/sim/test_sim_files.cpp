// File transfers through the library against the real qor-sim: a full backup, uploads that
// come back identical and are seen by the job operations, logs, paths the simulator refuses,
// and hostile requests on its file service; and the simulator's file service in this process,
// where what its connections hold can be counted.
//
// The file service is recognised by its port, 5000, so each test starts its simulator on
// 5000 of a loopback address of its own.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "files/file_transfers.h"
#include "qor_host/qor_host.h"
#include "sim/file_store.h"
#include "sim/file_transfers.h"
#include "sim/server.h"
#include "tests/sim/raw_client.h"
#include "tests/sim/sim_client.h"
#include "tests/sim/sim_process.h"
#include "tests/support/local_files.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace qor::test;
namespace fs = std::filesystem;

std::string binaryBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return bytes;
}

// A directory of the running test's own, empty.
fs::path freshDirectory(const std::string& prefix) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + test);
    fs::remove_all(dir);
    return dir;
}

class SimFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDirectory("qor-sim-files-");
        fs::create_directories(dir / "local");
        previous = fs::current_path();
        fs::current_path(dir / "local");
        address = freeLoopbackAddress({5000});
        // Job edits are written only when something asks for the file: the file service must.
        sim = std::make_unique<SimProcess>(std::vector<std::string>{
            "--listen", address + ":0", "--servo-port", "0", "--file-port", "5000", "--job-dir", (dir / "jobs").string(),
            "--file-dir", (dir / "files").string(), "--job-write-delay-ms", "3600000"});
        ASSERT_TRUE(sim->waitUntilListening());
        handle = connect_robot(address, sim->port("command"));
        ASSERT_GT(handle, 0);
    }
    void TearDown() override {
        disconnect_robot(handle);
        if (sim) {
            EXPECT_EQ(sim->stop(), 0);  // a crash gives another status
        }
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::unique_ptr<SimProcess> sim;
    std::string address;
    SOCKETFD handle = -1;
    fs::path dir;
    fs::path previous;
};

TEST(SimFileStore, RemotePathsResolveOnlyInsideTheJobAndFileDirectories) {
    const qor::sim::FileStore store("/j", "/f");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"job/R1/A.JBR", "/j/R1/A.JBR"},
        {"job/R4/B.JBP", "/j/R4/B.JBP"},
        {"./robot/qor2.out", "/f/robot/qor2.out"},
        {"./log/logInfo.12", "/f/log/logInfo.12"},
        {"robot.cfg", "/f/config/robot.cfg"},
        {"./robot.cfg", "/f/config/robot.cfg"},
        {"a..b.cfg", "/f/config/a..b.cfg"},
        // Refused: empty result.
        {"", ""},
        {"./", ""},
        {"../x", ""},
        {"/etc/passwd", ""},
        {"job/R1/../../x", ""},
        {"job/R1/sub/A.JBR", ""},
        {"job/RX/A.JBR", ""},
        {"job/R/A.JBR", ""},
        {"job/R123/A.JBR", ""},
        {"job/A.JBR", ""},
        {"log/./x", ""},
        {"log//x", ""},
        {"log/", ""},
        {"a\\b", ""},
        {"C:x", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const auto& [remote, local] : cases) {
        EXPECT_EQ(store.resolve(remote).value_or(""), local) << remote;
    }
}

TEST_F(SimFilesTest, FullBackupHoldsTheProgramEveryJobAndTheConfigurationFiles) {
    ASSERT_EQ(job_create(handle, "CREATED"), SUCCESS);
    ASSERT_EQ(job_insert_timer_command(handle, 1, 0.5), SUCCESS);
    writeFile("UPLOADED.JBR", binaryBytes(3000));
    ASSERT_EQ(job_upload_by_file(handle, "UPLOADED.JBR"), SUCCESS);
    int lines = -1;
    ASSERT_EQ(job_get_command_total_lines(handle, lines), SUCCESS);  // the insertion has been handled
    EXPECT_EQ(lines, 1);

    ASSERT_EQ(backup_system(handle), SUCCESS);
    EXPECT_EQ(readFile("SystemBackUp/qor2.out"), qor::sim::FileStore::programImage());
    EXPECT_EQ(readFile("SystemBackUp/robotJob/R1/UPLOADED.JBR"), binaryBytes(3000));
    EXPECT_EQ(readFile("SystemBackUp/robotJob/R1/CREATED.JBR"), readFile(dir / "jobs/R1/CREATED.JBR"));
    EXPECT_NE(readFile("SystemBackUp/robotJob/R1/CREATED.JBR").find("\"type\":7"), std::string::npos);
    for (const char* name : {"robot.cfg", "io.cfg"}) {
        EXPECT_EQ(readFile(fs::path("SystemBackUp/configFile") / name), readFile(dir / "files/config" / name)) << name;
    }
    for (const char* robot : {"R2", "R3", "R4"}) {
        EXPECT_TRUE(fs::is_empty(fs::path("SystemBackUp/robotJob") / robot)) << robot;
    }
}

TEST_F(SimFilesTest, UploadedFilesComeBackIdenticalAndJobsAreSeenByTheJobOperations) {
    // A job edited in memory, then replaced by an upload: the upload is what the job holds.
    ASSERT_EQ(job_create(handle, "TIMED"), SUCCESS);
    ASSERT_EQ(job_insert_timer_command(handle, 1, 5), SUCCESS);
    int lines = -1;
    ASSERT_EQ(job_get_command_total_lines(handle, lines), SUCCESS);
    ASSERT_EQ(lines, 1);
    fs::create_directories("up");
    const std::string job = R"({"lines": [{"type":7,"paraTime":{"data":0.1}}, {"type":7,"paraTime":{"data":0.2}}]})";
    writeFile("up/TIMED.JBR", job);
    writeFile("up/DATA.JBP", binaryBytes(70000));
    writeFile("up/ONE.JBPG", "1");
    writeFile("up/notes.txt", "not a job");
    ASSERT_EQ(job_upload_by_directory(handle, "up"), SUCCESS);

    ASSERT_EQ(job_open(handle, "TIMED"), SUCCESS);
    ASSERT_EQ(job_get_command_total_lines(handle, lines), SUCCESS);
    EXPECT_EQ(lines, 2);

    fs::create_directories("down");
    ASSERT_EQ(job_download_by_directory(handle, "down", false), SUCCESS);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("down")) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DATA.JBP", "ONE.JBPG", "TIMED.JBR"}));
    for (const char* name : {"TIMED.JBR", "DATA.JBP", "ONE.JBPG"}) {
        EXPECT_EQ(readFile(fs::path("down") / name), readFile(fs::path("up") / name)) << name;
    }
}

TEST_F(SimFilesTest, LogsAreDownloadedByNumberAndMissingOnesSkipped) {
    fs::create_directories("logs");
    ASSERT_EQ(log_download_by_quantity(handle, 5, "logs"), SUCCESS);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "logInfo." + std::to_string(i);
        EXPECT_EQ(readFile(fs::path("logs") / name), readFile(dir / "files/log" / name)) << name;
        EXPECT_FALSE(readFile(fs::path("logs") / name).empty()) << name;
    }
    EXPECT_FALSE(fs::exists("logs/logInfo.3"));
    EXPECT_FALSE(fs::exists("logs/logInfo.4"));
}

TEST_F(SimFilesTest, PathsOutsideTheSimulatorsDirectoriesAreRefused) {
    writeFile(dir / "secret", "outside");
    auto connection = fileoperation::connectToFileServer(handle);
    ASSERT_TRUE(connection);
    for (const std::string& path : {std::string("../secret"), (dir / "secret").string(), std::string("job/R1/../../../secret"),
                                    std::string("job/R1/..\\..\\secret"), std::string("./log/../../secret"),
                                    std::string("C:secret"), std::string("job/RX/A.JBR"), std::string("")}) {
        EXPECT_FALSE(fileoperation::send_download_file_request(connection.get(), path)) << path;
    }
    writeFile("EVIL.JBR", "evil");
    for (const std::string& path : {std::string("../EVIL.JBR"), std::string("job/R1/../../EVIL.JBR"), dir.string() + "/EVIL.JBR"}) {
        EXPECT_EQ(fileoperation::upload_single_file_to_path(connection.get(), "EVIL.JBR", path), RECEIVE_FAILED) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "EVIL.JBR"));
    EXPECT_EQ(readFile(dir / "secret"), "outside");
    connection->closeConnection();
}

TEST_F(SimFilesTest, HostileRequestsOnTheFileServiceLeaveItServing) {
    auto connection = fileoperation::connectToFileServer(handle);
    ASSERT_TRUE(connection);
    const std::string deep = "{\"name\":" + std::string(1001, '[') + std::string(1001, ']') + "}";
    connection->sendData(0x5504, deep);                       // nested too deeply
    connection->sendData(0x5501, R"({"name":5,"size":"x"})");  // wrong types
    connection->sendData(0x5511, "data without an upload");
    connection->sendData(0x5512, "");                          // an end without an upload: not stored
    connection->sendData(0x5524, "");                          // a chunk without a download: the finish
    connection->sendData(0x5501, R"({"name":"job/R1/BIG.JBR","size":1})");
    connection->sendData(0x5511, "more than announced");
    connection->sendData(0x5512, "");  // not stored: more bytes came than were announced
    // Replies come in order: once this one is here, every reply to the requests above is too,
    // and the library discards them as left over before its next requests.
    EXPECT_TRUE(fileoperation::send_download_file_request(connection.get(), "./log/logInfo.0"));
    EXPECT_FALSE(fs::exists(dir / "jobs/R1/BIG.JBR"));
    // Still serving.
    writeFile("OK.JBR", "fine");
    EXPECT_EQ(fileoperation::upload_single_file_to_path(connection.get(), "OK.JBR", "job/R1/OK.JBR"), SUCCESS);
    EXPECT_EQ(readFile(dir / "jobs/R1/OK.JBR"), "fine");
    connection->closeConnection();
}

// The simulator's server in this process, with its file service on 5000 of an address of its
// own, and raw connections to it.
class SimFileTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        dir = freshDirectory("qor-sim-transfers-");
        tables = qor::sim::makeHandlerTables((dir / "jobs").string(), (dir / "files").string());
        qor::sim::ServerOptions options;
        options.address = freeLoopbackAddress({5000});
        options.commandPort = 0;
        options.streamingPort = 0;
        options.filePort = 5000;
        server = std::make_unique<qor::sim::Server>(io, controller, tables, options, log);
        ASSERT_NO_THROW(server->start());
        address = options.address;
        runner = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        if (runner.joinable()) {
            asio::post(io, [this] { server->stop(); });
            runner.join();
        }
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<RawClient> connect() {
        auto client = std::make_unique<RawClient>(address, "5000");
        EXPECT_TRUE(client->connected());
        return client;
    }
    // Announces an upload of `size` bytes to `name`; whether it was accepted.
    static bool announce(RawClient& client, const std::string& name, long long size) {
        const std::string request = "{\"name\":\"" + name + "\",\"size\":" + std::to_string(size) + "}\n";
        if (!client.sendFrame(0x5501, request)) return false;
        const auto reply = client.receiveCode(0x5502);
        return reply && reply->payload.find("\"yes\"") != std::string::npos;
    }
    // The names in `directory`, sorted.
    static std::set<std::string> names(const fs::path& directory) {
        std::set<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            found.insert(it->path().filename().string());
        }
        return found;
    }
    const qor::sim::FileTransfers& transfers() const { return *tables.transfers; }

    fs::path dir;
    qor::sim::Log log;
    asio::io_context io;
    qor::sim::Controller controller;
    qor::sim::HandlerTables tables;
    std::unique_ptr<qor::sim::Server> server;
    std::thread runner;
    std::string address;
};

TEST_F(SimFileTransfers, WhatAConnectionHeldGoesWithIt) {
    auto client = connect();
    ASSERT_TRUE(announce(*client, "job/R1/HALF.JBR", 100000));
    std::string chunks;
    for (int i = 0; i < 100; ++i) chunks += frameBytes(0x5511, std::string(256, 'h'));
    ASSERT_TRUE(client->send(chunks));
    ASSERT_TRUE(client->sendFrame(0x5504, "{\"name\":\"./robot/qor2.out\"}\n"));
    ASSERT_TRUE(client->receiveCode(0x5505).has_value());
    ASSERT_TRUE(client->sendFrame(0x5524, "{}\n"));
    ASSERT_TRUE(client->receiveCode(0x5521).has_value());  // every request before it is handled
    EXPECT_EQ(transfers().inProgress(), 2u);
    EXPECT_EQ(transfers().uploadBytesAnnounced(), 100000);
    const std::set<std::string> during = names(dir / "jobs/R1");
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during.begin()->rfind("HALF.JBR.tmp", 0), 0u) << *during.begin();  // on disk, not in memory

    // The client goes without finishing either transfer.
    client->close();
    EXPECT_TRUE(eventually([&] { return transfers().inProgress() == 0; }));
    EXPECT_EQ(transfers().uploadBytesAnnounced(), 0);
    EXPECT_EQ(names(dir / "jobs/R1"), std::set<std::string>{});
}

TEST_F(SimFileTransfers, UploadsInProgressAnnounceABoundedSize) {
    std::vector<std::unique_ptr<RawClient>> clients;
    constexpr long long kLargest = qor::sim::kMaxServedFileBytes;
    for (long long announced = 0; announced + kLargest <= qor::sim::kMaxUploadBytesInProgress; announced += kLargest) {
        clients.push_back(connect());
        ASSERT_TRUE(announce(*clients.back(), "job/R1/BIG" + std::to_string(clients.size()) + ".JBR", kLargest));
    }
    auto beyond = connect();
    EXPECT_FALSE(announce(*beyond, "job/R1/BEYOND.JBR", kLargest));
    EXPECT_FALSE(announce(*beyond, "job/R1/BEYOND.JBR", 1));
    // A connection that goes makes room.
    clients.front()->close();
    EXPECT_TRUE(eventually([&] { return transfers().inProgress() == clients.size() - 1; }));
    EXPECT_TRUE(announce(*beyond, "job/R1/NOW.JBR", kLargest));
}

}  // namespace
