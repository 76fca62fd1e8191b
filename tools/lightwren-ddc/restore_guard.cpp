#include "restore_guard.h"

#include "ddc_command.h"
#include "platform/error.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

constexpr const char* prefix = "lightwren-ddc guard: ";

int openPidDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Every process (of ours to signal) that still holds the pipe behind `fd`.
std::vector<pid_t> holdersOf(int fd) {
    struct stat pipe {};
    if (::fstat(fd, &pipe) != 0) {
        return {};
    }
    const std::string wanted = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    std::vector<pid_t> holders;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return {};
    }
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(fds.c_str());
        if (descriptors == nullptr) {
            continue;
        }
        while (const dirent* descriptor = ::readdir(descriptors)) {
            char target[64];
            const std::string link = fds + "/" + descriptor->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 &&
                wanted.compare(0, std::string::npos, target, static_cast<std::size_t>(length)) == 0) {
                holders.push_back(static_cast<pid_t>(pid));
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return holders;
}

// Reads what is waiting on standard input: 'q' stands the guard down; false at end of file.
enum class Input { StandDown, Closed, Other };

Input readInput() {
    char buffer[64];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
        return Input::Closed;
    }
    return std::memchr(buffer, 'q', static_cast<std::size_t>(got)) != nullptr ? Input::StandDown
                                                                              : Input::Other;
}

bool waitReadable(int fd, std::chrono::milliseconds limit) {
    pollfd one{fd, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready = ::poll(&one, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The guard may sit idle for days: the code that put it there (start-up, the C++ runtime's own
// set-up, the C library) is let go of, and comes back from the page cache should the death come.
void giveBackStartupPages() {
    struct Range {
        unsigned long start;
        unsigned long end;
        // Every page still matches the file (unlike relocated, write-protected ones), so dropping
        // them loses nothing: a touch reads them back from the page cache.
        bool asInFile;
    };
    std::array<Range, 64> ranges{};
    std::size_t count = 0;
    {
        std::ifstream maps("/proc/self/smaps");
        bool candidate = false;
        for (std::string line; std::getline(maps, line) && count < ranges.size();) {
            unsigned long from = 0;
            unsigned long to = 0;
            char permissions[5] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) == 3) {
                // A read-only private mapping of a file: code and constants.
                candidate =
                    line.find('/') != std::string::npos && permissions[3] == 'p' && permissions[1] != 'w';
                ranges[count] = {from, to, false};
                continue;
            }
            unsigned long anonymous = 0;
            if (candidate && std::sscanf(line.c_str(), "Anonymous: %lu kB", &anonymous) == 1) {
                candidate = false;
                ranges[count++].asInFile = anonymous == 0;
            }
        }
    }
    ::malloc_trim(0);
    // Last, with nothing allocated or freed after it, so little comes back before the wait.
    for (std::size_t i = 0; i < count; ++i) {
        ::madvise(reinterpret_cast<void*>(ranges[i].start), ranges[i].end - ranges[i].start,
                  ranges[i].asInFile ? MADV_DONTNEED : MADV_PAGEOUT);
    }
}

} // namespace

int RestoreGuard::run() {
    // A logout's hang-up or a Ctrl+C meant for the application must not take the guard with it; a
    // SIGTERM (someone ending us on purpose) ends an idle guard.
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    if (!waitForDeath()) {
        return 0;
    }
    waitForChildren();

    RestoreJournal journal(journal_, err_);
    try {
        if (!journal.claim(claimPatience)) {
            // A new start took over: it restores these monitors itself.
            return 0;
        }
    } catch (const Error& error) {
        err_ << prefix << error.message() << '\n';
        return 1;
    }
    if (journal.entries().empty()) {
        return 0;
    }
    err_ << prefix << "Lightwren ended without restoring its monitors; restoring them now\n";
    return restoreJournal(journal, out_, err_) ? 0 : 1;
}

bool RestoreGuard::waitForDeath() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
    const int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC);
    const int life = openPidDescriptor(application_);
    if (life < 0 && errno == ESRCH) {
        return true;
    }
    giveBackStartupPages();
    // Without pidfd (before Linux 5.3) the pipe closing alone tells of the death.
    pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {life, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            err_ << prefix << "cannot watch the application: " << std::strerror(errno) << '\n';
            return false;
        }
        if ((watched[2].revents & POLLIN) != 0) {
            return false;
        }
        if (watched[0].revents != 0) {
            const Input input = readInput();
            if (input == Input::StandDown) {
                return false;
            }
            if (input == Input::Closed) {
                watched[0].fd = -1;
                // Everyone holding the pipe is gone; the application can only be gone too, unless it
                // closed its end on purpose, which leaves the pid to tell.
                if (life < 0 || ::kill(application_, 0) != 0) {
                    return true;
                }
            }
        }
        if ((watched[1].revents & POLLIN) != 0) {
            // Its last words may still be in the pipe.
            while (watched[0].fd >= 0 && waitReadable(STDIN_FILENO, std::chrono::milliseconds(0))) {
                const Input input = readInput();
                if (input == Input::StandDown) {
                    return false;
                }
                if (input == Input::Closed) {
                    break;
                }
            }
            return true;
        }
    }
}

void RestoreGuard::waitForChildren() {
    // The pipe reads end-of-file once the last child holding it is gone. Children die with the
    // application; whatever has not after a moment is ended, so no late write lands on a restored
    // monitor.
    const auto drained = [](std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (!waitReadable(STDIN_FILENO, left)) {
                return false;
            }
            if (readInput() == Input::Closed) {
                return true;
            }
        }
        return false;
    };
    if (drained(childrenGrace)) {
        return;
    }
    for (const pid_t holder : holdersOf(STDIN_FILENO)) {
        ::kill(holder, SIGKILL);
    }
    drained(childrenGrace);
}

} // namespace lightwren::ddc
