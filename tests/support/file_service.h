// The file service as the file-transfer tests speak it: its request and reply codes and those
// of the listings on the command connection, the name a request asks for, job-file name
// messages, and file contents in which every byte shows where it came from.
#pragma once

#include <string>
#include <vector>

#include <json/json.h>

#include "messaging/json_text.h"
#include "tests/support/fake_controller.h"

namespace qor::test {

constexpr unsigned kUploadRequest = 0x5501;
constexpr unsigned kUploadReply = 0x5502;
constexpr unsigned kUploadChunk = 0x5511;
constexpr unsigned kUploadOver = 0x5512;
constexpr unsigned kUploadOverReply = 0x5513;
constexpr unsigned kDownloadRequest = 0x5504;
constexpr unsigned kDownloadReply = 0x5505;
constexpr unsigned kDownloadNext = 0x5524;
constexpr unsigned kDownloadData = 0x5521;
constexpr unsigned kDownloadFinish = 0x5522;
constexpr unsigned kDownloadOver = 0x5523;
constexpr unsigned kJobList = 0x5532;
constexpr unsigned kJobCount = 0x5533;
constexpr unsigned kJobNames = 0x5534;
constexpr unsigned kJobListEnd = 0x5535;
constexpr unsigned kConfigList = 0x5507;
constexpr unsigned kConfigListReply = 0x5508;

/// `size` bytes of a pattern that differs with `seed`.
inline std::string patternBytes(std::size_t size, int seed = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3 + seed) & 0xFF);
    return bytes;
}

/// {"robot":n,"listnum":k,"jobfilelist":[{"name":...}, ...]}
inline std::string nameMessage(int robot, const std::vector<std::string>& names) {
    Json::Value list(Json::arrayValue);
    for (const std::string& name : names) {
        Json::Value entry(Json::objectValue);
        entry["name"] = name;
        list.append(entry);
    }
    Json::Value message(Json::objectValue);
    message["robot"] = robot;
    message["listnum"] = static_cast<int>(names.size());
    message["jobfilelist"] = list;
    return qor::json::write(message);
}

/// The "name" of an upload or download request; empty when it has none.
inline std::string nameOf(const Frame& request) {
    Json::Value root;
    if (!qor::json::parse(request.payload, root) || !root.isObject()) return std::string();
    return root["name"].asString();
}

/// Has `command` answer the job-file listing with these name messages (after the count
/// message, and followed by the end message).
inline void answerJobListing(FakeController& command, const std::vector<std::string>& messages) {
    command.always(kJobList, [messages](const Frame&) {
        std::vector<Frame> frames{{kJobCount, replyPayload("{}")}};
        for (const std::string& m : messages) frames.push_back({kJobNames, replyPayload(m)});
        frames.push_back({kJobListEnd, replyPayload("{}")});
        return frames;
    });
}

}  // namespace qor::test
