// Reply store of one reply code: the text of the last frame delivered with that code and a
// ready flag, guarded by a mutex and signalled through a condition variable. The dynamic
// class of a strategy is the type of its reply: waiting operations check it before reading.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "qor_host/types.h"
#include "transport/command_codes.h"

class MessageBaseStrategy {
public:
    /// How long a waiter looks for a delivery before it sleeps on the condition.
    static constexpr int kSpinMicros = 50;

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
    /// so that only a frame delivered after this call can answer the next wait.
    void discardDelivery();

    /// Ends every current wait at once as failed, and makes later waits fail at once, until
    /// resumeWaits(). Used when the connection closes.
    void abortWaits();
    void resumeWaits();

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

    std::string text_;
    bool ready_ = false;
    /// Mirrors ready_ without the lock, so a waiter can spin briefly before it sleeps.
    std::atomic<bool> delivered_{false};
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool aborted_ = false;
    std::mutex exchangeMutex_;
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
