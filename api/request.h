// The request pattern shared by every operation: look the handle up, write the JSON request,
// send it, and for queries wait for the reply, check its class and read it. Each operation is
// then a few declarative lines on top of these helpers.
#pragma once

#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "api/client_manager.h"
#include "messaging/json_text.h"
#include "messaging/message_strategy.h"
#include "qor_host/timeouts.h"
#include "qor_host/types.h"
#include "transport/command_codes.h"

namespace qor::api {

/// As a query's wait: the reply timeout of the query's connection (Timeouts::replyMs).
constexpr int kConnectionReplyTimeout = std::numeric_limits<int>::min();

/// The process-wide default waits (set_default_timeouts).
Timeouts defaultTimeouts();

/// A request object from key/value pairs: obj({{"robot", 1}, {"state", 3}}).
Json::Value obj(std::initializer_list<std::pair<const char*, Json::Value>> members);
/// The most common request body: {"robot": robot}.
inline Json::Value robotBody(int robot) { return obj({{"robot", robot}}); }

/// The first `count` values (at most all of them) as a JSON array of reals.
Json::Value realArray(const std::vector<double>& values, std::size_t count);

/// True while `handle` names a usable connection; for operations whose argument checks
/// follow the handle lookup.
inline bool connected(SOCKETFD handle) { return ClientManager::getClient(handle) != nullptr; }

/// Writes "Exception: <text>" to standard error and returns -5.
int reportException(const char* what);

/// Runs `body` and turns any exception that escapes it into -5 with its console line, so no
/// exception ever reaches a caller (or the language bindings).
template <class Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return reportException(e.what());
    } catch (...) {
        return reportException("unknown exception");
    }
}

/// Sends `request` under `code` without waiting: 0; -3 when the request holds a NaN or an
/// infinity or does not fit one frame (nothing is sent); -2 for an unknown or broken handle,
/// or when the connection broke while sending.
int send(SOCKETFD handle, unsigned code, const Json::Value& request);
/// As send, with a payload text given as is (an empty text becomes the frame's substitute).
int sendText(SOCKETFD handle, unsigned code, const std::string& text);

/// The calling thread's request text buffer, emptied: reused from request to request, so
/// writing a hot request allocates nothing once the buffer has grown to its size.
std::string& requestBuffer();
/// -3 with its console line, for a request that holds a number that is not finite.
int refuseNonFinite();

/// As send, with the request text written by `write(qor::json::TextWriter&)` straight from
/// the caller's values (no document tree): the same text send writes for the same request,
/// the same checks and results. An exception from writing yields -5.
template <class Write>
int sendWritten(SOCKETFD handle, unsigned code, Write&& write) {
    return guarded([&] {
        std::string& text = requestBuffer();
        qor::json::TextWriter writer(text);
        write(writer);
        writer.raw('\n');
        return writer.finite() ? sendText(handle, code, text) : refuseNonFinite();
    });
}

/// Checks the class of a delivered reply.
using ReplyCheck = bool (*)(const MessageBaseStrategy*);
template <class Reply>
bool isReply(const MessageBaseStrategy* strategy) {
    return dynamic_cast<const Reply*>(strategy) != nullptr;
}

/// Sends and waits for the reply `replyCode` whose class passes `check` (null: any class);
/// the reply text is copied into `replyText`. 0; -1 (no such reply in time); -2 (also when the
/// connection closes or breaks during the wait, which then ends at once); -3 (as send).
/// A late reply to an earlier request never answers this one: a delivery nobody took before
/// the request is sent is discarded, and the reply of a request that gave up is owed and
/// dropped when it comes (MessageBaseStrategy::awaitReply). Requests awaiting the same reply
/// code on one connection take turns, so threads may share a handle.
int exchange(SOCKETFD handle, unsigned requestCode, const Json::Value& request, unsigned replyCode,
             ReplyCheck check, std::string& replyText, int timeoutMs = kConnectionReplyTimeout);
/// As exchange, with the request text already written (requests not built with jsoncpp).
int exchangeText(SOCKETFD handle, unsigned requestCode, const std::string& text, unsigned replyCode,
                 ReplyCheck check, std::string& replyText, int timeoutMs = kConnectionReplyTimeout);

/// The result of a reply that cannot be read: `result`, with the console line
/// "Exception: <why>" when that is -5.
int unreadableReply(int result, const std::string& why);

/// Parses a reply and hands its root to `read`: 0. A reply that cannot be read is never
/// success: a text that is not JSON (a NaN or a number beyond the range of a double included)
/// yields `notJson`, a reply that is not a JSON object -5, and an exception from parsing (text
/// nested too deeply) or from `read` (a member of another JSON type) -5; each -5 writes its
/// console line.
template <class Read>
int readReply(const std::string& text, Read&& read, int notJson = EXCEPTION) {
    return guarded([&] {
        Json::Value root;
        std::string error;
        if (!qor::json::parse(text, root, error)) return unreadableReply(notJson, "the reply is not JSON: " + error);
        if (!root.isObject()) return unreadableReply(EXCEPTION, "the reply is not a JSON object");
        read(root);
        return static_cast<int>(SUCCESS);
    });
}

/// A query answered by reply class `Reply`: send, wait, check the class, then read the reply.
template <class Reply, class Read>
int query(SOCKETFD handle, unsigned requestCode, const Json::Value& request, Read&& read) {
    std::string text;
    const int rc = exchange(handle, requestCode, request, Reply::kCode, &isReply<Reply>, text);
    return rc == SUCCESS ? readReply(text, std::forward<Read>(read)) : rc;
}

/// A query whose reply text is used whatever the class of the strategy that stored it.
template <class Read>
int queryUnchecked(SOCKETFD handle, unsigned requestCode, const Json::Value& request, unsigned replyCode,
                   Read&& read) {
    std::string text;
    const int rc = exchange(handle, requestCode, request, replyCode, nullptr, text);
    return rc == SUCCESS ? readReply(text, std::forward<Read>(read)) : rc;
}

/// A request whose reply of class `Reply` only acknowledges it (nothing is read).
template <class Reply>
int acknowledged(SOCKETFD handle, unsigned requestCode, const Json::Value& request) {
    std::string text;
    return exchange(handle, requestCode, request, Reply::kCode, &isReply<Reply>, text);
}

/// Reading helpers. A member read "as int" or "as double" without more reads 0 when missing:
/// use the const accessor, `root["key"].asInt()`. The helpers below leave the output unchanged
/// when the member is missing: the first of `keys` present in `root` is converted with the accessor of
/// the output's type; the output is left unchanged when none is present.
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, int& out);
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, double& out);
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, bool& out);
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, std::string& out);
/// Fills every element of `out` from the array under the first of `keys` present in `root`,
/// index by index; indexes beyond the array read 0.0. `out` keeps its length, and is left
/// unchanged when none of the keys is present.
void readReals(const Json::Value& root, std::initializer_list<const char*> keys, std::vector<double>& out);
/// Exactly `count` values of the reply array `array` from index `first` on, each read with the
/// accessor of T (`as<int>`, `as<double>`, ...); indexes beyond the array, or a missing array,
/// read 0. A member that is neither an array nor null throws (see readReply).
template <class T>
std::vector<T> listOf(const Json::Value& array, std::size_t count, std::size_t first = 0) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = array[static_cast<Json::ArrayIndex>(first + i)].template as<T>();
    return values;
}
template <class T>
void read(const Json::Value& root, const char* key, T& out) {
    readFirst(root, {key}, out);
}

}  // namespace qor::api
