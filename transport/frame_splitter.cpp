#include "transport/frame_splitter.h"

#include <cstring>

namespace qor::frame {

char* FrameSplitter::space() {
    // The held bytes (less than one frame once split) move to the front.
    if (begin_ > 0) {
        if (begin_ < end_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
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

}  // namespace qor::frame
