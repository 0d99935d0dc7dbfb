// A scriptable controller for tests: a real TCP server on loopback that records every frame it
// receives, answers requests by a per-code script, and can send unsolicited, malformed, split
// or coalesced frames and drop its connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace qor::test {

using namespace std::chrono_literals;

/// One frame: command code and the complete payload bytes.
struct Frame {
    unsigned code = 0;
    std::string payload;
    /// In a scripted answer: sent this long after the request, without holding up the reading
    /// of further requests or the frames of the answer that follow it.
    std::chrono::milliseconds delay{0};
};

/// In a scripted answer: not a frame but the end of the connection, once the frames before it
/// (and, when it has a delay, that long after the request) are written.
constexpr unsigned kCloseConnection = 0x10000;

/// Payload of a reply as the controller sends it: the JSON text and one trailing byte, which
/// the receiver drops.
inline std::string replyPayload(const std::string& json) { return json + "\n"; }
/// A complete frame (header, payload, CRC) as bytes.
std::string frameBytes(unsigned code, const std::string& payload);
/// `inner` inside `depth` nested JSON arrays: nested(2, "1") is "[[1]]".
std::string nested(std::size_t depth, const std::string& inner = "");

/// A loopback listener that never accepts and whose accept queue is already full, so that the
/// system drops further connection attempts without an answer: a connect to it hangs until
/// the connecting side gives up, as towards a host that drops packets.
class UnansweredListener {
public:
    explicit UnansweredListener(const std::string& address = "127.0.0.1");
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    std::string ip() const { return address_; }
    std::string port() const { return std::to_string(port_); }
    /// False when the system answered every attempt anyway (the queue could not be filled).
    bool saturated() const { return saturated_; }

private:
    std::string address_;
    unsigned short port_ = 0;
    asio::io_context io_;
    asio::ip::tcp::acceptor listener_{io_};
    std::vector<asio::ip::tcp::socket> fillers_;
    bool saturated_ = false;
};

class FakeController {
public:
    using Responder = std::function<std::vector<Frame>(const Frame& request)>;

    /// Listens on `address`, port `port` (0 picks a free one).
    explicit FakeController(const std::string& address = "127.0.0.1", unsigned short port = 0);
    ~FakeController();
    FakeController(const FakeController&) = delete;
    FakeController& operator=(const FakeController&) = delete;

    std::string ip() const { return address_; }
    std::string port() const { return std::to_string(port_); }

    /// Answers every request of `code` with the frames the responder returns.
    void always(unsigned code, Responder responder);
    /// Answers every request of `code` with one reply frame carrying `json`.
    void reply(unsigned code, unsigned replyCode, const std::string& json);
    /// Answers the next request of `code` only (queued per code, before `always` scripts).
    void once(unsigned code, Responder responder);
    /// Scripted `once` answers that no request has consumed yet.
    std::size_t unconsumed() const;
    /// When false, connections are not read (nor answered) from then on: one accepted later is
    /// never read, one already read takes at most the frame it has begun.
    void setReading(bool reading) { reading_ = reading; }

    /// Sends a well-formed frame to every open connection.
    void send(unsigned code, const std::string& payload);
    /// Sends raw bytes to every open connection (split frames, garbage, bad CRCs).
    void sendRaw(const std::string& bytes);
    /// Closes every open connection.
    void dropConnections();

    /// Frames received so far, in order.
    std::vector<Frame> received() const;
    /// Bytes read from all connections so far.
    std::size_t bytesReceived() const;
    /// Waits until at least `count` frames have been received.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = 2000ms) const;
    /// Waits for the first frame of `code` received after the first `skip` frames.
    std::optional<Frame> waitForCode(unsigned code, std::size_t skip = 0,
                                     std::chrono::milliseconds timeout = 2000ms) const;
    /// Waits until `count` connections have been accepted in all.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout = 2000ms) const;
    std::size_t acceptedConnections() const;

private:
    struct Session;
    void accept();
    void readHeader(const std::shared_ptr<Session>& session);
    void readBody(const std::shared_ptr<Session>& session, unsigned code, unsigned length);
    void handleFrame(const std::shared_ptr<Session>& session, Frame frame);
    /// Writes one scripted frame (or ends the connection); false once it is ended.
    bool answer(const std::shared_ptr<Session>& session, const Frame& out);
    void countBytes(std::size_t count);
    template <class F>
    void runOnIo(F&& f);

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::string address_;
    unsigned short port_ = 0;
    std::thread thread_;
    std::atomic<bool> reading_{true};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Frame> received_;
    std::size_t accepted_ = 0;
    std::size_t bytes_ = 0;
    std::map<unsigned, Responder> always_;
    std::map<unsigned, std::deque<Responder>> once_;
    std::vector<std::shared_ptr<Session>> sessions_;  // touched on the I/O thread only
};

}  // namespace qor::test
