// Motion queue benchmarks, each printed next to the job insertion of the same instructions
// from the same run (ratio table at the end):
//   - appending moves to the host queue (no rendering, nothing sent);
//   - rendering 1000 moves as the queue's batch does and as job insertion does (instruction
//     objects to request text);
//   - sending 1000 moves to a loopback sink: the queue in batches of 25 (one frame carries
//     about thirty moves), job insertion as one request per move;
//   - one batch of 100 instructions (moves, waits and outputs, within one frame) rendered and
//     sent (Batch100), and the raw write of that very frame (Batch100_RawSocket).
// items_per_second is instructions per second; the µs/instruction column is its inverse.
//
//   qor_bench_queue [google-benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/loopback_peers.h"
#include "bench/ratio_reporter.h"
#include "instructions/builders.h"
#include "api/client_manager.h"
#include "messaging/json_text.h"
#include "qor_host/qor_host.h"

namespace {

constexpr int kMoves = 1000;
constexpr int kBatch = 25;

MoveCmd linearTarget(int i) {
    MoveCmd cmd;
    cmd.targetPosValue = {10.0 + i, -20.5, 30.25, 0.0, 45.0, 90.0, 0.0};
    cmd.velocity = 300;
    cmd.coord = 1;
    return cmd;
}

// The instruction objects of kMoves linear moves, as the queue holds them.
std::vector<std::unique_ptr<Command>> linearMoves() {
    std::vector<std::unique_ptr<Command>> moves;
    for (int i = 0; i < kMoves; ++i) moves.push_back(qor::instructions::moveInstruction(MOVL, linearTarget(i)));
    return moves;
}

void perInstruction(benchmark::State& state, int perIteration) {
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.counters["us/instruction"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * perIteration, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void emptyQueue(SOCKETFD handle) {
    const auto queue = ClientManager::getQueueMotion(handle, 1);
    while (queue->pop_front()) {
    }
}

void BM_Append_Queue(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    const MoveCmd cmd = linearTarget(1);
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) failures += queue_motion_push_back_moveL(handle, cmd) != SUCCESS;
        state.PauseTiming();
        emptyQueue(handle);
        state.ResumeTiming();
    }
    disconnect_robot(handle);
    if (failures) state.SkipWithError("an append failed");
    perInstruction(state, kMoves);
}
BENCHMARK(BM_Append_Queue)->UseRealTime();

// The queue's rendering: the instruction objects of the batch written under "data" of one
// request, straight from their members, into a text buffer kept from batch to batch (as the
// library keeps one per thread).
void BM_Render_Queue(benchmark::State& state) {
    const std::vector<std::unique_ptr<Command>> moves = linearMoves();
    std::size_t bytes = 0;
    std::string text;
    for (auto _ : state) {
        text.clear();
        qor::json::TextWriter w(text);
        w.raw("{\"data\":[");
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (i > 0) w.raw(',');
            moves[i]->writeJson(w);
        }
        w.raw("],\"robot\":1}\n");
        bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
    perInstruction(state, kMoves);
}
BENCHMARK(BM_Render_Queue)->UseRealTime();

// Job insertion's rendering: each instruction object inside its own insertion request.
void BM_Render_JobInsert(benchmark::State& state) {
    const std::vector<std::unique_ptr<Command>> moves = linearMoves();
    std::size_t bytes = 0;
    for (auto _ : state) {
        int line = 1;
        for (const auto& move : moves) {
            Json::Value request(Json::objectValue);
            request["cmd"] = move->toJson();
            request["pos"] = line++;
            request["robot"] = 1;
            request["savejobfile"] = true;
            bytes += qor::json::write(request).size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    perInstruction(state, kMoves);
}
BENCHMARK(BM_Render_JobInsert)->UseRealTime();

void BM_Send_Queue(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kMoves; ++i) failures += queue_motion_push_back_moveL(handle, linearTarget(i)) != SUCCESS;
        state.ResumeTiming();
        for (int sent = 0; sent < kMoves; sent += kBatch) {
            failures += queue_motion_send_to_controller(handle, kBatch) != SUCCESS;
        }
    }
    disconnect_robot(handle);
    if (failures) state.SkipWithError("a request failed");
    perInstruction(state, kMoves);
}
BENCHMARK(BM_Send_Queue)->UseRealTime();

void BM_Send_JobInsert(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    std::vector<MoveCmd> targets;
    for (int i = 0; i < kMoves; ++i) targets.push_back(linearTarget(i));
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) failures += job_insert_moveL(handle, i + 1, targets[i]) != SUCCESS;
    }
    disconnect_robot(handle);
    if (failures) state.SkipWithError("a request failed");
    perInstruction(state, kMoves);
}
BENCHMARK(BM_Send_JobInsert)->UseRealTime();

// 100 instructions that fit one frame: a move, then waits and outputs, in turn.
void pushBatch100(SOCKETFD handle) {
    for (int i = 0; i < 100; ++i) {
        if (i % 5 == 0) {
            queue_motion_push_back_moveL(handle, linearTarget(i));
        } else if (i % 2 == 0) {
            queue_motion_push_back_timer(handle, 0.5 * i);
        } else {
            queue_motion_push_back_dout(handle, i, i % 3 == 0);
        }
    }
}

void BM_Batch100(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pushBatch100(handle);
        state.ResumeTiming();
        failures += queue_motion_send_to_controller(handle, 100) != SUCCESS;
    }
    disconnect_robot(handle);
    if (failures) state.SkipWithError("a batch failed");
    perInstruction(state, 100);
}
BENCHMARK(BM_Batch100)->UseRealTime();

void BM_Batch100_RawSocket(benchmark::State& state) {
    qor::bench::LoopbackPeer sink("127.0.0.1", 0);
    {
        const SOCKETFD handle = connect_robot(sink.ip(), sink.port());
        pushBatch100(handle);
        queue_motion_send_to_controller(handle, 100);
        disconnect_robot(handle);
    }
    std::string frame;
    for (int i = 0; i < 1000 && frame.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame = sink.firstFrame();
    }
    if (frame.empty()) {
        state.SkipWithError("the sink received no frame");
        return;
    }
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address(sink.ip()),
                                           static_cast<unsigned short>(std::stoi(sink.port()))));
    for (auto _ : state) asio::write(socket, asio::buffer(frame));
    state.counters["frame bytes"] = static_cast<double>(frame.size());
    perInstruction(state, 100);
}
BENCHMARK(BM_Batch100_RawSocket)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qor::bench::runWithRatios(argc, argv, "_Queue", "_JobInsert"); }
