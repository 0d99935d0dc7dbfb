#include "sim/dispatch.h"

#include <cstdio>

#include "messaging/json_text.h"
#include "transport/frame_codec.h"

namespace qor::sim {

namespace {

Json::Value noticeBody(int kind, int code, const std::string& text) {
    Json::Value body(Json::objectValue);
    body["kind"] = kind;
    body["data"] = text;
    body["code"] = code;
    return body;
}

// 0.5, 100, 1e+06: short enough for a message.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Request text parsed without throwing: text nested too deeply for the reader is no request.
bool parseRequest(const std::string& payload, Json::Value& request) {
    try {
        return qor::json::parse(payload, request);
    } catch (const std::exception&) {
        return false;
    }
}

RequestError malformed(const std::string& text) { return RequestError(notice::kMalformedRequest, text); }

const Json::Value& required(const Json::Value& request, const char* key) {
    const Json::Value* value = request.find(key, key + std::char_traits<char>::length(key));
    if (!value) throw malformed(std::string("missing \"") + key + "\"");
    return *value;
}

}  // namespace

void Outbox::warning(int code, const std::string& text) {
    frames_.push_back({notice::kWarningFrame, noticeBody(notice::kWarningKind, code, text), true, false});
}

void Outbox::error(int code, const std::string& text) {
    frames_.push_back({notice::kErrorFrame, noticeBody(notice::kErrorKind, code, text), true, true});
}

void HandlerTable::add(unsigned code, Handler handler) {
    if (!handlers_.emplace(code, std::move(handler)).second) {
        throw std::logic_error("request " + hexCode(code) + " registered twice");
    }
}

const Handler* HandlerTable::find(unsigned code) const {
    const auto it = handlers_.find(code);
    return it == handlers_.end() ? nullptr : &it->second;
}

HandlerTables makeHandlerTables(const std::string& jobDirectory) {
    HandlerTables tables;
    registerServoHandlers(tables);
    registerStateHandlers(tables);
    registerMotionHandlers(tables);
    registerJobHandlers(tables, jobDirectory);
    registerFrameHandlers(tables);
    registerGlobalHandlers(tables);
    registerKinematicHandlers(tables);
    registerDiagnosticHandlers(tables);
    registerQueueHandlers(tables);
    registerTrackHandlers(tables);
    return tables;
}

void dispatch(const HandlerTable& table, Controller& controller, unsigned code, const std::string& payload,
              Outbox& out) {
    const Handler* handler = table.find(code);
    if (!handler) {
        out.warning(notice::kUnsupportedRequest, "unsupported request " + hexCode(code));
        return;
    }
    Json::Value request(Json::objectValue);
    // A request without payload arrives as the frame's fixed substitute text, which is not JSON;
    // a few requests carry the JSON text null. Both are read as an empty object.
    if (payload != qor::frame::kEmptyPayloadSubstitute) {
        if (!parseRequest(payload, request) || !(request.isObject() || request.isNull())) {
            out.warning(notice::kMalformedRequest, "request " + hexCode(code) + " is not a JSON object");
            return;
        }
        if (request.isNull()) request = Json::Value(Json::objectValue);
    }
    // Replies of a refused request are discarded: the warning alone answers it.
    Outbox local;
    try {
        (*handler)(controller, request, local);
    } catch (const RequestError& e) {
        out.warning(e.code(), "request " + hexCode(code) + ": " + e.what());
        return;
    } catch (const std::exception& e) {
        out.warning(notice::kMalformedRequest, "request " + hexCode(code) + ": " + e.what());
        return;
    }
    out.append(local);
}

int intArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    if (!value.isInt()) throw malformed(std::string("\"") + key + "\" is not an integer");
    return value.asInt();
}

int intArg(const Json::Value& request, const std::vector<const char*>& keys) {
    for (const char* key : keys) {
        if (request.isMember(key)) return intArg(request, key);
    }
    throw malformed(std::string("missing \"") + keys.front() + "\"");
}

double realArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    if (!value.isNumeric()) throw malformed(std::string("\"") + key + "\" is not a number");
    return value.asDouble();
}

bool boolArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    if (!value.isBool()) throw malformed(std::string("\"") + key + "\" is not a boolean");
    return value.asBool();
}

std::string textArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    if (!value.isString()) throw malformed(std::string("\"") + key + "\" is not a text");
    return value.asString();
}

const Json::Value& objectArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    if (!value.isObject()) throw malformed(std::string("\"") + key + "\" is not an object");
    return value;
}

std::vector<double> realArrayArg(const Json::Value& request, const char* key, std::size_t count) {
    return realValues(required(request, key), count, key);
}

std::vector<double> realValues(const Json::Value& value, std::size_t count, const std::string& what) {
    if (!value.isArray() || value.size() < count) {
        throw malformed("\"" + what + "\" is not an array of " + std::to_string(count) + " numbers");
    }
    std::vector<double> numbers;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        if (!value[i].isNumeric()) throw malformed("\"" + what + "\" holds a value that is not a number");
        numbers.push_back(value[i].asDouble());
    }
    return numbers;
}

int robotArg(const Controller& controller, const Json::Value& request) {
    const int number = request.isMember("robot") ? intArg(request, "robot") : 1;
    if (!controller.hasRobot(number)) {
        throw RequestError(notice::kUnknownRobot, "robot " + std::to_string(number) + " does not exist (robots 1 to " +
                                                       std::to_string(controller.robotCount()) + ")");
    }
    return number;
}

int checkedRange(int value, Range range, const char* what) {
    if (!range.contains(value)) {
        throw RequestError(notice::kValueOutOfRange, std::string(what) + " " + std::to_string(value) +
                                                         " is outside " + std::to_string(range.min) + ".." +
                                                         std::to_string(range.max));
    }
    return value;
}

double checkedRange(double value, double min, double max, const char* what) {
    // Written so that NaN is out of range.
    if (!(value >= min && value <= max)) {
        throw RequestError(notice::kValueOutOfRange, std::string(what) + " " + shortNumber(value) + " is outside " +
                                                         shortNumber(min) + ".." + shortNumber(max));
    }
    return value;
}

std::string hexCode(unsigned code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

Json::Value member(const char* key, Json::Value value) {
    Json::Value body(Json::objectValue);
    body[key] = std::move(value);
    return body;
}

}  // namespace qor::sim
