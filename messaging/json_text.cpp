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

// Cleared when a non-finite double is written.
struct WriteState {
    bool finite = true;
};

void appendDouble(std::string& out, double value, WriteState& state) {
    if (!std::isfinite(value)) state.finite = false;
    if (std::isnan(value)) {
        out += "null";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Plain printable ASCII is written as is; anything jsoncpp would escape (quotes, backslash,
// control characters, non-ASCII as \u escapes) is left to jsoncpp itself, so the text stays
// byte for byte what the controller is used to.
void appendQuoted(std::string& out, const char* begin, const char* end) {
    bool plain = true;
    for (const char* c = begin; c != end && plain; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        plain = byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
    }
    if (plain) {
        out += '"';
        out.append(begin, end);
        out += '"';
        return;
    }
    Json::FastWriter writer;
    std::string quoted = writer.write(Json::Value(begin, end));
    quoted.pop_back();  // the writer's line feed
    out += quoted;
}

void appendValue(std::string& out, const Json::Value& value, WriteState& state) {
    switch (value.type()) {
        case Json::nullValue:
            out += "null";
            break;
        case Json::intValue:
            appendInteger(out, value.asLargestInt());
            break;
        case Json::uintValue:
            appendInteger(out, value.asLargestUInt());
            break;
        case Json::realValue:
            appendDouble(out, value.asDouble(), state);
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            appendQuoted(out, begin, end);
            break;
        }
        case Json::booleanValue:
            out += value.asBool() ? "true" : "false";
            break;
        case Json::arrayValue: {
            out += '[';
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) out += ',';
                appendValue(out, value[i], state);
            }
            out += ']';
            break;
        }
        case Json::objectValue: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                const char* end = nullptr;
                const char* begin = it.memberName(&end);
                appendQuoted(out, begin, end);
                out += ':';
                appendValue(out, *it, state);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string write(const Json::Value& value) {
    std::string out;
    writeRequest(value, out);
    return out;
}

bool writeRequest(const Json::Value& value, std::string& out) {
    WriteState state;
    out.clear();
    out.reserve(256);
    appendValue(out, value, state);
    out += '\n';
    return state.finite;
}

bool parse(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    return reader.parse(text, root, true);
}

}  // namespace qor::json
