// Digital and analog IO: each operation is one request; the reads fill the caller's lists from
// one reply. The requests name robot 1, the robot given, or no robot at all.
#include <cmath>

#include "api/request.h"
#include "messaging/remote_replies.h"
#include "qor_host/io.h"

namespace {

using namespace qor::api;
using qor::remote::listAt;

// Request codes.
using namespace qor::code::io;

constexpr std::size_t kResetTableSize = 128;
constexpr int kRobots = 4;
constexpr int kResetTypes = 3;

// The requests of the IO reads name robot 1.
Json::Value robotOne() { return robotBody(1); }
// A request without members is never made an object: it is written as the JSON text null.
const Json::Value kNoMembers;

Json::Value intArray(const std::vector<int>& values) {
    Json::Value array(Json::arrayValue);
    for (int v : values) array.append(v);
    return array;
}

// `out` becomes the list under `key` when that holds at least one value; otherwise (an empty
// or missing list) it stays as it was.
template <class T>
void readList(const Json::Value& root, const char* key, std::vector<T>& out) {
    const Json::Value& list = listAt(root, key);
    if (list.size() > 0) out = listOf<T>(list, list.size());
}

// Two lists of one length, that of the list under `lengthKey`; both stay as they were when it
// is empty or missing. Values missing from the second list read 0.
template <class A, class B>
void readPairedLists(const Json::Value& root, const char* lengthKey, const char* otherKey, std::vector<A>& first,
                     std::vector<B>& second) {
    const Json::Value& governing = listAt(root, lengthKey);
    const std::size_t n = governing.size();
    if (n == 0) return;
    std::vector<B> other = listOf<B>(listAt(root, otherKey), n);
    first = listOf<A>(governing, n);
    second = std::move(other);
}

// Every read runs under the guard as a whole, so nothing a reply holds (deep nesting
// included) escapes to the caller.
template <class Reply, class Read>
int ioQuery(SOCKETFD handle, unsigned code, const Json::Value& request, Read&& read) {
    return guarded([&] { return query<Reply>(handle, code, request, read); });
}
// The digital reads use the stored reply whatever its class.
template <class Read>
int ioQueryAnyClass(SOCKETFD handle, unsigned code, const Json::Value& request, unsigned replyCode, Read&& read) {
    return guarded([&] { return queryUnchecked(handle, code, request, replyCode, read); });
}

// Alarm messages travel as four parallel arrays; element i of each belongs to message i.
int setAlarms(SOCKETFD handle, unsigned code, const std::vector<AlarmdIO>& messages) {
    Json::Value request;  // an empty list leaves it null
    for (const AlarmdIO& m : messages) {
        request["enable"].append(m.enable);
        request["msg"].append(m.msg);
        request["msgType"].append(m.msgType);
        request["value"].append(m.value);
    }
    return send(handle, code, request);
}

// The list becomes exactly as long as the reply's "msg" array (an empty one empties it);
// a reply without "msg" leaves it as it was.
template <class Reply>
int getAlarms(SOCKETFD handle, unsigned code, std::vector<AlarmdIO>& messages) {
    return ioQuery<Reply>(handle, code, kNoMembers, [&](const Json::Value& r) {
        if (!r.isMember("msg")) return;
        const Json::Value& texts = listAt(r, "msg");
        const bool typed = r.isMember("msgType");
        const Json::Value& types = listAt(r, "msgType");
        const Json::Value& enables = listAt(r, "enable");
        const Json::Value& values = listAt(r, "value");
        std::vector<AlarmdIO> read(texts.size());
        for (Json::ArrayIndex i = 0; i < texts.size(); ++i) {
            read[i] = {typed ? types[i].asInt() : 0, values[i].asInt(), enables[i].asInt(), texts[i].asString()};
        }
        messages = std::move(read);
    });
}

}  // namespace

int set_digital_output(SOCKETFD socketFd, int port, int status) {
    return send(socketFd, kDigitalOutputSet, obj({{"robot", 1}, {"port", port}, {"status", status}}));
}

int get_digital_output(SOCKETFD socketFd, std::vector<int>& status) {
    return ioQueryAnyClass(socketFd, kDigitalOutputGet, robotOne(), RecvDout::kCode,
                           [&](const Json::Value& r) { readList(r, "status", status); });
}

int get_digital_input(SOCKETFD socketFd, std::vector<int>& status) {
    return ioQueryAnyClass(socketFd, kDigitalInputGet, robotOne(), RecvDin::kCode,
                           [&](const Json::Value& r) { readList(r, "status", status); });
}

int set_analog_output(SOCKETFD socketFd, int port, double value) {
    if (!std::isfinite(value)) return PARAM_ERR;
    return send(socketFd, kAnalogOutputSet, obj({{"port", port}, {"value", value}}));
}

int get_analog_output(SOCKETFD socketFd, std::vector<double>& value) {
    return ioQuery<RecvAout>(socketFd, kAnalogOutputGet, robotOne(),
                           [&](const Json::Value& r) { readList(r, "value", value); });
}

int get_analog_input(SOCKETFD socketFd, std::vector<double>& value) {
    return ioQuery<RecvAin>(socketFd, kAnalogInputGet, robotOne(),
                          [&](const Json::Value& r) { readList(r, "value", value); });
}

int set_force_digital_input(SOCKETFD socketFd, int port, int enable, int status) {
    // Releasing a forced input always sends status 0.
    return send(socketFd, kForcedInputSet, obj({{"enable", enable}, {"port", port}, {"status", enable != 0 ? status : 0}}));
}

int get_force_digital_input(SOCKETFD socketFd, std::vector<int>& port, std::vector<double>& status) {
    return ioQuery<RecvForceDin>(socketFd, kForcedInputGet, kNoMembers,
                               [&](const Json::Value& r) { readPairedLists(r, "port", "status", port, status); });
}

int set_IO_reset_function(SOCKETFD socketFd, int robot, int type, std::vector<int> enable, std::vector<int> value) {
    if (!connected(socketFd)) return DISCONNECT;
    if (robot < 1 || robot > kRobots || type < 1 || type > kResetTypes || enable.size() > kResetTableSize ||
        value.size() > kResetTableSize) {
        return PARAM_ERR;
    }
    enable.resize(kResetTableSize, 0);
    value.resize(kResetTableSize, 0);
    return send(socketFd, kResetTableSet,
                obj({{"robot", robot}, {"type", type}, {"enable", intArray(enable)}, {"value", intArray(value)}}));
}

int get_IO_reset_function(SOCKETFD socketFd, int robot, int type, std::vector<int>& enable, std::vector<int>& value) {
    return ioQuery<RecvResetIO>(socketFd, kResetTableGet, obj({{"robot", robot}, {"type", type}}),
                              [&](const Json::Value& r) { readPairedLists(r, "enable", "value", enable, value); });
}

int set_error_msg_of_digital_input(SOCKETFD socketFd, std::vector<AlarmdIO> messages) {
    return setAlarms(socketFd, kInputAlarmsSet, messages);
}

int get_error_msg_of_digital_input(SOCKETFD socketFd, std::vector<AlarmdIO>& messages) {
    return getAlarms<RecvDigitalInputMsg>(socketFd, kInputAlarmsGet, messages);
}

int set_error_msg_of_digital_output(SOCKETFD socketFd, std::vector<AlarmdIO> messages) {
    return setAlarms(socketFd, kOutputAlarmsSet, messages);
}

int get_error_msg_of_digital_output(SOCKETFD socketFd, std::vector<AlarmdIO>& messages) {
    return getAlarms<RecvDigitalOutputMsg>(socketFd, kOutputAlarmsGet, messages);
}
