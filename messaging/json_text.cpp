#include "messaging/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// A normal double's magnitude as mantissa / 2^shift, with the 53-bit mantissa and the biased
// binary exponent it was read from.
struct Binary {
    std::uint64_t mantissa;
    int biased;
    int shift;
};

Binary binaryOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    return {(bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52), biased, 1075 - biased};
}

// The 17 significant digits of `magnitude` (a normal double) and the decimal exponent of the
// first, as "%.17g" would show them.
void seventeenDigits(const Binary& magnitude, std::uint64_t& digits, int& exponent10) {
    const std::uint64_t mantissa = magnitude.mantissa;
    const int shift = magnitude.shift;  // 1..80 in the plain range
    // log10(2) (as 78913 / 2^18) times the binary exponent, rounded down: the decimal exponent
    // or one off it, which the loop corrects.
    exponent10 = ((magnitude.biased - 1023) * 78913) >> 18;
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

// The digits "%.17g" shows for a fractional value of the plain range, trailing zeros left out,
// and where the point stands: after `point` digits, or for point <= 0 after "0" and before
// -point zeros.
struct Decimal {
    char text[20];
    int count = 0;
    int point = 0;
};

// A value whose exact decimal expansion has at most 17 significant digits (10.5, 90.25, 0.375:
// any multiple of a small power of two) shows exactly those. It is m / 2^s with m odd, that is
// m * 5^s / 10^s: the digits are m * 5^s, the last s of them after the point, and the last is
// never 0 (m * 5^s is odd). False for any other value.
bool shortDigits(Binary magnitude, Decimal& decimal) {
    const int zeros = __builtin_ctzll(magnitude.mantissa);
    const int shift = magnitude.shift - zeros;
    if (shift < 1 || shift > 22) return false;
    const Wide digits = Wide{magnitude.mantissa >> zeros} * kPowersOfFive.values[shift];
    if (digits >= kPast17Digits) return false;
    const char* end = std::to_chars(decimal.text, decimal.text + sizeof decimal.text,
                                    static_cast<std::uint64_t>(digits)).ptr;
    decimal.count = static_cast<int>(end - decimal.text);
    decimal.point = decimal.count - shift;
    return true;
}

// Any other value shows its 17 significant digits, rounded as printf rounds.
void roundedDigits(const Binary& magnitude, Decimal& decimal) {
    std::uint64_t digits = 0;
    int exponent10 = 0;
    seventeenDigits(magnitude, digits, exponent10);
    std::to_chars(decimal.text, decimal.text + 17, digits);
    decimal.count = 17;
    while (decimal.count > 1 && decimal.text[decimal.count - 1] == '0') --decimal.count;
    decimal.point = exponent10 + 1;
}

// Appends a fractional `value` with kFixedLow <= |value| < kFixedHigh as "%.17g" writes it,
// with ".0" added when no point shows (as the tree writer adds it). Composed in a local buffer
// and appended once.
void appendPlainFraction(std::string& out, double value) {
    const Binary magnitude = binaryOf(value);
    Decimal decimal;
    if (!shortDigits(magnitude, decimal)) roundedDigits(magnitude, decimal);
    const char* digits = decimal.text;
    char buffer[48];  // sign, "0.", up to 3 zeros, 17 digits; or sign, 16 digits, point, 1 digit
    char* end = buffer;
    if (value < 0) *end++ = '-';
    if (decimal.point > 0) {
        end = std::copy(digits, digits + decimal.point, end);
        *end++ = '.';
        if (decimal.count > decimal.point) {
            end = std::copy(digits + decimal.point, digits + decimal.count, end);
        } else {
            *end++ = '0';
        }
    } else {
        *end++ = '0';
        *end++ = '.';
        end = std::fill_n(end, -decimal.point, '0');
        end = std::copy(digits, digits + decimal.count, end);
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
        appendPlainFraction(out_, value);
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

bool parse(const std::string& text, Json::Value& root, std::string& error) {
    Json::Reader reader;
    if (reader.parse(text, root, true)) return true;
    const std::vector<Json::Reader::StructuredError> errors = reader.getStructuredErrors();
    if (errors.empty()) {
        error = "unreadable text";
    } else {
        error = errors.front().message + " (at byte " + std::to_string(errors.front().offset_start) + ")";
    }
    return false;
}

}  // namespace qor::json
