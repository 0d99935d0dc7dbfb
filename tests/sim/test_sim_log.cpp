// The console output of qor-sim: lines reach their stream in order; a reader that stops never
// holds up whoever logs, lines are dropped and counted instead and the loss reported once the
// output moves again; closing takes a bounded time even when nothing reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "sim/log.h"

namespace {

using qor::sim::Log;
using namespace std::chrono_literals;

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWrite();
        ::close(fds[0]);
    }
    void closeWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    // Everything up to the end of the stream (the write end must be closed).
    std::string readAll() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    int fds[2] = {-1, -1};
};

TEST(SimLog, LinesReachTheirStreamInOrderAndLongOnesAreCut) {
    Pipe out, err;
    {
        Log log(out.fds[1], err.fds[1]);
        log.line(Log::Stream::Output, "one");
        log.line(Log::Stream::Error, "two");
        log.line(Log::Stream::Output, "three");
        log.line(Log::Stream::Output, std::string(Log::kMaxLineBytes + 10, 'x'));
        EXPECT_TRUE(log.flush(5s));
        EXPECT_EQ(log.dropped(), 0u);
    }
    out.closeWrite();
    err.closeWrite();
    EXPECT_EQ(out.readAll(), "one\nthree\n" + std::string(Log::kMaxLineBytes, 'x') + "... (" +
                                 std::to_string(Log::kMaxLineBytes + 10) + " bytes)\n");
    EXPECT_EQ(err.readAll(), "two\n");
}

TEST(SimLog, AnUnreadOutputCostsLinesNotTimeAndEveryLossIsReported) {
    Pipe out;
    auto log = std::make_unique<Log>(out.fds[1], out.fds[1], 4096);
    constexpr int kLines = 10000;  // 1 MB: far beyond the pipe and the queue
    auto flood = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLines; ++i) log->line(Log::Stream::Output, "line " + std::string(94, 'x'));
    });
    ASSERT_EQ(flood.wait_for(10s), std::future_status::ready) << "logging blocked on the unread output";
    const std::uint64_t dropped = log->dropped();
    EXPECT_GT(dropped, 0u);

    // Read again: what was kept arrives and the losses are reported without a further line;
    // a line logged once the output has drained is kept.
    auto reader = std::async(std::launch::async, [&] { return out.readAll(); });
    EXPECT_TRUE(log->flush(10s));
    log->line(Log::Stream::Output, "after");
    EXPECT_TRUE(log->flush(10s));
    log.reset();
    out.closeWrite();
    const std::string text = reader.get();
    const std::regex note("qor-sim: ([0-9]+) log lines dropped");
    std::uint64_t reported = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), note), end; it != end; ++it) reported += std::stoull((*it)[1]);
    std::size_t kept = 0;
    for (std::size_t at = 0; (at = text.find("line xx", at)) != std::string::npos; ++at) ++kept;
    EXPECT_EQ(reported, dropped);
    EXPECT_EQ(kept + dropped, static_cast<std::size_t>(kLines));
    EXPECT_EQ(text.substr(text.size() - 6), "after\n");
}

TEST(SimLog, ClosingEndsWhileNothingReads) {
    Pipe out;
    // Fill the pipe, so that the writer finds no room at all.
    ::fcntl(out.fds[1], F_SETFL, ::fcntl(out.fds[1], F_GETFL) | O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(out.fds[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(out.fds[1], F_SETFL, ::fcntl(out.fds[1], F_GETFL) & ~O_NONBLOCK);
    auto closing = std::async(std::launch::async, [&] {
        Log log(out.fds[1], out.fds[1]);
        log.line(Log::Stream::Output, "never read");
    });
    EXPECT_EQ(closing.wait_for(Log::kCloseGrace + 5s), std::future_status::ready);
}

}  // namespace
