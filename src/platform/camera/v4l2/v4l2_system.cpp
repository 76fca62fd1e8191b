/*
 * Lists the webcam nodes under /dev and makes the system calls that open, map, watch and wait on
 * them. The class keeps no state, so each descriptor or mapping belongs to the caller, who gives
 * it back through the matching close, munmap or closeWatch. The descriptors from open and
 * watchOpens meet in waitForFrame, which polls both at once. A watch added after the caller's own
 * open does not report that open.
 */
#include "platform/camera/v4l2/v4l2_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lightwren::camera {
namespace {

// The prefix must be followed by a number and nothing else: with "video", "video12" gives 12,
// while "video" and "video1x" give nothing.
std::optional<long> numberAfter(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) {
        return std::nullopt;
    }
    long value = 0;
    const char* begin = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

class KernelV4l2System final : public V4l2System {
public:
    std::vector<std::string> videoNodes() override {
        std::vector<std::pair<long, std::string>> nodes;
        std::error_code error;
        // Given an error code, the iterator of a directory that cannot be opened is empty instead
        // of throwing, so the list comes back empty.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string name = entry.path().filename().string();
            if (const auto number = numberAfter(name, "video")) {
                nodes.emplace_back(*number, entry.path().string());
            }
        }
        // Pairs compare by number first, which puts video2 before video10; sorting the paths as
        // text would not.
        std::sort(nodes.begin(), nodes.end());
        std::vector<std::string> paths;
        for (auto& node : nodes) {
            paths.push_back(std::move(node.second));
        }
        return paths;
    }

    std::vector<std::pair<std::string, std::string>> byIdLinks() override {
        std::vector<std::pair<std::string, std::string>> links;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/v4l/by-id", error)) {
            std::error_code resolveError;
            const auto target = std::filesystem::canonical(entry.path(), resolveError);
            // A link whose target is gone fails to resolve and is left out.
            if (!resolveError) {
                links.emplace_back(entry.path().filename().string(), target.string());
            }
        }
        std::sort(links.begin(), links.end());
        return links;
    }

    int open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }

    void close(int fd) override { ::close(fd); }

    int ioctl(int fd, unsigned long request, void* argument) override {
        for (;;) {
            if (::ioctl(fd, request, argument) == 0) {
                return 0;
            }
            if (errno != EINTR) {
                return -errno;
            }
        }
    }

    void* mmap(int fd, std::size_t length, std::int64_t offset) override {
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
        return address == MAP_FAILED ? nullptr : address;
    }

    void munmap(void* address, std::size_t length) override { ::munmap(address, length); }

    int watchOpens(const std::string& path) override {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0) {
            return -errno;
        }
        if (::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(watch);
            return -error;
        }
        return watch;
    }

    void closeWatch(int watch) override { ::close(watch); }

    int waitForFrame(int fd, int watch, int timeoutMilliseconds) override {
        std::array<pollfd, 2> entries{pollfd{fd, POLLIN, 0}, pollfd{watch, POLLIN, 0}};
        // Without a watch the count is 1, so the second entry is not polled.
        const int ready = ::poll(entries.data(), watch >= 0 ? 2 : 1, timeoutMilliseconds);
        if (ready < 0) {
            // A signal reads as a timeout, so a wait can end before its time is up.
            return errno == EINTR ? 0 : -errno;
        }
        if (ready == 0) {
            return 0;
        }
        // Looked at before the frame, so an open wins when both are ready; the frame stays queued
        // for a later wait.
        if (watch >= 0 && (entries[1].revents & POLLIN) != 0) {
            alignas(inotify_event) char events[4096];
            // Empties the non-blocking watch until read fails; events left behind would make the
            // next poll report the same opens again.
            while (::read(watch, events, sizeof events) > 0) {
            }
            return 2;
        }
        const auto revents = entries[0].revents;
        // An unplugged camera reports POLLERR (or POLLHUP) for good.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLIN) == 0) {
            // Reached only without POLLIN: an error flag that comes with a readable frame still
            // returns 1.
            return -ENODEV;
        }
        return 1;
    }
};

} // namespace

std::shared_ptr<V4l2System> kernelV4l2System() {
    return std::make_shared<KernelV4l2System>();
}

} // namespace lightwren::camera
