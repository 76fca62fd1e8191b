/*
 * Turns the first SIGINT, SIGTERM or SIGHUP into a stop that the program can notice, and ends the
 * process on the second. start blocks the signals and leaves them to a detached thread that reads
 * a signalfd, records the number in requested and makes the eventfd in stopFd readable. sleepFor
 * polls that descriptor, while waitFor checks the number between short slices. New threads inherit
 * the signal mask, so start must run before other threads exist; one with the signals unblocked
 * could still take them the default way.
 */
#include "platform/signal_watch.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace lightwren::signal_watch {
namespace {

std::atomic<int> requested{0};
std::atomic<int> stopFd{-1};

// A signal this process was started ignoring (nohup, a background job) stays ignored: blocked, it
// would be queued and read after all.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

// Restores the default action and unblocks the signal on this thread, so that raise ends the
// process by the signal itself and its parent sees that cause. The exit status is a fallback, 130
// for SIGINT (128 + 2).
[[noreturn]] void endAtOnce(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void watch(int signalFd) {
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t count = ::read(signalFd, &info, sizeof info);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count != static_cast<ssize_t>(sizeof info)) {
            return; // a signalfd hands out whole records; anything else means it broke
        }
        const int signal = static_cast<int>(info.ssi_signo);
        int none = 0;
        // Only the first signal can replace 0, and its number then stays. A second one, of
        // whichever watched kind, fails the exchange.
        if (!requested.compare_exchange_strong(none, signal)) {
            endAtOnce(signal);
        }
        const std::uint64_t one = 1;
        // The eventfd stays readable from now on, so every later wait sees the stop too.
        [[maybe_unused]] const ssize_t written = ::write(stopFd.load(), &one, sizeof one);
    }
}

} // namespace

StopRequested::StopRequested(int signal) : std::runtime_error(stopMessage(signal)), signal_(signal) {}

void start() {
    static std::mutex starting;
    const std::lock_guard lock(starting);
    // A descriptor already published means the watcher is running, so repeated calls do nothing.
    if (stopFd.load() >= 0) {
        return;
    }
    const sigset_t set = watchedSignals();
    const int eventFd = ::eventfd(0, EFD_CLOEXEC);
    if (eventFd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // A signalfd receives only what is not delivered the ordinary way, hence the block; the
    // watcher thread inherits it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd < 0) {
        const int error = errno;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::close(eventFd);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Published before the thread starts, because watch writes to it.
    stopFd.store(eventFd);
    std::thread(watch, signalFd).detach();
}

int stopSignal() {
    return requested.load();
}

int stopDescriptor() {
    return stopFd.load();
}

void throwIfStopped() {
    if (const int signal = requested.load()) {
        throw StopRequested(signal);
    }
}

void sleepFor(double seconds) {
    throwIfStopped();
    const int fd = stopFd.load();
    // With no descriptor to poll, this is a plain sleep; clock::sleepFor also returns at once for
    // zero, negative, NaN or infinite durations.
    if (fd < 0 || !(seconds > 0.0) || !std::isfinite(seconds)) {
        clock::sleepFor(seconds);
        return;
    }
    const double deadline = clock::uptime() + seconds;
    // The rest is taken from the deadline each time, so an interrupted ppoll does not lengthen the
    // sleep.
    for (double left = seconds; left > 0; left = deadline - clock::uptime()) {
        const double whole = std::floor(left);
        // 2.25 s becomes 2 s and 250000000 ns.
        const timespec wait{static_cast<time_t>(whole), static_cast<long>((left - whole) * 1e9)};
        pollfd stop{fd, POLLIN, 0};
        if (::ppoll(&stop, 1, &wait, nullptr) > 0) {
            throwIfStopped();
        }
    }
}

void sleepUntil(double uptimeSeconds) {
    sleepFor(uptimeSeconds - clock::uptime());
}

bool waitFor(double seconds, const std::function<bool(std::chrono::steady_clock::duration)>& waitSlice) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(
                                                    std::chrono::duration<double>(std::max(0.0, seconds)));
    const steady_clock::duration slice = std::chrono::milliseconds(100);
    for (;;) {
        throwIfStopped();
        // A wait of 0.25 s offers slices of 100, 100 and about 50 ms when each is used up. Zero or
        // negative seconds still give one try with a zero slice.
        if (waitSlice(std::clamp(deadline - steady_clock::now(), steady_clock::duration::zero(), slice))) {
            return true;
        }
        if (steady_clock::now() >= deadline) {
            return false;
        }
    }
}

std::string stopMessage(int signal) {
    const char* name = signal == SIGINT    ? "SIGINT"
                       : signal == SIGTERM ? "SIGTERM"
                       : signal == SIGHUP  ? "SIGHUP"
                                           : nullptr;
    return "Dihentikan oleh sinyal " + (name ? std::string(name) : "nomor " + std::to_string(signal)) + ".";
}

} // namespace lightwren::signal_watch
