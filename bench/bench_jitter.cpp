// Streaming jitter: servo_move at 1 kHz over a port-7000 connection to a loopback sink, and
// the distribution of the time between consecutive frames as the sink receives them (median,
// p99, p99.9, max), next to a raw-socket sender writing the very same frame bytes driven by
// the same timer (sleep until the next whole millisecond of a steady clock).
//
//   qor_bench_jitter [--seconds S]   (S seconds per sender; default 10)
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "qor_host/qor_host.h"

namespace {

using asio::ip::tcp;
using qor::bench::Clock;

// The servo-streaming service is recognised by its port, so the sink listens on 7000 of an
// address of its own.
constexpr const char* kSinkAddress = "127.0.0.52";
constexpr unsigned short kStreamPort = 7000;
constexpr auto kPeriod = std::chrono::milliseconds(1);

// Accepts one sender and records when each of its frames is complete, until it disconnects.
class Sink {
public:
    Sink() : acceptor_(io_, tcp::endpoint(asio::ip::make_address(kSinkAddress), kStreamPort)) {
        thread_ = std::thread([this] { receive(); });
    }
    /// Waits for the sender to disconnect; the arrival times of its frames.
    std::vector<Clock::time_point> arrivals() {
        thread_.join();
        return arrivals_;
    }
    std::string firstFrame() const { return firstFrame_; }

private:
    void receive() {
        tcp::socket socket(io_);
        asio::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec) return;
        socket.set_option(tcp::no_delay(true), ec);
        std::vector<char> body;
        char header[qor::frame::kHeaderSize];
        while (asio::read(socket, asio::buffer(header), ec) == sizeof header) {
            body.resize(qor::frame::readU16(header + 2) + qor::frame::kCrcSize);
            if (asio::read(socket, asio::buffer(body), ec) != body.size()) return;
            arrivals_.push_back(Clock::now());
            if (firstFrame_.empty()) firstFrame_.assign(header, sizeof header).append(body.begin(), body.end());
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<Clock::time_point> arrivals_;
    std::string firstFrame_;
};

// Calls `send` once per period, `count` times, on a steady timer.
template <class Send>
void onTimer(int count, Send&& send) {
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        next += kPeriod;
        std::this_thread::sleep_until(next);
        send();
    }
}

std::vector<double> intervals(const std::vector<Clock::time_point>& arrivals) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(qor::bench::microsBetween(arrivals[i - 1], arrivals[i]));
    return gaps;
}

// One target of a joint-space stream.
ServoMovePara target(int i) {
    ServoMovePara para;
    para.pos = {{0.001 * i, 10.5, 90.25, 0.0, -90.0, 1.5, 0.0}};
    para.timeStamp = {0.001 * i};
    return para;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(0.1, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    const int count = static_cast<int>(seconds * 1000.0);
    int failures = 0;

    std::vector<double> library;
    std::string frame;
    {
        Sink sink;
        const SOCKETFD handle = connect_robot(kSinkAddress, std::to_string(kStreamPort));
        if (handle < 0) {
            std::fprintf(stderr, "cannot connect to the sink\n");
            return 1;
        }
        // The targets are built before the timer starts: only servo_move is timed.
        std::vector<ServoMovePara> targets;
        for (int i = 0; i < count; ++i) targets.push_back(target(i));
        int i = 0;
        onTimer(count, [&] { failures += servo_move(handle, targets[static_cast<std::size_t>(i++)]) != SUCCESS; });
        disconnect_robot(handle);
        library = intervals(sink.arrivals());
        frame = sink.firstFrame();
    }
    std::vector<double> raw;
    {
        Sink sink;
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address(kSinkAddress), kStreamPort));
        socket.set_option(tcp::no_delay(true));
        onTimer(count, [&] { asio::write(socket, asio::buffer(frame)); });
        socket.close();
        raw = intervals(sink.arrivals());
    }

    const auto lib = qor::bench::distribution(library);
    const auto base = qor::bench::distribution(raw);
    std::printf("Time between consecutive frames at the sink, 1 kHz for %.1f s (%zu / %zu intervals; microseconds)\n",
                seconds, lib.count, base.count);
    qor::bench::printHeading("median", "p99", "p99.9");
    qor::bench::printRow("library servo_move", lib.p50, lib.p99, lib.p999, lib.max);
    qor::bench::printRow("raw socket, same frame bytes", base.p50, base.p99, base.p999, base.max);
    if (failures) std::printf("failed sends: %d\n", failures);
    std::fflush(stdout);
    return failures ? 1 : 0;
}
