// Splits a byte stream into frames. Bytes are read into one buffer in large pieces and every
// complete frame in it is handed on at once, so a burst of small frames costs one read, not
// two reads per frame. Knows nothing of sockets: the reader asks for room, reads into it and
// commits what it got.
#pragma once

#include <cstddef>
#include <vector>

#include "transport/frame_codec.h"

namespace qor::frame {

class FrameSplitter {
public:
    /// Room offered to each read at least; a read fills as much of it as is available.
    static constexpr std::size_t kReadChunk = std::size_t{16} << 10;
    /// The largest frame: header, a 65535-byte payload, CRC.
    static constexpr std::size_t kMaxFrame = kHeaderSize + kMaxPayload + kCrcSize;

    FrameSplitter() : buffer_(kReadChunk) {}

    /// Where the next read may write: room for at least kReadChunk bytes, and for the whole
    /// of a partial frame held. The buffer grows only for frames larger than a chunk (at most
    /// to kMaxFrame plus a chunk). Call before spaceSize().
    char* space();
    std::size_t spaceSize() const { return buffer_.size() - end_; }
    /// Takes `count` bytes written at space().
    void commit(std::size_t count) { end_ += count; }

    /// Hands every complete frame held to `onFrame(code, payload, length)`, in order, and
    /// drops it from the buffer; a trailing partial frame stays for the next read. Frames
    /// with a wrong CRC are dropped (with the codec's line) without reaching `onFrame`.
    /// A frame is taken off the buffer before `onFrame` runs, so a handler that throws costs
    /// only its own frame. `onFrame` returns false to stop early (the rest stays held).
    template <class OnFrame>
    void split(OnFrame&& onFrame) {
        while (end_ - begin_ >= kHeaderSize) {
            const char* frame = buffer_.data() + begin_;
            const unsigned length = readU16(frame + 2);
            const std::size_t size = kHeaderSize + length + kCrcSize;
            if (end_ - begin_ < size) return;
            begin_ += size;
            if (verifyReceiveFrame(frame, length) != 0) continue;
            if (!onFrame(readU16(frame + 4), frame + kHeaderSize, length)) return;
        }
    }

    /// Bytes held that do not yet make a complete frame (or were not split yet).
    std::size_t pending() const { return end_ - begin_; }
    /// Forgets everything held (a new connection starts a new stream).
    void clear() { begin_ = end_ = 0; }

private:

    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first byte not yet handed on
    std::size_t end_ = 0;    // one past the last byte read
};

}  // namespace qor::frame
