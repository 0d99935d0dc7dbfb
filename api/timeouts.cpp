// Process-wide and per-connection waits.
#include <mutex>

#include "api/request.h"
#include "qor_host/timeouts.h"

namespace {

std::mutex defaultsMutex;
Timeouts defaults;

bool valid(const Timeouts& t) {
    constexpr int kHour = 3600000;
    return t.replyMs >= 1 && t.replyMs <= kHour && t.connectMs >= 0 && t.connectMs <= kHour && t.sendMs >= 1 &&
           t.sendMs <= kHour && t.pollCount >= 1 && t.pollCount <= 100000 && t.pollIntervalMs >= 0 &&
           t.pollIntervalMs <= 60000;
}

}  // namespace

namespace qor::api {
Timeouts defaultTimeouts() {
    std::lock_guard<std::mutex> lock(defaultsMutex);
    return defaults;
}
}  // namespace qor::api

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

int set_timeouts(SOCKETFD socketFd, const Timeouts& timeouts) {
    if (!valid(timeouts)) return PARAM_ERR;
    auto backend = ClientManager::getClient(socketFd);
    if (!backend) return DISCONNECT;
    backend->setTimeouts(timeouts);
    return SUCCESS;
}

int get_timeouts(SOCKETFD socketFd, Timeouts& timeouts) {
    auto backend = ClientManager::getClient(socketFd);
    if (!backend) return DISCONNECT;
    timeouts = backend->timeouts();
    return SUCCESS;
}
