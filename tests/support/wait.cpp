/*
 * Waits for conditions by polling and finds processes through /proc. allEnded() repeats
 * processesCarrying() under waitUntil() until no process but the excepted one has the marker in
 * its environment. Children inherit the environment by default, so the marker also finds what a
 * started program started in turn.
 */
#include "support/wait.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace lightwren::test {
namespace {

// A zombie has ended: only its parent's wait is missing.
bool zombie(const std::string& pid) {
    // The name in parentheses may itself hold spaces or parentheses, so the state is found from
    // the last one: in "42 (a) b) Z 1" that is index 8, and index 10 holds Z. Empty text, from a
    // process already gone, counts as ended too.
    const std::string stat = procText(pid, "stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.size() <= close + 2 || stat[close + 2] == 'Z';
}

} // namespace

std::string procText(const std::string& pid, const std::string& name) {
    const int file = ::open(("/proc/" + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count <= 0) {
            // A process that ends while it is read answers ESRCH: it has nothing left to say.
            if (count < 0) {
                text.clear();
            }
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(file);
    return text;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Checked after the condition, so a limit of 0 still tests it once.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<pid_t> processesCarrying(const std::string& marker) {
    std::vector<pid_t> found;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return found;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // An entry such as "self" stops the parse at a letter and is skipped. This process is left
        // out as it may carry the marker itself.
        if (*end != '\0' || pid <= 0 || pid == self) {
            continue;
        }
        const std::string name = entry->d_name;
        if (procText(name, "environ").find(marker) != std::string::npos && !zombie(name)) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(processes);
    return found;
}

bool allEnded(const std::string& marker, std::chrono::milliseconds limit, pid_t except) {
    return waitUntil(
        [&] {
            const auto found = processesCarrying(marker);
            // True for an empty list. The default except of 0 matches nothing, as only positive
            // pids are collected.
            return std::all_of(found.begin(), found.end(), [&](pid_t pid) { return pid == except; });
        },
        limit);
}

} // namespace lightwren::test
