// A client of qor-sim's control port (--control), for tests that change fault switches while
// the simulator runs and read the requests it received. One command at a time; every call has
// a deadline.
#pragma once

#include <chrono>
#include <string>

#include <json/json.h>

#include "tests/sim/http_client.h"

namespace qor::test {

class SimControl {
public:
    /// Connects to the control port `port` on `address`.
    SimControl(const std::string& address, const std::string& port);

    bool connected() const { return connection_.connected(); }
    /// Sends `line` and returns the answer line without its line feed; "" when none came
    /// within `timeout` or the connection ended.
    std::string command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// "set `name` `value`"; true when the simulator answered "ok".
    bool set(const std::string& name, const std::string& value) { return command("set " + name + " " + value) == "ok"; }
    /// "reset": every switch back to its value at startup.
    bool reset() { return command("reset") == "ok"; }
    /// The switches ("get"); null when the answer is not a JSON object.
    Json::Value switches();
    /// The last `last` requests received ("trace N"); null when the answer is not a JSON array.
    Json::Value trace(unsigned last = 256);

private:
    HttpConnection connection_;
    std::string pending_;  // what was read after the last answer line
};

}  // namespace qor::test
