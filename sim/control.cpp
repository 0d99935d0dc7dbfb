/*
 * Runs the simulator's text control port. Clients connect over TCP, send one command per line and
 * get one answer line back, through which they read or change the fault switches, restore them, or
 * read a bounded trace of frames the simulator received. ControlServer accepts and counts clients,
 * computes the answers, and owns faults_, initial_ and the trace. Each Client runs its own chain
 * of asio handlers (read a line, write the answer, read again), holding itself alive through
 * shared_from_this. start must be called to listen; stop, which the destructor also runs, closes
 * the acceptor and every client.
 */
#include "sim/control.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "messaging/json_text.h"
#include "sim/listen.h"
#include "sim/options.h"

namespace qor::sim {

namespace {

using asio::ip::tcp;

/// How long a refused client may go on sending before it is closed: its refusal must not be
/// lost to a reset caused by bytes nobody read.
constexpr std::chrono::seconds kLingerTimeout{2};
constexpr std::size_t kMaxEchoed = 64;  ///< bytes of a client's text quoted in an error
// One hour: the largest reply delay that set accepts.
constexpr int kMaxDelayMs = 3600 * 1000;
// INT_MAX held as unsigned long; this is the upper bound for counts parsed from the control port.
constexpr unsigned long kMaxCount = std::numeric_limits<int>::max();

// Returned for "help"; like every other answer, it ends in a line feed.
const char* const kHelp =
    "commands: get | set NAME VALUE | reset | trace [N] | trace clear | help; switches: reply-delay-ms N, "
    "drop-after N, bad-crc-every N, mute-after N (0: off), silent-code CODES, wrong-types-code CODES, "
    "refuse-code CODES (CODE,CODE... or none), mute on|off\n";

// At most `max` bytes of `text` as printable ASCII: other bytes as \xNN, so that nothing a
// client sends can break an answer line or the JSON around it.
std::string printable(const std::string& text, std::size_t max) {
    std::string out;
    // Stops after max bytes, and a longer text gets "..." appended, so "abcdef" with max 3 gives
    // "abc...".
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            char escaped[8];
            // Example: a tab becomes \x09 and byte 0xC3 becomes \xC3; the four characters plus the
            // terminator fit in escaped.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    if (text.size() > max) out += "...";
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        // Runs of spaces and tabs separate words, so "set  mute\ton" gives set, mute, on, and a
        // blank line gives no words.
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t", start);
        out.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return out;
}

Json::Value codeList(const std::set<unsigned>& codes) {
    Json::Value list(Json::arrayValue);
    // The set is ordered, so the list is ascending and has no duplicates.
    for (unsigned code : codes) list.append(code);
    return list;
}

std::string jsonLine(const Json::Value& value) {
    std::string text = qor::json::write(value);
    // Adds the line feed only when the writer did not, so every answer ends in exactly one line
    // feed.
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

class ControlServer::Client : public std::enable_shared_from_this<Client> {
public:
    // The input buffer's limit is kMaxLine plus one byte for the line feed; a longer line makes
    // async_read_until fail with not_found.
    Client(ControlServer& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), input_(kMaxLine + 1), timer_(server.io_) {}

    void start() { read(); }

    /// Sends "error `reason`" and closes once the client stops sending (or kLingerTimeout).
    void refuse(const std::string& reason) { write("error " + reason + "\n", true); }

    void close() {
        // Returns at once on a second call, which can come from the timer, a failed read or write,
        // or stop.
        if (closed_) return;
        closed_ = true;
        // forget drops the server's shared pointer, which may be the last one, so this local copy
        // keeps the object alive until close returns.
        auto self = shared_from_this();  // the server's reference goes in forget()
        timer_.cancel();
        asio::error_code ec;
        // Closing cancels the pending operations; their handlers then see closed_ and return.
        socket_.close(ec);
        server_.forget(this);
    }

private:
    void read() {
        asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](const asio::error_code& ec, std::size_t size) {
            if (self->closed_) return;
            // The buffer filled without a line feed. The partial line cannot be answered, so the
            // client is refused.
            if (ec == asio::error::not_found) {
                return self->refuse("line longer than " + std::to_string(kMaxLine) + " bytes");
            }
            if (ec) return self->close();
            const auto begin = asio::buffers_begin(self->input_.data());
            // size counts the line feed, which size - 1 leaves out. consume then drops the whole
            // line, leaving any bytes after it for the next read.
            std::string line(begin, begin + static_cast<std::ptrdiff_t>(size - 1));
            self->input_.consume(size);
            // Strips the carriage return so that CRLF line endings are accepted.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The next read starts only once this answer is written, so a client's lines are
            // answered one at a time and in order.
            self->write(self->server_.answer(line), false);
        });
    }

    void write(std::string text, bool thenClose) {
        // output_ keeps the text alive while async_write reads from it.
        output_ = std::move(text);
        // A client that does not take its answer within kWriteTimeout is closed by this timer.
        timer_.expires_after(kWriteTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->close();  // the client does not take its answer
        });
        asio::async_write(socket_, asio::buffer(output_), [self = shared_from_this(), thenClose](const asio::error_code& ec, std::size_t) {
            if (self->closed_) return;
            // Cancelling makes the timer handler run with an error, so it does not close the
            // client.
            self->timer_.cancel();
            if (ec) return self->close();
            // After a refusal no further line is read; the connection lingers instead.
            if (thenClose) return self->linger();
            self->read();
        });
    }

    // The answer is out: nothing more is sent, and what still comes is read and dropped until
    // the client closes or the linger time is over.
    void linger() {
        asio::error_code ec;
        // Shutting the send side tells the client the answer is complete, while the socket still
        // takes in its bytes.
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        timer_.expires_after(kLingerTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& waited) {
            // Closes after kLingerTimeout if the client has not closed first.
            if (!waited) self->close();
        });
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (self->closed_) return;
            // Any error, including the client's end of stream, ends the drain and closes the
            // connection.
            if (ec) return self->close();
            self->drain();
        });
    }

    ControlServer& server_;
    tcp::socket socket_;
    asio::streambuf input_;  // bounded: a line that does not fit is refused
    asio::steady_timer timer_;
    std::string output_;
    // drain reads into this buffer; its contents are never looked at.
    std::array<char, 4096> scratch_{};
    bool closed_ = false;
};

ControlServer::ControlServer(asio::io_context& io, Faults& faults, ControlOptions options, Log& log)
    : io_(io), faults_(faults), initial_(faults), options_(std::move(options)), log_(log), acceptor_(io), retry_(io) {}

ControlServer::~ControlServer() { stop(); }

void ControlServer::start() {
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options_.address, ec);
    if (ec) throw std::runtime_error("invalid control address \"" + options_.address + "\": " + ec.message());
    listenOn(acceptor_, tcp::endpoint(address, options_.port), ec);
    // The port actually bound is stored, so a requested port 0 reports the port the system chose.
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) {
        throw std::runtime_error("cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                                 " for the control port: " + ec.message());
    }
    accept();
}

void ControlServer::stop() {
    // acceptEach reads stopped_, so no new client is accepted once it is set.
    stopped_ = true;
    asio::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    // Iterates over a copy, since each close erases its client from clients_ through forget.
    const auto clients = clients_;  // close() removes each from the set
    for (const auto& client : clients) client->close();
}

void ControlServer::accept() {
    acceptEach(acceptor_, retry_, stopped_, [this](tcp::socket socket) {
        // Connections beyond kMaxClients still get a refusal message until twice that many are
        // open; past that, they are dropped at once. Example: if kMaxClients were 4, the fifth to
        // eighth connections would read the error and the ninth would be closed silently.
        if (clients_.size() >= 2 * kMaxClients) {
            // Beyond the clients being told that they are too many: closed without a word.
            asio::error_code ignored;
            socket.close(ignored);
            return;
        }
        auto client = std::make_shared<Client>(*this, std::move(socket));
        // Refused clients are inserted too, so they count toward both limits until they close.
        clients_.insert(client);
        if (clients_.size() > kMaxClients) {
            client->refuse("too many control clients (at most " + std::to_string(kMaxClients) + ")");
        } else {
            client->start();
        }
    });
}

void ControlServer::forget(const Client* client) {
    // Searches linearly by address, because the set holds shared pointers and cannot be looked up
    // by a raw pointer.
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            clients_.erase(it);
            return;
        }
    }
}

std::string ControlServer::answer(const std::string& line) {
    const std::vector<std::string> w = words(line);
    // An empty line has no command and falls through to the "empty line" error below.
    const std::string command = w.empty() ? std::string() : w[0];
    try {
        // Each command matches only with its exact word count; any other count falls through to
        // the error lines after the try.
        if (command == "get" && w.size() == 1) return switches();
        if (command == "set" && w.size() == 3) {
            set(w[1], w[2]);
            log_.line(Log::Stream::Output, "qor-sim: control: set " + w[1] + " " + w[2]);
            return "ok\n";
        }
        if (command == "reset" && w.size() == 1) {
            // Restores only the switches; the trace is kept.
            faults_ = initial_;
            log_.line(Log::Stream::Output, "qor-sim: control: reset");
            return "ok\n";
        }
        // Tested before the numeric form, so "clear" never reaches parseNumber.
        if (command == "trace" && w.size() == 2 && w[1] == "clear") {
            trace_.clear();
            return "ok\n";
        }
        if (command == "trace" && w.size() <= 2) {
            // Without N, the whole buffer of kTraceEntries entries is asked for; "trace 0" gives
            // an empty list.
            return trace(w.size() == 1 ? kTraceEntries : parseNumber("trace", w[1], 0, kMaxCount));
        }
        if (command == "help" && w.size() == 1) return kHelp;
    } catch (const std::invalid_argument& e) {
        // The error text may carry the client's own words, so it is escaped and cut like any other
        // echo.
        return "error " + printable(e.what(), 4 * kMaxEchoed) + "\n";
    }
    if (command.empty()) return "error empty line\n";
    // A known command with the wrong number of words, such as "reset now", gets this hint rather
    // than "unknown command".
    if (command == "get" || command == "set" || command == "reset" || command == "trace" || command == "help") {
        return "error wrong number of words for " + command + " (see help)\n";
    }
    return "error unknown command \"" + printable(command, kMaxEchoed) + "\" (see help)\n";
}

void ControlServer::set(const std::string& name, const std::string& value) {
    // The bound of kMaxCount means the cast to int never goes past INT_MAX. A value of 0 switches
    // a counter off, as the help text says.
    const auto count = [&] { return static_cast<int>(parseNumber(name, value, 0, kMaxCount)); };
    if (name == "reply-delay-ms") {
        // Delays have their own bound of one hour rather than kMaxCount.
        faults_.replyDelayMs = static_cast<int>(parseNumber(name, value, 0, kMaxDelayMs));
    } else if (name == "drop-after") {
        faults_.dropAfter = count();
    } else if (name == "bad-crc-every") {
        faults_.badCrcEvery = count();
    } else if (name == "mute-after") {
        faults_.muteAfter = count();
    } else if (name == "silent-code") {
        faults_.silentCodes = parseCodes(name, value);
    } else if (name == "wrong-types-code") {
        faults_.wrongTypesCodes = parseCodes(name, value);
    } else if (name == "refuse-code") {
        faults_.refuseCodes = parseCodes(name, value);
    } else if (name == "mute") {
        // Only the exact words on and off are accepted, so "ON" throws.
        if (value != "on" && value != "off") throw std::invalid_argument("invalid value \"" + value + "\" for mute: expected on or off");
        faults_.mute = value == "on";
    } else {
        throw std::invalid_argument("unknown switch \"" + name + "\" (see help)");
    }
}

std::string ControlServer::switches() const {
    Json::Value value(Json::objectValue);
    value["reply-delay-ms"] = faults_.replyDelayMs;
    value["drop-after"] = faults_.dropAfter;
    value["bad-crc-every"] = faults_.badCrcEvery;
    value["mute-after"] = faults_.muteAfter;
    value["mute"] = faults_.mute;
    value["silent-code"] = codeList(faults_.silentCodes);
    value["wrong-types-code"] = codeList(faults_.wrongTypesCodes);
    value["refuse-code"] = codeList(faults_.refuseCodes);
    // The answer is a single JSON line, with each code list as a sorted array.
    return jsonLine(value);
}

std::string ControlServer::trace(std::size_t last) const {
    Json::Value list(Json::arrayValue);
    // Example: with 5 entries and last 2, skip is 3, so entries 4 and 5 are listed; a last larger
    // than the trace lists all of it.
    const std::size_t skip = trace_.size() > last ? trace_.size() - last : 0;
    for (auto it = trace_.begin() + static_cast<std::ptrdiff_t>(skip); it != trace_.end(); ++it) {
        Json::Value entry(Json::objectValue);
        // seq and size go out as 64-bit unsigned values, so large counts are not cut down to int.
        entry["seq"] = Json::UInt64(it->seq);
        entry["service"] = serviceName(it->service);
        entry["connection"] = it->connection;
        entry["code"] = it->code;
        entry["size"] = Json::UInt64(it->size);
        entry["text"] = it->text;
        list.append(std::move(entry));
    }
    return jsonLine(list);
}

void ControlServer::record(const FrameEvent& frame) noexcept {
    // Only frames the simulator received are traced; frames it sent are ignored.
    if (frame.sent) return;
    try {
        // One trailing line feed dropped: the text reads as the request's JSON.
        std::size_t size = frame.text.size();
        // shown leaves out one trailing line feed, while size keeps the full frame length.
        const std::size_t shown = !frame.text.empty() && frame.text.back() == '\n' ? size - 1 : size;
        // Taking kTraceText + 1 bytes lets printable see that the text is longer and append "...",
        // without copying the whole frame.
        std::string text = printable(frame.text.substr(0, std::min(shown, kTraceText + 1)), kTraceText);
        // The oldest entry is dropped once kTraceEntries are held, so the trace stays bounded.
        if (trace_.size() == kTraceEntries) trace_.pop_front();
        // seq is ++received_, so it counts from 1 and keeps rising across entries dropped from the
        // buffer and across "trace clear".
        trace_.push_back({++received_, frame.service, frame.connection, frame.code, size, std::move(text)});
    } catch (const std::exception&) {
        // Out of memory: the trace misses this frame; serving goes on.
    }
}

}  // namespace qor::sim
