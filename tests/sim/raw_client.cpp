/*
 * Speaks the simulator's frame protocol over a TCP socket that turns non-blocking after connect.
 * send and readExactly loop on the socket, retrying EINTR and parking in waitFor on EAGAIN until
 * one deadline, so a stalled peer ends a call with false instead of blocking it. receive reads a
 * fixed header, takes the payload length from it, reads payload and CRC together and keeps only
 * the payload; receiveCode and answersServoState build on receive, and noticeOf reads a
 * notification's JSON payload.
 */
#include "tests/sim/raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "messaging/json_text.h"
#include "transport/frame_codec.h"

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at 0 because a negative poll timeout would wait without limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events`; false at the deadline or on an error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        // POLLHUP and POLLERR count as ready, so the next send or recv sees the failure or the
        // close at once instead of waiting out the deadline.
        if (ready > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        // Only EINTR retries; the loop recomputes the time left, so interruptions do not stretch
        // the deadline.
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

RawClient::RawClient(const std::string& address, const std::string& port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        close();
        return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::send(const std::string& bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd_, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    // Becomes false if close() ran while sending.
    return fd_ >= 0;
}

bool RawClient::readExactly(char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < size) {
        // recv returning 0 means the peer closed and lands in the last branch.
        const ssize_t n = ::recv(fd_, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd_, POLLIN, deadline)) return false;
        } else {
            return false;  // closed by the peer, or failed
        }
    }
    return fd_ >= 0;
}

std::optional<Frame> RawClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char header[frame::kHeaderSize];
    if (!readExactly(header, sizeof header, deadline)) return std::nullopt;
    // The payload length sits at header offset 2 and the code at offset 4; with a length of 12,
    // the body read below takes 12 + kCrcSize bytes, and the resize keeps the first 12.
    const unsigned length = frame::readU16(header + 2);
    std::string body(length + frame::kCrcSize, '\0');
    if (!readExactly(body.data(), body.size(), deadline)) return std::nullopt;
    // The trailing CRC is dropped without being checked.
    body.resize(length);
    return Frame{frame::readU16(header + 4), body};
}

std::optional<Frame> RawClient::receiveCode(unsigned code, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Each receive gets only the time left, so all skipped frames together stay within `timeout`;
    // at 0 left, bytes already buffered can still be read before the deadline ends the loop.
    while (auto next = receive(std::chrono::milliseconds(remainingMs(deadline)))) {
        if (next->code == code) return next;
    }
    return std::nullopt;
}

bool RawClient::answersServoState(std::chrono::milliseconds timeout) {
    // If the request cannot be sent, no time is spent waiting for a reply.
    return sendFrame(0x2002, "{\"robot\":1}\n") && receiveCode(0x2003, timeout).has_value();
}

NoticeText noticeOf(const Frame& frame) {
    NoticeText notice;
    Json::Value body;
    // A payload that is not JSON, or JSON that is not an object, gives kind -1, code -1 and empty
    // data.
    if (!qor::json::parse(frame.payload, body) || !body.isObject()) return notice;
    // A field is taken only with the expected JSON type; any other type keeps its default.
    if (body["kind"].isInt()) notice.kind = body["kind"].asInt();
    if (body["code"].isInt()) notice.code = body["code"].asInt();
    if (body["data"].isString()) notice.data = body["data"].asString();
    return notice;
}

}  // namespace qor::test
