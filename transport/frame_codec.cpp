/*
 * Builds outgoing frames and checks the CRC of received ones. A frame's CRC covers the four length
 * and code bytes after the magic, then the payload; the header CRC is passed as the starting value
 * of the payload CRC. The sending and receiving sides chain the CRC in this same order.
 * verifyReceiveMessage and verifyReceiveFrame return 0 or -1 and write a line on a mismatch;
 * frameCrcMatches only compares.
 */
#include "transport/frame_codec.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "transport/console.h"

namespace {

// Big-endian: for v = 0x1234, p[0] is 0x12 and p[1] is 0x34; bits above the low 16 are dropped.
void putU16(char* p, unsigned v) {
    p[0] = static_cast<char>((v >> 8) & 0xFF);
    p[1] = static_cast<char>(v & 0xFF);
}

void putU32(char* p, std::uint32_t v) {
    putU16(p, v >> 16);
    putU16(p + 2, v & 0xFFFF);
}

}  // namespace

std::uint32_t calculateCRC32(const char* data, std::size_t size, std::uint32_t previous) {
    // zlib's crc32 is this very function (reflected polynomial 0xEDB88320, inverted before and
    // after), computed several bytes at a time; it takes at most a uInt of bytes per call.
    uLong crc = previous;
    const auto* bytes = reinterpret_cast<const Bytef*>(data);
    while (size > 0) {
        // Chunks of 1 GiB always fit in a uInt, so a 3 GiB range takes three crc32 calls, each
        // carrying on from the last one's result.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, std::size_t{1} << 30));
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t calculateCRC32(const std::string& data) {
    return calculateCRC32(data.data(), data.size());
}

void assembleFrameInto(std::string& frame, Strategy code, const std::string& payload) {
    static const std::string substitute(qor::frame::kEmptyPayloadSubstitute);
    const std::string& body = payload.empty() ? substitute : payload;
    // Checked before the cast below, so the 16-bit length field never holds a truncated length.
    if (body.size() > qor::frame::kMaxPayload) {
        throw std::length_error("payload of " + std::to_string(body.size()) +
                                " bytes exceeds the 65535-byte frame limit");
    }
    const auto length = static_cast<unsigned>(body.size());
    char header[qor::frame::kHeaderSize];
    header[0] = static_cast<char>(qor::frame::kMagic0);
    header[1] = static_cast<char>(qor::frame::kMagic1);
    putU16(&header[2], length);
    // Only the low 16 bits reach the frame: code 0x12345 is sent as 0x2345.
    putU16(&header[4], static_cast<unsigned>(code) & 0xFFFFU);
    char crc[qor::frame::kCrcSize];
    putU32(crc, calculateCRC32(body.data(), length, calculateCRC32(header + 2, 4)));
    // Cleared only after the size check, so a throw leaves the caller's previous frame untouched.
    frame.clear();
    frame.reserve(length + qor::frame::kHeaderSize + qor::frame::kCrcSize);
    frame.append(header, sizeof header).append(body).append(crc, sizeof crc);
}

std::string assemblySendMessage(Strategy code, const std::string& payload) {
    std::string frame;
    assembleFrameInto(frame, code, payload);
    return frame;
}

namespace {
std::uint32_t computedCrc(const char* lengthAndCode, const char* payload, unsigned length) {
    return calculateCRC32(payload, length, calculateCRC32(lengthAndCode, 4));
}

int checkCrc(const char* lengthAndCode, const char* payload, unsigned length) {
    // The CRC sits in the four bytes right after the payload.
    const std::uint32_t received = qor::frame::readU32(payload + length);
    const std::uint32_t computed = computedCrc(lengthAndCode, payload, length);
    if (received == computed) return 0;
    qor::console::outputLine("数据包CRC校验失败" + std::to_string(received) + " != " + std::to_string(computed));
    return -1;
}
}  // namespace

int verifyReceiveMessage(const std::vector<char>& header, const std::vector<char>& body, unsigned length) {
    // A frame with no payload is accepted without reading its CRC, unlike frameCrcMatches.
    if (length == 0) return 0;
    // Buffers too short for the frame are rejected without writing any line.
    if (header.size() < qor::frame::kHeaderSize || body.size() < length + qor::frame::kCrcSize) return -1;
    return checkCrc(header.data() + 2, body.data(), length);
}

int verifyReceiveFrame(const char* frame, unsigned length) {
    if (length == 0) return 0;
    return checkCrc(frame + 2, frame + qor::frame::kHeaderSize, length);
}

bool frameCrcMatches(const char* frame, unsigned length) {
    const char* payload = frame + qor::frame::kHeaderSize;
    return qor::frame::readU32(payload + length) == computedCrc(frame + 2, payload, length);
}
