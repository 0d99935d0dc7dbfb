#include "sim/log.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qor::sim {

namespace {

// How often a writer stuck on a full output looks whether it should give up.
constexpr int kPollMs = 100;

#if defined(_WIN32)
// Windows cannot wait until a pipe has room. A pipe is put into non-blocking mode instead,
// where a write takes what fits and returns at once; when nothing fitted, the writer pauses
// for one poll period and tries again. Gives up when `giveUp()` holds while the output has no
// room, or on a write error. Consoles and files take every write.
template <class GiveUp>
void writeAll(int fd, const std::string& text, GiveUp&& giveUp) {
    const HANDLE output = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (output == INVALID_HANDLE_VALUE) return;
    if (::GetFileType(output) == FILE_TYPE_PIPE) {
        DWORD mode = PIPE_NOWAIT;
        ::SetNamedPipeHandleState(output, &mode, nullptr, nullptr);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 4096));
        DWORD written = 0;
        if (!::WriteFile(output, text.data() + done, piece, &written, nullptr)) return;
        if (written == 0) {
            if (giveUp()) return;
            ::Sleep(kPollMs);
            continue;
        }
        done += written;
    }
}
#else
// Writes `text` to `fd` in pieces no larger than PIPE_BUF, each only once the descriptor
// reports room, so that a blocking pipe never holds the writer longer than one poll period.
// Gives up when `giveUp()` holds while the output has no room, or on a write error.
template <class GiveUp>
void writeAll(int fd, const std::string& text, GiveUp&& giveUp) {
    std::size_t done = 0;
    while (done < text.size()) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) {
            if (giveUp()) return;
            continue;
        }
        if (p.revents & (POLLERR | POLLNVAL)) return;
        const std::size_t piece = std::min<std::size_t>(text.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd, text.data() + done, piece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;  // a closed pipe (SIGPIPE is ignored) or another fault: the line is lost
        }
        done += static_cast<std::size_t>(n);
    }
}
#endif

}  // namespace

Log::Log(std::size_t capacity) : Log(STDOUT_FILENO, STDERR_FILENO, capacity) {}

Log::Log(int outputFd, int errorFd, std::size_t capacity)
    : outputFd_(outputFd), errorFd_(errorFd), capacity_(capacity), writer_([this] { run(); }) {}

Log::~Log() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stopDeadline_ = std::chrono::steady_clock::now() + kCloseGrace;
    }
    changed_.notify_all();
    writer_.join();
}

void Log::line(Stream stream, const std::string& text) {
    if (text.size() <= kMaxLineBytes) {
        push(stream, text + '\n');
        return;
    }
    push(stream, text.substr(0, kMaxLineBytes) + "... (" + std::to_string(text.size()) + " bytes)\n");
}

void Log::push(Stream stream, std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (queuedBytes_ + text.size() > capacity_) {
            ++dropped_;
            ++droppedUnreported_;
            return;
        }
        queueLossNote();
        queuedBytes_ += text.size();
        queue_.push_back({stream, std::move(text)});
    }
    changed_.notify_all();
}

void Log::queueLossNote() {
    if (droppedUnreported_ == 0) return;
    std::string note = "qor-sim: " + std::to_string(droppedUnreported_) +
                       " log lines dropped (the output was not read fast enough)\n";
    droppedUnreported_ = 0;
    queuedBytes_ += note.size();
    queue_.push_back({Stream::Error, std::move(note)});
}

std::uint64_t Log::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool Log::flush(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !writing_; });
}

void Log::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= entry.text.size();
        writing_ = true;
        lock.unlock();
        const auto giveUp = [this] {
            std::lock_guard<std::mutex> guard(mutex_);
            return stopping_ && std::chrono::steady_clock::now() >= stopDeadline_;
        };
        writeAll(entry.stream == Stream::Output ? outputFd_ : errorFd_, entry.text, giveUp);
        lock.lock();
        writing_ = false;
        // The output moved again: a loss not yet reported is reported now, even when nothing
        // else is logged afterwards.
        if (queue_.empty()) queueLossNote();
        changed_.notify_all();
        if (stopping_ && std::chrono::steady_clock::now() >= stopDeadline_) return;
    }
}

}  // namespace qor::sim
