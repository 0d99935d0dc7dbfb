#include "messaging/json_text.h"

// FastWriter and Reader are the jsoncpp classes whose exact output and acceptance the
// controller is used to; jsoncpp marks them deprecated in favour of builders whose text
// differs (spacing, line feed), so the warning is silenced for this file only.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

namespace qor::json {

std::string write(const Json::Value& value) {
    Json::FastWriter writer;
    return writer.write(value);
}

bool parse(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    return reader.parse(text, root, true);
}

}  // namespace qor::json
