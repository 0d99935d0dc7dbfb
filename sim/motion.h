// Simulated motion of one robot: a path through waypoints at a commanded speed, jogging one
// axis, or following streamed servo targets by their time stamps. The simulator has no
// kinematics: a target is a list of axis values, the same in every coordinate system, and
// moves are straight lines in that space. Pure state, advanced by the simulation clock.
#pragma once

#include <array>
#include <deque>
#include <vector>

namespace qor::sim {

constexpr int kJointCount = 7;
constexpr int kExternalAxisCount = 5;
constexpr int kAxisCount = kJointCount + kExternalAxisCount;

// Commanded speeds, shared by direct moves and job programs: a joint "vel" is a percent of
// the fastest joint motion, any other "vel" is in axis units per second; the robot's speed
// override scales both.
constexpr double kMaxJointPercent = 100.0;
constexpr double kMaxJointSpeed = 250.0;  ///< axis units per second at 100 percent
constexpr double kMaxLinearSpeed = 5000.0;
constexpr double kMinVelocity = 1.0;
/// Targets beyond any axis or Cartesian range are not followed: such a motion would never end.
constexpr double kMaxAxisValue = 1e6;

/// Every axis of a robot: its own seven, then its five external axes.
using Axes = std::array<double, kAxisCount>;

/// One streamed target: where the robot is to be `time` seconds after its stream started.
struct StreamTarget {
    double time = 0;
    Axes axes{};
};

class Motion {
public:
    bool active() const { return kind_ != Kind::None; }

    /// Moves through `waypoints` in order, in straight lines, at `speed` axis units per
    /// second at full override. On each segment every axis arrives at the same time: the axis
    /// with the longest way moves at `speed`. Replaces any other motion.
    void path(std::vector<Axes> waypoints, double speed);

    /// Moves axis `index` (0-based) in `direction` (+1 or -1) at `speed` until stopped, or
    /// until the axis reaches `limit`, which lies in that direction. An axis already at or
    /// beyond its limit does not move. Replaces any other motion.
    void jog(int index, int direction, double speed, double limit);
    /// True while axis `index` is jogging.
    bool jogging(int index) const { return kind_ == Kind::Jog && jogIndex_ == index; }

    /// Follows `targets`. A stream starts at time 0 at `current` when `restart` is set or when
    /// no stream runs; otherwise the targets are appended to the running stream. Time stamps
    /// must be finite, not negative and increasing, also across the appended batch; false,
    /// with nothing changed, when they are not.
    bool stream(const Axes& current, bool restart, const std::vector<StreamTarget>& targets);
    /// The last buffered stream target, or `current` when no stream runs: what values missing
    /// from a streamed row keep.
    const Axes& streamEnd(const Axes& current) const;

    void stop();

    /// Advances `axes` by `seconds`. Paths and jogging run at `override` (1.0 is 100 %) of
    /// their speed; a stream follows its time stamps whatever the override.
    void advance(Axes& axes, double seconds, double override);

private:
    enum class Kind { None, Path, Jog, Stream };

    void advancePath(Axes& axes, double way);
    void advanceStream(Axes& axes, double seconds);

    Kind kind_ = Kind::None;
    double speed_ = 0;
    std::deque<Axes> waypoints_;
    int jogIndex_ = 0;
    int jogDirection_ = 0;
    double jogLimit_ = 0;
    double clock_ = 0;
    StreamTarget reached_;  // the stream's start or its last target passed
    std::deque<StreamTarget> targets_;
};

}  // namespace qor::sim
