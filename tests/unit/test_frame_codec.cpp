/*
 * Tests the frame codec in three parts. The CRC-32 is checked against known values and against a
 * bit-at-a-time reference on random buffers, both whole and continued over two pieces.
 * assemblySendMessage is held to byte-exact frames and to its payload limit. verifyReceiveMessage
 * gets frames split into a six-byte header and a body of payload plus CRC. The expected bytes show
 * the frame layout: two leading bytes, a big-endian 16-bit length, the low 16 bits of the code,
 * the payload, then four CRC bytes covering everything after the first two bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "transport/frame_codec.h"

namespace {

// Renders bytes as upper-case hex pairs separated by single spaces, so the two bytes 0x4E 0x0C
// give "4E 0C"; an empty input gives an empty string.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<char> bytesOf(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

TEST(Crc32, KnownValues) {
    // The CRC of nothing is 0, which is also why a continuation from previous = 0 equals a fresh
    // start.
    EXPECT_EQ(calculateCRC32(std::string()), 0u);
    EXPECT_EQ(calculateCRC32(std::string("123456789")), 0xCBF43926u);
    EXPECT_EQ(calculateCRC32(std::string("\0\0", 2)), 0x41D912FFu);  // NUL bytes count
}

// The checksum a frame carries, bit by bit: reflected polynomial 0xEDB88320, inverted before
// and after, continued from `previous`.
std::uint32_t bitwiseCrc32(const std::string& data, std::uint32_t previous = 0) {
    // XOR with previous undoes the final inversion of an earlier result, so feeding one piece's
    // CRC in as previous resumes exactly where that piece ended.
    std::uint32_t crc = previous ^ 0xFFFFFFFFU;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1U) ? 0xEDB88320U ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFU;
}

TEST(Crc32, EqualsTheBitwiseDefinitionOnRandomBuffersAndWhenContinued) {
    // A fixed seed keeps the buffers the same on every run, so a failure reproduces.
    std::mt19937 random(20261213);
    // 65535 is the largest payload and 65545 the largest frame (6 + 65535 + 4) that PayloadLimits
    // shows assemblySendMessage producing.
    for (std::size_t size : {1u, 3u, 7u, 8u, 63u, 64u, 1000u, 4096u, 65535u, 65545u}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(random());
        EXPECT_EQ(calculateCRC32(data), bitwiseCrc32(data)) << size << " bytes";
        // Continued over two pieces, as the frame reader does over its header and body.
        const std::size_t cut = size / 3;
        // With size 1 the cut is 0: the first piece is empty, its CRC is 0, and the second piece
        // is the whole buffer.
        EXPECT_EQ(calculateCRC32(data.data() + cut, size - cut, calculateCRC32(data.data(), cut)), bitwiseCrc32(data))
            << size << " bytes cut at " << cut;
    }
}

struct BuildCase {
    unsigned code;
    std::string payload;
    std::string expectedHex;
};

TEST(AssemblySendMessage, ByteExactFrames) {
    // An empty payload does not give an empty body: the length field reads 00 09 and nine bytes
    // follow, the same frame as for code 0x12002.
    const std::vector<BuildCase> cases = {
        {0x2002, "{\"robot\":1}\n",
         "4E 66 00 0C 20 02 7B 22 72 6F 62 6F 74 22 3A 31 7D 0A FA C1 F6 A0"},
        {0x2002, "", "4E 66 00 09 20 02 7B 72 6F 62 6F 74 3A 31 7D 8A DF C7 63"},
        // Only the low 16 bits of the code reach the frame.
        {0x12002, "", "4E 66 00 09 20 02 7B 72 6F 62 6F 74 3A 31 7D 8A DF C7 63"},
    };
    for (const auto& c : cases) {
        // Codes are cast to Strategy, so values outside its named members, such as 0x12002, still
        // reach the encoder.
        EXPECT_EQ(hex(assemblySendMessage(static_cast<Strategy>(c.code), c.payload)), c.expectedHex);
    }
}

TEST(AssemblySendMessage, PayloadLimits) {
    const std::string largest(65535, 'x');
    const std::string frame = assemblySendMessage(static_cast<Strategy>(0x1234), largest);
    ASSERT_EQ(frame.size(), 65545u);
    // Bytes 2 and 3 hold the payload length big-endian; 65535 fills both.
    EXPECT_EQ(hex(frame.substr(2, 2)), "FF FF");
    // One byte more no longer fits the 16-bit length field and is refused with std::length_error.
    EXPECT_THROW(assemblySendMessage(static_cast<Strategy>(0x1234), std::string(65536, 'x')), std::length_error);
}

TEST(VerifyReceiveMessage, AcceptsBuiltFramesAndRejectsBadCrc) {
    const std::string frame = assemblySendMessage(static_cast<Strategy>(0x2003), "{\"state\":3}\n");
    const auto header = bytesOf(frame.substr(0, 6));
    auto body = bytesOf(frame.substr(6));
    // The body holds the 12 payload bytes and the 4 CRC bytes; the third argument is the payload
    // length alone.
    EXPECT_EQ(verifyReceiveMessage(header, body, 12), 0);

    // Flipping the lowest bit of the last CRC byte makes the received value computed ^ 1, which
    // shows the CRC is stored most significant byte first.
    body.back() ^= 0x01;
    testing::internal::CaptureStdout();
    EXPECT_EQ(verifyReceiveMessage(header, body, 12), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Recomputed over bytes 2..17, that is length, code and the 12-byte payload, the span the CRC
    // covers.
    const std::uint32_t computed = calculateCRC32(frame.substr(2, 16));
    // The message prints the received value before the computed one, both in decimal.
    EXPECT_EQ(out, "数据包CRC校验失败" + std::to_string(computed ^ 0x01) + " != " + std::to_string(computed) + "\n");
}

TEST(VerifyReceiveMessage, EmptyAndOneBytePayloads) {
    // L = 0: accepted whatever the CRC bytes hold; the text is empty.
    const std::vector<char> header = {0x4E, 0x66, 0, 0, 0x20, 0x03};
    EXPECT_EQ(verifyReceiveMessage(header, {1, 2, 3, 4}, 0), 0);
    EXPECT_EQ(qor::frame::payloadText(nullptr, 0), "");

    // L = 1: checked normally, text empty.
    const std::string frame = assemblySendMessage(static_cast<Strategy>(0x2003), "x");
    EXPECT_EQ(verifyReceiveMessage(bytesOf(frame.substr(0, 6)), bytesOf(frame.substr(6)), 1), 0);
    // payloadText drops the last payload byte, the line feed in the next case, so one byte gives
    // empty text and eight bytes give seven.
    EXPECT_EQ(qor::frame::payloadText(frame.data() + 6, 1), "");
    EXPECT_EQ(qor::frame::payloadText("{\"a\":1}\n", 8), "{\"a\":1}");
}

TEST(VerifyReceiveMessage, MagicIsNotExamined) {
    std::string frame = assemblySendMessage(static_cast<Strategy>(0x2003), "{}\n");
    // The first two bytes lie outside the CRC span and are not compared, so replacing them still
    // verifies.
    frame[0] = 'X';
    frame[1] = 'Y';
    EXPECT_EQ(verifyReceiveMessage(bytesOf(frame.substr(0, 6)), bytesOf(frame.substr(6)), 3), 0);
}

}  // namespace
