/*
 * Carries out the V4l2System calls on the running Linux kernel. Device nodes and by-id links are
 * found by scanning directories, and the remaining methods are thin wrappers that turn errno into
 * negative return values or null. The object holds no state, so callers own each descriptor and
 * mapping and must release them.
 */
#include "platform/camera/v4l2/v4l2_system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lightwren::camera {
namespace {

// Accepts a name only when the prefix is followed by a number and nothing else: "video10" gives
// 10, while "video", "video1x" and "vbi0" give nothing. A number too large for long is rejected as
// well.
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
        // With the error code argument, a directory that cannot be opened yields an empty list
        // instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string name = entry.path().filename().string();
            if (const auto number = numberAfter(name, "video")) {
                nodes.emplace_back(*number, entry.path().string());
            }
        }
        // Sorts by number first, so video2 comes before video10; sorting the paths as text would
        // reverse them.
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
            // A link whose target has gone cannot be resolved and is left out, without ending the
            // scan.
            if (!resolveError) {
                links.emplace_back(entry.path().filename().string(), target.string());
            }
        }
        std::sort(links.begin(), links.end());
        return links;
    }

    int open(const std::string& path) override {
        // O_NONBLOCK makes dequeuing return EAGAIN when no frame is ready, which the stream loop
        // depends on to keep checking its stop flag.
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
        // The kernel signals failure with MAP_FAILED, which is not null, so it is translated for
        // callers that test for null.
        return address == MAP_FAILED ? nullptr : address;
    }

    void munmap(void* address, std::size_t length) override { ::munmap(address, length); }

    int waitForFrame(int fd, int timeoutMilliseconds) override {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeoutMilliseconds);
        if (ready < 0) {
            // An interrupting signal counts as a timeout, so the caller's loop simply comes round
            // again.
            return errno == EINTR ? 0 : -errno;
        }
        if (ready == 0) {
            return 0;
        }
        // An unplugged camera reports POLLERR (or POLLHUP) for good.
        if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (entry.revents & POLLIN) == 0) {
            return -ENODEV;
        }
        // Also reached when an error flag comes together with POLLIN, so a frame that is already
        // waiting can still be dequeued.
        return 1;
    }
};

} // namespace

std::shared_ptr<V4l2System> kernelV4l2System() {
    return std::make_shared<KernelV4l2System>();
}

} // namespace lightwren::camera
