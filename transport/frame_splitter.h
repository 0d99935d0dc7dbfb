// Splits a byte stream into frames. Bytes are read into one buffer in large pieces and every
// complete frame in it is handed on at once, so a burst of small frames costs one read, not
// two reads per frame. Knows nothing of sockets: the reader asks for room, reads into it and
// commits what it got.
//
// A stream can fall out of step with its frames (a stray byte, a run of garbage, a damaged
// length): after a frame fails its CRC check, the splitter looks for the next frame boundary,
// a position whose header and CRC check out, instead of taking the next bytes as a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "transport/frame_codec.h"

namespace qor::frame {

class FrameSplitter {
public:
    /// Room offered to each read at least; a read fills as much of it as is available.
    static constexpr std::size_t kReadChunk = std::size_t{16} << 10;
    /// The largest frame: header, a 65535-byte payload, CRC.
    static constexpr std::size_t kMaxFrame = kHeaderSize + kMaxPayload + kCrcSize;
    /// After a frame fails its check, the next frame must be found whole within this many
    /// bytes from the start of the failed one; otherwise the stream has lost its frames for
    /// good (lost()). Twice the largest frame fits in it with room to spare: the frame after a
    /// damaged one of the largest size, and a run of garbage of up to 128 KiB before it.
    static constexpr std::size_t kResyncWindow = std::size_t{256} << 10;
    /// Bytes looked at and checked while looking for one boundary, at most: beyond, the
    /// stream counts as lost too, so no peer can make the search cost more than this.
    static constexpr std::size_t kResyncWork = std::size_t{16} << 20;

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
    /// with a wrong CRC are dropped (with the codec's line) without reaching `onFrame`, and
    /// the bytes up to the next frame boundary with them. Frames whose magic is not the
    /// usual one are handed on like any other while the stream is in step; only a frame
    /// with the usual magic (or the frame right after a damaged one) ends a search. While a
    /// frame arrives, its bytes are looked through for such a frame complete further on.
    /// A frame is taken off the buffer before `onFrame` runs, so a handler that throws costs
    /// only its own frame. `onFrame` returns false to stop early (the rest stays held).
    ///
    /// `onDamaged(code)` learns of a frame that failed its check once the next frame begins
    /// right at its end: its length was right, so its header, and the code in it, most likely
    /// too. It runs before that next frame is handed on. (A frame failing its check after
    /// bytes out of step is not reported: its header was misread.)
    template <class OnFrame, class OnDamaged>
    void split(OnFrame&& onFrame, OnDamaged&& onDamaged) {
        while (!lost_) {
            if (searching_) {
                if (!findBoundary()) return;
                if (damagedPending_) {
                    damagedPending_ = false;
                    onDamaged(failedCode_);
                }
            }
            if (end_ - begin_ < kHeaderSize) return;
            const std::size_t at = begin_;
            const char* frame = buffer_.data() + at;
            const unsigned length = readU16(frame + 2);
            const std::size_t size = kHeaderSize + length + kCrcSize;
            if (end_ - at < size) {
                // A header that announces more than has come may be bytes out of step (after
                // one stray byte the length reads 0x66xx; after a frame cut short, anything):
                // whichever comes out complete and checked first, this frame or one with the
                // usual magic further on, decides.
                startSearch(at, true);
                continue;
            }
            begin_ += size;
            if (base_ + at != checked_ && verifyReceiveFrame(frame, length) != 0) {
                startSearch(at, false);
                continue;
            }
            work_ = 0;
            if (!onFrame(readU16(frame + 4), frame + kHeaderSize, length)) return;
        }
    }
    template <class OnFrame>
    void split(OnFrame&& onFrame) {
        split(std::forward<OnFrame>(onFrame), [](unsigned) {});
    }

    /// Bytes held that do not yet make a complete frame (or were not split yet).
    std::size_t pending() const { return end_ - begin_; }
    /// True once no frame boundary was found within kResyncWindow (or kResyncWork): the
    /// stream is no longer read as frames, and split() hands nothing on.
    bool lost() const { return lost_; }
    /// Bytes dropped so far while looking for a frame boundary.
    std::uint64_t skipped() const { return skipped_; }
    /// Forgets everything held (a new connection starts a new stream).
    void clear();

private:
    /// Positions that may start the next frame but have not come whole yet, at most: further
    /// ones are not waited for.
    static constexpr std::size_t kMaxCandidates = 4096;

    /// Starts looking for the next boundary at the frame at `at`: one that failed its check
    /// (begin_ is right after it), or, `pending`, one still arriving.
    void startSearch(std::size_t at, bool pending);
    /// Searching: moves begin_ to the next frame boundary and returns true, or drops what can
    /// no longer start one and returns false (setting lost_ when the bounds are passed).
    bool findBoundary();
    /// Whether the whole frame at stream offset `position`, which is here, ends the search:
    /// it checks out; or it begins right at the end of a frame that failed its check, with the
    /// usual magic (the stream is in step, this frame is to be checked as any other). The
    /// frame that was in step when the search began is checked as any frame in step is (the
    /// codec's line when it fails; then its own end becomes a possible boundary).
    bool endsSearch(std::uint64_t position);
    /// Whether a frame may start at the held position `at`: only the usual magic, except at
    /// the two positions a frame of any magic may start (the frame in step, and the end of a
    /// frame that failed). False when the bytes held rule it out.
    bool mayStartFrame(std::uint64_t position, std::size_t at) const;
    /// True when the header at stream offset `position` is here and its frame ends past `limit`.
    bool endsBeyond(std::uint64_t position, std::uint64_t limit) const {
        const std::size_t at = static_cast<std::size_t>(position - base_);
        return end_ - at >= kHeaderSize && position + kHeaderSize + readU16(buffer_.data() + at + 2) + kCrcSize > limit;
    }
    bool complete(std::size_t at) const {
        return end_ - at >= kHeaderSize && end_ - at >= kHeaderSize + readU16(buffer_.data() + at + 2) + kCrcSize;
    }

    static constexpr std::uint64_t kNoPosition = ~std::uint64_t{0};
    static bool usualMagic(const char* p) {
        return static_cast<unsigned char>(p[0]) == kMagic0 && static_cast<unsigned char>(p[1]) == kMagic1;
    }

    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // first byte not yet handed on
    std::size_t end_ = 0;      // one past the last byte read
    std::uint64_t base_ = 0;   // stream offset of buffer_[0]
    // The search for a boundary; stream offsets, so that they survive the buffer's moves.
    bool searching_ = false;
    std::uint64_t searchStart_ = 0;               // where the search began
    std::uint64_t inStep_ = kNoPosition;          // the frame in step when it began, if pending
    std::uint64_t afterFailed_ = kNoPosition;     // the end of the frame that failed its check
    unsigned failedCode_ = 0;                     // the code in its header
    bool damagedPending_ = false;                 // the search ended at afterFailed_
    std::uint64_t scanned_ = 0;                   // positions before it are decided or waiting
    std::uint64_t checked_ = kNoPosition;         // the boundary found, its frame checked
    std::vector<std::uint64_t> waiting_;          // possible starts not yet complete, in order
    std::size_t work_ = 0;     // bytes looked at and checked since the last frame handed on
    bool lost_ = false;
    std::uint64_t skipped_ = 0;
};

}  // namespace qor::frame
