// File-transfer throughput against the qor-sim server on loopback (run in this process on its
// own I/O thread):
//   - a 1 MB upload (256-byte chunks sent back to back) and a 1 MB download (chunks pulled
//     one by one, each awaited as whichever of data or finish comes first);
//   - a 64 KB download as above, next to the same download with a fixed 10 ms wait for the
//     finish reply after every chunk request (ratio line at the end);
//   - the rate a 10 ms wait per chunk allows at most for the simulator's chunk size.
// The transfers run on one open file-service connection: the caller-facing operations add
// their connection set-up and half a second of closing pauses, which are not transfer rate.
//
//   qor_bench_files [google-benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <asio.hpp>

#include "bench/ratio_reporter.h"
#include "files/file_transfers.h"
#include "qor_host/qor_host.h"
#include "sim/dispatch.h"
#include "sim/log.h"
#include "sim/server.h"

namespace {

namespace fs = std::filesystem;

// The file service is recognised by its port, so the simulator listens on 5000 of an
// address of its own.
constexpr const char* kAddress = "127.0.0.61";
constexpr std::size_t kBigFile = 1024 * 1024;
constexpr std::size_t kSmallFile = 64 * 1024;
constexpr std::size_t kSimChunkBytes = 1024;  // file bytes per download chunk of qor-sim
constexpr double kFixedWaitSeconds = 0.010;

// File-service codes for the fixed-wait download.
constexpr unsigned kDownloadNext = 0x5524;
constexpr unsigned kDownloadData = 0x5521;
constexpr unsigned kDownloadFinish = 0x5522;
constexpr unsigned kDownloadOver = 0x5523;

std::string bytesOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

// qor-sim's server with its job and file directories in a fresh temporary directory, and a
// client connected to it.
class SimFixture {
public:
    SimFixture()
        : dir_(fs::temp_directory_path() / ("qor-bench-files-" + std::to_string(::getpid()))),
          tables_(qor::sim::makeHandlerTables((dir_ / "jobs").string(), (dir_ / "files").string())),
          controller_(1, 1) {
        fs::create_directories(dir_ / "files/log");
        for (std::size_t size : {kBigFile, kSmallFile}) {
            std::ofstream(dir_ / "files/log" / ("logInfo." + std::to_string(size)), std::ios::binary) << bytesOf(size);
            std::ofstream(dir_ / ("up." + std::to_string(size)), std::ios::binary) << bytesOf(size);
        }
        qor::sim::ServerOptions options;
        options.address = kAddress;
        options.commandPort = 0;
        options.streamingPort = 0;
        options.filePort = 5000;
        server_ = std::make_unique<qor::sim::Server>(io_, controller_, tables_, options, trace_);
        server_->start();
        thread_ = std::thread([this] { io_.run(); });
        handle_ = connect_robot(kAddress, std::to_string(server_->port(qor::sim::Service::Command)));
        if (handle_ > 0) connection_ = fileoperation::connectToFileServer(handle_);
    }
    ~SimFixture() {
        connection_.reset();
        disconnect_robot(handle_);
        asio::post(io_, [this] { server_->stop(); });
        thread_.join();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    CommunicationBackendBase* connection() const { return connection_.get(); }
    std::string localUpload(std::size_t size) const { return (dir_ / ("up." + std::to_string(size))).string(); }
    std::string remoteLog(std::size_t size) const { return "./log/logInfo." + std::to_string(size); }
    std::string localDownload() const { return (dir_ / "down").string(); }
    std::size_t downloadedSize() const { return static_cast<std::size_t>(fs::file_size(localDownload())); }

private:
    fs::path dir_;
    qor::sim::HandlerTables tables_;
    qor::sim::Controller controller_;
    asio::io_context io_;
    qor::sim::Log trace_;
    std::unique_ptr<qor::sim::Server> server_;
    std::thread thread_;
    SOCKETFD handle_ = -1;
    std::unique_ptr<CommunicationBackendBase> connection_;
};

// Made on first use, ended in main before the library's own statics go.
std::unique_ptr<SimFixture> gSim;
SimFixture& sim() {
    if (!gSim) gSim = std::make_unique<SimFixture>();
    return *gSim;
}

void rate(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Upload1MB(benchmark::State& state) {
    SimFixture& s = sim();
    if (!s.connection()) return state.SkipWithError("no file-service connection");
    for (auto _ : state) {
        if (fileoperation::upload_single_file_to_path(s.connection(), s.localUpload(kBigFile), "job/R1/BENCH.JBP") != 0) {
            return state.SkipWithError("upload failed");
        }
    }
    rate(state, kBigFile);
}
BENCHMARK(BM_Upload1MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void downloadFirstOf(benchmark::State& state, std::size_t size) {
    SimFixture& s = sim();
    if (!s.connection()) return state.SkipWithError("no file-service connection");
    for (auto _ : state) {
        if (!fileoperation::send_download_file_request(s.connection(), s.remoteLog(size))) {
            return state.SkipWithError("download refused");
        }
        fileoperation::download_single_file_to_path(s.connection(), s.localDownload());
        fileoperation::send_download_file_over(s.connection());
    }
    if (s.downloadedSize() != size) state.SkipWithError("incomplete download");
    rate(state, size);
}

// The same download awaiting the finish reply for 10 ms after every chunk request, then the chunk.
void downloadFixedWait(benchmark::State& state, std::size_t size) {
    SimFixture& s = sim();
    CommunicationBackendBase* c = s.connection();
    if (!c) return state.SkipWithError("no file-service connection");
    std::string text;
    for (auto _ : state) {
        if (!fileoperation::send_download_file_request(c, s.remoteLog(size))) return state.SkipWithError("download refused");
        std::ofstream out(s.localDownload(), std::ios::binary | std::ios::trunc);
        for (;;) {
            c->sendData(kDownloadNext, std::string());
            if (c->waitingMessageText(kDownloadFinish, 10, text)) break;
            if (!c->waitingMessageText(kDownloadData, 1000, text)) break;
            if (text.size() > 2) out.write(text.data() + 2, static_cast<std::streamsize>(text.size() - 2));
        }
        c->sendData(kDownloadOver, "{\"finish\":true}\n");
    }
    if (s.downloadedSize() != size) state.SkipWithError("incomplete download");
    rate(state, size);
}

void BM_Download1MB_FirstOf(benchmark::State& state) { downloadFirstOf(state, kBigFile); }
BENCHMARK(BM_Download1MB_FirstOf)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_Download64KB_FirstOf(benchmark::State& state) { downloadFirstOf(state, kSmallFile); }
BENCHMARK(BM_Download64KB_FirstOf)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Download64KB_FixedWait(benchmark::State& state) { downloadFixedWait(state, kSmallFile); }
BENCHMARK(BM_Download64KB_FixedWait)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const int rc = qor::bench::runWithRatios(argc, argv, "_FirstOf", "_FixedWait");
    gSim.reset();
    std::printf("\n%-60s %10s\n", "at most, with a 10 ms wait per chunk", "MB/s");
    std::printf("%-60s %10.3f\n", "download, 1024-byte chunks (qor-sim)", kSimChunkBytes / kFixedWaitSeconds / 1e6);
    std::printf("%-60s %10.3f\n", "upload-sized chunks, 256 bytes", fileoperation::kUploadChunkBytes / kFixedWaitSeconds / 1e6);
    return rc;
}
