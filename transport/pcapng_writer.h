// Capture files of frames in the pcapng format, as Wireshark and tshark read them: the exact
// bytes of a TCP connection between a host and a controller, wrapped in synthesised Ethernet,
// IP and TCP headers whose sequence numbers follow the bytes, so that a reader reassembles
// frames split over segments exactly as on a real capture. Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qor::capture {

/// One end of a TCP connection.
struct Endpoint {
    std::vector<std::uint8_t> address;  ///< 4 bytes (IPv4) or 16 bytes (IPv6), network order
    std::uint16_t port = 0;
};

/// "127.0.0.1" or "::1" with `port`; none when `address` is not an IP address.
std::optional<Endpoint> makeEndpoint(const std::string& address, std::uint16_t port);

/// Writes a pcapng section with one Ethernet interface; timestamps in microseconds.
class PcapngWriter {
public:
    /// Writes the section header (naming `application` as the writer) and the interface.
    explicit PcapngWriter(std::ostream& out, const std::string& application = "qor_host");

    /// One packet (from its Ethernet header on), captured whole, at `timeMicros` after 1970.
    void packet(std::int64_t timeMicros, const std::string& bytes);
    /// False once a write to the stream failed.
    bool good() const { return out_.good(); }

private:
    void block(std::uint32_t type, const std::string& body);

    std::ostream& out_;
};

/// One TCP connection between a host and a controller, written into a capture.
class TcpConversation {
public:
    /// Payload bytes of one synthesised packet at most: a larger send becomes several
    /// segments, as every IP packet must stay within 64 KiB.
    static constexpr std::size_t kMaxSegment = 32768;

    /// `host` and `controller` must both be IPv4 or both IPv6 (std::invalid_argument).
    TcpConversation(PcapngWriter& writer, Endpoint host, Endpoint controller);

    /// The three-way handshake, opened by the host.
    void open(std::int64_t timeMicros);
    /// `bytes` sent in one segment (several when longer than kMaxSegment).
    void send(std::int64_t timeMicros, bool fromHost, const std::string& bytes);
    /// A FIN from the side that closes, acknowledged by the other.
    void close(std::int64_t timeMicros, bool byHost);

private:
    struct Side {
        Endpoint endpoint;
        std::uint8_t mac[6];
        std::uint32_t nextSeq;
    };
    void segment(std::int64_t timeMicros, bool fromHost, std::uint8_t flags, const char* data, std::size_t size);

    PcapngWriter& writer_;
    Side host_;
    Side controller_;
    bool v6_;
    std::uint16_t ipId_ = 1;
};

}  // namespace qor::capture
