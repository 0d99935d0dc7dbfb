#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qor::test {

namespace {

const char* const kStartupPrefix = "qor-sim listening on ";

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args, const SimLaunch& launch)
    : drainOutput_(launch.drainOutput) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // Sockets of the test's own connections must not live on in the simulator.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    const std::string executable = launch.executable.empty() ? std::string(QOR_SIM_EXECUTABLE) : launch.executable;
    std::vector<std::string> argv{executable};
    if (launch.maxOpenFiles > 0) {
        // The shell lowers the limit and becomes the simulator, keeping the process id.
        argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(launch.maxOpenFiles) + " && exec \"$0\" \"$@\"",
                executable};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start qor-sim: ") + std::strerror(rc));
    }
    reader_ = std::thread([this, fd = fds[0]] { readOutput(fd); });
}

SimProcess::~SimProcess() {
    if (!status_) kill();
    releaseOutput();
    reader_.join();
}

void SimProcess::releaseOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    outputReleased_ = true;
    changed_.notify_all();
}

void SimProcess::readOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        std::unique_lock<std::mutex> lock(mutex_);
        while ((end = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, end));
            startupSeen_ = startupSeen_ || lines_.back().rfind(kStartupPrefix, 0) == 0;
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
        // Undrained: the pipe fills up behind the startup line until the simulator has ended.
        if (!drainOutput_ && startupSeen_) changed_.wait(lock, [&] { return outputReleased_; });
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    outputClosed_ = true;
    changed_.notify_all();
}

bool SimProcess::waitUntilListening(std::chrono::milliseconds timeout) {
    if (!waitForLine(kStartupPrefix, timeout)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
        if (line.rfind(kStartupPrefix, 0) == 0) startupLine_ = line;
    }
    return true;
}

std::string SimProcess::port(const std::string& service) const {
    std::istringstream words(startupLine_);
    const std::string key = service + "=";
    for (std::string word; words >> word;) {
        if (word.rfind(key, 0) == 0) return word.substr(key.size());
    }
    return {};
}

bool SimProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t checked = 0;
    bool found = false;
    changed_.wait_for(lock, timeout, [&] {
        for (; checked < lines_.size() && !found; ++checked) found = lines_[checked].find(text) != std::string::npos;
        return found || outputClosed_;  // no line comes after the output closed
    });
    return found;
}

std::vector<std::string> SimProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::optional<int> SimProcess::reap(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (!drainOutput_) {
        // Nothing reads the output, so it cannot tell the end: ask for the process itself.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        status_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        releaseOutput();
        return status_;
    }
    {
        // The output closes when the simulator ends (it holds the only write end of the pipe).
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return outputClosed_; })) return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

int SimProcess::stop(std::chrono::milliseconds timeout) {
    if (!status_) ::kill(pid_, SIGTERM);
    const std::optional<int> status = reap(timeout);
    if (status) return *status;
    kill();
    return -1;
}

std::optional<int> SimProcess::waitForExit(std::chrono::milliseconds timeout) { return reap(timeout); }

void SimProcess::kill() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = -1;
}

}  // namespace qor::test
