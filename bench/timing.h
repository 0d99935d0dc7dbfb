// Pieces shared by the latency and jitter benchmarks: distributions of timed samples and
// whole frames read from a plain socket.
#pragma once

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "transport/frame_codec.h"

namespace qor::bench {

using Clock = std::chrono::steady_clock;

inline double microsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

/// Median, high percentiles and maximum of a set of samples (microseconds).
struct Distribution {
    std::size_t count = 0;
    double p50 = 0;
    double p99 = 0;
    double p999 = 0;
    double max = 0;
};

inline Distribution distribution(std::vector<double> samples) {
    Distribution d;
    d.count = samples.size();
    if (samples.empty()) return d;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    d.p50 = at(0.5);
    d.p99 = at(0.99);
    d.p999 = at(0.999);
    d.max = samples.back();
    return d;
}

inline void printHeading(const char* first, const char* second, const char* third) {
    std::printf("%-40s %10s %10s %10s %10s\n", "", first, second, third, "max");
}

inline void printRow(const std::string& label, double a, double b, double c, double max) {
    std::printf("%-40s %10.1f %10.1f %10.1f %10.1f\n", label.c_str(), a, b, c, max);
}

/// Reads one whole frame; its code, or -1 when the connection ended or failed.
inline int readFrame(asio::ip::tcp::socket& socket, std::vector<char>& body) {
    char header[frame::kHeaderSize];
    asio::error_code ec;
    if (asio::read(socket, asio::buffer(header), ec) != sizeof header) return -1;
    body.resize(frame::readU16(header + 2) + frame::kCrcSize);
    if (asio::read(socket, asio::buffer(body), ec) != body.size()) return -1;
    return static_cast<int>(frame::readU16(header + 4));
}

}  // namespace qor::bench
