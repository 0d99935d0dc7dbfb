// Motion benchmarks, each printed next to its baseline from the same run:
//   - servo_move batches per second over a port-7000 connection, next to raw socket writes
//     of the very same frame bytes (the library's share of streaming cost, as a ratio);
//   - the cost of building and sending one robot_movej request, next to writing its frame.
//
//   qor_bench_motion [google-benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <asio.hpp>

#include "bench/loopback_peers.h"
#include "bench/ratio_reporter.h"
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

}  // namespace

int main(int argc, char** argv) { return qor::bench::runWithRatios(argc, argv, "_Library", "_RawSocket"); }
