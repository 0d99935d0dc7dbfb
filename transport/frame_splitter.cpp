#include "transport/frame_splitter.h"

#include <cstring>

namespace qor::frame {

void FrameSplitter::compact() {
    if (begin_ == 0) return;
    if (begin_ < end_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
}

}  // namespace qor::frame
