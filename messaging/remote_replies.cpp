/*
 * Decodes the controller's remote-control replies, whose program lists change shape with the
 * reported program count, into the caller's outputs. Each receive method parses the stored text
 * through decodeStored and hands the tree to the matching static decode. Each decode reads into
 * local copies and writes the outputs only after every read has succeeded, so a throw midway
 * leaves them untouched. listAt and programCount hold the shape and range checks that the decoders
 * share.
 */
#include "messaging/remote_replies.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "messaging/json_text.h"

namespace {

using qor::remote::kFixedLayout;
using qor::remote::kFixedProgramCount;
using qor::remote::listAt;

// The stored text parsed and decoded by `decode`; false when it is not JSON.
template <class Decode>
bool decodeStored(const MessageBaseStrategy& store, Decode&& decode) {
    Json::Value root;
    // Text that is not JSON returns here, before decode runs, so the caller's outputs are not
    // written at all.
    if (!qor::json::parse(store.storedText(), root)) return false;
    decode(root);
    return true;
}

// Both members go through asInt, so a missing port or value, which the const accessors give as
// null, reads 0.
RemoteProgram programAt(const Json::Value& port, const Json::Value& value) { return {port.asInt(), value.asInt()}; }

}  // namespace

namespace qor::remote {

// The const accessors read null for missing members and indexes and throw for a step into a
// value of another type.
const Json::Value& listAt(const Json::Value& object, const char* key) {
    const Json::Value& list = object[key];
    // A null list passes: its size is 0 and indexing it yields null again, so a missing list reads
    // as no entries.
    if (!list.isNull() && !list.isArray()) throw std::runtime_error(std::string("\"") + key + "\" is not an array");
    return list;
}

int programCount(const Json::Value& root) {
    // An absent count selects the fixed layout rather than a count of zero.
    if (!root.isMember("remoteProgramNum")) return kFixedLayout;
    const int count = root["remoteProgramNum"].asInt();
    // Example: 0 passes and later yields empty lists, while -2 or 65536 throws here, before any
    // decoder has written its outputs.
    if (count < kFixedLayout || count > kMaxProgramCount) {
        throw std::runtime_error("program count " + std::to_string(count) + " is outside -1.." +
                                 std::to_string(kMaxProgramCount));
    }
    return count;
}

}  // namespace qor::remote

bool RecvIoControl::receiveIoControl(int& remoteProgramNum, int& reserveTrgTime, RemoteControl& control,
                                     std::vector<RemoteProgram>& programs) const {
    return decodeStored(*this, [&](const Json::Value& root) {
        decode(root, remoteProgramNum, reserveTrgTime, control, programs);
    });
}

void RecvIoControl::decode(const Json::Value& root, int& remoteProgramNum, int& reserveTrgTime,
                           RemoteControl& control, std::vector<RemoteProgram>& programs) {
    // Starts from the caller's control, so a reply without "inPort" or "inValue" keeps those
    // fields as they were.
    RemoteControl c = control;
    if (root.isMember("inPort")) {
        const Json::Value& in = root["inPort"];
        c.clearStashPort = in["clearoutagekeep"].asInt();
        c.faultResetPort = in["faultReset"].asInt();
        c.pausePort = in["pause"].asInt();
        c.startPort = in["start"].asInt();
        c.stopPort = in["stop"].asInt();
    }
    if (root.isMember("inValue")) {
        const Json::Value& in = root["inValue"];
        c.clearStashValue = in["clearoutagekeep"].asInt();
        c.faultResetValue = in["faultReset"].asInt();
        c.pauseValue = in["pause"].asInt();
        c.startValue = in["start"].asInt();
        c.stopValue = in["stop"].asInt();
    }
    std::vector<RemoteProgram> list = programs;
    if (root.isMember("program")) {
        const Json::Value& entries = listAt(root, "program");
        // assign, not resize: the list becomes exactly as long as the reply's array, and a
        // "program" member that is null empties it.
        list.assign(entries.size(), RemoteProgram{});
        for (Json::ArrayIndex i = 0; i < entries.size(); ++i) list[i] = programAt(entries[i]["port"], entries[i]["value"]);
    }
    int trigger = reserveTrgTime;
    if (root.isMember("reserveTrgTime")) trigger = root["reserveTrgTime"].asInt();
    // The count is taken as given here, without the range check that programCount applies in the
    // other two decoders.
    const int count = root.isMember("remoteProgramNum") ? root["remoteProgramNum"].asInt() : kFixedLayout;

    // The outputs are written only here, after every read that can throw.
    control = std::move(c);
    programs = std::move(list);
    reserveTrgTime = trigger;
    remoteProgramNum = count;
}

bool RecvIoRemoteTips::receiveIoRemoteTips(int& remoteProgramNum, int& outagerecover, int& outagerecoverValue,
                                           std::vector<RemoteProgram>& programs) const {
    return decodeStored(*this, [&](const Json::Value& root) {
        decode(root, remoteProgramNum, outagerecover, outagerecoverValue, programs);
    });
}

void RecvIoRemoteTips::decode(const Json::Value& root, int& remoteProgramNum, int& outagerecover,
                              int& outagerecoverValue, std::vector<RemoteProgram>& programs) {
    // Read first, so a count out of range throws before anything else is read.
    const int count = qor::remote::programCount(root);
    std::vector<RemoteProgram> list = programs;
    int recover = outagerecover;
    int recoverValue = outagerecoverValue;
    if (root.isMember("outPut")) {
        // This is the first element, which is null when the list is empty. isMember on null is
        // false, so the fixed layout then only pads the list to ten, and the recovery values stay
        // as they were.
        const Json::Value& o = listAt(root, "outPut")[0];
        if (count == kFixedLayout) {
            // resize keeps earlier entries. Example: with three old entries and only
            // "program1"/"program_value1" in the reply, entry 0 is replaced, entries 1 and 2 keep
            // their old values, and entries 3 to 9 are default.
            list.resize(kFixedProgramCount);
            for (int k = 1; k <= kFixedProgramCount; ++k) {
                const std::string port = "program" + std::to_string(k);
                const std::string value = "program_value" + std::to_string(k);
                if (o.isMember(port) && o.isMember(value)) list[static_cast<std::size_t>(k - 1)] = programAt(o[port], o[value]);
            }
        } else {
            const Json::Value& ports = listAt(o, "program");
            const Json::Value& values = listAt(o, "program_value");
            list.assign(static_cast<std::size_t>(count), RemoteProgram{});
            // Indexing past the end of a shorter array gives null, so with count 3 and two ports
            // the third entry reads port 0 and value 0. The count is at most kMaxProgramCount, so
            // the cast to ArrayIndex keeps its value.
            for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(count); ++i) list[i] = programAt(ports[i], values[i]);
        }
        // Controllers name the recovery value in one of two spellings.
        for (const char* valueKey : {"outagerecoverValue", "outagerecover_value"}) {
            // The first spelling wins when both are present, since the loop stops at the first
            // complete pair.
            if (o.isMember("outagerecover") && o.isMember(valueKey)) {
                recover = o["outagerecover"].asInt();
                recoverValue = o[valueKey].asInt();
                break;
            }
        }
    }
    remoteProgramNum = count;
    programs = std::move(list);
    outagerecover = recover;
    outagerecoverValue = recoverValue;
}

bool RecvRemoteProgram::receiveRemotePrograms(int& remoteProgramNum, std::vector<RemoteProgramSetting>& settings) const {
    return decodeStored(*this, [&](const Json::Value& root) { decode(root, remoteProgramNum, settings); });
}

void RecvRemoteProgram::decode(const Json::Value& root, int& remoteProgramNum,
                               std::vector<RemoteProgramSetting>& settings) {
    const int count = qor::remote::programCount(root);
    std::vector<RemoteProgramSetting> list = settings;
    if (root.isMember("jobFile")) {
        const Json::Value& jobs = listAt(root, "jobFile");
        // A count of 0 makes the list empty. The fixed layout always makes ten entries, whatever
        // the length of "jobFile".
        list.assign(static_cast<std::size_t>(count == kFixedLayout ? kFixedProgramCount : count), RemoteProgramSetting{});
        // Entries past the end of a shorter "jobFile" read as an empty name and 0 times.
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) list[i] = {jobs[i]["name"].asString(), jobs[i]["times"].asInt()};
    }
    remoteProgramNum = count;
    settings = std::move(list);
}
