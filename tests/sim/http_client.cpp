/*
 * A blocking TCP client over POSIX sockets in which every wait goes through poll with the time
 * left until one deadline, so no call blocks past its timeout. send pushes all bytes, read
 * collects data until a marker, a close or the deadline, and httpGet opens a connection for one
 * request and accepts the response only when the server closed it.
 */
#include "tests/sim/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qor::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll timeout would wait without limit; 0 makes poll return at
// once.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

HttpConnection::HttpConnection(const std::string& address, int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // An unparsable address leaves fd_ at -1, so connected() is false and send and read do
    // nothing.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

HttpConnection::~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::send(const std::string& bytes, std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        // MSG_DONTWAIT keeps the blocking socket from stalling after poll; MSG_NOSIGNAL turns a
        // closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HttpConnection::read(std::chrono::milliseconds timeout, const std::string& until, bool* closed) {
    if (closed) *closed = false;
    std::string text;
    if (fd_ < 0) return text;
    const auto deadline = Clock::now() + timeout;
    char buffer[4096];
    // An empty `until` never matches, so reading goes on until the peer closes or time runs out.
    while (until.empty() || text.find(until) == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error ends reading but returns what was collected so far, with
        // `closed` still false.
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) break;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // recv returning 0 means the peer closed; a hard error is reported the same way.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string httpGet(const std::string& address, int port, const std::string& target, std::chrono::milliseconds timeout) {
    HttpConnection connection(address, port);
    if (!connection.send("GET " + target + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n")) return {};
    bool closed = false;
    std::string response = connection.read(timeout, std::string(), &closed);
    // A response cut off by the deadline is thrown away, so "" also covers a partial response.
    return closed ? response : std::string();
}

std::string httpBody(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    // The head ends at the first blank line; without one there is no body.
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace qor::test
