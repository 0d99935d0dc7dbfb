// Process packages of the simulated controller: arc welding, vision, conveyor tracking and
// laser cutting. The model applies no process rules to these settings beyond storing them, so
// each is kept as the JSON object it is answered with, per package, robot and number; the
// handlers check every value's kind when it is written, so a read gives back what was written.
// The welding state (manual switches, the arc lit by a running job) is modelled explicitly,
// since the weld monitor reports from it.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include <json/json.h>

namespace qor::sim {

/// The manual weld switches of one robot, as last set (the values are passed through).
struct ManualWeld {
    int weldEnable = 0;
    int handSpot = 0;
    int feedWire = 0;
    int rewindWire = 0;
    int gas = 0;
};

/// The arc of one robot: lit while a job runs between its arc-start and arc-end lines.
struct Arc {
    bool lit = false;
    int config = 1;        ///< weld configuration of the arc-start line
    double seconds = 0.0;  ///< time the arc has burnt since it was last lit
};

class ProcessModel {
public:
    /// The stored setting of `package` for `robot` and `number`: null when never written.
    /// Packages whose settings are not per robot or number use 0 there.
    Json::Value& setting(const std::string& package, int robot, int number = 0) {
        return settings_[{package, robot, number}];
    }
    const Json::Value* stored(const std::string& package, int robot, int number = 0) const {
        const auto it = settings_.find({package, robot, number});
        return it == settings_.end() || it->second.isNull() ? nullptr : &it->second;
    }

    ManualWeld& manual(int robot) { return manual_[robot]; }

    /// Lights the arc of `robot` with weld configuration `config` (a job's arc-start line).
    void lightArc(int robot, int config) {
        Arc& arc = arcs_[robot];
        if (!arc.lit) arc.seconds = 0.0;
        arc.lit = true;
        arc.config = config;
    }
    /// Puts the arc out (an arc-end line, or the program stopped or paused).
    void extinguishArc(int robot) { arcs_[robot].lit = false; }
    const Arc& arc(int robot) { return arcs_[robot]; }
    /// Advances the burning time of every lit arc.
    void advance(double seconds) {
        for (auto& [robot, arc] : arcs_) {
            if (arc.lit) arc.seconds += seconds;
        }
    }

private:
    std::map<std::tuple<std::string, int, int>, Json::Value> settings_;
    std::map<int, ManualWeld> manual_;
    std::map<int, Arc> arcs_;
};

}  // namespace qor::sim
