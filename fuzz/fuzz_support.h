// What the fuzz targets share: a check that stops the run, and the delivery of a frame's text
// to the reply stores of a connection as its I/O thread delivers it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/json.h>

#include "messaging/message_manager.h"

/// Stops the run with the failed condition when `condition` is false (in every build type).
/// The line goes where the sanitizers report, which stays open under -close_fd_mask.
#define QOR_FUZZ_CHECK(condition)                                                       \
    do {                                                                                \
        if (!(condition)) qor::fuzz::checkFailed(__FILE__, __LINE__, #condition);      \
    } while (false)

namespace qor::fuzz {

/// Reports the failed check and aborts.
[[noreturn]] void checkFailed(const char* file, int line, const char* condition);

/// The input of a target read front to back: big-endian integers and byte strings, reading
/// zeros (or nothing) once it is used up. Seeds can thus be written by hand or by script.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t remaining() const { return size_ - at_; }
    unsigned u8() { return remaining() > 0 ? data_[at_++] : 0U; }
    unsigned u16() { return (u8() << 8) | u8(); }
    std::uint32_t u32() { return (std::uint32_t{u16()} << 16) | u16(); }
    /// Up to `length` bytes, fewer when the input ends first.
    std::string take(std::size_t length) {
        length = std::min(length, remaining());
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return bytes;
    }
    /// A 16-bit length, then that many bytes.
    std::string text() { return take(u16()); }
    std::string rest() { return take(remaining()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

/// Hands `text` to the store of `code`, if any, as the I/O thread does, and takes the
/// delivery again. The only exception a store may raise is the reader's, for text nested too
/// deeply; anything else escapes and ends the run.
void deliver(const MessageManager& replies, unsigned code, const std::string& text);

}  // namespace qor::fuzz
