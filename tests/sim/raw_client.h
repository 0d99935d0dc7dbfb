// A client of qor-sim that speaks frames directly, for what the library never sends: malformed,
// nested, oversized or truncated requests, floods, and a client that stops reading. Every send
// and every receive has a deadline.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/fake_controller.h"

namespace qor::test {

class RawClient {
public:
    /// Connects to ADDRESS:PORT; `connected()` tells whether that worked.
    RawClient(const std::string& address, const std::string& port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    /// Sends all of `bytes`; false when the peer took not all of them in `timeout` or the
    /// connection failed.
    bool send(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Sends the frame of `code` with `payload`.
    bool sendFrame(unsigned code, const std::string& payload) { return send(frameBytes(code, payload)); }
    /// The next frame; nothing when none arrives in `timeout` or the connection ends.
    std::optional<Frame> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Frames up to and including the first one of `code`; that frame, or nothing.
    std::optional<Frame> receiveCode(unsigned code, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Asks for the servo state (0x2002) and waits for its reply (0x2003), skipping other frames.
    bool answersServoState(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void close();

private:
    bool readExactly(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
};

/// The "data", "kind" and "code" of a notification frame's payload; kind -1 when it is none.
struct NoticeText {
    int kind = -1;
    int code = -1;
    std::string data;
};
NoticeText noticeOf(const Frame& frame);

}  // namespace qor::test
