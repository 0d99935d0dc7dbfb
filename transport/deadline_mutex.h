// A mutex whose lock can wait until a deadline, built on std::mutex and a condition variable.
// std::timed_mutex would do the same, but its timed lock goes through a call that some thread
// checkers do not follow, and they then report every unlock after it as an error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "transport/waiting.h"

namespace qor::transport {

class DeadlineMutex {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        waitForever(released_, guard, [this] { return !held_; });
        held_ = true;
    }

    bool try_lock() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (held_) return false;
        held_ = true;
        return true;
    }

    /// Takes the lock unless it is still held by another thread at `deadline`.
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!waitUntil(released_, guard, deadline, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            held_ = false;
        }
        released_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

}  // namespace qor::transport
