#include "messaging/json_text.h"

#include <charconv>
#include <cmath>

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
    if (std::fabs(value) < kPlainIntegralLimit && value == std::trunc(value)) {
        integer(static_cast<std::int64_t>(value));
        return raw(".0");
    }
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
