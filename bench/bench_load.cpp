// Load figures, printed as plain lines (not a test):
//   handles  1000 live handles against qor-sim: connect, one query each, disconnect; resident
//            memory and threads per connection.
//   soak     a mixed workload for a bounded time on several threads, with operations, errors
//            and latency percentiles per operation kind.
//   flood    query latency while the same connection receives notifications at several rates,
//            with a fast and with a slow callback registered.
//   backlog  a peer's backlog of 300000 notifications, then a query.
//   sim      qor-sim serving 1000 clients that query without pause, and the latency of one
//            well-behaved client beside them.
//
// Usage: qor_bench_load [--only handles|soak|flood|backlog|sim] [--soak-seconds N] [--flood-seconds N]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "api/client_manager.h"
#include "qor_host/qor_host.h"
#include "transport/asio_tcp_backend.h"
#include "transport/frame_codec.h"

// Passed to posix_spawn as the child's environment, so qor-sim runs with this process's variables.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using asio::ip::tcp;

// ---- process figures -------------------------------------------------------------------

std::size_t threadCount() {
    // Each entry in /proc/self/task is one thread of this process; names starting with '.' are the
    // "." and ".." entries and are skipped. The count stays 0 if the directory cannot be opened.
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

// Reads the VmRSS line of /proc/self/status. std::stol skips the spaces after the 6-character
// prefix and stops at " kB", so "VmRSS:    20480 kB" gives 20480; -1 means no such line was found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    // Only the soft limit is raised, up to the hard limit but never past 65536, so that 1000
    // handles and the simulator's clients fit in the descriptor table. A failing setrlimit is
    // ignored and the run goes on with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// ---- latency table -----------------------------------------------------------------------

struct Samples {
    // One latency per operation in microseconds, failed operations included, so the ops count
    // printed by printRow also counts errors.
    std::vector<double> micros;
    std::size_t errors = 0;
    void add(Clock::duration d, bool ok) {
        micros.push_back(std::chrono::duration<double, std::micro>(d).count());
        errors += !ok;
    }
    void merge(const Samples& other) {
        micros.insert(micros.end(), other.micros.begin(), other.micros.end());
        errors += other.errors;
    }
};

// Nearest-rank pick: index = round(p * (n - 1)), clamped to the last element. With 1000 samples
// and p = 0.99, 0.99 * 999 + 0.5 = 989.51, so sorted[989] is returned. An empty vector gives 0,
// and the caller must sort first.
double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[index];
}

// Samples arrive by value, so the sort does not reorder the caller's data. A `seconds` of 0 prints
// ops/s as 0, which the one-pass sections use.
void printRow(const std::string& name, Samples s, double seconds) {
    std::sort(s.micros.begin(), s.micros.end());
    std::printf("  %-26s ops %8zu  errors %6zu  ops/s %9.0f  p50 %8.0f us  p90 %8.0f us  p99 %8.0f us  max %8.0f us\n",
                name.c_str(), s.micros.size(), s.errors, seconds > 0 ? s.micros.size() / seconds : 0.0,
                percentile(s.micros, 0.50), percentile(s.micros, 0.90), percentile(s.micros, 0.99),
                s.micros.empty() ? 0.0 : s.micros.back());
}

// Servo-state queries on `h` for `seconds`, with `pause` between them.
Samples timedQueries(SOCKETFD h, int seconds, std::chrono::milliseconds pause) {
    // Only the query call is timed; the pause is outside the measured span. The loop checks the
    // deadline before each query, so the run can overshoot by one query plus one pause.
    Samples s;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        int state = 0;
        const auto start = Clock::now();
        const int rc = get_servo_state(h, state);
        s.add(Clock::now() - start, rc == SUCCESS);
        std::this_thread::sleep_for(pause);
    }
    return s;
}

// ---- qor-sim as a child process ------------------------------------------------------------

class Simulator {
public:
    // Spawns qor-sim with its stdout on a pipe and reads lines until one contains "command="; the
    // number after it becomes the port. The constructor returns only once that line is seen, so
    // the simulator is listening before any client connects.
    explicit Simulator(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), QOR_SIM_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, QOR_SIM_EXECUTABLE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start qor-sim");
        output_ = ::fdopen(out[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, output_)) {
            const char* found = std::strstr(line, "command=");
            if (found) {
                // atoi reads the digits right after the 8 characters of "command=", so
                // "command=40123 ..." gives "40123".
                port_ = std::to_string(std::atoi(found + 8));
                break;
            }
        }
        // port_ stays empty only when fgets hit EOF before any line with "command=".
        if (port_.empty()) throw std::runtime_error("qor-sim printed no startup line");
        // Its further output is read and dropped, so that it never waits on the pipe.
        drain_ = std::thread([this] {
            char buffer[4096];
            while (std::fgets(buffer, sizeof buffer, output_)) {
            }
        });
    }
    // The order matters: SIGTERM, then waitpid reaps the child, whose exit closes the pipe; the
    // drain thread then sees EOF and can be joined, and only after that is the FILE closed.
    ~Simulator() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        drain_.join();
        std::fclose(output_);
    }
    const std::string& port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string port_;
    std::thread drain_;
};

// Same VmRSS parse as residentKiB, for another process; used for qor-sim's memory.
long residentKiBOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The command port is not fixed here; the constructor takes it from the simulator's startup line.
const std::vector<std::string> kSimArgs = {"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0"};

// ---- 1. live handles -----------------------------------------------------------------------

void liveHandles() {
    std::printf("handles: 1000 live handles against qor-sim (connect, one query each, disconnect)\n");
    Simulator sim(kSimArgs);
    // qor-sim is a separate process, so this baseline and the later figures cover only the
    // library's memory and threads.
    const long rssBefore = residentKiB();
    const std::size_t threadsBefore = threadCount();
    std::vector<SOCKETFD> handles;
    Samples connects, queries, disconnects;
    for (int i = 0; i < 1000; ++i) {
        const auto start = Clock::now();
        const SOCKETFD h = connect_robot("127.0.0.1", sim.port());
        // A handle above 0 counts as a connect; failed connects are recorded as errors but not
        // kept, so the query and disconnect passes cover only live handles.
        connects.add(Clock::now() - start, h > 0);
        if (h > 0) handles.push_back(h);
    }
    for (SOCKETFD h : handles) {
        int state = 0;
        const auto start = Clock::now();
        const int rc = get_servo_state(h, state);
        queries.add(Clock::now() - start, rc == SUCCESS);
    }
    // Peak figures are taken with every live handle still open and each having made one query.
    const long rssPeak = residentKiB();
    const std::size_t threadsPeak = threadCount();
    const long simRss = residentKiBOf(sim.pid());
    for (SOCKETFD h : handles) {
        const auto start = Clock::now();
        disconnect_robot(h);
        // disconnect_robot's result is not used, so every disconnect is recorded as successful.
        disconnects.add(Clock::now() - start, true);
    }
    const long rssAfter = residentKiB();
    // rssAfter, taken before this, shows memory the allocator still holds; rssTrimmed shows what
    // remains once it is returned.
    malloc_trim(0);  // freed memory the allocator keeps for reuse goes back to the system
    const long rssTrimmed = residentKiB();
    const std::size_t threadsAfter = threadCount();
    // n is at least 1 so the per-connection figures stay defined when no connect succeeded. With
    // threads going from 3 to 1003 over 1000 handles, 1.00 per connection is printed.
    const double n = static_cast<double>(std::max<std::size_t>(handles.size(), 1));
    std::printf("  live handles %zu; threads %zu -> %zu -> %zu (%.2f per connection); RSS %ld -> %ld -> %ld KiB "
                "(%.1f KiB per connection; %ld KiB once the allocator returns freed memory); qor-sim RSS with them %ld KiB\n",
                handles.size(), threadsBefore, threadsPeak, threadsAfter, (threadsPeak - threadsBefore) / n,
                rssBefore, rssPeak, rssAfter, (rssPeak - rssBefore) / n, rssTrimmed, simRss);
    // These are single passes rather than timed runs, so ops/s is printed as 0.
    printRow("connect", connects, 0);
    printRow("get_servo_state", queries, 0);
    printRow("disconnect", disconnects, 0);
}

// ---- 2. mixed soak -------------------------------------------------------------------------

struct Operation {
    const char* name;
    // A null `run` marks the reconnect operation, which soak() handles inline because it must
    // replace the thread's handle.
    std::function<int(SOCKETFD)> run;
};

void soak(int seconds) {
    std::printf("soak: mixed workload, 4 threads with a handle each, %d s against qor-sim\n", seconds);
    Simulator sim(kSimArgs);
    const std::vector<Operation> operations = {
        {"get_servo_state", [](SOCKETFD h) { int s = 0; return get_servo_state(h, s); }},
        {"get_current_position", [](SOCKETFD h) { std::vector<double> p; return get_current_position(h, 0, p); }},
        {"get_speed", [](SOCKETFD h) { int s = 0; return get_speed(h, s); }},
        {"set_speed", [](SOCKETFD h) { return set_speed(h, 50); }},
        {"set_digital_output", [](SOCKETFD h) { return set_digital_output(h, 1, 1); }},
        {"get_digital_output", [](SOCKETFD h) { std::vector<int> s; return get_digital_output(h, s); }},
        {"set_global_variant", [](SOCKETFD h) { return set_global_variant(h, "GI001", 7.0); }},
        {"get_global_variant", [](SOCKETFD h) { double v = 0; return get_global_variant(h, "GI001", v); }},
        {"connect+disconnect", nullptr},
    };
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // One map per thread, so the threads record samples without locking; the maps are merged only
    // after all threads are joined.
    std::vector<std::map<std::string, Samples>> perThread(4);
    std::vector<std::thread> threads;
    const std::string port = sim.port();
    for (std::size_t t = 0; t < perThread.size(); ++t) {
        // Captures end, operations, perThread and port by reference; all of them outlive the
        // threads because they are joined before soak() returns.
        threads.emplace_back([&, t] {
            auto& mine = perThread[t];
            // The first connect is not checked; a failed handle makes the following operations
            // report errors until a connect+disconnect step replaces it.
            SOCKETFD h = connect_robot("127.0.0.1", port);
            // Starting i at t staggers the threads over the 9 operations: thread 0 begins with
            // get_servo_state, thread 3 with set_speed, and each then cycles through all of them
            // in order.
            for (std::size_t i = t; Clock::now() < end; ++i) {
                const Operation& op = operations[i % operations.size()];
                const auto start = Clock::now();
                int rc;
                if (op.run) {
                    rc = op.run(h);
                } else {
                    disconnect_robot(h);
                    h = connect_robot("127.0.0.1", port);
                    // A failed reconnect keeps the handle value itself as rc, so it is recorded as
                    // an error.
                    rc = h > 0 ? SUCCESS : h;
                }
                mine[op.name].add(Clock::now() - start, rc == SUCCESS);
            }
            disconnect_robot(h);
        });
    }
    for (auto& t : threads) t.join();
    std::map<std::string, Samples> all;
    for (auto& m : perThread) {
        for (auto& [name, s] : m) all[name].merge(s);
    }
    // std::map prints the rows in alphabetical order of name; ops/s uses the nominal duration, not
    // the measured one.
    for (auto& [name, s] : all) printRow(name, s, seconds);
}

// ---- 3. query latency under a notification flood ---------------------------------------------

// A controller that answers servo-state queries and, at the same time, sends notifications at
// a set rate on the same connection, in batches every millisecond.
class FloodingPeer {
public:
    /// `backlog` notifications are written at once as soon as the client connects.
    explicit FloodingPeer(int rate, int backlog = 0)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), rate_(rate), backlog_(backlog) {
        // The acceptor is already bound to an ephemeral loopback port, so port() is valid as soon
        // as the constructor returns; serve() then waits for a single client.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the socket ends a blocking read in serve(), and closing the acceptor ends a
    // blocking accept if no client ever came. flood_ is started by serve(), so it is checked only
    // after thread_ has been joined.
    ~FloodingPeer() {
        stop_ = true;
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        acceptor_.close(ec);
        thread_.join();
        if (flood_.joinable()) flood_.join();
    }
    // The port the system chose when the acceptor was bound to port 0.
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }
    // Updated once per written batch, so it can trail the notifications in flight by up to one
    // batch.
    std::uint64_t sent() const { return sent_.load(); }

private:
    void serve() {
        asio::error_code ec;
        // Exactly one client is accepted; on error the thread ends without sending anything.
        acceptor_.accept(socket_, ec);
        if (ec) return;
        // Replies and notifications go out without Nagle delay, so latency reflects the client
        // rather than coalescing on the peer's side.
        socket_.set_option(tcp::no_delay(true), ec);
        // The backlog goes out before any reply: a query sent meanwhile is answered after it.
        if (backlog_ > 0) {
            std::string all;
            // The backlog is built as one string and written in a single call, which returns only
            // after the kernel has taken every byte, that is, as the client reads them.
            for (int i = 0; i < backlog_; ++i) all += note();
            write(all);
        }
        flood_ = std::thread([this] { flood(); });
        // The reply frame is built once and reused for every matching query.
        const std::string reply = assemblySendMessage(static_cast<Strategy>(0x2003), "{\"state\":1}\n");
        std::vector<char> header(qor::frame::kHeaderSize), body;
        // Reads one frame at a time: the body length is the 16-bit value at offset 2 plus the CRC
        // size. Only frames whose 16-bit field at offset 4 is 0x2002 are answered; any other frame
        // is read and ignored. A read error or short read, such as after the destructor's
        // shutdown, ends the loop.
        while (!stop_ && asio::read(socket_, asio::buffer(header), ec) == header.size()) {
            body.resize(qor::frame::readU16(header.data() + 2) + qor::frame::kCrcSize);
            if (asio::read(socket_, asio::buffer(body), ec) != body.size()) break;
            if (qor::frame::readU16(header.data() + 4) == 0x2002) write(reply);
        }
    }
    static std::string note() {
        return assemblySendMessage(static_cast<Strategy>(0x2B03), R"({"code":1001,"data":"flood","kind":1})" "\n");
    }
    void flood() {
        // A rate of 0 sends no notifications, which backlog() relies on.
        if (rate_ <= 0) return;
        const std::string note = FloodingPeer::note();
        const auto start = Clock::now();
        std::uint64_t due = 0;
        std::string batch;
        while (!stop_) {
            std::this_thread::sleep_for(1ms);
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // The target comes from total elapsed time, so a late wake-up is made up in the next
            // batch. At 10000/s, a first sleep that lasts 1.3 ms gives a target of 13, and all 13
            // notifications go out in one write.
            const auto target = static_cast<std::uint64_t>(elapsed * rate_);
            batch.clear();
            for (; due < target; ++due) batch += note;
            // A failed write means the client is gone, so flooding stops.
            if (!batch.empty() && !write(batch)) return;
            sent_ = due;
        }
    }
    bool write(const std::string& bytes) {
        // serve() and flood() both write; the mutex keeps a reply from being spliced into the
        // middle of a notification batch.
        std::lock_guard<std::mutex> lock(writeMutex_);
        asio::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
        return !ec;
    }

    // Declared before acceptor_ and socket_, which are constructed from it; moving it below them
    // would hand them an unconstructed context.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    int rate_;
    int backlog_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::mutex writeMutex_;
    std::thread thread_;
    std::thread flood_;
};

// The callback is a plain function pointer, so the count and the simulated cost live in globals
// that each section resets before registering it.
std::atomic<std::uint64_t> gNotes{0};
std::atomic<int> gCallbackMicros{0};
void countNote(int, const char*, int) {
    ++gNotes;
    // Busy-waits rather than sleeping, so the callback really spends CPU time for that many
    // microseconds; 0 returns at once.
    if (const int us = gCallbackMicros.load()) {
        const auto end = Clock::now() + std::chrono::microseconds(us);
        while (Clock::now() < end) {
        }
    }
}

void floodLatency(int seconds) {
    std::printf("flood: servo-state query latency while the same connection receives notifications (%d s per row;\n"
                "       callback registered; 'slow' callback spins 50 us per call)\n", seconds);
    for (int slowMicros : {0, 50}) {
        // Two costs times six rates make 12 rows, each with a new peer and a new connection.
        for (int rate : {0, 1000, 10000, 30000, 100000, 300000}) {
            FloodingPeer peer(rate);
            const SOCKETFD h = connect_robot("127.0.0.1", peer.port());
            if (h <= 0) {
                std::printf("  connect failed\n");
                // A failed connect ends the whole flood section, not just this row.
                return;
            }
            gCallbackMicros = slowMicros;
            gNotes = 0;
            set_receive_error_or_warnning_message_callback(h, &countNote);
            const Samples s = timedQueries(h, seconds, 2ms);
            std::uint64_t dropped = 0;
            // The dropped count is read only when the handle's client is an AsioTCPBackend;
            // otherwise 0 is printed.
            if (auto backend = std::dynamic_pointer_cast<AsioTCPBackend>(ClientManager::getClient(h))) {
                dropped = backend->droppedCallbackFrames();
            }
            // Read while the peer is still flooding, and divided by the nominal duration.
            const double sentRate = peer.sent() / static_cast<double>(seconds);
            disconnect_robot(h);
            char name[96];
            // Gives names such as "fast  10000/s", the rate padded to six characters.
            std::snprintf(name, sizeof name, "%s %6d/s", slowMicros ? "slow" : "fast", rate);
            printRow(name, s, seconds);
            std::printf("  %-26s sent %9.0f/s  callbacks %9llu  dropped %9llu\n", "", sentRate,
                        static_cast<unsigned long long>(gNotes.load()), static_cast<unsigned long long>(dropped));
        }
    }
}

// A peer that sends 300000 notifications at once, as soon as the client connects: how long the
// client's first query takes (its reply is read after the whole backlog), with a callback
// costing 0 and 5 us per call (the latter about what a Python callable costs).
void backlog() {
    std::printf("backlog: 300000 notifications sent at once, then a servo-state query\n");
    for (int micros : {0, 5}) {
        // A rate of 0 means only the backlog is sent, with no flood afterwards.
        FloodingPeer peer(0, 300000);
        const SOCKETFD h = connect_robot("127.0.0.1", peer.port());
        gCallbackMicros = micros;
        gNotes = 0;
        set_receive_error_or_warnning_message_callback(h, &countNote);
        Samples s;
        const auto start = Clock::now();
        int state = 0;
        Timeouts t;
        // Gives the query up to 30000 ms to wait behind the backlog before it counts as failed.
        t.replyMs = 30000;
        set_timeouts(h, t);
        const int rc = get_servo_state(h, state);
        s.add(Clock::now() - start, rc == SUCCESS);
        std::uint64_t dropped = 0;
        if (auto backend = std::dynamic_pointer_cast<AsioTCPBackend>(ClientManager::getClient(h))) {
            dropped = backend->droppedCallbackFrames();
        }
        char name[64];
        std::snprintf(name, sizeof name, "callback %d us", micros);
        printRow(name, s, 0);
        // The callback count is taken when the reply arrives and can be below 300000 if delivery
        // of the notifications is still behind.
        std::printf("  %-26s callbacks so far %llu  dropped %llu\n", "", static_cast<unsigned long long>(gNotes.load()),
                    static_cast<unsigned long long>(dropped));
        disconnect_robot(h);
    }
}

// ---- 4. qor-sim under 1000 clients -----------------------------------------------------------

// One client that sends a servo-state query, reads the reply, and sends the next at once.
class PushyClient : public std::enable_shared_from_this<PushyClient> {
public:
    // request_ and replies_ are held by reference, so both must outlive every client; in
    // simUnderLoad they do, because the io thread is joined before they go out of scope.
    PushyClient(asio::io_context& io, const std::string& request, std::atomic<std::uint64_t>& replies)
        : socket_(io), request_(request), replies_(replies), header_(qor::frame::kHeaderSize) {}
    // Each handler holds a shared_ptr to the client, keeping it alive while an operation is
    // pending. On a connect error the chain ends silently.
    void start(const tcp::endpoint& endpoint) {
        auto self = shared_from_this();
        socket_.async_connect(endpoint, [self](const asio::error_code& ec) {
            if (!ec) self->query();
        });
    }
    // Closing the socket makes the pending operation complete with an error, which ends the chain
    // and releases the last shared_ptr held by a handler.
    void stop() {
        asio::error_code ec;
        socket_.close(ec);
    }

private:
    void query() {
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(request_), [self](const asio::error_code& ec, std::size_t) {
            if (!ec) self->readHeader();
        });
    }
    void readHeader() {
        auto self = shared_from_this();
        // Reads the header, then a body whose length is the 16-bit value at offset 2 plus the CRC
        // size. Any complete frame counts as a reply, whatever its type, before the next query is
        // sent at once.
        asio::async_read(socket_, asio::buffer(header_), [self](const asio::error_code& ec, std::size_t) {
            if (ec) return;
            self->body_.resize(qor::frame::readU16(self->header_.data() + 2) + qor::frame::kCrcSize);
            asio::async_read(self->socket_, asio::buffer(self->body_), [self](const asio::error_code& e, std::size_t) {
                if (e) return;
                ++self->replies_;
                self->query();
            });
        });
    }

    tcp::socket socket_;
    const std::string& request_;
    std::atomic<std::uint64_t>& replies_;
    std::vector<char> header_;
    std::vector<char> body_;
};

Samples probe(const std::string& port, int seconds) {
    const SOCKETFD h = connect_robot("127.0.0.1", port);
    // The connect is not checked; a failed handle shows up as errors in every row.
    Samples s = timedQueries(h, seconds, 5ms);
    disconnect_robot(h);
    return s;
}

void simUnderLoad(int seconds) {
    std::printf("sim: qor-sim with 1000 clients querying without pause, and one well-behaved client (a query\n"
                "     every 5 ms through the library), %d s each\n", seconds);
    Simulator sim(kSimArgs);
    // The baseline row is taken against the idle simulator before any busy client starts.
    printRow("well-behaved, sim idle", probe(sim.port(), seconds), seconds);

    asio::io_context io;
    const std::string request = assemblySendMessage(static_cast<Strategy>(0x2002), "{\"robot\":1}\n");
    std::atomic<std::uint64_t> replies{0};
    std::vector<std::shared_ptr<PushyClient>> clients;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(sim.port())));
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_shared<PushyClient>(io, request, replies));
        // Only queues the async_connect; nothing runs until io.run() starts on the runner thread.
        clients.back()->start(endpoint);
    }
    // Keeps io.run() from returning even if every client chain ends early, for example on connect
    // errors, until the posted stop releases it.
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    // Gives the 1000 clients time to connect and reach a steady load before the probe.
    std::this_thread::sleep_for(1s);  // all connected and busy
    const std::uint64_t before = replies.load();
    const Samples underLoad = probe(sim.port(), seconds);
    // Only replies counted during the probe window go into the rate printed below.
    const std::uint64_t served = replies.load() - before;
    const long simRss = residentKiBOf(sim.pid());
    // Posted so the sockets are closed on the io thread that runs their handlers, never from this
    // thread while operations are pending.
    asio::post(io, [&] {
        for (auto& c : clients) c->stop();
        work.reset();
    });
    runner.join();
    printRow("well-behaved, 1000 busy", underLoad, seconds);
    std::printf("  %-26s the 1000 clients got %.0f replies/s in all; qor-sim RSS %ld KiB\n", "",
                served / static_cast<double>(seconds), simRss);
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    int soakSeconds = 60;
    int floodSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without its value, or any unknown argument, prints the usage and exits with
        // status 2.
        if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--soak-seconds" && i + 1 < argc) {
            // A non-numeric value gives 0 from atoi, which is raised to 1.
            soakSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--flood-seconds" && i + 1 < argc) {
            floodSeconds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--only handles|soak|flood|backlog|sim] [--soak-seconds N (60)] [--flood-seconds N (3)]\n",
                         argv[0]);
            return 2;
        }
    }
    raiseDescriptorLimit();
    ::signal(SIGPIPE, SIG_IGN);
    try {
        // With no --only, every section runs in this order.
        if (only.empty() || only == "handles") liveHandles();
        if (only.empty() || only == "soak") soak(soakSeconds);
        if (only.empty() || only == "flood") floodLatency(floodSeconds);
        if (only.empty() || only == "backlog") backlog();
        // The sim section reuses the flood duration but runs for at least 2 seconds.
        if (only.empty() || only == "sim") simUnderLoad(std::max(2, floodSeconds));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
