#include "api/request.h"

#include "transport/console.h"

namespace qor::api {

Json::Value obj(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& member : members) value[member.first] = member.second;
    return value;
}

Json::Value realArray(const std::vector<double>& values, std::size_t count) {
    Json::Value array(Json::arrayValue);
    for (std::size_t i = 0; i < count && i < values.size(); ++i) array.append(values[i]);
    return array;
}

int reportException(const char* what) {
    qor::console::errorLine(std::string("Exception: ") + what);
    return EXCEPTION;
}

int unreadableReply(int result, const std::string& why) {
    return result == EXCEPTION ? reportException(why.c_str()) : result;
}

// A number that is not finite is refused: no JSON reader accepts it, so the controller could
// only misread it.
int refuseNonFinite() {
    qor::console::errorLine("Error sending message: the request holds a number that is not finite");
    return PARAM_ERR;
}

std::string& requestBuffer() {
    // A buffer grown by one huge request is given back rather than kept for the thread's life.
    constexpr std::size_t kKeptCapacity = 256 * 1024;
    thread_local std::string buffer;
    if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
    buffer.clear();
    return buffer;
}

namespace {

// The request text, or -3 when the request carries a number that is not finite.
int writeRequest(const Json::Value& request, std::string& text) {
    return qor::json::writeRequest(request, text) ? SUCCESS : refuseNonFinite();
}

int sendResult(SendResult result) {
    switch (result) {
        case SendResult::Sent:
            return SUCCESS;
        case SendResult::Refused:
            return PARAM_ERR;
        case SendResult::Failed:
            break;
    }
    return DISCONNECT;  // a failed send leaves the connection closed or broken
}

}  // namespace

int sendText(SOCKETFD handle, unsigned code, const std::string& text) {
    auto backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    return sendResult(backend->sendFrame(code, text));
}

int send(SOCKETFD handle, unsigned code, const Json::Value& request) {
    std::string text;
    const int rc = writeRequest(request, text);
    return rc != SUCCESS ? rc : sendText(handle, code, text);
}

int exchange(SOCKETFD handle, unsigned requestCode, const Json::Value& request, unsigned replyCode,
             ReplyCheck check, std::string& replyText, int timeoutMs) {
    std::string text;
    if (const int rc = writeRequest(request, text); rc != SUCCESS) return rc;
    return exchangeText(handle, requestCode, text, replyCode, check, replyText, timeoutMs);
}

int exchangeText(SOCKETFD handle, unsigned requestCode, const std::string& text, unsigned replyCode,
                 ReplyCheck check, std::string& replyText, int timeoutMs) {
    auto backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    if (timeoutMs == kConnectionReplyTimeout) timeoutMs = backend->timeouts().replyMs;
    MessageBaseStrategy* store = backend->getMessageByStrategy(replyCode);
    if (!store) {
        // No reply of this code can ever be stored: the request still goes out.
        const int rc = sendResult(backend->sendFrame(requestCode, text));
        return rc != SUCCESS ? rc : RECEIVE_FAILED;
    }
    std::lock_guard<std::mutex> turn(store->exchangeMutex());
    // A reply nobody took is no answer to this request; one still owed to a request that gave
    // up is dropped by the reader when it comes, even after this request is sent.
    store->discardDelivery();
    if (const int rc = sendResult(backend->sendFrame(requestCode, text)); rc != SUCCESS) return rc;
    switch (store->awaitReply(timeoutMs, replyText)) {
        case MessageBaseStrategy::Wait::Delivered:
            return check && !check(store) ? RECEIVE_FAILED : SUCCESS;
        case MessageBaseStrategy::Wait::Aborted:
            return DISCONNECT;  // closed or broken meanwhile
        case MessageBaseStrategy::Wait::TimedOut:
        case MessageBaseStrategy::Wait::Damaged:
            break;
    }
    return RECEIVE_FAILED;
}

namespace {
template <class T, class Convert>
void readFirstWith(const Json::Value& root, std::initializer_list<const char*> keys, T& out, Convert convert) {
    for (const char* key : keys) {
        if (const Json::Value* member = root.find(key, key + std::char_traits<char>::length(key))) {
            out = convert(*member);
            return;
        }
    }
}
}  // namespace

void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, int& out) {
    readFirstWith(root, keys, out, [](const Json::Value& v) { return v.asInt(); });
}
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, double& out) {
    readFirstWith(root, keys, out, [](const Json::Value& v) { return v.asDouble(); });
}
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, bool& out) {
    readFirstWith(root, keys, out, [](const Json::Value& v) { return v.asBool(); });
}
void readFirst(const Json::Value& root, std::initializer_list<const char*> keys, std::string& out) {
    readFirstWith(root, keys, out, [](const Json::Value& v) { return v.asString(); });
}

void readReals(const Json::Value& root, std::initializer_list<const char*> keys, std::vector<double>& out) {
    readFirstWith(root, keys, out, [size = out.size()](const Json::Value& v) { return listOf<double>(v, size); });
}

}  // namespace qor::api
