// Process-wide and per-connection waits.
#include <mutex>

#include "api/request.h"
#include "qor_host/timeouts.h"

namespace {

// Guards defaults. Readers take a copy under this lock, so a Timeouts already handed out never
// changes when the defaults are replaced later.
std::mutex defaultsMutex;
Timeouts defaults;

// Checks every field against its own range, with kHour as 3600000 ms. replyMs, sendMs, pollCount
// and reconnectMinMs must be at least 1; the other waits may be 0. reconnectMaxMs may not be below
// reconnectMinMs, so min 500 with max 200 fails.
bool valid(const Timeouts& t) {
    constexpr int kHour = 3600000;
    return t.replyMs >= 1 && t.replyMs <= kHour && t.connectMs >= 0 && t.connectMs <= kHour && t.sendMs >= 1 &&
           t.sendMs <= kHour && t.pollCount >= 1 && t.pollCount <= 100000 && t.pollIntervalMs >= 0 &&
           t.pollIntervalMs <= 60000 && t.keepaliveMs >= 0 && t.keepaliveMs <= kHour && t.heartbeatMs >= 0 &&
           t.heartbeatMs <= kHour && t.reconnectMinMs >= 1 && t.reconnectMinMs <= kHour &&
           t.reconnectMaxMs >= t.reconnectMinMs && t.reconnectMaxMs <= kHour;
}

}  // namespace

namespace qor::api {
Timeouts defaultTimeouts() {
    std::lock_guard<std::mutex> lock(defaultsMutex);
    return defaults;
}
}  // namespace qor::api

// Any field out of range rejects the whole set, so the stored defaults are never partly updated.
int set_default_timeouts(const Timeouts& timeouts) {
    if (!valid(timeouts)) return PARAM_ERR;
    std::lock_guard<std::mutex> lock(defaultsMutex);
    defaults = timeouts;
    return SUCCESS;
}

int get_default_timeouts(Timeouts& timeouts) {
    timeouts = qor::api::defaultTimeouts();
    return SUCCESS;
}

// The values are checked before the handle is looked up, so bad values give PARAM_ERR even for an
// unknown handle.
int set_timeouts(SOCKETFD socketFd, const Timeouts& timeouts) {
    if (!valid(timeouts)) return PARAM_ERR;
    // Kept by the session: a reconnect keeps them, and a lost handle can be given new ones.
    auto session = ClientManager::getSession(socketFd);
    if (!session) return DISCONNECT;
    session->setTimeouts(timeouts);
    return SUCCESS;
}

int get_timeouts(SOCKETFD socketFd, Timeouts& timeouts) {
    auto session = ClientManager::getSession(socketFd);
    // With no session the caller's timeouts are left untouched.
    if (!session) return DISCONNECT;
    timeouts = session->timeouts();
    return SUCCESS;
}
