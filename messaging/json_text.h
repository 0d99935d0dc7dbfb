// JSON text as the controller speaks it: requests written compactly with sorted keys and a
// trailing line feed, doubles with 17 significant digits and always a decimal point or
// exponent; replies read leniently (comments allowed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <json/json.h>

namespace qor::json {

/// Appends request text piece by piece to a string, in the very form write() gives a
/// document tree: the hot requests write their text straight from the caller's values with
/// it, without building a tree first. The caller writes punctuation and keys as literal
/// fragments, in the byte order of the keys (upper case before lower case), as write() would.
class TextWriter {
public:
    /// Writes after what `out` already holds.
    explicit TextWriter(std::string& out) : out_(out) {}

    /// Literal text as is: punctuation and quoted keys, e.g. `raw("{\"robot\":")`.
    TextWriter& raw(std::string_view text) {
        out_.append(text);
        return *this;
    }
    TextWriter& raw(char c) {
        out_ += c;
        return *this;
    }
    /// A double: 17 significant digits with ".0" added when they show neither point nor
    /// exponent; NaN as null and the infinities as 1e+9999 / -1e+9999 (and finite() false).
    TextWriter& real(double value);
    TextWriter& integer(std::int64_t value);
    TextWriter& unsignedInteger(std::uint64_t value);
    TextWriter& boolean(bool value) { return raw(value ? std::string_view("true") : std::string_view("false")); }
    /// A string, quoted and escaped.
    TextWriter& string(std::string_view value);
    /// `count` doubles as an array of reals.
    TextWriter& reals(const double* values, std::size_t count);
    /// A document tree, as write() writes it.
    TextWriter& value(const Json::Value& value);

    /// False once a NaN or an infinity was written: a request must never carry one.
    bool finite() const { return finite_; }
    std::string& text() { return out_; }

private:
    std::string& out_;
    bool finite_ = true;
};

/// Request text of `value` (jsoncpp FastWriter form; NaN and infinities as FastWriter writes
/// them, which no JSON reader accepts).
std::string write(const Json::Value& value);
/// As write, into `out`; false when `value` holds a NaN or an infinity, which a request must
/// never carry.
bool writeRequest(const Json::Value& value, std::string& out);
/// Parses reply text; false when it is not JSON. Throws Json::Exception for text nested
/// more deeply than the reader allows (1000 levels): call it where an exception is caught.
bool parse(const std::string& text, Json::Value& root);
/// As parse; when the text is not JSON, `error` says why in one line (the reader's first
/// complaint and the byte where it arose). JSON has no NaN and no infinity: a NaN text or a
/// number beyond the range of a double (1e400) makes a text that is not JSON.
bool parse(const std::string& text, Json::Value& root, std::string& error);
}  // namespace qor::json
