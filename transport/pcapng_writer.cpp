/*
 * Builds a pcapng capture from byte streams. PcapngWriter writes the section header and one
 * Ethernet interface description when it is constructed, then wraps each frame handed to it in an
 * enhanced packet block. TcpConversation builds the Ethernet, IPv4 or IPv6, and TCP headers with
 * their checksums around each segment and passes the frame to the writer. Each Side keeps its own
 * next sequence number, and segment advances it after every packet, so the order of open, send and
 * close calls fixes the sequence and acknowledgement numbers a reader sees. pcapng fields are
 * little-endian, while the synthesised packet headers are big-endian.
 */
#include "transport/pcapng_writer.h"

#include <algorithm>
#include <stdexcept>

#include <asio/ip/address.hpp>

namespace qor::capture {

namespace {

// pcapng block types and the values of its headers.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kLinkEthernet = 1;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionUserApplication = 4;  // of the section header

// Header sizes and fields of the synthesised packets.
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kIpv4Header = 20;
constexpr std::size_t kTcpHeader = 20;
constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86DD;
constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kTtl = 64;
constexpr std::uint16_t kWindow = 65535;
constexpr std::uint8_t kFin = 0x01;
constexpr std::uint8_t kSyn = 0x02;
constexpr std::uint8_t kPush = 0x08;
constexpr std::uint8_t kAck = 0x10;
// Initial sequence numbers: any value does; fixed ones make the files reproducible.
constexpr std::uint32_t kHostIsn = 0x10000000;
constexpr std::uint32_t kControllerIsn = 0x20000000;

// pcapng is written little-endian (the byte-order magic tells readers so), whatever the machine.
void putLe16(std::string& out, std::uint16_t v) {
    // Low byte first, so 0x0102 is written as 02 01.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void putLe32(std::string& out, std::uint32_t v) {
    putLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putLe16(out, static_cast<std::uint16_t>(v >> 16));
}
void putBe16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}
void putBe32(std::string& out, std::uint32_t v) {
    putBe16(out, static_cast<std::uint16_t>(v >> 16));
    putBe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}
void putBytes(std::string& out, const std::vector<std::uint8_t>& bytes) { out.append(bytes.begin(), bytes.end()); }
// Block bodies and option values must end on a 32-bit boundary, so zeros are appended; for
// example, a size of 13 grows to 16.
void padTo4(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

// The Internet checksum (ones' complement sum of 16-bit words) over `data`, continuing `sum`.
std::uint32_t sumWords(const std::string& data, std::uint32_t sum = 0) {
    // Bytes are paired as big-endian words. An odd last byte counts as the high half of a
    // zero-padded word; for example, 01 02 03 sums to 0x0102 + 0x0300 = 0x0402.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        sum += (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 8) |
               static_cast<unsigned char>(data[i + 1]);
    }
    if (data.size() % 2 != 0) sum += static_cast<std::uint32_t>(static_cast<unsigned char>(data.back())) << 8;
    return sum;
}
std::uint16_t finishSum(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}
// Overwrites two bytes in place, so a checksum can be summed over a zeroed field and patched in
// afterwards.
void setBe16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v >> 8);
    out[at + 1] = static_cast<char>(v & 0xFF);
}

}  // namespace

// On success the address holds 4 or 16 bytes in network order, as chosen by the parsed family; on
// a parse error no Endpoint is made.
std::optional<Endpoint> makeEndpoint(const std::string& address, std::uint16_t port) {
    asio::error_code ec;
    const asio::ip::address parsed = asio::ip::make_address(address, ec);
    if (ec) return std::nullopt;
    Endpoint endpoint;
    endpoint.port = port;
    if (parsed.is_v4()) {
        const auto bytes = parsed.to_v4().to_bytes();
        endpoint.address.assign(bytes.begin(), bytes.end());
    } else {
        const auto bytes = parsed.to_v6().to_bytes();
        endpoint.address.assign(bytes.begin(), bytes.end());
    }
    return endpoint;
}

PcapngWriter::PcapngWriter(std::ostream& out, const std::string& application) : out_(out) {
    std::string header;
    // The section header body is the byte-order magic, version 1.0, then a 64-bit section length
    // of all ones (unknown), written as two 32-bit words.
    putLe32(header, kByteOrderMagic);
    putLe16(header, 1);  // version 1.0
    putLe16(header, 0);
    putLe32(header, 0xFFFFFFFF);  // section length: not given
    putLe32(header, 0xFFFFFFFF);
    // The option is written only when it has a value that fits the 16-bit option length. The value
    // is padded to 4 bytes and followed by the end-of-options option.
    if (!application.empty() && application.size() <= 0xFFFF) {
        putLe16(header, kOptionUserApplication);
        putLe16(header, static_cast<std::uint16_t>(application.size()));
        header += application;
        padTo4(header);
        putLe16(header, kOptionEnd);
        putLe16(header, 0);
    }
    block(kSectionHeader, header);

    // The interface body is the link type, a reserved zero, and a snapshot length of 0.
    std::string interface;
    putLe16(interface, kLinkEthernet);
    putLe16(interface, 0);
    putLe32(interface, 0);  // snapshot length: no limit
    block(kInterfaceDescription, interface);
}

void PcapngWriter::packet(std::int64_t timeMicros, const std::string& bytes) {
    // No timestamp-resolution option is written, so readers take the default of microseconds. The
    // 64-bit value is stored as its high half, then its low half.
    const auto time = static_cast<std::uint64_t>(timeMicros);
    std::string body;
    putLe32(body, 0);  // interface 0
    putLe32(body, static_cast<std::uint32_t>(time >> 32));
    putLe32(body, static_cast<std::uint32_t>(time & 0xFFFFFFFF));
    // The captured length equals the original length, so every packet is recorded whole.
    putLe32(body, static_cast<std::uint32_t>(bytes.size()));
    putLe32(body, static_cast<std::uint32_t>(bytes.size()));
    body += bytes;
    padTo4(body);
    block(kEnhancedPacket, body);
}

void PcapngWriter::block(std::uint32_t type, const std::string& body) {
    // The total is the body plus 12 bytes (type, leading length, trailing length). It is written
    // at both ends so readers can walk backwards; for example, a 28-byte body gives 40. Callers
    // must already have padded the body to 4 bytes.
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    std::string out;
    out.reserve(total);
    putLe32(out, type);
    putLe32(out, total);
    out += body;
    putLe32(out, total);
    out_.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Both MAC addresses are fixed and have the locally administered bit set in the first byte.
TcpConversation::TcpConversation(PcapngWriter& writer, Endpoint host, Endpoint controller)
    : writer_(writer),
      host_{std::move(host), {0x02, 0, 0, 0, 0, 0x01}, kHostIsn},
      controller_{std::move(controller), {0x02, 0, 0, 0, 0, 0x02}, kControllerIsn},
      v6_(host_.endpoint.address.size() == 16) {
    const std::size_t size = host_.endpoint.address.size();
    // v6_ was taken from the host's address alone, so the controller's address must have the same
    // size.
    if ((size != 4 && size != 16) || controller_.endpoint.address.size() != size) {
        throw std::invalid_argument("a TCP conversation needs two IPv4 or two IPv6 addresses");
    }
}

// All three segments carry the same timestamp. SYN and SYN-ACK each use one sequence number, so
// the final ACK acknowledges 0x20000001 and carries sequence 0x10000001.
void TcpConversation::open(std::int64_t timeMicros) {
    segment(timeMicros, true, kSyn, nullptr, 0);
    segment(timeMicros, false, kSyn | kAck, nullptr, 0);
    segment(timeMicros, true, kAck, nullptr, 0);
}

void TcpConversation::send(std::int64_t timeMicros, bool fromHost, const std::string& bytes) {
    // An empty string sends nothing. For example, 70000 bytes go out as segments of 32768, 32768
    // and 4464.
    for (std::size_t at = 0; at < bytes.size(); at += kMaxSegment) {
        const std::size_t size = std::min(kMaxSegment, bytes.size() - at);
        segment(timeMicros, fromHost, kPush | kAck, bytes.data() + at, size);
    }
}

void TcpConversation::close(std::int64_t timeMicros, bool byHost) {
    // Only the closing side sends a FIN. The other side's ACK covers it, because the FIN has just
    // advanced the closer's nextSeq by one.
    segment(timeMicros, byHost, kFin | kAck, nullptr, 0);
    segment(timeMicros, !byHost, kAck, nullptr, 0);
}

void TcpConversation::segment(std::int64_t timeMicros, bool fromHost, std::uint8_t flags, const char* data,
                              std::size_t size) {
    // Only the sender's side is written to, since its nextSeq advances at the end.
    Side& from = fromHost ? host_ : controller_;
    const Side& to = fromHost ? controller_ : host_;

    std::string tcp;
    putBe16(tcp, from.endpoint.port);
    putBe16(tcp, to.endpoint.port);
    putBe32(tcp, from.nextSeq);
    // Before the handshake's first answer nothing is acknowledged yet.
    const bool acknowledges = (flags & kAck) != 0;
    // The acknowledgement is everything the other side has sent so far, that is, its nextSeq.
    putBe32(tcp, acknowledges ? to.nextSeq : 0);
    // The data offset is counted in 32-bit words in the high nibble: 20 / 4 = 5 gives 0x50, with
    // no options.
    tcp += static_cast<char>((kTcpHeader / 4) << 4);
    tcp += static_cast<char>(flags);
    putBe16(tcp, kWindow);
    putBe16(tcp, 0);  // checksum, below
    putBe16(tcp, 0);  // urgent pointer
    if (size > 0) tcp.append(data, size);

    // The TCP checksum covers a pseudo-header of the addresses, the protocol and the length.
    std::string pseudo;
    putBytes(pseudo, from.endpoint.address);
    putBytes(pseudo, to.endpoint.address);
    // The IPv6 pseudo-header uses a 32-bit length, then three zero bytes and the protocol, which
    // putBe32 writes as 00 00 00 06. The IPv4 form is a zero byte, the protocol, and a 16-bit
    // length.
    if (v6_) {
        putBe32(pseudo, static_cast<std::uint32_t>(tcp.size()));
        putBe32(pseudo, kProtocolTcp);
    } else {
        pseudo += '\0';
        pseudo += static_cast<char>(kProtocolTcp);
        putBe16(pseudo, static_cast<std::uint16_t>(tcp.size()));
    }
    // The pseudo-header is 12 or 40 bytes, an even count, so its sum can seed the TCP sum without
    // shifting word alignment. The result is patched into offset 16, which was zero while summing.
    setBe16(tcp, 16, finishSum(sumWords(tcp, sumWords(pseudo))));

    std::string ip;
    if (v6_) {
        putBe32(ip, 0x60000000);  // version 6, no traffic class, no flow label
        // The IPv6 payload length counts only the TCP segment, whereas the IPv4 total length
        // counts the IP header as well.
        putBe16(ip, static_cast<std::uint16_t>(tcp.size()));
        ip += static_cast<char>(kProtocolTcp);
        ip += static_cast<char>(kTtl);
        putBytes(ip, from.endpoint.address);
        putBytes(ip, to.endpoint.address);
    } else {
        ip += static_cast<char>(0x45);  // version 4, 20-byte header
        ip += '\0';
        putBe16(ip, static_cast<std::uint16_t>(kIpv4Header + tcp.size()));
        // One counter serves both directions and wraps at 16 bits.
        putBe16(ip, ipId_++);
        putBe16(ip, 0x4000);  // don't fragment
        ip += static_cast<char>(kTtl);
        ip += static_cast<char>(kProtocolTcp);
        putBe16(ip, 0);  // checksum, below
        putBytes(ip, from.endpoint.address);
        putBytes(ip, to.endpoint.address);
        // The IPv4 checksum covers only the 20-byte header and is patched into offset 10.
        setBe16(ip, 10, finishSum(sumWords(ip)));
    }

    std::string packet;
    packet.reserve(kEthernetHeader + ip.size() + tcp.size());
    // The Ethernet header is the destination MAC, then the source MAC, then the EtherType.
    packet.append(reinterpret_cast<const char*>(to.mac), 6);
    packet.append(reinterpret_cast<const char*>(from.mac), 6);
    putBe16(packet, v6_ ? kEtherIpv6 : kEtherIpv4);
    packet += ip;
    packet += tcp;
    writer_.packet(timeMicros, packet);

    // SYN and FIN take one sequence number each; data its length.
    from.nextSeq += static_cast<std::uint32_t>(size) + ((flags & (kSyn | kFin)) ? 1 : 0);
}

}  // namespace qor::capture
