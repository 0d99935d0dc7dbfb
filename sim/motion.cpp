#include "sim/motion.h"

#include <algorithm>
#include <cmath>

namespace qor::sim {

namespace {

// The longest way any axis has to go.
double distance(const Axes& from, const Axes& to) {
    double longest = 0;
    for (int i = 0; i < kAxisCount; ++i) longest = std::max(longest, std::fabs(to[i] - from[i]));
    return longest;
}

// The point `fraction` of the way from `from` to `to`.
Axes between(const Axes& from, const Axes& to, double fraction) {
    Axes point;
    for (int i = 0; i < kAxisCount; ++i) point[i] = from[i] + (to[i] - from[i]) * fraction;
    return point;
}

}  // namespace

void Motion::path(std::vector<Axes> waypoints, double speed) {
    stop();
    kind_ = Kind::Path;
    speed_ = speed;
    waypoints_.assign(waypoints.begin(), waypoints.end());
}

void Motion::jog(int index, int direction, double speed, double limit) {
    stop();
    kind_ = Kind::Jog;
    speed_ = speed;
    jogIndex_ = index;
    jogDirection_ = direction;
    jogLimit_ = limit;
}

bool Motion::stream(const Axes& current, bool restart, const std::vector<StreamTarget>& targets) {
    const bool starting = restart || kind_ != Kind::Stream;
    // A running stream always holds a target: it ends when it passes its last one.
    double last = starting || targets_.empty() ? -1.0 : targets_.back().time;
    for (const StreamTarget& target : targets) {
        // Written so that NaN fails too.
        if (!(std::isfinite(target.time) && target.time >= 0.0 && target.time > last)) return false;
        last = target.time;
    }
    if (starting) {
        stop();
        if (targets.empty()) return true;
        kind_ = Kind::Stream;
        reached_ = {0.0, current};
    }
    targets_.insert(targets_.end(), targets.begin(), targets.end());
    return true;
}

const Axes& Motion::streamEnd(const Axes& current) const {
    return kind_ == Kind::Stream && !targets_.empty() ? targets_.back().axes : current;
}

void Motion::stop() {
    kind_ = Kind::None;
    waypoints_.clear();
    targets_.clear();
    clock_ = 0;
}

void Motion::advance(Axes& axes, double seconds, double override) {
    switch (kind_) {
        case Kind::None: return;
        case Kind::Path: return advancePath(axes, speed_ * override * seconds);
        case Kind::Jog: {
            // Distances are counted positive in the direction of travel.
            double& value = axes[static_cast<std::size_t>(jogIndex_)];
            const double left = (jogLimit_ - value) * jogDirection_;
            const double way = speed_ * override * seconds;
            if (left <= way) {
                if (left > 0) value = jogLimit_;
                stop();
            } else {
                value += way * jogDirection_;
            }
            return;
        }
        case Kind::Stream: return advanceStream(axes, seconds);
    }
}

// Goes `way` along the path; a waypoint reached early leaves the rest of the way for the next.
void Motion::advancePath(Axes& axes, double way) {
    while (!waypoints_.empty()) {
        const Axes& target = waypoints_.front();
        const double left = distance(axes, target);
        if (left > way) {
            axes = between(axes, target, way / left);
            return;
        }
        axes = target;
        way -= left;
        waypoints_.pop_front();
    }
    stop();
}

void Motion::advanceStream(Axes& axes, double seconds) {
    clock_ += seconds;
    while (!targets_.empty() && targets_.front().time <= clock_) {
        reached_ = targets_.front();
        targets_.pop_front();
    }
    if (targets_.empty()) {
        axes = reached_.axes;
        stop();
        return;
    }
    const StreamTarget& next = targets_.front();
    axes = between(reached_.axes, next.axes, (clock_ - reached_.time) / (next.time - reached_.time));
}

}  // namespace qor::sim
