#include "messaging/message_strategy.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "messaging/json_text.h"
#include "transport/waiting.h"

using Clock = std::chrono::steady_clock;

void DeliveryBell::ring() {
    // A delivery costs an atomic increment while nobody sleeps on the bell. A sleeper counts
    // itself before it looks at the count (both sequentially consistent): either it sees this
    // ring, or this ring sees it and wakes it, after taking the mutex it sleeps under.
    count_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    rung_.notify_all();
}

void DeliveryBell::abort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
    }
    rung_.notify_all();
}

void DeliveryBell::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = false;
}

bool DeliveryBell::waitForRing(std::uint64_t seen, Clock::time_point deadline, bool forever) {
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    const auto rang = [&] { return aborted_ || count_.load() != seen; };
    bool woken = true;
    if (forever) {
        qor::transport::waitForever(rung_, lock, rang);
    } else {
        woken = qor::transport::waitUntil(rung_, lock, deadline, rang);
    }
    sleepers_.fetch_sub(1);
    return woken && !aborted_;
}

int MessageBaseStrategy::processingData(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owedLocked()) return 0;
        storeLocked(text);
    }
    signalDelivery();
    return 0;
}

void MessageBaseStrategy::signalDelivery() {
    condition_.notify_one();
    if (bell_) bell_->ring();
}

bool MessageBaseStrategy::owedLocked() {
    if (owed_.empty()) return false;
    const auto now = Clock::now();
    while (!owed_.empty() && owed_.front() <= now) owed_.pop_front();
    if (owed_.empty()) return false;
    owed_.pop_front();
    return true;
}

MessageBaseStrategy::Wait MessageBaseStrategy::waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs,
                                                          std::string* copy) {
    const auto settled = [this] { return ready_ || aborted_; };
    if (timeoutMs == 0) {
        qor::transport::waitForever(condition_, lock, settled);
    } else if (!qor::transport::waitUntil(condition_, lock, Clock::now() + std::chrono::milliseconds(timeoutMs),
                                          settled)) {
        return Wait::TimedOut;
    }
    if (!ready_) return Wait::Aborted;  // a delivery already there is still taken
    ready_ = false;
    delivered_.store(false, std::memory_order_relaxed);
    if (copy) *copy = text_;
    return Wait::Delivered;
}

namespace {
// A reply on a local network usually comes within tens of microseconds: looking for it a
// little while before sleeping saves the waiter a wake-up, which is most of the library's share
// of a round trip. The spin is bounded, so slow replies cost nothing more.
void spinForDelivery(const std::atomic<bool>& delivered, int timeoutMs) {
    if (timeoutMs < 0) return;
    const auto spinUntil = Clock::now() + std::chrono::microseconds(MessageBaseStrategy::kSpinMicros);
    while (!delivered.load(std::memory_order_acquire) && Clock::now() < spinUntil) std::this_thread::yield();
}
}  // namespace

bool MessageBaseStrategy::waitForDelivery(int timeoutMs, std::string* copy) {
    spinForDelivery(delivered_, timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    return waitLocked(lock, timeoutMs, copy) == Wait::Delivered;
}

MessageBaseStrategy::Wait MessageBaseStrategy::awaitReply(int timeoutMs, std::string& text) {
    spinForDelivery(delivered_, timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    const Wait result = waitLocked(lock, timeoutMs, &text);
    if (result == Wait::TimedOut) {
        // Given up under the same lock the reader delivers under: the reply either came in
        // time and was taken above, or came damaged, or it is owed from here on.
        if (damaged_) {
            damaged_ = false;
            return Wait::Damaged;
        }
        oweLocked(timeoutMs);
    }
    return result;
}

void MessageBaseStrategy::oweLocked(int timeoutMs) {
    const int expectMs = std::clamp(timeoutMs, kOwedReplyMinMs, kOwedReplyMaxMs);
    if (owed_.size() >= kMaxOwedReplies) owed_.pop_front();
    owed_.push_back(Clock::now() + std::chrono::milliseconds(expectMs));
}

void MessageBaseStrategy::oweReply(int timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    oweLocked(timeoutMs);
}

void MessageBaseStrategy::damagedDelivery() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owedLocked()) return;
        damaged_ = true;
    }
}

std::size_t MessageBaseStrategy::owedReplies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Clock::now();
    std::size_t count = 0;
    for (const auto& until : owed_) count += until > now ? 1 : 0;
    return count;
}

std::string MessageBaseStrategy::storedText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void MessageBaseStrategy::discardDelivery() {
    std::lock_guard<std::mutex> lock(mutex_);
    damaged_ = false;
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
    damaged_ = false;
    owed_.clear();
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
        if (owedLocked()) return 0;
        text_ = text;
        getAllJobFileName();  // a text that throws here is dropped: the flag stays as it was
        ready_ = true;
        delivered_.store(true, std::memory_order_release);
    }
    signalDelivery();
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
