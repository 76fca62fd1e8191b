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
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// Terminates the child's group at the limit or on a stop request; holds off while the waiter is
// about to reap, so a recycled pid is never signalled.
class Watchdog {
public:
    Watchdog(pid_t pid, bool ownGroup, double timeoutSeconds, bool stoppable, double graceSeconds)
        : pid_(pid), ownGroup_(ownGroup), grace_(graceSeconds) {
        if (timeoutSeconds > 0 || stoppable) {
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
    void endNow() {
        {
            std::lock_guard lock(mutex_);
            endRequested_ = true;
        }
        changed_.notify_all();
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    void watch(double timeoutSeconds) {
        std::unique_lock lock(mutex_);
        const auto done = [this] { return cancelled_ || endRequested_; };
        if (timeoutSeconds > 0) {
            changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
        } else {
            changed_.wait(lock, done);
        }
        if (cancelled_) {
            return;
        }
        // A child that ignores the request must not hang its caller.
        std::chrono::duration<double> grace(2.0);
        if (endRequested_) {
            stopped_ = true;
            grace = std::chrono::duration<double>(grace_);
        } else {
            fired_ = true;
        }
        signal(SIGTERM);
        if (changed_.wait_for(lock, grace, [this] { return cancelled_; })) {
            return;
        }
        signal(SIGKILL);
    }

    void signal(int number) const { signalChild(pid_, ownGroup_, number); }

    pid_t pid_;
    bool ownGroup_;
    double grace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    bool endRequested_ = false;
    bool fired_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

struct Launch {
    const ChildRequest* request;
    char* const* argv;
    pid_t parent;
    int input;
    int output;
    int errors;
    int failures;
};

// Runs in the launching process's memory until exec (see spawnChild): only async-signal-safe calls,
// and nothing that writes what the parent reads afterwards, sanitizer bookkeeping included.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void becomeChild(const Launch& launch) {
    const ChildRequest& request = *launch.request;
    if (request.newProcessGroup) {
        ::setpgid(0, 0);
    }
    // The parent's handlers would run here, on its memory; ignored signals stay ignored as across exec,
    // apart from those the child must be able to receive.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_DFL) {
            continue;
        }
        if (current.sa_handler == SIG_IGN && number != SIGTERM && number != SIGPIPE && number != SIGINT) {
            continue;
        }
        ::sigaction(number, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (request.parentDeathSignal != 0) {
        ::prctl(PR_SET_PDEATHSIG, request.parentDeathSignal);
        // The parent may have died before the request took hold; then no signal will ever come.
        if (::getppid() != launch.parent) {
            ::_exit(127);
        }
    }
    if (::dup2(launch.input, STDIN_FILENO) < 0 || ::dup2(launch.output, STDOUT_FILENO) < 0 ||
        (launch.errors >= 0 && ::dup2(launch.errors, STDERR_FILENO) < 0)) {
        const int error = errno;
        [[maybe_unused]] const auto ignored = ::write(launch.failures, &error, sizeof error);
        ::_exit(127);
    }
    ::execve(request.executable.c_str(), launch.argv, environ);
    const int error = errno;
    [[maybe_unused]] const auto ignored = ::write(launch.failures, &error, sizeof error);
    ::_exit(127);
}

__attribute__((no_sanitize("address", "undefined"))) int startChild(void* launch) {
    becomeChild(*static_cast<const Launch*>(launch));
}

// A fork copies the page tables of the whole application and then makes it take a copy-on-write
// fault for every page it writes until the child has exec'd: with a graphics stack mapped that cost
// more than the reading itself. The child borrows our memory instead while this thread waits for its
// exec, as posix_spawn does (which itself cannot ask for the parent-death signal).
pid_t spawnChild(const Launch& launch) {
    // The child's stack lies in this frame, which outlives the child's use of it. Deep enough for the
    // few calls before exec, sanitizers included.
    constexpr std::size_t stackSize = 64 * 1024;
    alignas(64) unsigned char stack[stackSize];
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // No handler of ours may run on the child's side before it has reset them.
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(startChild, stack + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              const_cast<Launch*>(&launch));
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return pid;
}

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

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot run " + request.executable);
    }
    // Tells the launch's failure back; closed by a successful exec.
    Pipe failures;
    const pid_t parent = ::getpid();
    const int errorFd = request.mergeStandardError ? output.writeEnd() : apart ? errors->writeEnd() : -1;
    const pid_t pid = spawnChild(
        Launch{&request, argv.data(), parent, input, output.writeEnd(), errorFd, failures.writeEnd()});
    const int forkError = errno;
    ::close(input);
    failures.closeWrite();
    if (pid < 0) {
        throw std::system_error(forkError, std::generic_category(), "Cannot run " + request.executable);
    }
    if (request.newProcessGroup) {
        // Also here, so a stop that comes before the child got to it still reaches its group.
        ::setpgid(pid, pid);
    }
    int launchError = 0;
    ssize_t got = 0;
    while ((got = ::read(failures.readEnd(), &launchError, sizeof launchError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof launchError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(launchError, std::generic_category(), "Cannot run " + request.executable);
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

    Watchdog watchdog(pid, request.newProcessGroup, request.timeoutSeconds, request.stop != nullptr,
                      request.stopGraceSeconds);
    if (request.stop) {
        request.stop->attach([&watchdog] { watchdog.endNow(); });
    }
    ChildResult result;
    readToEnd(output.readEnd(), errors ? errors->readEnd() : -1, request.maxOutputBytes, result,
              [&] { signalChild(pid, request.newProcessGroup, signal_watch::stopSignal()); });

    // Wait without reaping, stop the watchdog, then reap: the pid stays ours until the watchdog is gone.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    if (request.stop) {
        request.stop->detach();
    }
    watchdog.cancel();
    result.timedOut = watchdog.fired();
    result.stopped = watchdog.stopped();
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

void ChildStop::request() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (end_) {
        end_();
    }
}

bool ChildStop::requested() {
    std::lock_guard lock(mutex_);
    return requested_;
}

void ChildStop::attach(std::function<void()> end) {
    std::lock_guard lock(mutex_);
    end_ = std::move(end);
    if (requested_) {
        end_();
    }
}

void ChildStop::detach() {
    std::lock_guard lock(mutex_);
    end_ = nullptr;
}

ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return wrote;
}

int startDetached(const std::string& executable, const std::vector<std::string>& arguments, int input,
                  int output) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    Pipe report; // the grandchild's pid, or the errno of its failed exec as a negative number
    const pid_t middle = ::fork();
    if (middle < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot run " + executable);
    }
    if (middle == 0) {
        // Async-signal-safe calls only, as in becomeChild.
        ::setsid();
        const pid_t pid = ::fork();
        if (pid != 0) {
            const int told = pid;
            [[maybe_unused]] const auto ignored = ::write(report.writeEnd(), &told, sizeof told);
            ::_exit(pid > 0 ? 0 : 1);
        }
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (const int number : {SIGTERM, SIGPIPE, SIGINT, SIGHUP}) {
            ::sigaction(number, &defaultAction, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(input, STDIN_FILENO);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
        }
        const int failures = ::fcntl(report.writeEnd(), F_DUPFD_CLOEXEC, 3);
        // Nothing of ours stays open in it: a pipe end it kept would hide our death from it.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != failures) {
                ::close(fd);
            }
        }
        ::execve(executable.c_str(), argv.data(), environ);
        const int told = -errno;
        [[maybe_unused]] const auto ignored = ::write(failures, &told, sizeof told);
        ::_exit(127);
    }
    report.closeWrite();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int pid = 0;
    if (::read(report.readEnd(), &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid) || pid <= 0) {
        throw std::system_error(ECHILD, std::generic_category(), "Cannot run " + executable);
    }
    int failed = 0;
    if (::read(report.readEnd(), &failed, sizeof failed) == static_cast<ssize_t>(sizeof failed) &&
        failed < 0) {
        throw std::system_error(-failed, std::generic_category(), "Cannot run " + executable);
    }
    return pid;
}

} // namespace lightwren
