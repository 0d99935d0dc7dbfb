/*
 * Routes each received request to its registered handler and turns every failure into a warning
 * notification, so no exception leaves dispatch. A request is looked up among the raw handlers
 * first, then among the JSON handlers. For a JSON handler the payload is parsed here and the
 * handler writes into a local Outbox. That Outbox reaches the caller's only when the handler
 * finished and every reply fits one frame. The argument readers throw RequestError, which dispatch
 * catches and reports. A single file-level variable holds the current session between the server's
 * calls.
 */
#include "sim/dispatch.h"

#include <cstdio>

#include "messaging/json_text.h"
#include "transport/frame_codec.h"

namespace qor::sim {

namespace {

// `text` cut to kMaxNoticeText bytes, at the start of a UTF-8 sequence, and marked as cut.
std::string boundedText(const std::string& text) {
    // Texts within the limit come back unchanged and unmarked.
    if (text.size() <= notice::kMaxNoticeText) return text;
    constexpr const char* kMark = "...";
    // With a limit of 512 the cut starts at byte 509, so the text plus the three-byte mark is at
    // most 512 bytes.
    std::size_t end = notice::kMaxNoticeText - std::char_traits<char>::length(kMark);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // The loop above steps back over UTF-8 continuation bytes (10xxxxxx), so if byte 509 is the
    // middle of a character the cut moves to where that character begins.
    return text.substr(0, end) + kMark;
}

Json::Value noticeBody(int kind, int code, const std::string& text) {
    Json::Value body(Json::objectValue);
    body["kind"] = kind;
    body["data"] = boundedText(text);
    body["code"] = code;
    return body;
}

// 0.5, 100, 1e+06: short enough for a message.
std::string shortNumber(double value) {
    char text[32];
    // %g keeps six significant digits and switches to exponent form for large values, so 1000000
    // prints as 1e+06.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

RequestError malformed(const std::string& text) { return RequestError(notice::kMalformedRequest, text); }

const Json::Value& required(const Json::Value& request, const char* key) {
    // Only a missing key throws here; a key that holds null is returned and is then refused by the
    // caller's type check.
    const Json::Value* value = request.find(key, key + std::char_traits<char>::length(key));
    if (!value) throw malformed(std::string("missing \"") + key + "\"");
    return *value;
}

}  // namespace

void Outbox::warning(int code, const std::string& text) {
    // A warning is a notification for the requester only: broadcast stays false.
    frames_.push_back({notice::kWarningFrame, noticeBody(notice::kWarningKind, code, text), true, false});
}

void Outbox::error(int code, const std::string& text) {
    // An error is flagged for broadcast, so the server sends it to every command client.
    frames_.push_back({notice::kErrorFrame, noticeBody(notice::kErrorKind, code, text), true, true});
}

void HandlerTable::add(unsigned code, Handler handler) {
    // emplace leaves an existing entry in place and reports false, so a code registered twice
    // fails at startup instead of silently replacing a handler.
    if (!handlers_.emplace(code, std::move(handler)).second) {
        throw std::logic_error("request " + hexCode(code) + " registered twice");
    }
}

void HandlerTable::addRaw(unsigned code, RawHandler handler) {
    // A code already held by a JSON handler is refused as well, so that find and findRaw cannot
    // both match it.
    if (handlers_.count(code) || !rawHandlers_.emplace(code, std::move(handler)).second) {
        throw std::logic_error("request " + hexCode(code) + " registered twice");
    }
}

const RawHandler* HandlerTable::findRaw(unsigned code) const {
    const auto it = rawHandlers_.find(code);
    return it == rawHandlers_.end() ? nullptr : &it->second;
}

namespace {
int currentSession_ = 0;  // the server runs every handler on its one I/O thread
}  // namespace

int currentSession() { return currentSession_; }
void setCurrentSession(int session) { currentSession_ = session; }

const Handler* HandlerTable::find(unsigned code) const {
    const auto it = handlers_.find(code);
    return it == handlers_.end() ? nullptr : &it->second;
}

// The map keeps its keys ordered, so the codes come out ascending.
std::vector<unsigned> HandlerTable::codes() const {
    std::vector<unsigned> codes;
    for (const auto& entry : handlers_) codes.push_back(entry.first);
    return codes;
}

// Each family adds to the shared tables, so two families that register one code on the same
// service make this throw std::logic_error.
HandlerTables makeHandlerTables(const std::string& jobDirectory, const std::string& fileDirectory) {
    HandlerTables tables;
    registerServoHandlers(tables);
    registerStateHandlers(tables);
    registerMotionHandlers(tables);
    registerJobHandlers(tables, jobDirectory);
    registerFrameHandlers(tables);
    registerGlobalHandlers(tables);
    registerKinematicHandlers(tables);
    registerDiagnosticHandlers(tables);
    registerIoHandlers(tables);
    registerRemoteHandlers(tables);
    registerFileHandlers(tables, jobDirectory, fileDirectory);
    registerWeldHandlers(tables);
    registerConveyorHandlers(tables);
    registerVisionHandlers(tables);
    registerLaserHandlers(tables);
    registerQueueHandlers(tables);
    registerTrackHandlers(tables);
    return tables;
}

void dispatch(const HandlerTable& table, Controller& controller, unsigned code, const std::string& payload,
              Outbox& out) {
    // A raw handler gets the payload unparsed. Its replies are not checked by fitsOneFrame, and if
    // it throws, whatever it had put into `local` is dropped.
    if (const RawHandler* raw = table.findRaw(code)) {
        Outbox local;
        try {
            (*raw)(controller, payload, local);
        } catch (const RequestError& e) {
            out.warning(e.code(), "request " + hexCode(code) + ": " + e.what());
            return;
        } catch (const std::exception& e) {
            out.warning(notice::kMalformedRequest, "request " + hexCode(code) + ": " + e.what());
            return;
        }
        out.append(local);
        return;
    }
    const Handler* handler = table.find(code);
    // An unknown code is answered with a warning and no reply.
    if (!handler) {
        out.warning(notice::kUnsupportedRequest, "unsupported request " + hexCode(code));
        return;
    }
    // Replies of a refused request are discarded: the warning alone answers it. The request
    // is parsed in here too: the JSON reader throws on text nested too deeply.
    Outbox local;
    try {
        // The request starts as an empty object, so the substitute payload of a request without
        // data reaches the handler as {}.
        Json::Value request(Json::objectValue);
        // A request without payload arrives as the frame's fixed substitute text, which is not
        // JSON; a few requests carry the JSON text null. Both are read as an empty object.
        if (payload != qor::frame::kEmptyPayloadSubstitute) {
            // Text nested too deeply makes the reader throw: it is as malformed as any other.
            bool parsed = false;
            try {
                parsed = qor::json::parse(payload, request);
            } catch (const std::exception&) {
                parsed = false;
            }
            // Arrays, numbers and texts are refused; only an object or JSON null passes.
            if (!parsed || !(request.isObject() || request.isNull())) {
                out.warning(notice::kMalformedRequest, "request " + hexCode(code) + " is not a JSON object");
                return;
            }
            if (request.isNull()) request = Json::Value(Json::objectValue);
        }
        (*handler)(controller, request, local);
    } catch (const RequestError& e) {
        out.warning(e.code(), "request " + hexCode(code) + ": " + e.what());
        return;
    } catch (const std::exception& e) {
        out.warning(notice::kMalformedRequest, "request " + hexCode(code) + ": " + e.what());
        return;
    } catch (...) {
        // Anything thrown that is not a std::exception still ends as a warning instead of leaving
        // dispatch.
        out.warning(notice::kMalformedRequest, "request " + hexCode(code) + " could not be read");
        return;
    }
    // A reply that cannot be framed (a name or a stored job line too long to be echoed) is
    // refused as a whole, rather than sent in part.
    for (const Outgoing& frame : local.frames()) {
        // Each reply is serialised to check its size. One oversize frame refuses all of them, so a
        // handler that queued three replies sends none if the second is too large.
        if (!fitsOneFrame(frame.body)) {
            out.warning(notice::kReplyTooLarge, "the reply " + hexCode(frame.code) + " to request " + hexCode(code) +
                                                    " would not fit into one frame");
            return;
        }
    }
    out.append(local);
}

int intArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    // Only a JSON integer passes: the text "3" is refused here.
    if (!value.isInt()) throw malformed(std::string("\"") + key + "\" is not an integer");
    return value.asInt();
}

int intArg(const Json::Value& request, const std::vector<const char*>& keys) {
    for (const char* key : keys) {
        // The first key present wins even when its value is of the wrong type, which then throws
        // instead of trying the next key. When none is present, the message names the first key.
        if (request.isMember(key)) return intArg(request, key);
    }
    throw malformed(std::string("missing \"") + keys.front() + "\"");
}

double realArg(const Json::Value& request, const char* key) {
    const Json::Value& value = required(request, key);
    // Integers are accepted as well as reals and come back as doubles.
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
    // An array longer than `count` is accepted and its extra elements are ignored; with a count of
    // 6, seven numbers yield the first six, while five are refused.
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

std::vector<int> intArrayArg(const Json::Value& request, const char* key, std::size_t maxCount) {
    const Json::Value& value = required(request, key);
    // An empty array passes and yields an empty vector.
    if (!value.isArray() || value.size() > maxCount) {
        throw malformed(std::string("\"") + key + "\" is not an array of at most " + std::to_string(maxCount) +
                        " integers");
    }
    std::vector<int> numbers;
    for (const Json::Value& element : value) {
        if (!element.isInt()) throw malformed(std::string("\"") + key + "\" holds a value that is not an integer");
        numbers.push_back(element.asInt());
    }
    return numbers;
}

int robotArg(const Controller& controller, const Json::Value& request) {
    // A "robot" key that is present but not an integer is refused as malformed, not replaced by
    // robot 1.
    const int number = request.isMember("robot") ? intArg(request, "robot") : 1;
    // With two robots, "robot": 3 is answered "robot 3 does not exist (robots 1 to 2)".
    if (!controller.hasRobot(number)) {
        throw RequestError(notice::kUnknownRobot, "robot " + std::to_string(number) + " does not exist (robots 1 to " +
                                                       std::to_string(controller.robotCount()) + ")");
    }
    return number;
}

int checkedRange(int value, Range range, const char* what) {
    // Both ends are inclusive: kSpeedRange accepts 0 and 103.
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

// The whole body is written out as JSON just to measure it, so the check costs as much as writing
// it.
bool fitsOneFrame(const Json::Value& body) { return qor::json::write(body).size() <= qor::frame::kMaxPayload; }

std::string hexCode(unsigned code) {
    char text[16];
    // At least four upper-case hex digits are printed, so 0x2B03 gives "0x2B03" and 0x12 gives
    // "0x0012".
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

Json::Value member(const char* key, Json::Value value) {
    Json::Value body(Json::objectValue);
    body[key] = std::move(value);
    return body;
}

}  // namespace qor::sim
