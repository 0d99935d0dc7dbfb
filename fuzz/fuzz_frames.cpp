// The frame reader fed an arbitrary byte stream, delivered in pieces split at arbitrary points.
//
// The stream is read as the connection reads it: six header bytes (payload length and command
// code, big-endian, at offsets 2 and 4), then the payload and its four CRC bytes; a frame whose
// CRC checks is handed, as text, to the reply store of its code. Checked on every input:
//  - the frames read do not depend on where the stream was split;
//  - every accepted frame rebuilds byte for byte from its code and payload;
//  - a frame built from any payload is accepted, and is rejected once a byte after its header
//    is changed.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "messaging/message_manager.h"
#include "transport/frame_codec.h"

namespace {

struct ReadFrame {
    unsigned code;
    std::string text;
    bool operator==(const ReadFrame& o) const { return code == o.code && text == o.text; }
};

// The connection's reading loop over pieces of a stream: whatever arrives is copied into the
// header, then into the body, and a complete frame is checked and delivered.
class StreamReader {
public:
    explicit StreamReader(const MessageManager* replies) : replies_(replies) {}

    void feed(const char* data, std::size_t size) {
        while (size > 0) {
            std::vector<char>& target = inBody_ ? body_ : header_;
            const std::size_t take = std::min(size, target.size() - filled_);
            std::copy(data, data + take, target.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            data += take;
            size -= take;
            if (filled_ == target.size()) complete();
        }
    }

    const std::vector<ReadFrame>& frames() const { return frames_; }

    /// Back to the start of a stream; the buffers keep their memory, as the connection's do.
    void restart() {
        filled_ = 0;
        inBody_ = false;
        frames_.clear();
    }

private:
    void complete() {
        filled_ = 0;
        if (!inBody_) {
            length_ = qor::frame::readU16(header_.data() + 2);
            code_ = qor::frame::readU16(header_.data() + 4);
            body_.resize(length_ + qor::frame::kCrcSize);  // as the connection: the buffer is reused
            inBody_ = true;
            return;
        }
        inBody_ = false;
        if (verifyReceiveMessage(header_, body_, length_) != 0) return;
        ReadFrame frame{code_, qor::frame::payloadText(body_.data(), length_)};
        if (length_ > 0) {
            // The frame rebuilds exactly from what was read (the magic bytes are not checked).
            const std::string rebuilt =
                assemblySendMessage(static_cast<Strategy>(code_), std::string(body_.data(), length_));
            const std::string read = std::string(header_.data() + 2, 4) + std::string(body_.begin(), body_.end());
            QOR_FUZZ_CHECK(rebuilt.compare(2, std::string::npos, read) == 0);
        }
        if (replies_) qor::fuzz::deliver(*replies_, frame.code, frame.text);
        frames_.push_back(std::move(frame));
    }

    const MessageManager* replies_;
    std::vector<char> header_ = std::vector<char>(qor::frame::kHeaderSize);
    std::vector<char> body_;
    std::size_t filled_ = 0;
    bool inBody_ = false;
    unsigned length_ = 0;
    unsigned code_ = 0;
    std::vector<ReadFrame> frames_;
};

// A frame built from `payload` is accepted; a changed payload or CRC byte is caught.
void checkRoundTrip(unsigned code, const std::string& payload, unsigned flip) {
    const std::string frame = assemblySendMessage(static_cast<Strategy>(code), payload);
    const std::vector<char> header(frame.begin(), frame.begin() + qor::frame::kHeaderSize);
    std::vector<char> body(frame.begin() + qor::frame::kHeaderSize, frame.end());
    const unsigned length = qor::frame::readU16(header.data() + 2);
    QOR_FUZZ_CHECK(length == (payload.empty() ? std::string(qor::frame::kEmptyPayloadSubstitute).size() : payload.size()));
    QOR_FUZZ_CHECK(qor::frame::readU16(header.data() + 4) == (code & 0xFFFFU));
    QOR_FUZZ_CHECK(verifyReceiveMessage(header, body, length) == 0);
    body[flip % body.size()] ^= 0x5A;
    QOR_FUZZ_CHECK(verifyReceiveMessage(header, body, length) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MessageManager replies;
    // split seed (4 bytes), longest piece (1), code of the built frame (2), byte changed in it
    // (2), then the stream
    qor::fuzz::Bytes input(data, size);
    const std::uint32_t splitSeed = input.u32();
    const std::size_t maxPiece = 1 + input.u8() % 64;
    const unsigned code = input.u16();
    const unsigned flip = input.u16();
    const std::string stream = input.rest();

    static StreamReader whole(nullptr);
    whole.restart();
    whole.feed(stream.data(), stream.size());

    static StreamReader pieces(&replies);
    pieces.restart();
    std::minstd_rand split(splitSeed);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + split() % maxPiece);
        pieces.feed(stream.data() + at, piece);
        at += piece;
    }
    QOR_FUZZ_CHECK(whole.frames() == pieces.frames());

    checkRoundTrip(code, stream.substr(0, qor::frame::kMaxPayload), flip);
    return 0;
}
