#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lightwren::camera {

// The few kernel calls the V4L2 backend makes, behind one seam so tests can emulate webcams.
// Failures come back as -errno rather than through errno.
class V4l2System {
public:
    virtual ~V4l2System() = default;

    // The /dev/video* nodes, as paths, in node-number order.
    virtual std::vector<std::string> videoNodes() = 0;
    // The /dev/v4l/by-id links, each as (link name, node path it resolves to).
    virtual std::vector<std::pair<std::string, std::string>> byIdLinks() = 0;
    // Opens read-write, non-blocking, close-on-exec: a descriptor, or -errno.
    virtual int open(const std::string& path) = 0;
    virtual void close(int fd) = 0;
    // 0 or -errno; EINTR is retried.
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // A shared read-only mapping of a driver buffer, or null.
    virtual void* mmap(int fd, std::size_t length, std::int64_t offset) = 0;
    virtual void munmap(void* address, std::size_t length) = 0;
    // Watches the node for opens by any process (our own included): a descriptor for
    // waitForFrame, or -errno where opens cannot be watched.
    virtual int watchOpens(const std::string& path) = 0;
    virtual void closeWatch(int watch) = 0;
    // Waits for a frame to dequeue: 1 ready, 0 timed out, -errno when the device failed or went;
    // with a watch (not -1), 2 as soon as the node was opened since the last wait.
    virtual int waitForFrame(int fd, int watch, int timeoutMilliseconds) = 0;
};

// The real kernel.
std::shared_ptr<V4l2System> kernelV4l2System();

} // namespace lightwren::camera
