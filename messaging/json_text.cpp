#include "messaging/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// Reader (and FastWriter, for the rare text that needs escaping) are the jsoncpp classes whose
// acceptance and output the controller is used to; jsoncpp marks them deprecated in favour
// of builders whose text differs (spacing, line feed), so the warning is silenced here only.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

namespace qor::json {
namespace {

// Request texts are written on every operation, so this writer produces the text of jsoncpp's
// FastWriter directly: members in the map's (byte) order, integers plainly, doubles as
// printf's "%.17g" with ".0" added when that shows neither point nor exponent, non-finite
// doubles as null / 1e+9999 / -1e+9999. std::to_chars gives "%.17g" without printf's cost.

// Integral doubles of up to 15 digits, the most common values of a request, are written as
// the integer they hold: "%.17g" shows them exactly so, without point or exponent.
constexpr double kPlainIntegralLimit = 1e15;

// Fractional doubles from 1e-4 to 1e15, "%.17g" shows in plain notation: the 17 digits come
// from exact integer arithmetic, value = mantissa / 2^shift, digits = value * 10^scale rounded
// half to even as printf rounds, several times faster than the general conversion.
constexpr double kFixedLow = 1e-4;
constexpr double kFixedHigh = 1e15;
constexpr std::uint64_t kLowest17Digits = 10000000000000000ULL;  // 10^16
constexpr std::uint64_t kPast17Digits = 100000000000000000ULL;   // 10^17
#if defined(__SIZEOF_INT128__)
#define QOR_PLAIN_FRACTIONS 1
using Wide = unsigned __int128;

// base^0 .. base^22: powers of ten are the scales the plain range needs, powers of five turn a
// binary fraction into decimal digits.
template <unsigned Base>
struct Powers {
    Wide values[23];
    constexpr Powers() : values() {
        values[0] = 1;
        for (int i = 1; i < 23; ++i) values[i] = values[i - 1] * Base;
    }
};
constexpr Powers<10> kPowersOfTen;
constexpr Powers<5> kPowersOfFive;

// The 17 significant digits of `magnitude` (a normal double) and the decimal exponent of the
// first, as "%.17g" would show them.
void seventeenDigits(double magnitude, std::uint64_t& digits, int& exponent10) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - biased;  // 1..80 in the plain range: magnitude = mantissa / 2^shift
    // log10(2) (as 78913 / 2^18) times the binary exponent, rounded down: the decimal exponent
    // or one off it, which the loop corrects.
    exponent10 = ((biased - 1023) * 78913) >> 18;
    for (;;) {
        const Wide scaled = Wide{mantissa} * kPowersOfTen.values[16 - exponent10];
        auto whole = static_cast<std::uint64_t>(scaled >> shift);
        if (whole >= kPast17Digits) {
            ++exponent10;
            continue;
        }
        if (whole < kLowest17Digits) {
            --exponent10;
            continue;
        }
        const Wide rest = scaled & ((Wide{1} << shift) - 1);
        const Wide half = Wide{1} << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
        if (whole == kPast17Digits) {
            whole = kLowest17Digits;
            ++exponent10;
        }
        digits = whole;
        return;
    }
}

// Appends a fractional `value` with kFixedLow <= |value| < kFixedHigh whose exact decimal
// expansion has at most 17 significant digits (10.5, 90.25, 0.375: any multiple of a small
// power of two), as "%.17g" shows it: those digits and no more. Returns false for any other
// value. Such a value is m / 2^s with m odd, that is m * 5^s / 10^s: the digits are m * 5^s,
// the last s of them after the point, and the last is never 0 (m * 5^s is odd).
bool appendShortFraction(std::string& out, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int zeros = __builtin_ctzll(mantissa);
    mantissa >>= zeros;
    const int shift = 1075 - biased - zeros;  // |value| = mantissa / 2^shift, shift >= 1
    if (shift < 1 || shift > 22) return false;
    const Wide digits = Wide{mantissa} * kPowersOfFive.values[shift];
    if (digits >= kPast17Digits) return false;
    char text[20];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(digits)).ptr;
    const int count = static_cast<int>(end - text);
    char buffer[48];
    char* at = buffer;
    if (value < 0) *at++ = '-';
    if (count > shift) {
        at = std::copy(text, text + (count - shift), at);
        *at++ = '.';
        at = std::copy(text + (count - shift), end, at);
    } else {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, shift - count, '0');
        at = std::copy(text, end, at);
    }
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    return true;
}

// Appends a fractional `value` with kFixedLow <= |value| < kFixedHigh as "%.17g" writes it,
// with ".0" added when no point shows (as the tree writer adds it). Composed in a local buffer
// and appended once.
void appendPlainFraction(std::string& out, double value) {
    std::uint64_t digits = 0;
    int exponent10 = 0;
    seventeenDigits(std::fabs(value), digits, exponent10);
    char text[17];
    std::to_chars(text, text + sizeof text, digits);
    int last = 16;  // trailing zeros are not shown
    while (last > 0 && text[last] == '0') --last;
    char buffer[40];  // sign, "0.", up to 3 zeros, 17 digits; or sign, 16 digits, point, 1 digit
    char* end = buffer;
    if (value < 0) *end++ = '-';
    if (exponent10 >= 0) {
        end = std::copy(text, text + exponent10 + 1, end);
        *end++ = '.';
        if (last > exponent10) {
            end = std::copy(text + exponent10 + 1, text + last + 1, end);
        } else {
            *end++ = '0';
        }
    } else {
        *end++ = '0';
        *end++ = '.';
        end = std::fill_n(end, -exponent10 - 1, '0');
        end = std::copy(text, text + last + 1, end);
    }
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}
#endif  // __SIZEOF_INT128__

// Plain printable ASCII needs no escape.
bool plainText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') return false;
    }
    return true;
}

}  // namespace

TextWriter& TextWriter::real(double value) {
    if (!std::isfinite(value)) {
        finite_ = false;
        if (std::isnan(value)) return raw("null");
        return raw(value < 0 ? "-1e+9999" : "1e+9999");
    }
    if (value == 0.0) return raw(std::signbit(value) ? "-0.0" : "0.0");
    const double magnitude = std::fabs(value);
    if (magnitude < kPlainIntegralLimit && value == std::trunc(value)) {
        integer(static_cast<std::int64_t>(value));
        return raw(".0");
    }
#if defined(QOR_PLAIN_FRACTIONS)
    if (magnitude >= kFixedLow && magnitude < kFixedHigh) {
        if (!appendShortFraction(out_, value)) appendPlainFraction(out_, value);
        return *this;
    }
#endif
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out_ += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return *this;
}

TextWriter& TextWriter::integer(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

TextWriter& TextWriter::unsignedInteger(std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

// Plain printable ASCII is written as is; anything jsoncpp would escape (quotes, backslash,
// control characters, non-ASCII as \u escapes) is left to jsoncpp itself, so the text stays
// byte for byte what the controller is used to.
TextWriter& TextWriter::string(std::string_view value) {
    if (plainText(value)) {
        out_ += '"';
        out_.append(value);
        out_ += '"';
        return *this;
    }
    Json::FastWriter writer;
    std::string quoted = writer.write(Json::Value(value.data(), value.data() + value.size()));
    quoted.pop_back();  // the writer's line feed
    out_ += quoted;
    return *this;
}

TextWriter& TextWriter::reals(const double* values, std::size_t count) {
    out_ += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out_ += ',';
        real(values[i]);
    }
    out_ += ']';
    return *this;
}

TextWriter& TextWriter::value(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return raw("null");
        case Json::intValue:
            return integer(value.asLargestInt());
        case Json::uintValue:
            return unsignedInteger(value.asLargestUInt());
        case Json::realValue:
            return real(value.asDouble());
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            return string(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        }
        case Json::booleanValue:
            return boolean(value.asBool());
        case Json::arrayValue: {
            out_ += '[';
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) out_ += ',';
                this->value(value[i]);
            }
            out_ += ']';
            return *this;
        }
        case Json::objectValue: {
            out_ += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out_ += ',';
                first = false;
                const char* end = nullptr;
                const char* begin = it.memberName(&end);
                string(std::string_view(begin, static_cast<std::size_t>(end - begin)));
                out_ += ':';
                this->value(*it);
            }
            out_ += '}';
            return *this;
        }
    }
    return *this;
}

std::string write(const Json::Value& value) {
    std::string out;
    writeRequest(value, out);
    return out;
}

bool writeRequest(const Json::Value& value, std::string& out) {
    out.clear();
    out.reserve(256);
    TextWriter writer(out);
    writer.value(value).raw('\n');
    return writer.finite();
}

bool parse(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    return reader.parse(text, root, true);
}

}  // namespace qor::json
