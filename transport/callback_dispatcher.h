// The callback thread of one connection: user callbacks (raw frames, error and warning
// notifications, connection state changes) run here, one at a time and in order, never on the
// thread that reads replies and never on a caller's thread. The thread starts with the first
// call it is given. A session keeps one dispatcher for all the links it opens in turn, so a
// handle's callbacks, and the order of its events, survive a reconnect.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qor_host/types.h"

namespace qor::transport {

class CallbackDispatcher : public std::enable_shared_from_this<CallbackDispatcher> {
public:
    /// Frames waiting for the callbacks at most, and their bytes at most: a peer that sends
    /// faster than the callbacks take frames loses the frames beyond this (counted, and
    /// reported on the console), never the replies, and never the memory. State changes are
    /// never dropped.
    static constexpr std::size_t kMaxQueuedCallbacks = 10000;
    static constexpr std::size_t kMaxQueuedCallbackBytes = std::size_t{16} << 20;
    /// How long a reply waits at most for the callbacks of the frames that came before it.
    static constexpr int kReplyHoldMs = 100;

    /// `name` is the text the console line about dropped frames starts with.
    explicit CallbackDispatcher(std::string name);
    ~CallbackDispatcher();
    CallbackDispatcher(const CallbackDispatcher&) = delete;
    CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

    void setHandle(int handle) { handle_.store(handle); }
    void setReceiveCallback(ReceiveCallback callback) { receive_.store(callback); }
    ReceiveCallback receiveCallback() const { return receive_.load(); }
    void setNotificationCallback(ErrorWarningCallback callback) { notification_.store(callback); }
    ErrorWarningCallback notificationCallback() const { return notification_.load(); }
    void setStateCallback(ConnectionStateCallback callback) { state_.store(callback); }

    /// Reading thread: a frame for the raw receive callback (dropped when too many wait).
    void queueFrame(unsigned code, std::string text);
    /// Reading thread: an error or warning notification (dropped when too many wait).
    void queueNotification(unsigned frameCode, int kind, std::string data, int code);
    /// A change of the connection's state, for the state callback; never dropped.
    void queueState(int state, std::string reason);
    /// Reading thread: true (and the frame counted as dropped) when no further frame fits.
    bool full();
    /// Reading thread: before a reply is delivered, lets the callbacks of the frames before it
    /// run (for kReplyHoldMs at most).
    void holdForCallbacks();
    /// Forgets the frames not yet passed on (a link that closed); state changes stay queued.
    void dropFrames();
    /// Ends the thread once the state changes queued so far have run; frames still queued are
    /// dropped and nothing queued later runs. Waits for the thread unless called on it.
    void finish();

    /// Frames not passed to the callbacks because too many were waiting for them.
    std::uint64_t droppedFrames() const { return dropped_.load(); }
    /// True on the dispatcher's own thread (inside a callback).
    bool onThread() const { return std::this_thread::get_id() == threadId_.load(); }
    /// The handle whose callback the calling thread runs; -1 on any other thread.
    static int currentHandle();

private:
    enum class Kind { Frame, Notification, State };
    struct Call {
        Kind kind = Kind::Frame;
        unsigned frameCode = 0;
        int a = 0;  // notification kind, or the state
        int b = 0;  // notification code
        std::string text;
    };

    void queue(Call&& call, bool droppable);
    bool fullLocked();
    void run();
    void callOne(const Call& call);

    const std::string name_;
    std::atomic<int> handle_{-1};
    std::atomic<ReceiveCallback> receive_{nullptr};
    std::atomic<ErrorWarningCallback> notification_{nullptr};
    std::atomic<ConnectionStateCallback> state_{nullptr};

    std::mutex mutex_;
    std::condition_variable queued_;  // a call was queued, or the thread is to stop
    std::condition_variable done_;    // a call returned, or the thread is to stop
    std::deque<Call> queue_;
    std::size_t queueBytes_ = 0;
    std::uint64_t queuedCount_ = 0;  // calls queued
    std::uint64_t doneCount_ = 0;    // calls of those that returned (or were dropped)
    std::uint64_t droppedUnreported_ = 0;
    bool finishing_ = false;  // run what is queued, then end
    bool stopped_ = false;    // nothing more runs
    bool behind_ = false;     // a reply's hold ran out; no holds until the queue empties
    bool holding_ = false;    // the reading thread waits in holdForCallbacks
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    // Held by the thread when a callback ends its own connection: the dispatcher then stays
    // until the thread has left it.
    std::shared_ptr<CallbackDispatcher> keepAlive_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace qor::transport
