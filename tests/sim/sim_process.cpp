#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace qor::test {

namespace {

const char* const kStartupPrefix = "qor-sim listening on ";

}  // namespace

#if defined(_WIN32)
namespace {

// One argument of a command line as the C runtime of the started program splits it again.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args, const SimLaunch& launch)
    : drainOutput_(launch.drainOutput) {
    if (launch.maxOpenFiles > 0) throw std::runtime_error("a limit of open descriptors is a POSIX matter");
    const std::string executable = launch.executable.empty() ? std::string(QOR_SIM_EXECUTABLE) : launch.executable;
    std::string commandLine = quoted(executable);
    for (const std::string& a : args) commandLine += " " + quoted(a);

    // Only the write end of the output pipe is inherited: sockets and files of the test stay
    // with the test. Handles are made inheritable one start at a time.
    static std::mutex starting;
    std::lock_guard<std::mutex> lock(starting);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        throw std::runtime_error("CreatePipe: error " + std::to_string(::GetLastError()));
    }
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // The simulator inherits whether Ctrl+C is ignored: it must not be, for stop() to work.
    // This process survives the Ctrl+C it sends through a handler of its own instead.
    static const bool handled = [] {
        ::SetConsoleCtrlHandler(nullptr, FALSE);
        return ::SetConsoleCtrlHandler([](DWORD event) -> BOOL { return event == CTRL_C_EVENT; }, TRUE);
    }();
    (void)handled;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    // A console of its own (without a window), so that a Ctrl+C sent there reaches the
    // simulator alone; a test often runs without any console to share.
    const BOOL ok = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                     nullptr, nullptr, &startup, &started);
    const DWORD error = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (!ok) {
        ::CloseHandle(readEnd);
        throw std::runtime_error("cannot start qor-sim: error " + std::to_string(error));
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<pid_t>(started.dwProcessId);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    reader_ = std::thread([this, fd] { readOutput(fd); });
}
#else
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
#endif

SimProcess::~SimProcess() {
    if (!status_) kill();
    releaseOutput();
    reader_.join();
#if defined(_WIN32)
    ::CloseHandle(process_);
#endif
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

#if defined(_WIN32)
std::optional<int> SimProcess::reap(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    // Exception codes (0xC0000005 and the like) are what a crash leaves.
    status_ = code < 0x80000000u ? static_cast<int>(code) : -1;
    if (!drainOutput_) {
        releaseOutput();
    } else {
        // The last lines, before the output closes with the simulator.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return outputClosed_; });
    }
    return status_;
}

void SimProcess::askToStop() {
    // Ctrl+C reaches the processes of a console only from a process attached to it: this one
    // joins the simulator's console for the moment of sending (its handler set in the
    // constructor keeps it from ending with the event).
    static std::mutex console;
    std::lock_guard<std::mutex> lock(console);
    ::FreeConsole();
    if (::AttachConsole(static_cast<DWORD>(pid_))) {
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        ::FreeConsole();
    }
}

void SimProcess::kill() {
    if (status_) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    status_ = -1;
}
#else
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

void SimProcess::askToStop() { ::kill(pid_, SIGTERM); }

void SimProcess::kill() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = -1;
}
#endif

int SimProcess::stop(std::chrono::milliseconds timeout) {
    if (!status_) askToStop();
    const std::optional<int> status = reap(timeout);
    if (status) return *status;
    kill();
    return -1;
}

std::optional<int> SimProcess::waitForExit(std::chrono::milliseconds timeout) { return reap(timeout); }

}  // namespace qor::test
