#include "transport/callback_dispatcher.h"

#include <chrono>
#include <exception>
#include <utility>

#include "transport/console.h"
#include "transport/waiting.h"

namespace qor::transport {

namespace {
// Set while the dispatcher's thread calls a callback, so that callbacks can tell their handle.
thread_local int callingHandle = -1;
}  // namespace

int CallbackDispatcher::currentHandle() { return callingHandle; }

CallbackDispatcher::CallbackDispatcher(std::string name) : name_(std::move(name)) {}

CallbackDispatcher::~CallbackDispatcher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    done_.notify_all();
    if (!thread_.joinable()) return;
    // The last reference may be dropped by the thread itself (a callback that closed its own
    // connection): it cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void CallbackDispatcher::queueFrame(unsigned code, std::string text) {
    Call call;
    call.kind = Kind::Frame;
    call.frameCode = code;
    call.text = std::move(text);
    queue(std::move(call), true);
}

void CallbackDispatcher::queueNotification(unsigned frameCode, int kind, std::string data, int code) {
    Call call;
    call.kind = Kind::Notification;
    call.frameCode = frameCode;
    call.a = kind;
    call.b = code;
    call.text = std::move(data);
    queue(std::move(call), true);
}

void CallbackDispatcher::queueState(int state, std::string reason) {
    Call call;
    call.kind = Kind::State;
    call.a = state;
    call.text = std::move(reason);
    queue(std::move(call), false);
}

void CallbackDispatcher::queue(Call&& call, bool droppable) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_ || finishing_) return;
        if (droppable && (queue_.size() >= kMaxQueuedCallbacks ||
                          queueBytes_ + call.text.size() > kMaxQueuedCallbackBytes)) {
            ++droppedUnreported_;
            dropped_.fetch_add(1);
            return;
        }
        // The thread sleeps only on an empty queue: only then does it need waking.
        wake = queue_.empty();
        queueBytes_ += call.text.size();
        queue_.push_back(std::move(call));
        ++queuedCount_;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] {
                run();
                // Dropped last: when this was the last reference, the dispatcher goes here.
                std::shared_ptr<CallbackDispatcher> keep = std::move(keepAlive_);
            });
            threadId_.store(thread_.get_id());
        }
    }
    if (wake) queued_.notify_one();
}

bool CallbackDispatcher::fullLocked() {
    if (queue_.size() < kMaxQueuedCallbacks) return false;
    ++droppedUnreported_;
    dropped_.fetch_add(1);
    return true;
}

bool CallbackDispatcher::full() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fullLocked();
}

void CallbackDispatcher::holdForCallbacks() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t before = queuedCount_;
    if (doneCount_ >= before || behind_) return;
    holding_ = true;
    // Once the callbacks fell behind, replies no longer wait for them until they caught up:
    // a stuck callback costs one hold, not one per reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyHoldMs);
    behind_ = !waitUntil(done_, lock, deadline, [&] { return doneCount_ >= before || stopped_; });
    holding_ = false;
}

void CallbackDispatcher::dropFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->kind == Kind::State) {
            ++it;
            continue;
        }
        queueBytes_ -= it->text.size();
        ++doneCount_;
        it = queue_.erase(it);
    }
    done_.notify_all();
}

void CallbackDispatcher::finish() {
    dropFrames();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_all();
    done_.notify_all();
    if (onThread()) {
        // Called by a callback: the thread ends once the callback has returned (after the
        // state changes still queued), and until then it keeps the dispatcher alive.
        std::lock_guard<std::mutex> lock(mutex_);
        keepAlive_ = weak_from_this().lock();
        return;
    }
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

void CallbackDispatcher::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        waitForever(queued_, lock, [this] { return stopped_ || finishing_ || !queue_.empty(); });
        if (stopped_ || queue_.empty()) return;  // finishing with nothing left
        Call call = std::move(queue_.front());
        queue_.pop_front();
        queueBytes_ -= call.text.size();
        lock.unlock();
        callOne(call);
        lock.lock();
        ++doneCount_;
        std::uint64_t dropped = 0;
        if (queue_.empty()) {
            behind_ = false;
            dropped = std::exchange(droppedUnreported_, 0);
        }
        if (holding_) done_.notify_all();
        if (dropped > 0) {
            lock.unlock();
            qor::console::errorLine(name_ + ". " + std::to_string(dropped) +
                                    " frames not passed to the callbacks: they did not keep up.");
            lock.lock();
        }
    }
}

void CallbackDispatcher::callOne(const Call& call) {
    callingHandle = handle_.load();
    // A callback that throws costs only its own call.
    try {
        switch (call.kind) {
            case Kind::Notification:
                if (const ErrorWarningCallback callback = notification_.load()) {
                    callback(call.a, call.text.c_str(), call.b);
                }
                break;
            case Kind::Frame:
                if (const ReceiveCallback callback = receive_.load()) {
                    callback(static_cast<int>(call.frameCode), call.text.c_str());
                }
                break;
            case Kind::State:
                if (const ConnectionStateCallback callback = state_.load()) {
                    callback(handle_.load(), call.a, call.text.c_str());
                }
                break;
        }
    } catch (const std::exception& e) {
        qor::console::errorLine("Exception while handling frame " + qor::console::hexCode(call.frameCode) + ": " + e.what());
    } catch (...) {
        qor::console::errorLine("Exception while handling frame " + qor::console::hexCode(call.frameCode) + ": unknown exception");
    }
    callingHandle = -1;
}

}  // namespace qor::transport
