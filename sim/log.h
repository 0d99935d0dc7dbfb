// The console output of qor-sim: a bounded queue of lines written by a thread of its own, so
// that serving clients never waits on standard output or error. A reader that does not keep up
// (a pipe nobody drains, a slow terminal) costs lines, never time: when the queue is full a
// line is dropped and counted, and a line "qor-sim: N log lines dropped" reports the loss once
// the output moves again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace qor::sim {

class Log {
public:
    enum class Stream { Output, Error };

    /// Longest line kept; a longer one is cut and marked with the size it had.
    static constexpr std::size_t kMaxLineBytes = 4096;
    /// Bytes of lines waiting to be written at most; further lines are dropped.
    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

    /// Writes to standard output and error.
    explicit Log(std::size_t capacity = kDefaultCapacity);
    /// Writes the two streams to the descriptors given (not closed by the log).
    Log(int outputFd, int errorFd, std::size_t capacity = kDefaultCapacity);
    /// Writes what is queued for at most `kCloseGrace`, then stops the writer.
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    /// Queues one line (a line feed is added). Never blocks on the output.
    void line(Stream stream, const std::string& text);
    /// Lines dropped so far because the queue was full.
    std::uint64_t dropped() const;
    /// Waits until everything queued is written, for at most `timeout`; false when lines remain.
    bool flush(std::chrono::milliseconds timeout);

    static constexpr std::chrono::milliseconds kCloseGrace{1000};

private:
    struct Entry {
        Stream stream;
        std::string text;
    };

    void run();
    void push(Stream stream, std::string text);
    /// Queues the line reporting lines dropped since the last report, if any (mutex held).
    void queueLossNote();

    const int outputFd_;
    const int errorFd_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t dropped_ = 0;         ///< in all
    std::uint64_t droppedUnreported_ = 0;
    bool writing_ = false;               ///< the writer holds a line taken from the queue
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopDeadline_;
    std::thread writer_;
};

}  // namespace qor::sim
