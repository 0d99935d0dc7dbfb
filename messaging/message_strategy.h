// Reply store of one reply code: the text of the last frame delivered with that code and a
// ready flag, guarded by a mutex and signalled through a condition variable. The dynamic
// class of a strategy is the type of its reply: waiting operations check it before reading.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "qor_host/types.h"
#include "transport/command_codes.h"

/// Rung after every delivery to any strategy of one connection, and when its waits are
/// aborted: what a wait for one of several reply codes sleeps on.
class DeliveryBell {
public:
    void ring();
    /// Ends every wait at once until resume(), as MessageBaseStrategy::abortWaits.
    void abort();
    void resume();

    /// Counts rings; a waiter reads it before looking at the strategies, then sleeps until it
    /// changes, so that no delivery in between is missed.
    std::uint64_t rings() const { return count_.load(); }
    /// Sleeps until the count differs from `seen`, `deadline` passes (false) or waits are
    /// aborted (false). `forever` ignores the deadline.
    bool waitForRing(std::uint64_t seen, std::chrono::steady_clock::time_point deadline, bool forever);

private:
    std::mutex mutex_;
    std::condition_variable rung_;
    std::atomic<std::uint64_t> count_{0};
    std::atomic<int> sleepers_{0};
    bool aborted_ = false;  // under mutex_
};

class MessageBaseStrategy {
public:
    /// How long a waiter looks for a delivery before it sleeps on the condition.
    static constexpr int kSpinMicros = 50;

    /// How a wait for a reply ended.
    enum class Wait {
        Delivered,
        TimedOut,  ///< the reply is owed from now on
        Damaged,   ///< timed out, but the reply came and failed its check: nothing is owed
        Aborted    ///< the connection went
    };

    /// Replies owed to queries that gave up are dropped when they come, for as long again as
    /// the query waited, but for at least kOwedReplyMinMs and at most kOwedReplyMaxMs after it
    /// gave up. A reply later than that counts as never sent: the entry expires, so a request
    /// the controller never answers costs the queries of the same reply code only for that
    /// long. At most kMaxOwedReplies are held per reply code (beyond, the oldest expires).
    static constexpr int kOwedReplyMinMs = 1000;
    static constexpr int kOwedReplyMaxMs = 60000;
    static constexpr std::size_t kMaxOwedReplies = 1024;

    MessageBaseStrategy() = default;
    MessageBaseStrategy(const MessageBaseStrategy&) = delete;
    MessageBaseStrategy& operator=(const MessageBaseStrategy&) = delete;
    virtual ~MessageBaseStrategy() = default;

    /// Delivery of one frame's text; called only by the connection's I/O thread.
    /// Overwrites the stored text, sets the ready flag and wakes one waiter. Returns 0.
    virtual int processingData(const std::string& text);

    /// Waits for a delivery and consumes it. `timeoutMs` 0 waits without limit; a negative
    /// value does not wait. When `copy` is given, the stored text is copied into it while the
    /// lock is still held, so the read never races with the next delivery.
    /// Returns false when the time ran out, or at once while waits are aborted.
    bool waitForDelivery(int timeoutMs, std::string* copy);

    /// Copy of the stored text, taken under the lock.
    std::string storedText() const;

    /// Forgets a delivery nobody has taken yet (a reply that came after its waiter gave up),
    /// so that only a frame delivered after this call can answer the next wait; the same for
    /// a damaged one.
    void discardDelivery();

    /// Waits for the reply to the request just sent, as waitForDelivery (copying its text into
    /// `text`). When the time runs out, the reply is owed: the controller answers in order, so
    /// the next delivery of this code is that reply, and it is dropped when it comes instead of
    /// answering a later request (see kOwedReplyMinMs for how long it is expected).
    Wait awaitReply(int timeoutMs, std::string& text);
    /// A request whose reply nobody will take was just sent (a heartbeat): its reply is dropped
    /// when it comes, as one owed to a query that gave up after `timeoutMs`.
    void oweReply(int timeoutMs);
    /// Replies owed to queries that gave up, not yet come and not yet expired.
    std::size_t owedReplies() const;
    /// A frame of this code came but failed its check (called by the I/O thread): if a reply is
    /// owed, this was the oldest one; otherwise it may be the reply to the request being
    /// waited for: should that wait run out, it ends as Damaged and owes nothing (a reply that
    /// does come in time is taken as usual). discardDelivery() forgets one that came before
    /// the request.
    void damagedDelivery();

    /// Ends every current wait at once as failed, and makes later waits fail at once, until
    /// resumeWaits(). Used when the connection closes or breaks.
    void abortWaits();
    /// For a connection opened again: waits work again, and no reply is owed any more.
    void resumeWaits();

    /// Rings `bell` after each delivery (set once, before the connection opens).
    void ringOnDelivery(DeliveryBell* bell) { bell_ = bell; }

    /// Held by a request from just before its send to the end of its wait, so that requests
    /// awaiting the same reply code on one connection take turns instead of taking each
    /// other's replies.
    std::mutex& exchangeMutex() { return exchangeMutex_; }

protected:
    /// Stores the text and sets the flag; the caller holds mutex_.
    void storeLocked(const std::string& text) {
        text_ = text;
        ready_ = true;
        delivered_.store(true, std::memory_order_release);
    }
    /// True when this delivery is the reply owed to a query that gave up: it is then counted
    /// off and must be dropped. The caller holds mutex_.
    bool owedLocked();
    /// After a delivery, with mutex_ released: wakes one waiter and rings the bell.
    void signalDelivery();

    std::string text_;
    bool ready_ = false;
    /// Mirrors ready_ without the lock, so a waiter can spin briefly before it sleeps.
    std::atomic<bool> delivered_{false};
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool aborted_ = false;
    std::mutex exchangeMutex_;

private:
    Wait waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs, std::string* copy);
    void oweLocked(int timeoutMs);

    /// When each owed reply stops being expected, oldest query first.
    std::deque<std::chrono::steady_clock::time_point> owed_;
    /// A damaged frame came that no owed reply accounts for: likely the current request's reply.
    bool damaged_ = false;
    DeliveryBell* bell_ = nullptr;
};

/// Error (0x2B04) and warning (0x2B03) notifications: passed to the registered callback,
/// never stored, so waiting for these codes always times out.
class ReceiveSystemMessage : public MessageBaseStrategy {
public:
    int processingData(const std::string& text) override;
    void setCallback(ErrorWarningCallback callback) { callback_.store(callback); }
    ErrorWarningCallback callback() const { return callback_.load(); }

private:
    std::atomic<ErrorWarningCallback> callback_{nullptr};
};

/// Job-file name messages (0x5534): while a listing operation collects, each delivery also
/// appends the names it lists to the list of its robot. Outside a listing the names are not
/// kept, and a listing keeps at most kMaxNames names of at most kMaxNameBytes bytes in all,
/// so what a controller sends never grows the store without bound.
class RecvAllJobFileName : public MessageBaseStrategy {
public:
    static constexpr unsigned kCode = qor::reply::kRecvAllJobFileName;
    static constexpr int kRobots = 4;
    /// Names one listing keeps, over all robots; further names are dropped.
    static constexpr std::size_t kMaxNames = 20000;
    static constexpr std::size_t kMaxNameBytes = 16u << 20;

    int processingData(const std::string& text) override;
    /// Parses the stored text and appends its names while collecting; the caller holds the
    /// base mutex. Throws Json::Exception for text nested too deeply to parse.
    void getAllJobFileName();

    /// Starts a listing: empties the lists and keeps the names delivered from now on.
    void startCollecting();
    /// Ends the listing: names delivered afterwards are not kept. The lists stay until taken.
    void stopCollecting();
    /// Returns the accumulated lists (index 0..3 for robots 1..4) and empties them.
    std::vector<std::vector<std::string>> takeJobFileNames();
    /// Number of names held in all lists.
    std::size_t storedNameCount() const;
    /// Name messages of the current listing that could not be read (not JSON, or not of the
    /// listing's shape) or whose names could not all be kept; counted from startCollecting.
    std::size_t messagesNotKept() const;

private:
    mutable std::mutex namesMutex_;
    bool collecting_ = false;
    std::size_t notKept_ = 0;
    std::size_t stored_ = 0;
    std::size_t storedBytes_ = 0;
    std::vector<std::vector<std::string>> names_ = std::vector<std::vector<std::string>>(kRobots);
};

// Reply classes that add nothing to the base: their dynamic type identifies the reply. The
// classes and their codes are rows of the code table.
#define QOR_DECLARE_PLAIN_REPLY(Class, code, name)     \
    class Class : public MessageBaseStrategy {         \
    public:                                            \
        static constexpr unsigned kCode = code;        \
    };
QOR_PLAIN_REPLY_CODES(QOR_DECLARE_PLAIN_REPLY)
#undef QOR_DECLARE_PLAIN_REPLY
