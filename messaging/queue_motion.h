// Host-side motion queue of one robot of one connection. The registry creates four per
// handle and lets them go with the connection; an operation that uses a queue shares its
// ownership, so a disconnect on another thread never frees a queue in use. The queue owns the
// instructions appended to it until a batch takes them. It stores instruction objects, not
// JSON: an instruction is rendered only when it is sent.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include <json/json.h>

/// What a motion queue holds: an instruction that renders itself in the job-program format
/// when its batch is sent. The instruction classes derive from it; the queue, which sits
/// below them beside the registry, needs to know no more than this.
class QueuedInstruction {
public:
    QueuedInstruction() = default;
    QueuedInstruction(const QueuedInstruction&) = delete;
    QueuedInstruction& operator=(const QueuedInstruction&) = delete;
    virtual ~QueuedInstruction() = default;

    /// The instruction object.
    virtual Json::Value toJson() const = 0;
};

/// First in, first out; no size limit other than memory. The members do not lock: threads
/// that share a queue hold lock() around each use of it, as the library's appends and batches
/// do, so that they take turns.
class QueueMotion {
public:
    /// The queue to the caller alone until the lock is released.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    void push_back(std::unique_ptr<QueuedInstruction> instruction) { commands_.push_back(std::move(instruction)); }
    /// Takes the oldest instruction off the queue; null when the queue is empty.
    std::unique_ptr<QueuedInstruction> pop_front() {
        if (commands_.empty()) return nullptr;
        std::unique_ptr<QueuedInstruction> front = std::move(commands_.front());
        commands_.pop_front();
        return front;
    }
    /// The instruction at `index` (0 the oldest), for inspection.
    const QueuedInstruction& at(std::size_t index) const { return *commands_.at(index); }
    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }

private:
    std::mutex mutex_;
    std::deque<std::unique_ptr<QueuedInstruction>> commands_;
};
