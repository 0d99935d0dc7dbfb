// Program lists of the remote-control tests: lists of known entries, and a text of a list for
// comparisons whose failures are readable.
#pragma once

#include <string>
#include <vector>

#include "qor_host/remote_control.h"

namespace qor::test {

/// `count` entries: entry i (from 1) is port portBase + i with value 100 + i.
inline std::vector<RemoteProgram> programs(int count, int portBase = 0) {
    std::vector<RemoteProgram> list;
    for (int i = 1; i <= count; ++i) list.push_back({portBase + i, 100 + i});
    return list;
}

/// `count` entries: entry i (from 1) is job "JOB<i>" run i times.
inline std::vector<RemoteProgramSetting> settings(int count) {
    std::vector<RemoteProgramSetting> list;
    for (int i = 1; i <= count; ++i) list.push_back({"JOB" + std::to_string(i), i});
    return list;
}

inline std::string text(const std::vector<RemoteProgram>& list) {
    std::string out;
    for (const RemoteProgram& p : list) out += "(" + std::to_string(p.port) + "," + std::to_string(p.value) + ")";
    return out;
}

inline std::string text(const std::vector<RemoteProgramSetting>& list) {
    std::string out;
    for (const RemoteProgramSetting& s : list) out += "(" + s.job + "," + std::to_string(s.times) + ")";
    return out;
}

}  // namespace qor::test
