// Reply stores of the remote-control reads whose layout depends on the controller's program
// count: the remote-control inputs (0x2F03), the status outputs (0x2F26) and the remote
// programs (0x2C03). Each class owns the decoding of its reply into the caller's outputs.
//
// The `receive...` methods parse the stored text: false, with nothing written, when it is not
// JSON. The static `decode` functions read an already parsed reply. Both throw (a
// std::exception) when a member has another JSON type than the one read, or when the reply
// reports a program count below -1 or above kMaxProgramCount; the outputs are then left as
// they were, since everything is read into copies first.
#pragma once

#include <vector>

#include <json/json.h>

#include "messaging/message_strategy.h"
#include "qor_host/remote_control.h"

namespace qor::remote {
/// Program count of the fixed layout, whose lists are numbered keys 1..10.
constexpr int kFixedProgramCount = 10;
/// The count reported for the fixed layout (the reply has no "remoteProgramNum").
constexpr int kFixedLayout = -1;
/// Largest program count a reply may report: more entries than fit in one frame.
constexpr int kMaxProgramCount = 65535;

/// The reply's "remoteProgramNum", kFixedLayout when it has none; throws when it lies outside
/// kFixedLayout..kMaxProgramCount.
int programCount(const Json::Value& root);

/// The list under `key` of a reply object (null when missing). Throws when `object` is
/// neither an object nor null, or when the member is neither an array nor null, so that no
/// scalar is ever taken for an empty list. Shared by the IO reads.
const Json::Value& listAt(const Json::Value& object, const char* key);
}  // namespace qor::remote

class RecvIoControl : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvIoControl;

    bool receiveIoControl(int& remoteProgramNum, int& reserveTrgTime, RemoteControl& control,
                          std::vector<RemoteProgram>& programs) const;
    /// "inPort" and "inValue" fill the port and value fields of `control` (missing inner keys
    /// read 0); "program" makes `programs` exactly as long; "reserveTrgTime" when present;
    /// `remoteProgramNum` from "remoteProgramNum", -1 when absent.
    static void decode(const Json::Value& root, int& remoteProgramNum, int& reserveTrgTime, RemoteControl& control,
                       std::vector<RemoteProgram>& programs);
};

class RecvIoRemoteTips : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvIoRemoteTips;

    bool receiveIoRemoteTips(int& remoteProgramNum, int& outagerecover, int& outagerecoverValue,
                             std::vector<RemoteProgram>& programs) const;
    /// From the first object of "outPut": the fixed layout makes `programs` ten long and sets
    /// entry k - 1 from "program<k>" and "program_value<k>" when both are present; a count n
    /// makes it n long from the arrays "program" and "program_value". The recovery output is
    /// read from "outagerecover" with "outagerecoverValue", or else with
    /// "outagerecover_value", when both keys of a pair are present.
    static void decode(const Json::Value& root, int& remoteProgramNum, int& outagerecover, int& outagerecoverValue,
                       std::vector<RemoteProgram>& programs);
};

class RecvRemoteProgram : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvRemoteProgram;

    bool receiveRemotePrograms(int& remoteProgramNum, std::vector<RemoteProgramSetting>& settings) const;
    /// When the reply has "jobFile", `settings` is made ten long (fixed layout) or the count
    /// long, entry i from "jobFile"[i] ("name", "times").
    static void decode(const Json::Value& root, int& remoteProgramNum, std::vector<RemoteProgramSetting>& settings);
};
