/*
 * Gathers every row of the header's five code lists into one table, rejects at compile time any
 * code that repeats or exceeds 16 bits, and serves lookups from a copy sorted by code. The sorted
 * copy is a function-local static built on first use, which the language makes safe to start from
 * several threads. find, name, begin and end all read that one copy.
 */
#include "transport/command_codes.h"

#include <algorithm>
#include <array>

namespace qor::code {

namespace {

// Each row is put into CodeInfo's field order, and a request's family is dropped, so X(servo,
// ServoStateGet, 0x2002, ...) becomes {0x2002, Kind::Request, "servo state query",
// "ServoStateGet"}.
constexpr CodeInfo kUnsorted[] = {
#define QOR_REQUEST_ROW(family, name, code, text) {code, Kind::Request, text, #name},
#define QOR_REPLY_ROW(name, code, text) {code, Kind::Reply, text, #name},
#define QOR_NOTIFICATION_ROW(name, code, text) {code, Kind::Notification, text, #name},
    QOR_REQUEST_CODES(QOR_REQUEST_ROW)
    QOR_PLAIN_REPLY_CODES(QOR_REPLY_ROW)
    QOR_DECODING_REPLY_CODES(QOR_REPLY_ROW)
    QOR_STORED_REPLY_CODES(QOR_REPLY_ROW)
    QOR_NOTIFICATION_CODES(QOR_NOTIFICATION_ROW)
#undef QOR_REQUEST_ROW
#undef QOR_REPLY_ROW
#undef QOR_NOTIFICATION_ROW
};
constexpr std::size_t kRows = sizeof kUnsorted / sizeof kUnsorted[0];

// A code names one kind of frame: a code written twice would make a reply answer the wrong
// request, so a table that holds one twice does not compile.
constexpr bool allDistinct() {
    for (std::size_t i = 0; i < kRows; ++i) {
        if (kUnsorted[i].code > 0xFFFF) return false;
        for (std::size_t k = i + 1; k < kRows; ++k) {
            if (kUnsorted[i].code == kUnsorted[k].code) return false;
        }
    }
    return true;
}
static_assert(allDistinct(), "a command code is in the table twice, or does not fit 16 bits");

const std::array<CodeInfo, kRows>& sorted() {
    static const std::array<CodeInfo, kRows> rows = [] {
        std::array<CodeInfo, kRows> r{};
        std::copy(std::begin(kUnsorted), std::end(kUnsorted), r.begin());
        // The lists are grouped by kind, not by code, so the lower_bound in find needs this sort.
        std::sort(r.begin(), r.end(), [](const CodeInfo& a, const CodeInfo& b) { return a.code < b.code; });
        return r;
    }();
    return rows;
}

}  // namespace

const CodeInfo* find(unsigned code) {
    const auto& rows = sorted();
    const auto it = std::lower_bound(rows.begin(), rows.end(), code,
                                     [](const CodeInfo& row, unsigned value) { return row.code < value; });
    // For example, 0x2004 lands on the 0x2101 row, whose code differs, so the result is null.
    return it != rows.end() && it->code == code ? &*it : nullptr;
}

const char* name(unsigned code) {
    const CodeInfo* row = find(code);
    return row ? row->name : "";
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Request: return "request";
        case Kind::Reply: return "reply";
        case Kind::Notification: return "notification";
    }
    return "";
}

const CodeInfo* begin() { return sorted().data(); }
const CodeInfo* end() { return sorted().data() + kRows; }

}  // namespace qor::code
