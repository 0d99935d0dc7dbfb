// JSON text as the controller speaks it: requests written compactly with sorted keys and a
// trailing line feed, doubles with 17 significant digits and always a decimal point or
// exponent; replies read leniently (comments allowed).
#pragma once

#include <string>

#include <json/json.h>

namespace qor::json {
/// Request text of `value` (jsoncpp FastWriter form).
std::string write(const Json::Value& value);
/// Parses reply text; false when it is not JSON.
bool parse(const std::string& text, Json::Value& root);
}  // namespace qor::json
