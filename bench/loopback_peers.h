// Loopback peers for the benchmarks: a responder that answers every frame with one fixed
// reply, and a sink that reads and discards (keeping the first frame it received, so a
// baseline can replay the library's exact bytes). One blocking thread per client.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "transport/frame_codec.h"

namespace qor::bench {

class LoopbackPeer {
public:
    /// `reply`: the frame bytes sent back for every frame received; empty for a sink.
    LoopbackPeer(const std::string& address, unsigned short port, std::string reply = {})
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), port)), reply_(std::move(reply)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        // A blocking accept is not woken by closing the acceptor: wake it with a last client.
        stopping_ = true;
        asio::error_code ec;
        asio::ip::tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        wake.close(ec);
        for (auto& t : sessions_) t.join();
    }
    std::string ip() const { return acceptor_.local_endpoint().address().to_string(); }
    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }
    /// The first complete frame any client sent.
    std::string firstFrame() {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstFrame_;
    }

private:
    void serve() {
        for (;;) {
            asio::error_code ec;
            asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            sessions_.emplace_back([this, s = std::move(socket)]() mutable { session(s); });
        }
    }
    void session(asio::ip::tcp::socket& s) {
        asio::error_code e;
        s.set_option(asio::ip::tcp::no_delay(true), e);
        if (reply_.empty()) return drain(s);
        std::vector<char> header(frame::kHeaderSize), body;
        while (asio::read(s, asio::buffer(header), e) == header.size()) {
            body.resize(frame::readU16(header.data() + 2) + frame::kCrcSize);
            if (asio::read(s, asio::buffer(body), e) != body.size()) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (firstFrame_.empty()) {
                    firstFrame_.assign(header.begin(), header.end());
                    firstFrame_.append(body.begin(), body.end());
                }
            }
            if (!reply_.empty()) asio::write(s, asio::buffer(reply_), e);
            if (e) return;
        }
    }

    // A sink reads whatever has arrived, up to 64 KiB at a time, as a controller's receive loop
    // does, and keeps only the first frame. Reading a frame in two exact pieces instead made
    // the sink just fast enough to keep up with a raw sender and never sleep, while it slept
    // (and had to be woken, at the sender's cost) for every frame of a slightly slower one.
    void drain(asio::ip::tcp::socket& s) {
        asio::error_code e;
        std::string first;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const std::size_t n = s.read_some(asio::buffer(buffer), e);
            if (e) return;
            if (!firstComplete_) keepFirst(first, buffer.data(), n);
        }
    }
    void keepFirst(std::string& first, const char* data, std::size_t n) {
        first.append(data, n);
        if (first.size() < frame::kHeaderSize) return;
        const std::size_t whole = frame::kHeaderSize + frame::readU16(first.data() + 2) + frame::kCrcSize;
        if (first.size() < whole) return;
        first.resize(whole);
        std::lock_guard<std::mutex> lock(mutex_);
        if (firstFrame_.empty()) firstFrame_ = first;
        firstComplete_ = true;
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    const std::string reply_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string firstFrame_;
    std::atomic<bool> firstComplete_{false};
    std::thread thread_;
    std::vector<std::thread> sessions_;
};

}  // namespace qor::bench
