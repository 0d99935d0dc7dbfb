// How fast a lost controller is noticed: the time from kill -9 of qor-sim, and from kill -STOP
// (found by the heartbeat), to the LOST event of the state callback and to the end of a query
// that was waiting for its reply. Median and worst over a run of cycles, each with a fresh
// simulator.
//
//   qor_bench_connection_loss [--cycles N] [--heartbeat-ms H] [--reply-ms R]
//
// Defaults: 20 cycles, heartbeat 500 ms, reply time 500 ms (the heartbeat's bound). The
// waiting query is given a minute of its own, so only the loss ends it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/request.h"
#include "qor_host/qor_host.h"
#include "tests/sim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using qor::test::SimProcess;

std::mutex eventMutex;
std::condition_variable eventSeen;
Clock::time_point lostAt;
bool lost = false;

void onState(SOCKETFD, int state, const char*) {
    if (state != LOST) return;
    std::lock_guard<std::mutex> lock(eventMutex);
    lostAt = Clock::now();
    lost = true;
    eventSeen.notify_all();
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Sample {
    double toEvent = -1;
    double toQueryEnd = -1;
    int queryResult = 0;
};

// One cycle: a fresh simulator, a connection with a query waiting, then `strike` on the
// simulator; the times from the strike to the event and to the end of the query.
Sample cycle(bool freeze, int heartbeatMs, int replyMs) {
    Sample sample;
    // A query of the waiting kind needs a reply that does not come by itself: every reply is
    // a minute late.
    SimProcess sim({"--listen", "127.0.0.1:0", "--servo-port", "0", "--file-port", "0", "--reply-delay-ms", "60000"});
    if (!sim.waitUntilListening()) return sample;
    const SOCKETFD handle = connect_robot("127.0.0.1", sim.port("command"));
    if (handle < 0) return sample;
    Timeouts t;
    get_timeouts(handle, t);
    t.replyMs = replyMs;
    t.heartbeatMs = freeze ? heartbeatMs : 0;
    set_timeouts(handle, t);
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        lost = false;
    }
    set_connection_state_callback(handle, &onState);
    auto query = std::async(std::launch::async, [handle] {
        std::string text;
        const int rc = qor::api::exchange(handle, 0x2002, qor::api::robotBody(1), 0x2003, nullptr, text, 60000);
        return std::make_pair(rc, Clock::now());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the query is under way
    const auto struck = Clock::now();
    if (freeze) {
        ::kill(sim.pid(), SIGSTOP);
    } else {
        sim.kill();
    }
    {
        std::unique_lock<std::mutex> lock(eventMutex);
        if (eventSeen.wait_for(lock, std::chrono::seconds(30), [] { return lost; })) {
            sample.toEvent = msBetween(struck, lostAt);
        }
    }
    const auto [rc, ended] = query.get();
    sample.queryResult = rc;
    sample.toQueryEnd = msBetween(struck, ended);
    disconnect_robot(handle);
    if (freeze) {
        ::kill(sim.pid(), SIGCONT);
        sim.kill();
    }
    return sample;
}

void report(const char* title, std::vector<Sample> samples) {
    const auto line = [&](const char* what, double Sample::*field) {
        std::vector<double> values;
        for (const auto& s : samples) {
            if (s.*field >= 0) values.push_back(s.*field);
        }
        std::sort(values.begin(), values.end());
        if (values.empty()) {
            std::printf("  %-22s no samples\n", what);
            return;
        }
        std::printf("  %-22s median %8.2f ms   worst %8.2f ms   (%zu of %zu cycles)\n", what,
                    values[values.size() / 2], values.back(), values.size(), samples.size());
    };
    std::printf("%s\n", title);
    line("to the LOST event", &Sample::toEvent);
    line("to the query's end", &Sample::toQueryEnd);
    const auto disconnected = std::count_if(samples.begin(), samples.end(),
                                            [](const Sample& s) { return s.queryResult == DISCONNECT; });
    std::printf("  queries ended with DISCONNECT: %ld of %zu\n", static_cast<long>(disconnected), samples.size());
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argument(argc, argv, "--cycles", 20);
    const int heartbeatMs = argument(argc, argv, "--heartbeat-ms", 500);
    const int replyMs = argument(argc, argv, "--reply-ms", 500);
    std::vector<Sample> killed, frozen;
    for (int i = 0; i < cycles; ++i) killed.push_back(cycle(false, heartbeatMs, replyMs));
    for (int i = 0; i < cycles; ++i) frozen.push_back(cycle(true, heartbeatMs, replyMs));
    report("kill -9 of qor-sim:", killed);
    const std::string title = "kill -STOP of qor-sim (heartbeat " + std::to_string(heartbeatMs) + " ms, reply time " +
                              std::to_string(replyMs) + " ms):";
    report(title.c_str(), frozen);
    return 0;
}
