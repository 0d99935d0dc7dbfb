// What qor-sim keeps and how long it takes, against the simulator as a child process, printed as
// plain lines (not a test):
//   uploads  the simulator's resident memory before and after N clients each leave an upload of
//            M MiB unfinished and disconnect
//   queue    the simulator's resident memory per instruction waiting in a motion queue: N moves
//            appended (servo power off, so they wait)
//   insert   a job of L motion lines of about 2 kB: the time of one insertion (insert and line
//            count, K times), then another client's query latency while a client inserts as
//            fast as it can for S seconds
//
// Usage: qor_bench_sim [--sim PATH] [--only uploads|queue|insert] [--uploads N] [--upload-mib M]
//                      [--queued N] [--lines L] [--inserts K] [--seconds S]
// --sim runs another build of qor-sim, for a figure before and after a change.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "instructions/command_to_json.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"
#include "tests/sim/sim_process.h"
#include "transport/frame_codec.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qor::test::SimLaunch;
using qor::test::SimProcess;

struct Settings {
    std::string sim;  // empty: this build's
    std::string only;
    int uploads = 8;
    int uploadMiB = 32;
    int queued = 50000;
    int lines = 5000;
    int inserts = 20;
    int seconds = 5;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The resident size once it has stopped changing (freed memory goes back over a moment).
long settledKiB(pid_t pid) {
    long last = residentKiB(pid);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        const long now = residentKiB(pid);
        if (now == last) break;
        last = now;
    }
    return last;
}

std::unique_ptr<SimProcess> startSim(const Settings& settings, const std::vector<std::string>& args) {
    SimLaunch launch;
    launch.executable = settings.sim;
    auto sim = std::make_unique<SimProcess>(args, launch);
    if (!sim->waitUntilListening()) return nullptr;
    return sim;
}

// A query that waits as long as the simulator needs: it is the time that is measured.
void bePatient(SOCKETFD handle) {
    Timeouts patient;
    patient.replyMs = 600000;
    set_timeouts(handle, patient);
}

// ---- uploads -------------------------------------------------------------------------------

// Reads one frame; false when the connection ends first.
bool readFrame(asio::ip::tcp::socket& socket) {
    std::string header(6, '\0');
    asio::error_code ec;
    asio::read(socket, asio::buffer(header), ec);
    if (ec) return false;
    std::string rest(qor::frame::readU16(header.data() + 2) + 4, '\0');
    asio::read(socket, asio::buffer(rest), ec);
    return !ec;
}

void abandonedUploads(const Settings& settings) {
    const long long size = static_cast<long long>(settings.uploadMiB) << 20;
    std::printf("uploads: %d clients each leave an upload of %d MiB unfinished and disconnect\n", settings.uploads,
                settings.uploadMiB);
    const fs::path dir = fs::temp_directory_path() / ("qor-bench-sim-" + std::to_string(::getpid()));
    // The file service has the fixed port 5000: an address of the run's own.
    std::mt19937 pick(std::random_device{}());
    std::unique_ptr<SimProcess> sim;
    std::string address;
    for (int attempt = 0; attempt < 20 && !sim; ++attempt) {
        address = "127." + std::to_string(1 + pick() % 254) + "." + std::to_string(pick() % 256) + "." +
                  std::to_string(1 + pick() % 254);
        sim = startSim(settings, {"--listen", address + ":0", "--servo-port", "0", "--file-port", "5000", "--job-dir",
                                  (dir / "jobs").string(), "--file-dir", (dir / "files").string()});
    }
    if (!sim) throw std::runtime_error("no loopback address with port 5000 free");
    const long before = settledKiB(sim->pid());
    const auto start = Clock::now();
    asio::io_context io;
    const std::string chunk(60000, 'u');
    const std::string chunkFrame = assemblySendMessage(static_cast<Strategy>(0x5511), chunk);
    for (int i = 0; i < settings.uploads; ++i) {
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address(address), 5000});
        const std::string request =
            "{\"name\":\"job/R1/ABANDONED" + std::to_string(i) + ".JBR\",\"size\":" + std::to_string(size) + "}\n";
        asio::write(socket, asio::buffer(assemblySendMessage(static_cast<Strategy>(0x5501), request)));
        if (!readFrame(socket)) throw std::runtime_error("no answer to the upload request");
        // All but the last chunk's worth of bytes.
        for (long long sent = 0; sent + static_cast<long long>(chunk.size()) < size; sent += chunk.size()) {
            asio::write(socket, asio::buffer(chunkFrame));
        }
        // The request after the data is answered only once the data has been taken.
        asio::write(socket, asio::buffer(assemblySendMessage(static_cast<Strategy>(0x5504),
                                                             "{\"name\":\"./robot/qor2.out\"}\n")));
        readFrame(socket);
    }
    const long during = residentKiB(sim->pid());
    const double took = secondsSince(start);
    const long after = settledKiB(sim->pid());
    std::printf("  resident before %7.1f MB, after the last upload %7.1f MB, once every client left %7.1f MB (%.1f s)\n",
                before / 1024.0, during / 1024.0, after / 1024.0, took);
    sim->stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- queue ---------------------------------------------------------------------------------

MoveCmd moveTo(double axis0) {
    MoveCmd cmd;
    cmd.targetPosValue = {axis0, 20, 90, 0, -90, 0, 0};
    cmd.velocity = 50;
    return cmd;
}

void queuedInstructions(const Settings& settings) {
    std::printf("queue: %d moves waiting in the motion queue of robot 1 (servo power off)\n", settings.queued);
    auto sim = startSim(settings, {"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0"});
    if (!sim) throw std::runtime_error("qor-sim did not start");
    const SOCKETFD handle = connect_robot("127.0.0.1", sim->port("command"));
    bePatient(handle);
    if (queue_motion_set_status(handle, true) != SUCCESS) throw std::runtime_error("queue mode not switched on");
    const long before = settledKiB(sim->pid());
    const auto start = Clock::now();
    constexpr int kBatch = 25;  // 25 moves of about 2 kB fit into one frame
    for (int sent = 0; sent < settings.queued; sent += kBatch) {
        const int count = std::min(kBatch, settings.queued - sent);
        for (int i = 0; i < count; ++i) queue_motion_push_back_moveJ(handle, moveTo(sent + i));
        queue_motion_send_to_controller(handle, count);
    }
    bool open = false;
    queue_motion_get_status(handle, open);  // answered once every batch before it is in
    const double took = secondsSince(start);
    const long after = settledKiB(sim->pid());
    std::printf("  resident before %7.1f MB, after %7.1f MB: %.0f bytes per waiting instruction (%.1f s)\n",
                before / 1024.0, after / 1024.0, (after - before) * 1024.0 / settings.queued, took);
    disconnect_robot(handle);
    sim->stop();
}

// ---- insert --------------------------------------------------------------------------------

void insertions(const Settings& settings) {
    std::printf("insert: a job of %d motion lines; %d insertions at line 1, then %d s of insertions beside "
                "another client's queries\n",
                settings.lines, settings.inserts, settings.seconds);
    const fs::path dir = fs::temp_directory_path() / ("qor-bench-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir / "jobs/R1");
    {
        std::string line = qor::json::write(MoveCommand(MOVJ, moveTo(10), 0).toJson());
        line.pop_back();
        std::ofstream job(dir / "jobs/R1/LONG.JBR", std::ios::binary);
        job << "{\"lines\": [";
        for (int i = 0; i < settings.lines; ++i) job << (i == 0 ? "\n  " : ",\n  ") << line;
        job << "\n]}\n";
    }
    auto sim = startSim(settings, {"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--job-dir",
                                   (dir / "jobs").string()});
    if (!sim) throw std::runtime_error("qor-sim did not start");
    const SOCKETFD handle = connect_robot("127.0.0.1", sim->port("command"));
    bePatient(handle);
    job_open(handle, "LONG");
    int lines = 0;
    auto start = Clock::now();
    job_get_command_total_lines(handle, lines);
    std::printf("  first line count (the job read): %.3f s, %d lines\n", secondsSince(start), lines);

    start = Clock::now();
    for (int i = 0; i < settings.inserts; ++i) {
        job_insert_moveJ(handle, 1, moveTo(i));
        job_get_command_total_lines(handle, lines);
    }
    std::printf("  insertion and line count: %.1f ms each (%d lines now)\n", secondsSince(start) * 1000 / settings.inserts,
                lines);

    // Another client queries with the default reply time while this one inserts.
    const SOCKETFD other = connect_robot("127.0.0.1", sim->port("command"));
    std::atomic<bool> inserting{true};
    std::atomic<int> inserted{0};
    std::thread inserter([&] {
        while (inserting) {
            if (job_insert_moveJ(handle, 1, moveTo(1)) != SUCCESS) break;
            ++inserted;
        }
    });
    std::vector<double> millis;
    int failed = 0;
    const auto end = Clock::now() + std::chrono::seconds(settings.seconds);
    while (Clock::now() < end) {
        int state = 0;
        const auto asked = Clock::now();
        failed += get_servo_state(other, state) != SUCCESS;
        millis.push_back(secondsSince(asked) * 1000);
    }
    inserting = false;
    inserter.join();
    start = Clock::now();
    job_get_command_total_lines(handle, lines);
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double p) { return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))]; };
    std::printf("  other client: %zu queries, %d without reply in 1000 ms; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                millis.size(), failed, at(0.5), at(0.99), millis.back());
    std::printf("  %d insertions sent meanwhile; the simulator took %.1f s more to handle them (%d lines)\n",
                inserted.load(), secondsSince(start), lines);
    disconnect_robot(other);
    disconnect_robot(handle);
    sim->stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    const std::map<std::string, int*> numbers = {{"--uploads", &settings.uploads}, {"--upload-mib", &settings.uploadMiB},
                                                 {"--queued", &settings.queued},   {"--lines", &settings.lines},
                                                 {"--inserts", &settings.inserts}, {"--seconds", &settings.seconds}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--sim") {
            settings.sim = argv[i + 1];
        } else if (name == "--only") {
            settings.only = argv[i + 1];
        } else if (numbers.count(name) && std::atoi(argv[i + 1]) > 0) {
            *numbers.at(name) = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: qor_bench_sim [--sim PATH] [--only uploads|queue|insert] [--uploads N] "
                                 "[--upload-mib M] [--queued N] [--lines L] [--inserts K] [--seconds S]\n");
            return 2;
        }
    }
    std::printf("qor-sim: %s\n", settings.sim.empty() ? QOR_SIM_EXECUTABLE : settings.sim.c_str());
    try {
        if (settings.only.empty() || settings.only == "uploads") abandonedUploads(settings);
        if (settings.only.empty() || settings.only == "queue") queuedInstructions(settings);
        if (settings.only.empty() || settings.only == "insert") insertions(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor_bench_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
