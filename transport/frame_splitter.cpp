#include "transport/frame_splitter.h"

#include <algorithm>
#include <cstring>

namespace qor::frame {

char* FrameSplitter::space() {
    // The held bytes (less than one frame once split) move to the front.
    if (begin_ > 0) {
        if (begin_ < end_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        base_ += begin_;
        begin_ = 0;
    }
    std::size_t wanted = end_ + kReadChunk;
    if (end_ >= kHeaderSize) {
        const std::size_t frame = kHeaderSize + readU16(buffer_.data() + 2) + kCrcSize;
        if (frame > wanted) wanted = frame;
    }
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    return buffer_.data() + end_;
}

void FrameSplitter::clear() {
    begin_ = end_ = 0;
    base_ = 0;
    searching_ = false;
    damagedPending_ = false;
    waiting_.clear();
    checked_ = kNoPosition;
    work_ = 0;
    lost_ = false;
    skipped_ = 0;
}

void FrameSplitter::startSearch(std::size_t at, bool pending) {
    searching_ = true;
    searchStart_ = base_ + at;
    waiting_.clear();
    if (pending) {
        inStep_ = base_ + at;
        afterFailed_ = kNoPosition;
        waiting_.push_back(inStep_);
    } else {
        // The length read may be what was wrong, so the failed frame's own bytes are searched
        // too; its own end is the boundary when only its payload or CRC was damaged.
        inStep_ = kNoPosition;
        afterFailed_ = base_ + begin_;
        failedCode_ = readU16(buffer_.data() + at + 4);
    }
    scanned_ = base_ + at + 1;
    begin_ = at;
}

bool FrameSplitter::mayStartFrame(std::uint64_t position, std::size_t at) const {
    if (position == afterFailed_ || position == inStep_) return true;
    const std::size_t held = end_ - at;
    if (static_cast<unsigned char>(buffer_[at]) != kMagic0) return false;
    return held < 2 || static_cast<unsigned char>(buffer_[at + 1]) == kMagic1;
}

bool FrameSplitter::endsSearch(std::uint64_t position) {
    const char* frame = buffer_.data() + (position - base_);
    const unsigned length = readU16(frame + 2);
    work_ += length + kCrcSize;
    if (position == inStep_) {
        if (verifyReceiveFrame(frame, length) == 0) {
            checked_ = position;
            return true;
        }
        afterFailed_ = position + kHeaderSize + length + kCrcSize;
        failedCode_ = readU16(frame + 4);
        if (afterFailed_ < scanned_) {
            waiting_.insert(std::upper_bound(waiting_.begin(), waiting_.end(), afterFailed_), afterFailed_);
        }
        return false;
    }
    if (frameCrcMatches(frame, length)) {  // strictly: a frame of length 0 too
        checked_ = position;
        return true;
    }
    return position == afterFailed_ && usualMagic(frame);
}

bool FrameSplitter::findBoundary() {
    // A boundary counts only when its frame ends within the window: whether the stream is
    // lost then does not depend on how its bytes were cut into reads.
    const std::uint64_t limit = searchStart_ + kResyncWindow;
    std::uint64_t found = kNoPosition;
    // Positions that were waiting for their frame to come whole, earliest first.
    for (std::size_t i = 0; i < waiting_.size() && found == kNoPosition && work_ <= kResyncWork;) {
        const std::uint64_t position = waiting_[i];
        if (endsBeyond(position, limit)) {
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (!complete(position - base_)) {
            ++i;
        } else if (endsSearch(position)) {
            found = position;
        } else {
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Then the positions not looked at yet, each once.
    while (found == kNoPosition && scanned_ < base_ + end_ && work_ <= kResyncWork) {
        const std::uint64_t position = scanned_;
        const std::size_t at = position - base_;
        ++work_;
        if (position != afterFailed_ && static_cast<unsigned char>(buffer_[at]) != kMagic0) {
            // On to the next byte that may begin the magic (or to the end of a failed frame).
            const void* hit = std::memchr(buffer_.data() + at, kMagic0, end_ - at);
            std::uint64_t next = hit ? base_ + static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data())
                                     : base_ + end_;
            if (afterFailed_ > position && afterFailed_ < next) next = afterFailed_;
            work_ += next - position;
            scanned_ = next;
        } else if (!mayStartFrame(position, at)) {
            ++scanned_;
        } else if (end_ - at < kHeaderSize) {
            break;  // looked at again once the header is here
        } else {
            ++scanned_;
            if (endsBeyond(position, limit)) {
                // not waited for
            } else if (!complete(at)) {
                if (waiting_.size() < kMaxCandidates) waiting_.push_back(position);
            } else if (endsSearch(position)) {
                found = position;
            }
        }
    }
    const std::uint64_t first = found != kNoPosition ? found : waiting_.empty() ? scanned_ : waiting_.front();
    skipped_ += base_ + begin_ < first ? first - (base_ + begin_) : 0;
    begin_ = static_cast<std::size_t>(first - base_);
    if (found != kNoPosition) {
        damagedPending_ = found == afterFailed_;
        searching_ = false;
        waiting_.clear();
        return true;
    }
    if (work_ > kResyncWork || base_ + end_ > limit) lost_ = true;
    return false;
}

}  // namespace qor::frame
