// Remote control and safety IO. The reads of this family report a missing reply (or one of
// another kind) as DISCONNECT. The program lists are written in the layout of the
// controller's program count, which the list-writing operations ask for first.
#include <string>

#include "api/request.h"
#include "messaging/remote_replies.h"
#include "qor_host/remote_control.h"

namespace {

using namespace qor::api;
using qor::remote::kFixedLayout;
using qor::remote::kFixedProgramCount;

// Request codes.
using namespace qor::code::remote_control;

// An inclusive interval: contains accepts both ends, so with kRobots {1, 4} the robots 1 and 4
// pass while 0 and 5 fail.
struct Range {
    int min;
    int max;
    bool contains(int value) const { return value >= min && value <= max; }
};
// The ranges set_remote_param checks before it sends anything; kRobots is also checked by both
// safe IO operations.
constexpr Range kRobots{1, 4};
constexpr Range kRemoteSpeed{1, 100};
constexpr Range kWaitingTime{1, 999999};
constexpr Range kProgramCount{10, 99};
// Inclusive bounds on the quick-stop time, compared as doubles in set_safe_IO_function.
constexpr double kQuickStopTimeMin = 50;
constexpr double kQuickStopTimeMax = 200;

// A read of this family: run under the guard as a whole, so nothing a reply holds escapes,
// and a missing reply reported as DISCONNECT.
template <class Reply, class Read>
int remoteQuery(SOCKETFD handle, unsigned code, const Json::Value& request, Read&& read) {
    // RECEIVE_FAILED covers both a reply that never came in time and a reply stored by a strategy
    // of another class, and both become DISCONNECT here. EXCEPTION from an unreadable reply and
    // PARAM_ERR from a request holding a non-finite number pass through unchanged.
    const int rc = guarded([&] { return query<Reply>(handle, code, request, read); });
    return rc == RECEIVE_FAILED ? DISCONNECT : rc;
}

// The controller's program count for `robot`, kFixedLayout when it reports none. Without it
// the caller sends nothing: DISCONNECT when no reply came, EXCEPTION when the reply could
// not be read.
int programCount(SOCKETFD handle, int robot, int& count) {
    // The count is written only when the reply parses as a JSON object. A remoteProgramNum member
    // of a non-numeric type throws inside asInt, and the guard in remoteQuery turns that into
    // EXCEPTION.
    return remoteQuery<RecvRemotePara>(handle, kRemoteParamGet, robotBody(robot), [&](const Json::Value& r) {
        count = r.isMember("remoteProgramNum") ? r["remoteProgramNum"].asInt() : kFixedLayout;
    });
}

// How many entries of a list of `size` the layout of `count` writes: the first ten in the
// fixed layout, else exactly `count`. -1 when the list does not fit the layout (or the count
// is negative), so nothing beyond its end is ever read.
int entriesToWrite(int count, std::size_t size) {
    // Outside the fixed layout the list length must match the count exactly. For count 12, a list
    // of 12 writes 12 entries, while a list of 13 or 11 gives -1. The fixed layout drops any extra
    // entries instead.
    if (count == kFixedLayout) return size >= static_cast<std::size_t>(kFixedProgramCount) ? kFixedProgramCount : -1;
    return count >= 0 && size == static_cast<std::size_t>(count) ? count : -1;
}

// A list-writing operation: ask for the count, check the list against its layout, then send
// what `build(count, entries)` makes of it.
template <class Build>
int writeInLayout(SOCKETFD handle, int robot, unsigned code, std::size_t size, Build&& build) {
    // An unknown or broken handle ends here with DISCONNECT, before the count query is sent.
    if (!connected(handle)) return DISCONNECT;
    // This starting value is overwritten whenever the count query succeeds.
    int count = kFixedLayout;
    // Any failure of the count query is passed back as it is, and the list request is never sent.
    if (const int rc = programCount(handle, robot, count); rc != SUCCESS) return rc;
    const int entries = entriesToWrite(count, size);
    // The count query has already gone out at this point, so a list that does not fit costs one
    // round trip before PARAM_ERR.
    if (entries < 0) return PARAM_ERR;
    // build receives the count so it can choose the request shape, and entries bounds how far it
    // reads the caller's list.
    Json::Value request = build(count, entries);
    // The robot member is set after build runs, so it replaces any robot member that build may
    // have put in the request.
    request["robot"] = robot;
    return send(handle, code, request);
}

// For example, numbered("program", 3) yields "program3".
std::string numbered(const char* key, int k) { return key + std::to_string(k); }

// The inputs of remote mode as the controller names them.
Json::Value inputs(int clearStash, int faultReset, int pause, int start, int stop) {
    // Used twice by set_remote_function, once with the ports and once with the values, so both
    // objects carry the same five keys.
    return obj({{"clearoutagekeep", clearStash}, {"faultReset", faultReset}, {"pause", pause}, {"start", start},
                {"stop", stop}});
}

}  // namespace

int set_remote_param(SOCKETFD socketFd, int robot, int speed, bool reserveIsStart, int waitingTime,
                     int reserveTrgTime, int remoteProgramNum) {
    // Each range check runs before any request, so a speed of 0 or a program count of 9 gives
    // PARAM_ERR and nothing is sent. reserveTrgTime is sent as given.
    if (!kRobots.contains(robot) || !kRemoteSpeed.contains(speed) || !kProgramCount.contains(remoteProgramNum) ||
        !kWaitingTime.contains(waitingTime)) {
        return PARAM_ERR;
    }
    // reserveIsStart goes out as the integer 1 or 0 rather than as a JSON boolean.
    return send(socketFd, kRemoteParamSet,
                obj({{"robot", robot},
                     {"remoteDefaultSpeed", speed},
                     {"reserveIsStart", reserveIsStart ? 1 : 0},
                     {"waitingTime", waitingTime},
                     {"reserveTrgTime", reserveTrgTime},
                     {"remoteProgramNum", remoteProgramNum}}));
}

int get_remote_param(SOCKETFD socketFd, int robot, int& speed, bool& reserveIsStart, int& waitingTime,
                     int& reserveTrgTime, int& remoteProgramNum) {
    return remoteQuery<RecvRemotePara>(socketFd, kRemoteParamGet, robotBody(robot), [&](const Json::Value& r) {
        // The members are read into locals and committed together. An exception from a member of
        // the wrong type then leaves every output as the caller had it, and a missing member keeps
        // that output's prior value.
        int s = speed, wait = waitingTime, trigger = reserveTrgTime;
        bool start = reserveIsStart;
        read(r, "remoteDefaultSpeed", s);
        read(r, "reserveIsStart", start);
        read(r, "waitingTime", wait);
        read(r, "reserveTrgTime", trigger);
        // This starts at kFixedLayout rather than at the caller's value, so a reply without
        // remoteProgramNum reports the fixed layout, as programCount does.
        int count = kFixedLayout;
        read(r, "remoteProgramNum", count);
        speed = s;
        reserveIsStart = start;
        waitingTime = wait;
        reserveTrgTime = trigger;
        remoteProgramNum = count;
    });
}

int set_remote_function(SOCKETFD socketFd, int robot, RemoteControl control, std::vector<RemoteProgram> programs,
                        int remoteProgramNum) {
    // No count is asked of the controller here: the caller's remoteProgramNum decides how many
    // programs are sent. With 5 programs and a count of 3, the first 3 are sent, while a count of
    // 6 gives PARAM_ERR.
    if (remoteProgramNum < 0 || programs.size() < static_cast<std::size_t>(remoteProgramNum)) return PARAM_ERR;
    Json::Value selection(Json::arrayValue);
    for (int i = 0; i < remoteProgramNum; ++i) {
        const RemoteProgram& p = programs[static_cast<std::size_t>(i)];
        // Each selected program is sent as its own {port, value} object.
        selection.append(obj({{"port", p.port}, {"value", p.value}}));
    }
    const RemoteControl& c = control;
    return send(socketFd, kRemoteFunctionSet,
                obj({{"robot", robot},
                     {"remoteProgramNum", remoteProgramNum},
                     {"inPort", inputs(c.clearStashPort, c.faultResetPort, c.pausePort, c.startPort, c.stopPort)},
                     {"inValue", inputs(c.clearStashValue, c.faultResetValue, c.pauseValue, c.startValue, c.stopValue)},
                     {"program", selection}}));
}

int get_remote_function(SOCKETFD socketFd, int robot, int& remoteProgramNum, int& reserveTrgTime,
                        RemoteControl& control, std::vector<RemoteProgram>& programs) {
    return remoteQuery<RecvIoControl>(socketFd, kRemoteFunctionGet, robotBody(robot), [&](const Json::Value& r) {
        // All decoding of the reply, including how programs is filled, is done by
        // RecvIoControl::decode.
        RecvIoControl::decode(r, remoteProgramNum, reserveTrgTime, control, programs);
    });
}

int set_remote_status_tips(SOCKETFD socketFd, int robot, int outagerecover, int outagerecoverValue,
                           std::vector<RemoteProgram> programs) {
    // The list must fit the controller's layout (see entriesToWrite). The count then decides which
    // of two shapes the outputs object takes.
    return writeInLayout(socketFd, robot, kStatusTipsSet, programs.size(), [&](int count, int entries) {
        Json::Value outputs(Json::objectValue);
        outputs["outagerecover"] = outagerecover;
        if (count == kFixedLayout) {
            // Numbered keys, and the recovery value spelt with an underscore.
            outputs["outagerecover_value"] = outagerecoverValue;
            // The keys run from 1 while the list index runs from 0, so program1 holds the port of
            // programs[0].
            for (int k = 1; k <= entries; ++k) {
                outputs[numbered("program", k)] = programs[static_cast<std::size_t>(k - 1)].port;
                outputs[numbered("program_value", k)] = programs[static_cast<std::size_t>(k - 1)].value;
            }
        } else {
            outputs["outagerecoverValue"] = outagerecoverValue;
            // Outside the fixed layout, ports and values go out as two parallel arrays of equal
            // length, index i of each taken from programs[i].
            Json::Value& ports = outputs["program"] = Json::Value(Json::arrayValue);
            Json::Value& values = outputs["program_value"] = Json::Value(Json::arrayValue);
            for (int i = 0; i < entries; ++i) {
                ports.append(programs[static_cast<std::size_t>(i)].port);
                values.append(programs[static_cast<std::size_t>(i)].value);
            }
        }
        // The outputs object is sent as the single element of the outPut array.
        Json::Value list(Json::arrayValue);
        list.append(outputs);
        return obj({{"outPut", list}});
    });
}

int get_remote_status_tips(SOCKETFD socketFd, int robot, int& remoteProgramNum, int& outagerecover,
                           int& outagerecoverValue, std::vector<RemoteProgram>& programs) {
    return remoteQuery<RecvIoRemoteTips>(socketFd, kStatusTipsGet, robotBody(robot), [&](const Json::Value& r) {
        RecvIoRemoteTips::decode(r, remoteProgramNum, outagerecover, outagerecoverValue, programs);
    });
}

int set_remote_program(SOCKETFD socketFd, int robot, std::vector<RemoteProgramSetting> settings) {
    // The count is used only to check the list against the layout, since the job entries have one
    // shape in every layout.
    return writeInLayout(socketFd, robot, kRemoteProgramSet, settings.size(), [&](int, int entries) {
        Json::Value jobs(Json::arrayValue);
        for (int i = 0; i < entries; ++i) {
            const RemoteProgramSetting& s = settings[static_cast<std::size_t>(i)];
            jobs.append(obj({{"name", s.job}, {"times", s.times}}));
        }
        return obj({{"jobFile", jobs}});
    });
}

int get_remote_program(SOCKETFD socketFd, int robot, int& remoteProgramNum,
                       std::vector<RemoteProgramSetting>& settings) {
    return remoteQuery<RecvRemoteProgram>(socketFd, kRemoteProgramGet, robotBody(robot), [&](const Json::Value& r) {
        RecvRemoteProgram::decode(r, remoteProgramNum, settings);
    });
}

int set_hard_enable_port(SOCKETFD socketFd, int deadmanMode, int deadmanPortOne, int deadmanPortTwo) {
    // The request carries no robot member, and no value is range-checked before sending.
    return send(socketFd, kHardEnableSet,
                obj({{"deadmanMode", deadmanMode}, {"deadmanPortOne", deadmanPortOne}, {"deadmanPortTwo", deadmanPortTwo}}));
}

int get_hard_enable_port(SOCKETFD socketFd, int& deadmanMode, int& deadmanPortOne, int& deadmanPortTwo) {
    // The request always names robot 1. Members are read into locals and then committed, as in
    // get_remote_param.
    return remoteQuery<RecvHardDeadmanMode>(socketFd, kHardEnableGet, robotBody(1), [&](const Json::Value& r) {
        int mode = deadmanMode, one = deadmanPortOne, two = deadmanPortTwo;
        read(r, "deadmanMode", mode);
        read(r, "deadmanPortOne", one);
        read(r, "deadmanPortTwo", two);
        deadmanMode = mode;
        deadmanPortOne = one;
        deadmanPortTwo = two;
    });
}

// Both ranges are checked before anything is sent, and either failing gives PARAM_ERR.
int set_safe_IO_function(SOCKETFD socketFd, int robot, SafeIO io) {
    // Written so that a time that is not a number is out of range too.
    if (!kRobots.contains(robot) || !(io.quickStopTime >= kQuickStopTimeMin && io.quickStopTime <= kQuickStopTimeMax)) {
        return PARAM_ERR;
    }
    // The quick-stop and safety-screen groups are built separately and sent together in one
    // request.
    const Json::Value quickStop = obj({{"port1", io.quickStopPort1},
                                       {"port2", io.quickStopPort2},
                                       {"value1", io.quickStopValue1},
                                       {"value2", io.quickStopValue2},
                                       {"enable", io.quickStopEnable},
                                       {"shieldFlag1", io.quickStopShied1},
                                       {"shieldFlag2", io.quickStopShied2},
                                       {"time", io.quickStopTime},
                                       {"shieldTime", io.quickStopShiedTime}});
    const Json::Value screen = obj({{"port1", io.screenPort1},
                                    {"port2", io.screenPort2},
                                    {"value1", io.screenValue1},
                                    {"value2", io.screenValue2},
                                    {"enable", io.screenEnable}});
    return send(socketFd, kSafeIoSet, obj({{"robot", robot}, {"quickStop", quickStop}, {"safeScreen", screen}}));
}

int get_safe_IO_function(SOCKETFD socketFd, int robot, SafeIO& io) {
    // The robot is checked before the handle, so a robot out of range gives PARAM_ERR even on an
    // unknown handle.
    if (!kRobots.contains(robot)) return PARAM_ERR;
    return remoteQuery<RecvSafeIO>(socketFd, kSafeIoGet, robotBody(robot), [&](const Json::Value& r) {
        // Fields are filled on a copy that is committed only at the end. A missing group keeps the
        // caller's values, while a missing member inside a present group reads 0 or false through
        // the const accessors.
        SafeIO read = io;
        if (r.isMember("quickStop")) {
            const Json::Value& q = r["quickStop"];
            read.quickStopPort1 = q["port1"].asInt();
            read.quickStopPort2 = q["port2"].asInt();
            read.quickStopValue1 = q["value1"].asInt();
            read.quickStopValue2 = q["value2"].asInt();
            read.quickStopEnable = q["enable"].asBool();
            read.quickStopShied1 = q["shieldFlag1"].asBool();
            read.quickStopShied2 = q["shieldFlag2"].asBool();
            read.quickStopTime = q["time"].asDouble();
            read.quickStopShiedTime = q["shieldTime"].asInt();
        }
        if (r.isMember("safeScreen")) {
            const Json::Value& s = r["safeScreen"];
            read.screenPort1 = s["port1"].asInt();
            read.screenPort2 = s["port2"].asInt();
            read.screenValue1 = s["value1"].asInt();
            read.screenValue2 = s["value2"].asInt();
            read.screenEnable = s["enable"].asBool();
        }
        io = read;
    });
}
