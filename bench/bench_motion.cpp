// Motion benchmarks, each printed next to its baseline from the same run:
//   - servo_move batches per second over a port-7000 connection, next to raw socket writes
//     of the very same frame bytes (the library's share of streaming cost, as a ratio);
//   - the cost of building and sending one robot_movej request, next to writing its frame;
//   - the text of a batch's numbers alone (no I/O): the request writer against printf's
//     "%.17g", which gives the same characters.
//
//   qor_bench_motion [google-benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <asio.hpp>

#include "bench/loopback_peers.h"
#include "bench/ratio_reporter.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"

namespace {

using asio::ip::tcp;

// The servo-streaming service is recognised by its port, so the sink listens on 7000 of an
// address of its own.
constexpr const char* kStreamAddress = "127.0.0.51";
constexpr int kRowsPerBatch = 10;

ServoMovePara servoBatch() {
    ServoMovePara para;
    for (int row = 0; row < kRowsPerBatch; ++row) {
        para.pos.push_back({0.1 * row, 10.5, 90.25, 0.0, -90.0, 1.5, 0.0});
        para.timeStamp.push_back(0.004 * row);
    }
    return para;
}

// Sends through the library once so the sink captures the exact frame, then replays it.
template <class SendOnce>
void rawReplay(benchmark::State& state, qor::bench::LoopbackPeer& sink, SendOnce&& sendOnce) {
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    sendOnce(handle);
    std::string frame;
    for (int i = 0; i < 1000 && frame.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame = sink.firstFrame();
    }
    disconnect_robot(handle);
    if (frame.empty()) {
        state.SkipWithError("the sink received no frame");
        return;
    }
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address(sink.ip()), static_cast<unsigned short>(std::stoi(sink.port()))));
    // The library sends every frame at once (no Nagle delay); so does the baseline, or the
    // kernel would coalesce its writes and the ratio would measure that instead.
    socket.set_option(tcp::no_delay(true));
    for (auto _ : state) asio::write(socket, asio::buffer(frame));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

template <class Send>
void librarySend(benchmark::State& state, qor::bench::LoopbackPeer& sink, Send&& send) {
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    if (handle < 0) {
        state.SkipWithError("cannot connect to the sink");
        return;
    }
    int failures = 0;
    for (auto _ : state) failures += send(handle) != SUCCESS;
    disconnect_robot(handle);
    if (failures) state.SkipWithError("a request failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_ServoMove_Library(benchmark::State& state) {
    qor::bench::LoopbackPeer sink(kStreamAddress, 7000);
    const ServoMovePara para = servoBatch();
    librarySend(state, sink, [&](SOCKETFD h) { return servo_move(h, para); });
}
BENCHMARK(BM_ServoMove_Library)->UseRealTime();

void BM_ServoMove_RawSocket(benchmark::State& state) {
    qor::bench::LoopbackPeer sink(kStreamAddress, 7000);
    const ServoMovePara para = servoBatch();
    rawReplay(state, sink, [&](SOCKETFD h) { servo_move(h, para); });
}
BENCHMARK(BM_ServoMove_RawSocket)->UseRealTime();

MoveCmd jointTarget() {
    MoveCmd cmd;
    cmd.targetPosValue = {10.0, -20.5, 30.25, 0.0, 45.0, 90.0, 0.0};
    cmd.velocity = 30;
    return cmd;
}

void BM_MoveJ_Library(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const MoveCmd cmd = jointTarget();
    librarySend(state, sink, [&](SOCKETFD h) { return robot_movej(h, cmd); });
}
BENCHMARK(BM_MoveJ_Library)->UseRealTime();

void BM_MoveJ_RawSocket(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const MoveCmd cmd = jointTarget();
    rawReplay(state, sink, [&](SOCKETFD h) { robot_movej(h, cmd); });
}
BENCHMARK(BM_MoveJ_RawSocket)->UseRealTime();

// The numbers of servoBatch() as the request carries them, without the keys around them.
void BM_ServoNumbers_Writer(benchmark::State& state) {
    const ServoMovePara para = servoBatch();
    std::string text;
    for (auto _ : state) {
        text.clear();
        qor::json::TextWriter writer(text);
        for (std::size_t row = 0; row < para.pos.size(); ++row) {
            writer.reals(para.pos[row].data(), para.pos[row].size()).real(para.timeStamp[row]);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServoNumbers_Writer);

void BM_ServoNumbers_Printf(benchmark::State& state) {
    const ServoMovePara para = servoBatch();
    std::string text;
    char buffer[32];
    const auto put = [&](double value) { text.append(buffer, std::snprintf(buffer, sizeof buffer, "%.17g", value)); };
    for (auto _ : state) {
        text.clear();
        for (std::size_t row = 0; row < para.pos.size(); ++row) {
            for (const double value : para.pos[row]) put(value);
            put(para.timeStamp[row]);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServoNumbers_Printf);

}  // namespace

int main(int argc, char** argv) { return qor::bench::runWithRatios(argc, argv, "_Library", "_RawSocket"); }
