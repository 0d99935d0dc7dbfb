// The controller model and its request handlers without sockets: requests are dispatched as
// the server does it, the simulation clock is advanced by hand, and the frames produced are
// compared as "CODE JSON" texts.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/json_text.h"
#include "sim/dispatch.h"

namespace qor::test {

struct Step {
    unsigned code;
    std::string payload;
    std::vector<std::string> frames;  // "0x2003 {...}"; " to all" marks an error for every client
};

class Model {
public:
    explicit Model(int robots = 1, int robotType = 1) : controller(robots, robotType) {}

    std::vector<std::string> request(unsigned code, const std::string& payload) {
        return texts([&](sim::Outbox& out) { sim::dispatch(tables.command, controller, code, payload, out); });
    }
    std::vector<std::string> stream(const std::string& payload) {
        return texts([&](sim::Outbox& out) { sim::dispatch(tables.streaming, controller, 0x9521, payload, out); });
    }
    /// The body of the one reply `request` produces (null, with a test failure, otherwise).
    Json::Value reply(unsigned code, const std::string& payload) {
        sim::Outbox out;
        sim::dispatch(tables.command, controller, code, payload, out);
        EXPECT_EQ(out.frames().size(), 1u) << sim::hexCode(code) << " " << payload;
        return out.frames().size() == 1 ? out.frames().front().body : Json::Value();
    }
    /// Runs every clock ticker once with `seconds` of simulated time.
    void tick(double seconds) {
        sim::Outbox out;
        for (const sim::Ticker& ticker : tables.tickers) ticker(controller, seconds, out);
    }

    void run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(request(steps[i].code, steps[i].payload), steps[i].frames)
                << "step " << i << ": " << sim::hexCode(steps[i].code) << " " << steps[i].payload;
        }
    }

    sim::Controller controller;
    sim::HandlerTables tables = sim::makeHandlerTables();

private:
    template <class Dispatch>
    std::vector<std::string> texts(Dispatch&& dispatch) {
        sim::Outbox out;
        dispatch(out);
        std::vector<std::string> result;
        for (const sim::Outgoing& f : out.frames()) {
            std::string json = qor::json::write(f.body);
            json.pop_back();  // the line feed
            result.push_back(sim::hexCode(f.code) + " " + json + (f.broadcast ? " to all" : ""));
        }
        return result;
    }
};

/// `text` parsed as JSON (null when it is not JSON).
inline Json::Value parse(const std::string& text) {
    Json::Value value;
    qor::json::parse(text, value);
    return value;
}

inline std::string warning(int code, const std::string& data) {
    return "0x2B03 {\"code\":" + std::to_string(code) + ",\"data\":\"" + data + "\",\"kind\":1}";
}

}  // namespace qor::test
