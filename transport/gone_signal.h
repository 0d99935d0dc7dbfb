// Whether a connection is gone (closed by the caller or broken), with a wait that ends the
// moment it goes: the pause of a loop that polls the controller is taken on this, never as a
// plain sleep, so that a close or a break ends the loop at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "transport/waiting.h"

namespace qor::transport {

class GoneSignal {
public:
    /// The connection went: every wait ends now, and later waits end at once.
    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone_ = true;
        }
        changed_.notify_all();
    }
    /// The connection was opened (again).
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = false;
    }
    bool isSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return gone_;
    }
    /// Waits until `deadline`; true as soon as the connection is gone (at once when it is).
    template <class Clock, class Duration>
    bool waitUntil(const std::chrono::time_point<Clock, Duration>& deadline) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return qor::transport::waitUntil(changed_, lock, deadline, [this] { return gone_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool gone_ = false;
};

}  // namespace qor::transport
