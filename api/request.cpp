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

int sendText(SOCKETFD handle, unsigned code, const std::string& text) {
    CommunicationBackendBase* backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    // A failed send is not reported here: it shows up as a missing reply.
    backend->sendData(code, text);
    return SUCCESS;
}

int send(SOCKETFD handle, unsigned code, const Json::Value& request) {
    return sendText(handle, code, qor::json::write(request));
}

int exchange(SOCKETFD handle, unsigned requestCode, const Json::Value& request, unsigned replyCode,
             ReplyCheck check, std::string& replyText, int timeoutMs) {
    CommunicationBackendBase* backend = ClientManager::getClient(handle);
    if (!backend) return DISCONNECT;
    backend->sendData(requestCode, qor::json::write(request));
    MessageBaseStrategy* reply = backend->waitingMessageText(replyCode, timeoutMs, replyText);
    if (!reply || (check && !check(reply))) return RECEIVE_FAILED;
    return SUCCESS;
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
