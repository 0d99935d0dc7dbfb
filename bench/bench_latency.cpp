// Latency profile of a query: the round trip of get_servo_state against a loopback responder
// (median, p99, p99.9, max), each case next to a raw-socket ping-pong of the very same frames
// in the same run:
//   (a) alone on its connection;
//   (b) while the same connection receives 1000 warning notifications per second (the
//       library parses them and calls a registered callback; the raw client skips them);
//   (c) from 8 threads at once, each on its own handle (raw: its own socket).
//
//   qor_bench_latency [--samples N]   (N round trips per case and thread; default 20000)
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "qor_host/qor_host.h"
#include "transport/frame_codec.h"

namespace {

using asio::ip::tcp;
using qor::bench::Clock;

constexpr unsigned kQuery = 0x2002;
constexpr unsigned kReply = 0x2003;
constexpr unsigned kWarning = 0x2B03;
constexpr int kThreads = 8;
constexpr auto kNotificationPeriod = std::chrono::milliseconds(1);

std::string frameOf(unsigned code, const std::string& payload) {
    return assemblySendMessage(static_cast<Strategy>(code), payload);
}

// Answers every frame with the servo-state reply; with `notify`, also pushes a warning
// notification every millisecond on each connection. One reader thread (and one notifier
// thread) per connection; their writes take turns so frames never interleave.
class Responder {
public:
    explicit Responder(bool notify)
        : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), notify_(notify) {
        thread_ = std::thread([this] { serve(); });
    }
    ~Responder() {
        stopping_ = true;
        asio::error_code ec;
        tcp::socket wake(io_);  // a blocking accept is woken only by a client
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        for (auto& t : threads_) t.join();
    }
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

private:
    struct Session {
        explicit Session(tcp::socket s) : socket(std::move(s)) {}
        tcp::socket socket;
        std::mutex writing;
        std::atomic<bool> ended{false};
        bool write(const std::string& bytes) {
            std::lock_guard<std::mutex> lock(writing);
            asio::error_code ec;
            asio::write(socket, asio::buffer(bytes), ec);
            return !ec;
        }
    };

    void serve() {
        for (;;) {
            tcp::socket socket(io_);
            asio::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            socket.set_option(tcp::no_delay(true), ec);
            auto session = std::make_shared<Session>(std::move(socket));
            threads_.emplace_back([this, session] { answer(*session); });
            if (notify_) threads_.emplace_back([this, session] { pushNotifications(*session); });
        }
    }
    void answer(Session& s) {
        std::vector<char> body;
        while (qor::bench::readFrame(s.socket, body) >= 0 && s.write(reply_)) {
        }
        s.ended = true;
    }
    void pushNotifications(Session& s) {
        auto next = Clock::now();
        while (!s.ended && !stopping_) {
            next += kNotificationPeriod;
            std::this_thread::sleep_until(next);
            if (!s.write(note_)) return;
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    const bool notify_;
    const std::string reply_ = frameOf(kReply, "{\"state\":3}\n");
    const std::string note_ = frameOf(kWarning, "{\"code\":1001,\"data\":\"load\",\"kind\":2}\n");
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> threads_;
};

// Times `samples` calls of `roundTrip` after a warm-up of a tenth as many.
template <class RoundTrip>
std::vector<double> timeRoundTrips(int samples, RoundTrip&& roundTrip) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples / 10; ++i) roundTrip();
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        roundTrip();
        micros.push_back(qor::bench::microsBetween(start, Clock::now()));
    }
    return micros;
}

std::atomic<int> gFailures{0};
std::atomic<long> gNotifications{0};
void onNotification(int, const char*, int) { ++gNotifications; }

// The library's round trips on a handle of its own.
std::vector<double> libraryRoundTrips(const Responder& responder, int samples, bool listen) {
    const SOCKETFD handle = connect_robot("127.0.0.1", responder.port());
    if (handle < 0) {
        ++gFailures;
        return {};
    }
    if (listen) set_receive_error_or_warnning_message_callback(handle, &onNotification);
    auto micros = timeRoundTrips(samples, [&] {
        int state = 0;
        if (get_servo_state(handle, state) != SUCCESS || state != 3) ++gFailures;
    });
    disconnect_robot(handle);
    return micros;
}

// The same two frames over a plain socket; notifications in between are read and skipped.
std::vector<double> rawRoundTrips(const Responder& responder, int samples) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(responder.port()))));
    socket.set_option(tcp::no_delay(true));
    const std::string request = frameOf(kQuery, "{\"robot\":1}\n");
    std::vector<char> body;
    return timeRoundTrips(samples, [&] {
        asio::write(socket, asio::buffer(request));
        int code = 0;
        do {
            code = qor::bench::readFrame(socket, body);
        } while (code >= 0 && static_cast<unsigned>(code) != kReply);
        if (code < 0) ++gFailures;
    });
}

// Runs `perThread` on kThreads threads started together and pools their samples.
template <class PerThread>
std::vector<double> onThreads(PerThread&& perThread) {
    std::vector<std::vector<double>> results(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            results[static_cast<std::size_t>(t)] = perThread();
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> pooled;
    for (auto& r : results) pooled.insert(pooled.end(), r.begin(), r.end());
    return pooled;
}

void report(const char* title, const std::vector<double>& library, const std::vector<double>& raw) {
    const auto lib = qor::bench::distribution(library);
    const auto base = qor::bench::distribution(raw);
    std::printf("\n%s (%zu samples; microseconds)\n", title, lib.count);
    qor::bench::printHeading("median", "p99", "p99.9");
    qor::bench::printRow("library get_servo_state", lib.p50, lib.p99, lib.p999, lib.max);
    qor::bench::printRow("raw socket, same frames", base.p50, base.p99, base.p999, base.max);
    std::printf("%-40s %10.2f %10.2f %10.2f %10.2f\n", "ratio library / raw", lib.p50 / base.p50, lib.p99 / base.p99,
                lib.p999 / base.p999, lib.max / base.max);
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 20000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
            samples = std::max(100, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--samples N]\n", argv[0]);
            return 2;
        }
    }
    {
        const Responder responder(false);
        const auto library = libraryRoundTrips(responder, samples, false);
        report("(a) get_servo_state alone", library, rawRoundTrips(responder, samples));
    }
    {
        const Responder responder(true);
        const auto start = Clock::now();
        const auto library = libraryRoundTrips(responder, samples, true);
        const double seconds = qor::bench::microsBetween(start, Clock::now()) / 1e6;
        report("(b) while the connection receives 1000 notifications/s", library, rawRoundTrips(responder, samples));
        std::printf("notifications delivered to the callback: %ld in %.2f s (%.0f/s)\n", gNotifications.load(), seconds,
                    static_cast<double>(gNotifications.load()) / seconds);
    }
    {
        const Responder responder(false);
        const auto library = onThreads([&] { return libraryRoundTrips(responder, samples, false); });
        report("(c) 8 threads on 8 handles at once", library,
               onThreads([&] { return rawRoundTrips(responder, samples); }));
    }
    if (gFailures) std::printf("failed round trips: %d\n", gFailures.load());
    std::fflush(stdout);
    return gFailures ? 1 : 0;
}
