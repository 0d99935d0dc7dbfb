// The one place where a thread of the library sleeps until something happens: every wait for
// a reply, for the end of a pause, for a callback or for a connection to go goes through these
// two functions. Whatever must run while a caller waits (a periodic look at the caller's own
// state, say) is added here once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qor::transport {

/// Sleeps on `condition` until `done()` is true or `deadline` passes; the value of `done()`.
template <class Clock, class Duration, class Done>
bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
               const std::chrono::time_point<Clock, Duration>& deadline, Done done) {
    return condition.wait_until(lock, deadline, done);
}

/// Sleeps on `condition` until `done()` is true.
template <class Done>
void waitForever(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Done done) {
    condition.wait(lock, done);
}

}  // namespace qor::transport
