// JSON text as the controller speaks it: requests written compactly with sorted keys and a
// trailing line feed, doubles with 17 significant digits and always a decimal point or
// exponent; replies read leniently (comments allowed).
#pragma once

#include <string>

#include <json/json.h>

namespace qor::json {
/// Request text of `value` (jsoncpp FastWriter form; NaN and infinities as FastWriter writes
/// them, which no JSON reader accepts).
std::string write(const Json::Value& value);
/// As write, into `out`; false when `value` holds a NaN or an infinity, which a request must
/// never carry.
bool writeRequest(const Json::Value& value, std::string& out);
/// Parses reply text; false when it is not JSON. Throws Json::Exception for text nested
/// more deeply than the reader allows (1000 levels): call it where an exception is caught.
bool parse(const std::string& text, Json::Value& root);
}  // namespace qor::json
