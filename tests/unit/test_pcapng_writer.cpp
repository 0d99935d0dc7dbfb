// The pcapng writer read back by a small reader of the format: blocks well formed, packets
// with valid IP and TCP checksums, and the bytes of each direction recovered in order from the
// sequence numbers, also where a send was split into several segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "transport/pcapng_writer.h"

namespace {

using qor::capture::Endpoint;
using qor::capture::makeEndpoint;
using qor::capture::PcapngWriter;
using qor::capture::TcpConversation;
using namespace std::string_literals;

// Reads four bytes as a little-endian number, the order pcapng block fields are written in: bytes
// 4D 3C 2B 1A give 0x1A2B3C4D.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}
// Reads 1 to 4 bytes as a big-endian number, the byte order of the Ethernet, IP and TCP headers.
std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
    return v;
}
// The ones' complement sum folded to 16 bits: 0xFFFF over data that holds its own checksum.
std::uint32_t onesSum(const std::string& data) {
    // An odd last byte counts as the high half of a word whose low half is zero; carries out of 16
    // bits are then folded back in until the sum fits in 16 bits.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        sum += (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 8) |
               (i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0u);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// Holds the fields of one captured TCP segment that the tests compare; source holds 4 address
// bytes for IPv4 and 16 for IPv6.
struct Packet {
    std::uint64_t time = 0;
    bool v6 = false;
    std::string source;  // address bytes
    unsigned sourcePort = 0;
    unsigned destinationPort = 0;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    unsigned flags = 0;
    std::string payload;
};

// Reads a capture the way a reader of the format would; every check failure is a test failure.
std::vector<Packet> readCapture(const std::string& file, std::string* application = nullptr) {
    std::vector<Packet> packets;
    std::size_t at = 0;
    int blocks = 0;
    // Each block starts with its type and total length and ends with the length repeated. The
    // first block must be the section header, the second the interface description, and every
    // later one an enhanced packet block.
    while (at < file.size()) {
        const std::uint32_t type = le32(file, at);
        const std::uint32_t total = le32(file, at + 4);
        EXPECT_EQ(total % 4, 0u);
        EXPECT_EQ(le32(file, at + total - 4), total) << "trailing length of block " << blocks;
        const std::string body = file.substr(at + 8, total - 12);
        if (blocks == 0) {
            EXPECT_EQ(type, 0x0A0D0D0Au);
            EXPECT_EQ(le32(body, 0), 0x1A2B3C4Du);
            // Options start at offset 16 of the section header body. The first option's length is
            // the upper half of its little-endian code-and-length word, and its value follows at
            // offset 20.
            if (application && body.size() > 16) *application = body.substr(20, le32(body, 16) >> 16);
        } else if (blocks == 1) {
            EXPECT_EQ(type, 1u);
            EXPECT_EQ(body[0], 1);  // Ethernet
        } else {
            EXPECT_EQ(type, 6u);
            Packet p;
            // The timestamp is stored as high and low 32-bit halves. The captured and original
            // lengths must agree, so no packet is truncated.
            p.time = (std::uint64_t{le32(body, 4)} << 32) | le32(body, 8);
            const std::uint32_t captured = le32(body, 12);
            EXPECT_EQ(le32(body, 16), captured);
            const std::string frame = body.substr(20, captured);
            // The Ethernet header is 14 bytes with the EtherType at offset 12: 0x86DD for IPv6,
            // 0x0800 for IPv4.
            const unsigned etherType = be(frame, 12, 2);
            p.v6 = etherType == 0x86DD;
            EXPECT_TRUE(p.v6 || etherType == 0x0800);
            std::string ip = frame.substr(14);
            std::string pseudo;
            std::string tcp;
            // The IPv6 header is a fixed 40 bytes, its payload length must equal the TCP segment
            // size, and its next header must be 6 (TCP). The pseudo header is both addresses, the
            // 32-bit TCP length, three zero bytes and 6.
            if (p.v6) {
                EXPECT_EQ(be(ip, 4, 2), ip.size() - 40);
                EXPECT_EQ(ip[6], 6);
                p.source = ip.substr(8, 16);
                tcp = ip.substr(40);
                pseudo = ip.substr(8, 32) + std::string{0, 0, static_cast<char>(tcp.size() >> 8),
                                                        static_cast<char>(tcp.size() & 0xFF), 0, 0, 0, 6};
            } else {
                // 0x45 means IPv4 with a 20-byte header and no options, so TCP starts at offset
                // 20; the header's checksum and total length must also be right.
                EXPECT_EQ(ip[0], 0x45);
                EXPECT_EQ(be(ip, 2, 2), ip.size());
                EXPECT_EQ(onesSum(ip.substr(0, 20)), 0xFFFFu) << "IP checksum";
                p.source = ip.substr(12, 4);
                tcp = ip.substr(20);
                // The IPv4 pseudo header is both addresses, a zero byte, protocol 6 and the 16-bit
                // TCP length.
                pseudo = ip.substr(12, 8) + std::string{0, 6, static_cast<char>(tcp.size() >> 8),
                                                        static_cast<char>(tcp.size() & 0xFF)};
            }
            // The sum over the pseudo header and the segment comes to 0xFFFF only if the TCP
            // checksum field is correct.
            EXPECT_EQ(onesSum(pseudo + tcp), 0xFFFFu) << "TCP checksum";
            p.sourcePort = be(tcp, 0, 2);
            p.destinationPort = be(tcp, 2, 2);
            p.seq = be(tcp, 4, 4);
            p.ack = be(tcp, 8, 4);
            // Flags sit in byte 13; taking the payload after 20 bytes relies on the writer adding
            // no TCP options.
            p.flags = static_cast<unsigned char>(tcp[13]);
            p.payload = tcp.substr(20);
            packets.push_back(p);
        }
        at += total;
        ++blocks;
    }
    // The blocks must end exactly at the end of the file.
    EXPECT_EQ(at, file.size());
    return packets;
}

// A bad address fails the test, but a default Endpoint is still returned so the test goes on.
Endpoint endpoint(const std::string& address, std::uint16_t port) {
    auto e = makeEndpoint(address, port);
    EXPECT_TRUE(e.has_value()) << address;
    return e.value_or(Endpoint{});
}

TEST(PcapngWriter, EachDirectionReadsBackInOrder) {
    for (const std::string address : {"127.0.0.1", "::1"}) {
        std::ostringstream out;
        PcapngWriter writer(out, "qor test");
        TcpConversation tcp(writer, endpoint(address, 40001), endpoint(address, 9000));
        const std::string request = "request\0bytes"s;
        // Two full segments plus 100 bytes force the reply into three segments; the marked byte
        // shows where the second one begins.
        std::string reply(2 * TcpConversation::kMaxSegment + 100, 'r');
        reply[TcpConversation::kMaxSegment] = 'X';  // the first byte of the second segment
        tcp.open(1'700'000'000'000'000);
        tcp.send(1'700'000'000'000'100, true, request);
        tcp.send(1'700'000'000'000'200, false, reply);
        tcp.send(1'700'000'000'000'300, true, "tail");
        tcp.close(1'700'000'000'000'400, true);
        ASSERT_TRUE(writer.good());

        std::string application;
        const std::vector<Packet> packets = readCapture(out.str(), &application);
        EXPECT_EQ(application, "qor test");
        // Handshake, one request segment, three reply segments, one more, FIN and its ACK.
        ASSERT_EQ(packets.size(), 10u) << address;
        EXPECT_EQ(packets[0].flags, 0x02u);  // SYN
        EXPECT_EQ(packets[1].flags, 0x12u);  // SYN, ACK
        EXPECT_EQ(packets[1].ack, packets[0].seq + 1);
        EXPECT_EQ(packets[8].flags, 0x11u);  // FIN, ACK
        // Index 3 is the request segment, since packets 0 to 2 are the handshake.
        EXPECT_EQ(packets[3].time, 1'700'000'000'000'100u);
        EXPECT_EQ(packets[4].payload.size(), TcpConversation::kMaxSegment);
        EXPECT_EQ(packets[5].payload[0], 'X');
        for (const Packet& p : packets) EXPECT_EQ(p.v6, address == "::1");

        // Each side's bytes, placed by sequence number, are exactly what was sent; every
        // segment acknowledges all the other side had sent.
        std::map<unsigned, std::string> streams;
        std::map<unsigned, std::uint32_t> firstSeq;
        std::map<unsigned, std::uint32_t> next;
        for (const Packet& p : packets) {
            // A SYN takes up one sequence number, so each side's data starts at its SYN's sequence
            // number plus one.
            if (p.flags & 0x02) {
                firstSeq[p.sourcePort] = p.seq + 1;
                next[p.sourcePort] = p.seq + 1;
                continue;
            }
            const unsigned other = p.sourcePort == 9000 ? 40001 : 9000;
            EXPECT_EQ(p.ack, next[other]);
            EXPECT_EQ(p.seq, next[p.sourcePort]);
            std::string& stream = streams[p.sourcePort];
            // Unsigned 32-bit subtraction gives the correct offset even if sequence numbers wrap
            // past 2^32.
            EXPECT_EQ(p.seq - firstSeq[p.sourcePort], stream.size());
            stream += p.payload;
            // A FIN, like a SYN, takes up one sequence number beyond the payload.
            next[p.sourcePort] = p.seq + static_cast<std::uint32_t>(p.payload.size()) + ((p.flags & 0x01) ? 1 : 0);
        }
        EXPECT_EQ(streams[40001], request + "tail");
        EXPECT_EQ(streams[9000], reply);
    }
}

TEST(PcapngWriter, AddressesMustBeIpAndOfOneFamily) {
    EXPECT_FALSE(makeEndpoint("controller.local", 1).has_value());
    EXPECT_FALSE(makeEndpoint("", 1).has_value());
    EXPECT_EQ(endpoint("192.168.1.13", 6001).address, (std::vector<std::uint8_t>{192, 168, 1, 13}));
    std::ostringstream out;
    PcapngWriter writer(out);
    // Endpoints of mixed families, or default-constructed ones, make the conversation throw
    // std::invalid_argument.
    EXPECT_THROW(TcpConversation(writer, endpoint("127.0.0.1", 1), endpoint("::1", 2)), std::invalid_argument);
    EXPECT_THROW(TcpConversation(writer, Endpoint{}, Endpoint{}), std::invalid_argument);
}

}  // namespace
