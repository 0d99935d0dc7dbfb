// Transport benchmarks, each printed next to its baseline from the same run:
//   - CRC-32 throughput of the library's table against zlib's crc32 on the same buffer;
//   - frames built and verified per second;
//   - round trip of get_servo_state against a loopback responder, median and 99th percentile,
//     next to the raw round trip of the same two frames over a plain socket.
//
//   qor_bench_transport [--round-trips N] [google-benchmark options]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <asio.hpp>

#include "qor_host/qor_host.h"
#include "bench/loopback_peers.h"
#include "bench/ratio_reporter.h"
#include "transport/frame_codec.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string payloadOfSize(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 3));
    return data;
}

// Each size runs once per Arg, and SetBytesProcessed reports bytes per second; the "_Library" and
// "_Zlib" suffixes are the pair main hands to runWithRatios, so the zlib run on the same Arg is
// its baseline.
void BM_Crc32_Library(benchmark::State& state) {
    const std::string data = payloadOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(calculateCRC32(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32_Library)->Arg(64)->Arg(1024)->Arg(65535);

void BM_Crc32_Zlib(benchmark::State& state) {
    const std::string data = payloadOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // An initial value of 0L makes zlib start a fresh checksum, so each iteration hashes the
        // whole buffer from scratch, as the library call does.
        benchmark::DoNotOptimize(
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(1024)->Arg(65535);

void BM_FrameBuild(benchmark::State& state) {
    const std::string payload = "{\"robot\":1}\n";
    for (auto _ : state) benchmark::DoNotOptimize(assemblySendMessage(static_cast<Strategy>(0x2002), payload));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBuild);

void BM_FrameVerify(benchmark::State& state) {
    // The frame is a 6-byte header, then the body; 12 is the byte length of the payload
    // "{\"state\":3}\n", which the verifier is told separately.
    const std::string frame = assemblySendMessage(static_cast<Strategy>(0x2003), "{\"state\":3}\n");
    const std::vector<char> header(frame.begin(), frame.begin() + 6);
    const std::vector<char> body(frame.begin() + 6, frame.end());
    for (auto _ : state) benchmark::DoNotOptimize(verifyReceiveMessage(header, body, 12));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameVerify);

struct Percentiles {
    double median;
    double p99;
};

Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // The index is q·(n−1) rounded down; with 20000 samples the median is element 9999 (from
    // 9999.5) and p99 is element 19799 (from 19799.01).
    const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

template <class F>
Percentiles timeRoundTrips(int count, F&& roundTrip) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    // A tenth of the count is run first and not recorded (2000 calls for 20000 samples), so
    // connection and cache warm-up stay out of the percentiles.
    for (int i = 0; i < count / 10; ++i) roundTrip();  // warm-up
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        roundTrip();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return percentiles(std::move(micros));
}

int compareRoundTrips(int count) {
    // The responder answers every incoming frame with this one fixed reply, whatever was asked, so
    // get_servo_state always gets the same answer.
    const qor::bench::LoopbackPeer responder(
        "127.0.0.1", 0, assemblySendMessage(static_cast<Strategy>(0x2003), "{\"state\":3}\n"));

    const SOCKETFD handle = connect_robot("127.0.0.1", responder.port());
    if (handle < 0) {
        std::fprintf(stderr, "cannot connect to the responder\n");
        return 1;
    }
    int failures = 0;
    // A failed call still adds its time to the samples; failures only change the printed count and
    // the exit code.
    const Percentiles library = timeRoundTrips(count, [&] {
        int state = 0;
        failures += get_servo_state(handle, state) != SUCCESS;
    });
    disconnect_robot(handle);

    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(responder.port()))));
    // Nagle's delay is switched off so the small request leaves at once, as the responder's own
    // sessions also do; otherwise the raw baseline could wait on coalescing.
    socket.set_option(tcp::no_delay(true));
    const std::string request = assemblySendMessage(static_cast<Strategy>(0x2002), "{\"robot\":1}\n");
    // Header 6, payload 12 and CRC 4 bytes make exactly one reply frame, so asio::read returns
    // once the whole reply is in, with no parsing or checking.
    std::vector<char> reply(6 + 12 + 4);
    const Percentiles raw = timeRoundTrips(count, [&] {
        asio::write(socket, asio::buffer(request));
        asio::read(socket, asio::buffer(reply));
    });
    socket.close();

    std::printf("\nRound trip of get_servo_state over loopback, %d samples (microseconds)\n", count);
    std::printf("%-28s %10s %10s\n", "", "median", "p99");
    std::printf("%-28s %10.1f %10.1f\n", "library get_servo_state", library.median, library.p99);
    std::printf("%-28s %10.1f %10.1f\n", "raw socket, same frames", raw.median, raw.p99);
    std::printf("%-28s %10.2f %10.2f\n", "ratio library / raw", library.median / raw.median, library.p99 / raw.p99);
    if (failures) std::printf("failed round trips: %d\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int roundTrips = 20000;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The option is removed before the rest reaches google-benchmark. A non-number reads as 0
        // and is raised to 10, which keeps the warm-up at one or more calls.
        if (std::strcmp(argv[i], "--round-trips") == 0 && i + 1 < argc) {
            roundTrips = std::max(10, std::atoi(argv[++i]));
        } else {
            args.push_back(argv[i]);
        }
    }
    // args keeps argv[0]. The round-trip comparison runs only when the benchmarks themselves
    // returned 0.
    const int rc = qor::bench::runWithRatios(static_cast<int>(args.size()), args.data(), "_Library", "_Zlib");
    return rc != 0 ? rc : compareRoundTrips(roundTrips);
}
