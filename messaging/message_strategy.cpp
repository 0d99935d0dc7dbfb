#include "messaging/message_strategy.h"

#include <chrono>
#include <thread>

#include "messaging/json_text.h"

int MessageBaseStrategy::processingData(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        storeLocked(text);
    }
    condition_.notify_one();
    return 0;
}

bool MessageBaseStrategy::waitForDelivery(int timeoutMs, std::string* copy) {
    // A reply on a local network usually comes within tens of microseconds: looking for it
    // a little while before sleeping saves the waiter a wake-up, which is most of the
    // library's share of a round trip. The spin is bounded, so slow replies cost nothing more.
    if (timeoutMs >= 0) {
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
        while (!delivered_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil) {
            std::this_thread::yield();
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const auto settled = [this] { return ready_ || aborted_; };
    if (timeoutMs == 0) {
        condition_.wait(lock, settled);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!condition_.wait_until(lock, deadline, settled)) return false;
    }
    if (!ready_) return false;  // aborted: a delivery already there is still taken
    ready_ = false;
    delivered_.store(false, std::memory_order_relaxed);
    if (copy) *copy = text_;
    return true;
}

std::string MessageBaseStrategy::storedText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void MessageBaseStrategy::discardDelivery() {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = false;
    delivered_.store(false, std::memory_order_relaxed);
}

void MessageBaseStrategy::abortWaits() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
    }
    condition_.notify_all();
}

void MessageBaseStrategy::resumeWaits() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = false;
}

int ReceiveSystemMessage::processingData(const std::string& text) {
    const ErrorWarningCallback callback = callback_.load();
    if (!callback) return 0;
    Json::Value root;
    if (!qor::json::parse(text, root) || !root.isObject()) return 0;
    const Json::Value& kind = root["kind"];
    const Json::Value& data = root["data"];
    const Json::Value& code = root["code"];
    // A notification whose members have other types is skipped: nothing meaningful could be
    // passed on, and a conversion error must never end the I/O thread.
    if (!kind.isInt() || !data.isString() || !code.isInt()) return 0;
    const std::string dataText = data.asString();
    callback(kind.asInt(), dataText.c_str(), code.asInt());
    return 0;
}

int RecvAllJobFileName::processingData(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = text;
        getAllJobFileName();  // a text that throws here is dropped: the flag stays as it was
        ready_ = true;
        delivered_.store(true, std::memory_order_release);
    }
    condition_.notify_one();
    return 0;
}

void RecvAllJobFileName::getAllJobFileName() {
    std::lock_guard<std::mutex> lock(namesMutex_);
    if (!collecting_) return;
    Json::Value root;
    bool parsed = false;
    try {
        parsed = qor::json::parse(text_, root);
    } catch (...) {
        ++notKept_;  // the listing is told; the exception goes on to the frame's handler
        throw;
    }
    if (!parsed || !root.isObject()) {
        ++notKept_;
        return;
    }
    const Json::Value& robot = root["robot"];
    const Json::Value& count = root["listnum"];
    const Json::Value& list = root["jobfilelist"];
    if (!robot.isInt() || !count.isInt() || !list.isArray()) {
        ++notKept_;
        return;
    }
    const int r = robot.asInt();
    if (r < 1 || r > kRobots) return;
    // "listnum" is the controller's count; never read past the list it actually sent.
    const int n = std::min(count.asInt(), static_cast<int>(list.size()));
    bool allKept = true;
    for (int j = 0; j < n; ++j) {
        const Json::Value& entry = list[j];
        if (!entry.isObject() || !entry["name"].isString()) {
            allKept = false;
            continue;
        }
        std::string name = entry["name"].asString();
        if (stored_ >= kMaxNames || storedBytes_ + name.size() > kMaxNameBytes) {
            allKept = false;
            break;
        }
        storedBytes_ += name.size();
        ++stored_;
        names_[r - 1].push_back(std::move(name));
    }
    if (!allKept) ++notKept_;
}

void RecvAllJobFileName::startCollecting() {
    std::lock_guard<std::mutex> lock(namesMutex_);
    names_.assign(kRobots, {});
    stored_ = 0;
    storedBytes_ = 0;
    notKept_ = 0;
    collecting_ = true;
}

void RecvAllJobFileName::stopCollecting() {
    std::lock_guard<std::mutex> lock(namesMutex_);
    collecting_ = false;
}

std::vector<std::vector<std::string>> RecvAllJobFileName::takeJobFileNames() {
    std::lock_guard<std::mutex> lock(namesMutex_);
    std::vector<std::vector<std::string>> taken(kRobots);
    taken.swap(names_);
    stored_ = 0;
    storedBytes_ = 0;
    return taken;
}

std::size_t RecvAllJobFileName::messagesNotKept() const {
    std::lock_guard<std::mutex> lock(namesMutex_);
    return notKept_;
}

std::size_t RecvAllJobFileName::storedNameCount() const {
    std::lock_guard<std::mutex> lock(namesMutex_);
    return stored_;
}
