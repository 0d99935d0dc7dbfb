// Frame format shared by every connection: 0x4E 0x66, 16-bit payload length, 16-bit command
// code, JSON payload, CRC-32 over length, code and payload. Multi-byte fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// A command code as handed to the frame builder; only its low 16 bits reach the frame.
enum Strategy : std::uint32_t {};

namespace qor::frame {
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kCrcSize = 4;
constexpr std::size_t kMaxPayload = 0xFFFF;
constexpr unsigned char kMagic0 = 0x4E;
constexpr unsigned char kMagic1 = 0x66;
/// Sent in place of an empty payload, exactly as written (the key is not quoted).
constexpr const char* kEmptyPayloadSubstitute = "{robot:1}";

/// Reads a big-endian 16-bit value at p.
inline unsigned readU16(const char* p) {
    return (static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(p[1]));
}
/// Reads a big-endian 32-bit value at p.
inline std::uint32_t readU32(const char* p) {
    return (std::uint32_t{readU16(p)} << 16) | readU16(p + 2);
}
/// The text handed to the dispatcher: the payload without its final byte (empty for L = 0).
inline std::string payloadText(const char* payload, unsigned length) {
    return length == 0 ? std::string() : std::string(payload, length - 1);
}
}  // namespace qor::frame

/// CRC-32 (reflected, polynomial 0xEDB88320, as zlib's crc32) over a byte range.
std::uint32_t calculateCRC32(const char* data, std::size_t size, std::uint32_t previous = 0);
/// CRC-32 of all bytes of `data`; 0 for empty data.
std::uint32_t calculateCRC32(const std::string& data);

/// Builds the complete frame (payload length + 10 bytes). An empty payload is replaced by
/// "{robot:1}". Throws std::length_error for a payload over 65535 bytes: such a frame is
/// never built with a truncated length field.
std::string assemblySendMessage(Strategy code, const std::string& payload);
/// As assemblySendMessage, into `frame` (its previous content replaced): a caller that keeps
/// the string from frame to frame builds each without allocating once it has grown.
void assembleFrameInto(std::string& frame, Strategy code, const std::string& payload);

/// Checks a received frame: `header` holds the 6 header bytes, `body` the payload followed by
/// the 4 CRC bytes, `length` the payload length from the header. 0 accepted (always for
/// length 0), -1 CRC mismatch (one line on standard output).
int verifyReceiveMessage(const std::vector<char>& header, const std::vector<char>& body, unsigned length);
/// The same check on a frame held in one piece: `frame` points at its 6 header bytes, which
/// are followed by `length` payload bytes and the 4 CRC bytes.
int verifyReceiveFrame(const char* frame, unsigned length);
/// True when the CRC of the frame held at `frame` matches its length, code and payload, for
/// any length (0 too); writes nothing. What tells a real frame boundary in a stream.
bool frameCrcMatches(const char* frame, unsigned length);
