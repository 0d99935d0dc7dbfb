/*
 * Talks to the simulator's control port one text line at a time: command writes a line, then
 * appends received bytes to pending_ until a line feed shows up, returns the text before it and
 * keeps anything after it for the next command. switches and trace send their fixed commands and
 * keep the answer only when it parses as the JSON type each expects.
 */
#include "tests/sim/control_client.h"

#include "messaging/json_text.h"

namespace qor::test {

namespace {

// A parse failure, a thrown Json::Exception or a value of another type all give a null Value.
Json::Value parsedAs(const std::string& text, Json::ValueType type) {
    Json::Value value;
    try {
        if (qor::json::parse(text, value) && value.type() == type) return value;
    } catch (const Json::Exception&) {
    }
    return Json::Value();
}

}  // namespace

// std::stoi throws when the port text is not a number.
SimControl::SimControl(const std::string& address, const std::string& port) : connection_(address, std::stoi(port)) {}

std::string SimControl::command(const std::string& line, std::chrono::milliseconds timeout) {
    if (!connection_.send(line + "\n", timeout)) return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    // A line left in pending_ by an earlier read is answered without reading again.
    while ((end = pending_.find('\n')) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        bool closed = false;
        pending_ += connection_.read(left, "\n", &closed);
        // After a close, bytes that completed a line in this read still get returned on the next
        // loop check.
        if (closed && pending_.find('\n') == std::string::npos) return {};
    }
    std::string answer = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return answer;
}

Json::Value SimControl::switches() { return parsedAs(command("get"), Json::objectValue); }

Json::Value SimControl::trace(unsigned last) { return parsedAs(command("trace " + std::to_string(last)), Json::arrayValue); }

}  // namespace qor::test
