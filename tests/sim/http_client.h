// A plain HTTP client for tests of the live view: sends bytes as they are and reads what comes
// back until the server closes or a deadline passes. Every call has a deadline.
#pragma once

#include <chrono>
#include <string>

namespace qor::test {

class HttpConnection {
public:
    HttpConnection(const std::string& address, int port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    /// False when not all of `bytes` went out within `timeout` (or the connection failed).
    bool send(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Reads until the server closes, `until` appears in what was read, or `timeout` passes.
    /// `closed` tells whether the server closed the connection.
    std::string read(std::chrono::milliseconds timeout, const std::string& until = std::string(), bool* closed = nullptr);

private:
    int fd_ = -1;
};

/// The response to "GET `target`" (head and body), or "" when none came within `timeout`.
std::string httpGet(const std::string& address, int port, const std::string& target,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
/// The body of an HTTP response (after the blank line).
std::string httpBody(const std::string& response);

}  // namespace qor::test
