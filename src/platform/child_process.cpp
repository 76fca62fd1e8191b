#include "platform/child_process.h"

#include "platform/signal_watch.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lightwren {
namespace {

class Pipe {
public:
    Pipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void closeRead() { closeFd(fds_[0]); }
    void closeWrite() { closeFd(fds_[1]); }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Once only: a stop forwarded twice would be the child's second signal, which ends it at once,
// before it has put the camera back.
void signalChild(pid_t pid, bool ownGroup, int number) {
    if (ownGroup && ::kill(-pid, number) == 0) {
        return;
    }
    ::kill(pid, number);
}

// Terminates the child's group at the limit; holds off while the waiter is about to reap, so a
// recycled pid is never signalled.
class Watchdog {
public:
    Watchdog(pid_t pid, bool ownGroup, double timeoutSeconds) : pid_(pid), ownGroup_(ownGroup) {
        if (timeoutSeconds > 0) {
            thread_ = std::thread([this, timeoutSeconds] { watch(timeoutSeconds); });
        }
    }
    ~Watchdog() { cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void cancel() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    void watch(double timeoutSeconds) {
        std::unique_lock lock(mutex_);
        const auto limit = std::chrono::duration<double>(timeoutSeconds);
        if (changed_.wait_for(lock, limit, [this] { return cancelled_; })) {
            return;
        }
        fired_ = true;
        signal(SIGTERM);
        // A child that ignores the request must not hang its caller.
        if (changed_.wait_for(lock, std::chrono::seconds(2), [this] { return cancelled_; })) {
            return;
        }
        signal(SIGKILL);
    }

    void signal(int number) const { signalChild(pid_, ownGroup_, number); }

    pid_t pid_;
    bool ownGroup_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    bool fired_ = false;
    std::thread thread_;
};

void append(std::string& text, const char* data, std::size_t count, std::size_t limit) {
    const std::size_t room = limit - std::min(limit, text.size());
    text.append(data, std::min(room, count));
}

// Reads both pipes until each is closed; errorFd is -1 when stderr is not read apart.
// A stop request reaching this process is passed on to the child, which stops as we do: it puts its
// own work back and still reports, so reading goes on to the end.
void readToEnd(int outputFd, int errorFd, std::size_t limit, ChildResult& result,
               const std::function<void()>& passStopOn) {
    pollfd fds[3] = {
        {outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}, {signal_watch::stopDescriptor(), POLLIN, 0}};
    std::string* targets[2] = {&result.output, &result.errorOutput};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN) != 0) {
            passStopOn();
            fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                append(*targets[i], buffer, static_cast<std::size_t>(count), limit);
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
}

} // namespace

ChildResult runChild(const ChildRequest& request) {
    Pipe output;
    const bool apart = request.captureStandardError && !request.mergeStandardError;
    std::optional<Pipe> errors;
    if (apart) {
        errors.emplace();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
    if (request.mergeStandardError) {
        posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDERR_FILENO);
    } else if (apart) {
        posix_spawn_file_actions_adddup2(&actions, errors->writeEnd(), STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Own process group, so the watchdog also reaches anything the child started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGPIPE);
    sigaddset(&defaultSignals, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError =
        posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "Cannot run " + request.executable);
    }
    if (request.niceIncrement != 0) {
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
        if (errno == 0) {
            setpriority(PRIO_PROCESS, static_cast<id_t>(pid), current + request.niceIncrement);
        }
    }
    if (request.started) {
        request.started(static_cast<int>(pid));
    }
    output.closeWrite();
    if (errors) {
        errors->closeWrite();
    }

    Watchdog watchdog(pid, request.newProcessGroup, request.timeoutSeconds);
    ChildResult result;
    readToEnd(output.readEnd(), errors ? errors->readEnd() : -1, request.maxOutputBytes, result,
              [&] { signalChild(pid, request.newProcessGroup, signal_watch::stopSignal()); });

    // Wait without reaping, stop the watchdog, then reap: the pid stays ours until the watchdog is gone.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    watchdog.cancel();
    result.timedOut = watchdog.fired();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
    return result;
}

} // namespace lightwren
