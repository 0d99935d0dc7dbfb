// The real qor-sim executable as a child process: started with chosen options, its standard
// output and error collected line by line on a reader thread (so that a tracing simulator never
// blocks on a full pipe), its ports taken from the startup line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qor::test {

/// How the simulator is started, beyond its arguments.
struct SimLaunch {
    /// When above 0, the simulator's limit of open descriptors (set before it starts).
    int maxOpenFiles = 0;
    /// When false, its output is read only up to the startup line, then left in the pipe (as
    /// by a parent that never reads), until the simulator has ended.
    bool drainOutput = true;
    /// The executable; empty: the qor-sim of this build (QOR_SIM_EXECUTABLE).
    std::string executable;
};

class SimProcess {
public:
    /// Starts qor-sim with `args` (the program name is added).
    explicit SimProcess(const std::vector<std::string>& args, const SimLaunch& launch = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    /// Waits for the startup line and reads the ports from it; false when the simulator
    /// exited or printed no such line in time.
    bool waitUntilListening(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The port text of "command", "servo", "file" or "control" from the startup line ("off"
    /// when off, empty when absent).
    std::string port(const std::string& service) const;

    /// Waits for an output line containing `text`.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Everything printed so far, one line each.
    std::vector<std::string> lines() const;

    /// Asks the simulator to stop (SIGTERM; on Windows Ctrl+C in its console) and returns its exit
    /// status, or -1 when it did not end normally in time.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Waits for the simulator to end by itself; its exit status, or nullopt on timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Ends the simulator at once (SIGKILL; TerminateProcess on Windows), as a crash would.
    void kill();
    /// The simulator's process id.
    pid_t pid() const { return pid_; }

private:
    void readOutput(int fd);
    std::optional<int> reap(std::chrono::milliseconds timeout);
    /// Lets an undrained output be read again (once the simulator has ended).
    void releaseOutput();
    /// Sends the simulator the request to stop cleanly (SIGTERM; on Windows Ctrl+C).
    void askToStop();

    pid_t pid_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;  // the process's handle
#endif
    std::optional<int> status_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool outputClosed_ = false;
    bool drainOutput_ = true;
    bool outputReleased_ = false;
    bool startupSeen_ = false;
    std::string startupLine_;
};

}  // namespace qor::test
