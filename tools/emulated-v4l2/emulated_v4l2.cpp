// Emulated UVC webcams, loaded with LD_PRELOAD. LIGHTWREN_EMULATED_V4L2 names a JSON description (see
// docs/emulated-v4l2.md); its cameras appear as /dev/videoN nodes, /dev/v4l/by-id links and
// /sys/class/video4linux entries, and answer as the tests' in-process webcam does, because they are
// that webcam: the same code serves every ioctl, mmap and poll. What one process does to a camera
// that others must see (streaming it, unplugging it, the room's light) lives in files beside the
// description, so ffmpeg, lightwren and its workers share one webcam.

#include "support/fake_v4l2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using lightwren::camera::test::FakeNode;
using lightwren::camera::test::FakeV4l2System;

struct Camera {
    int number = 0;
    std::string path; // /dev/videoN
    std::string byId;
    bool sensor = false; // its light file holds lux rather than a grey level
    bool unplugged = false;
};

struct Emulation {
    std::string stateDir;
    std::string root; // the emulated /dev and /sys
    std::vector<Camera> cameras;
    FakeV4l2System system;
    std::mutex mutex; // guards the cameras' plug state
};

Emulation* loadedWorld();

// Set up at the first call that needs it; while that runs, the setting-up thread sees the real world.
thread_local bool settingUp = false;
Emulation* world() {
    if (settingUp) {
        return nullptr;
    }
    static Emulation* const loaded = [] {
        settingUp = true;
        Emulation* result = loadedWorld();
        settingUp = false;
        return result;
    }();
    return loaded;
}

#define REAL(name, type)                                                                                     \
    ([] {                                                                                                    \
        static const auto next = reinterpret_cast<type>(dlsym(RTLD_NEXT, name));                             \
        return next;                                                                                         \
    }())

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using StatFn = int (*)(const char*, struct stat*);
using ReadlinkFn = ssize_t (*)(const char*, char*, size_t);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using PollFn = int (*)(pollfd*, nfds_t, int);

// --- descriptors of emulated nodes ----------------------------------------------------------------

struct OpenCamera {
    int fake = -1;
    Camera* camera = nullptr;
    bool blocking = false;
};
constexpr int fdLimit = 4096;
std::array<std::atomic<bool>, fdLimit> emulatedFd{};
struct Tables {
    std::mutex mutex;
    std::map<int, OpenCamera> openCameras;
    // Descriptors and streams of /dev itself, whose listing gains the emulated nodes.
    std::set<int> devDirectoryFds;
    std::map<DIR*, std::size_t> devListings;
    std::map<DIR*, dirent> extraEntries;
    // Buffers handed out by mmap: the webcam's own memory, never the kernel's.
    std::set<void*> mappings;
};
// Made at first use, as other libraries' constructors call in before ours run; never destroyed, as
// programs close their nodes from exit handlers after ours have run.
Tables& tables() {
    static Tables& made = *new Tables;
    return made;
}
std::atomic<int> liveMappings{0};

bool isEmulated(int fd) {
    return fd >= 0 && fd < fdLimit &&
           emulatedFd[static_cast<std::size_t>(fd)].load(std::memory_order_relaxed);
}

std::optional<OpenCamera> openCamera(int fd) {
    if (!isEmulated(fd)) {
        return std::nullopt;
    }
    std::lock_guard lock(tables().mutex);
    const auto found = tables().openCameras.find(fd);
    return found == tables().openCameras.end() ? std::nullopt : std::optional<OpenCamera>(found->second);
}

Camera* cameraAt(const char* path) {
    if (path == nullptr || world() == nullptr) {
        return nullptr;
    }
    for (auto& camera : world()->cameras) {
        if (camera.path == path) {
            return &camera;
        }
    }
    return nullptr;
}

bool under(const char* path, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return std::strncmp(path, prefix, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

bool isDevDirectory(const char* path) {
    return path != nullptr && (std::strcmp(path, "/dev") == 0 || std::strcmp(path, "/dev/") == 0);
}

// Where a path of the emulated world really is; the path itself for everything else.
std::string redirected(const char* path) {
    if (path == nullptr) {
        return {};
    }
    if (world() == nullptr) {
        return path;
    }
    if (cameraAt(path) != nullptr || under(path, "/dev/v4l") || under(path, "/sys/class/video4linux")) {
        return world()->root + path;
    }
    return path;
}

std::string stateFile(const Camera& camera, const char* suffix) {
    return world()->stateDir + "/video" + std::to_string(camera.number) + "." + suffix;
}

// Follows the plug state another process (a test) gave the camera: `videoN.unplugged` present.
void followPlug(Camera& camera) {
    struct stat info {};
    const bool gone = REAL("stat", StatFn)(stateFile(camera, "unplugged").c_str(), &info) == 0;
    std::lock_guard lock(world()->mutex);
    if (gone && !camera.unplugged) {
        world()->system.unplug(camera.path);
    } else if (!gone && camera.unplugged) {
        world()->system.replug(camera.path);
    }
    camera.unplugged = gone;
}

// A short state file's text; empty when there is none.
std::string stateText(const Camera& camera, const char* suffix) {
    const int fd = REAL("open", OpenFn)(stateFile(camera, suffix).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char text[256] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    REAL("close", CloseFn)(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The room's light as the test last wrote it in `videoN.light`: lux for a sensor, else a grey level.
void followLight(const Camera& camera) {
    const std::string text = stateText(camera, "light");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(value) || value < 0) {
        return;
    }
    if (camera.sensor) {
        world()->system.setLux(camera.path, value);
    } else {
        world()->system.setScene(camera.path, std::min(value, 1.0));
    }
}

void writeFile(const std::string& path, const std::string& contents);

// The settings a program leaves on the camera (format, rate, exposure, mains filter) stay for the
// next, in `videoN.settings`: what one process writes, the next one to open the camera finds.
void saveSettings(const Camera& camera) {
    const auto settings = world()->system.settings(camera.path);
    char text[160];
    std::snprintf(text, sizeof text, "%u %d %d %u %u %d %d %d %d\n", settings.fourcc, settings.width,
                  settings.height, settings.periodNumerator, settings.periodDenominator, settings.exposure,
                  settings.exposureTime, settings.gain, settings.powerLineFrequency);
    writeFile(stateFile(camera, "settings"), text);
}

void loadSettings(const Camera& camera) {
    const std::string text = stateText(camera, "settings");
    lightwren::camera::test::FakeSettings settings;
    if (std::sscanf(text.c_str(), "%u %d %d %u %u %d %d %d %d", &settings.fourcc, &settings.width,
                    &settings.height, &settings.periodNumerator, &settings.periodDenominator,
                    &settings.exposure, &settings.exposureTime, &settings.gain,
                    &settings.powerLineFrequency) == 9) {
        world()->system.applySettings(camera.path, settings);
    }
}

bool openInThisProcess(const Camera& camera) {
    std::lock_guard lock(tables().mutex);
    return std::any_of(tables().openCameras.begin(), tables().openCameras.end(),
                       [&](const auto& open) { return open.second.camera == &camera; });
}

bool changesSettings(unsigned long request) {
    return request == VIDIOC_S_FMT || request == VIDIOC_S_PARM || request == VIDIOC_S_CTRL ||
           request == VIDIOC_S_EXT_CTRLS;
}

int failed(int error) {
    errno = error;
    return -1;
}

int openNode(Camera& camera, const char* path, int flags) {
    followPlug(camera);
    if (!openInThisProcess(camera)) {
        loadSettings(camera);
    }
    followLight(camera);
    const int fake = world()->system.open(path);
    if (fake < 0) {
        return failed(-fake);
    }
    // A real descriptor to stand for it, so numbers never collide and close-on-exec holds.
    const std::string file = world()->root + path;
    int fd = REAL("open", OpenFn)(file.c_str(), O_RDONLY | (flags & O_CLOEXEC));
    if (fd < 0) {
        fd = REAL("open", OpenFn)("/dev/null", O_RDONLY | (flags & O_CLOEXEC));
    }
    if (fd < 0 || fd >= fdLimit) {
        world()->system.close(fake);
        if (fd >= 0) {
            REAL("close", CloseFn)(fd);
        }
        return failed(EMFILE);
    }
    {
        std::lock_guard lock(tables().mutex);
        tables().openCameras[fd] = {fake, &camera, (flags & O_NONBLOCK) == 0};
    }
    emulatedFd[static_cast<std::size_t>(fd)].store(true);
    return fd;
}

int openAny(const char* path, int flags, mode_t mode, OpenFn next) {
    if (Camera* camera = cameraAt(path)) {
        return openNode(*camera, path, flags);
    }
    const int fd = next(redirected(path).c_str(), flags, mode);
    if (fd >= 0 && isDevDirectory(path) && world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        tables().devDirectoryFds.insert(fd);
    }
    return fd;
}

int openAnyAt(int dir, const char* path, int flags, mode_t mode, OpenatFn next) {
    if (path != nullptr && (path[0] == '/' || dir == AT_FDCWD)) {
        if (Camera* camera = cameraAt(path)) {
            return openNode(*camera, path, flags);
        }
        const int fd = next(dir, redirected(path).c_str(), flags, mode);
        if (fd >= 0 && isDevDirectory(path) && world() != nullptr) {
            std::lock_guard lock(tables().mutex);
            tables().devDirectoryFds.insert(fd);
        }
        return fd;
    }
    return next(dir, path, flags, mode);
}

// A frame can be dequeued within `seconds` (0 now), or the poll result for a node that cannot
// stream: POLLERR while it does not stream, POLLERR | POLLHUP once it went.
short nodeEvents(const OpenCamera& open, double& seconds) {
    followPlug(*open.camera);
    const int status = world()->system.untilFrame(open.fake, seconds);
    if (status == -ENODEV || status == -EBADF) {
        return POLLERR | POLLHUP;
    }
    if (status != 0) {
        return POLLERR;
    }
    return seconds <= 0 ? POLLIN | POLLRDNORM : 0;
}

double monotonic() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// poll over emulated nodes and real descriptors: the real ones are polled for as long as no node
// has a frame due.
int pollMixed(pollfd* entries, nfds_t count, int timeoutMilliseconds) {
    const double deadline = timeoutMilliseconds < 0 ? std::numeric_limits<double>::infinity()
                                                    : monotonic() + timeoutMilliseconds / 1000.0;
    std::vector<pollfd> real(entries, entries + count);
    for (;;) {
        int ready = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (nfds_t i = 0; i < count; ++i) {
            entries[i].revents = 0;
            if (const auto open = openCamera(entries[i].fd)) {
                double seconds = 0;
                const short events = nodeEvents(*open, seconds);
                entries[i].revents = static_cast<short>(events & (entries[i].events | POLLERR | POLLHUP));
                nearest = std::min(nearest, seconds);
                real[i].fd = -1;
                ready += entries[i].revents != 0;
            }
        }
        const double now = monotonic();
        const double wait = ready > 0 ? 0 : std::max(0.0, std::min(deadline, now + nearest) - now);
        const int waitMilliseconds = std::isfinite(wait) ? static_cast<int>(std::ceil(wait * 1000)) : -1;
        const int got = REAL("poll", PollFn)(real.data(), count, waitMilliseconds);
        if (got < 0) {
            return got;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (real[i].fd >= 0) {
                entries[i].revents = real[i].revents;
                ready += real[i].revents != 0;
            }
        }
        if (ready > 0 || monotonic() >= deadline) {
            return ready;
        }
    }
}

// A blocking DQBUF waits for the frame, as the driver does for a descriptor opened without O_NONBLOCK.
int dequeueBlocking(const OpenCamera& open, void* argument) {
    for (;;) {
        followPlug(*open.camera);
        const int status = world()->system.ioctl(open.fake, VIDIOC_DQBUF, argument);
        if (status != -EAGAIN) {
            return status;
        }
        double seconds = 0;
        const int waiting = world()->system.untilFrame(open.fake, seconds);
        if (waiting != 0) {
            return waiting;
        }
        timespec pause{0, static_cast<long>(std::min(seconds, 0.05) * 1e9)};
        nanosleep(&pause, nullptr);
    }
}

// --- the description and the files that make the emulated world ----------------------------------

void makeDirectories(const std::string& path) {
    const auto mkdirReal = REAL("mkdir", int (*)(const char*, mode_t));
    for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        mkdirReal(path.substr(0, at).c_str(), 0755);
    }
    mkdirReal(path.c_str(), 0755);
}

void writeFile(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    const int fd = REAL("open", OpenFn)(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const bool written =
        ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    REAL("close", CloseFn)(fd);
    if (!written) {
        std::fprintf(stderr, "emulated v4l2: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return;
    }
    ::rename(temporary.c_str(), path.c_str());
}

std::uint32_t fourccOf(const std::string& name) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        code |= static_cast<std::uint32_t>(i < name.size() ? name[i] : ' ') << (8 * i);
    }
    return code;
}

FakeNode nodeOf(const nlohmann::json& entry, const std::string& root, int number) {
    using namespace lightwren::camera::test;
    const std::string kind = entry.value("kind", "webcam");
    const std::string card = entry.value("card", kind == "sensor" ? "Room Webcam" : "HD Webcam C270");
    FakeNode node = kind == "sensor"     ? sensorWebcam(entry.value("lux", 200.0), card)
                    : kind == "infrared" ? infraredNode()
                    : kind == "metadata" ? metadataNode()
                                         : uvcWebcam(card);
    node.busInfo = entry.value("busInfo", "usb-0000:00:14.0-" + std::to_string(number + 1));
    node.scene = entry.value("scene", node.scene);
    if (node.sensor) {
        node.sensor->flickerHz = entry.value("flickerHz", 0.0);
        node.sensor->flickerDepth = entry.value("flickerDepth", 0.0);
    }
    if (entry.contains("powerLineFrequency")) {
        node.powerLineFrequency = entry["powerLineFrequency"].get<std::int32_t>();
    }
    if (entry.contains("format")) {
        node.fourcc = fourccOf(entry["format"].get<std::string>());
        node.width = entry.value("width", 640);
        node.height = entry.value("height", 480);
        node.period = {1, 30};
    }
    node.sharedFile = root + "/dev/video" + std::to_string(number);
    return node;
}

void buildTree(const Emulation& world) {
    makeDirectories(world.root + "/dev/v4l/by-id");
    for (const auto& camera : world.cameras) {
        const std::string name = "video" + std::to_string(camera.number);
        const int node =
            REAL("open", OpenFn)((world.root + "/dev/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (node >= 0) {
            REAL("close", CloseFn)(node);
        }
        if (!camera.byId.empty()) {
            const std::string link = world.root + "/dev/v4l/by-id/" + camera.byId;
            if (::symlink(("../../" + name).c_str(), link.c_str()) != 0 && errno != EEXIST) {
                std::fprintf(stderr, "emulated v4l2: cannot link %s: %s\n", link.c_str(),
                             std::strerror(errno));
            }
        }
        const std::string sys = world.root + "/sys/class/video4linux/" + name;
        makeDirectories(sys);
        writeFile(sys + "/index", "0\n");
        writeFile(sys + "/dev", "81:" + std::to_string(camera.number) + "\n");
        writeFile(sys + "/uevent",
                  "MAJOR=81\nMINOR=" + std::to_string(camera.number) + "\nDEVNAME=" + name + "\n");
    }
}

Emulation* load(const char* description) {
    std::ifstream stream(description);
    const auto document = nlohmann::json::parse(stream, nullptr, false);
    if (!document.is_object() || !document.contains("cameras") || !document["cameras"].is_array()) {
        std::fprintf(stderr, "emulated v4l2: %s is not a camera description\n", description);
        return nullptr;
    }
    auto* world = new Emulation;
    std::string directory = description;
    const auto slash = directory.rfind('/');
    directory = slash == std::string::npos ? std::string(".") : directory.substr(0, slash);
    world->stateDir = document.value("stateDirectory", directory);
    world->root = world->stateDir + "/root";
    int next = 0;
    for (const auto& entry : document["cameras"]) {
        Camera camera;
        camera.number = entry.value("node", next);
        next = camera.number + 1;
        camera.path = "/dev/video" + std::to_string(camera.number);
        camera.byId = entry.value("byId", std::string());
        FakeNode node = nodeOf(entry, world->root, camera.number);
        camera.sensor = node.sensor.has_value();
        world->system.addNode(camera.path, std::move(node));
        world->cameras.push_back(camera);
    }
    return world;
}

// The first process to load a description lays its files out; later ones find them.
void seed(const Emulation& world) {
    makeDirectories(world.root);
    const std::string marker = world.root + "/.seeded";
    struct stat info {};
    if (REAL("stat", StatFn)(marker.c_str(), &info) == 0) {
        return;
    }
    buildTree(world);
    writeFile(marker, "");
}

Emulation* loadedWorld() {
    const char* description = std::getenv("LIGHTWREN_EMULATED_V4L2");
    if (description == nullptr || *description == '\0') {
        return nullptr;
    }
    Emulation* loaded = load(description);
    if (loaded != nullptr) {
        seed(*loaded);
    }
    return loaded;
}

__attribute__((constructor)) void setUpEarly() {
    (void)world();
}

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

} // namespace

// --- the calls this library stands in for -----------------------------------------------------------

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAny(path, flags, mode, REAL("open", OpenFn));
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAny(path, flags, mode, REAL("open64", OpenFn));
}

int __open_2(const char* path, int flags) {
    return openAny(path, flags, 0, REAL("open", OpenFn));
}

int __open64_2(const char* path, int flags) {
    return openAny(path, flags, 0, REAL("open64", OpenFn));
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAnyAt(dir, path, flags, mode, REAL("openat", OpenatFn));
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAnyAt(dir, path, flags, mode, REAL("openat64", OpenatFn));
}

int __openat_2(int dir, const char* path, int flags) {
    return openAnyAt(dir, path, flags, 0, REAL("openat", OpenatFn));
}

int __openat64_2(int dir, const char* path, int flags) {
    return openAnyAt(dir, path, flags, 0, REAL("openat64", OpenatFn));
}

int close(int fd) {
    if (const auto open = openCamera(fd)) {
        emulatedFd[static_cast<std::size_t>(fd)].store(false);
        {
            std::lock_guard lock(tables().mutex);
            tables().openCameras.erase(fd);
        }
        world()->system.close(open->fake);
        saveSettings(*open->camera);
    } else if (world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        tables().devDirectoryFds.erase(fd);
    }
    return REAL("close", CloseFn)(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const auto open = openCamera(fd);
    if (!open) {
        return REAL("ioctl", IoctlFn)(fd, request, argument);
    }
    followPlug(*open->camera);
    const int status = request == VIDIOC_DQBUF && open->blocking
                           ? dequeueBlocking(*open, argument)
                           : world()->system.ioctl(open->fake, request, argument);
    if (status == 0 && changesSettings(request)) {
        saveSettings(*open->camera);
    }
    return status < 0 ? failed(-status) : status;
}

// Only streaming I/O, as uvcvideo offers.
ssize_t read(int fd, void* buffer, size_t size) {
    if (isEmulated(fd)) {
        return failed(EINVAL);
    }
    return REAL("read", ssize_t(*)(int, void*, size_t))(fd, buffer, size);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Straight to the kernel otherwise: the allocator maps memory through here, before dlsym can.
    if (!isEmulated(fd)) {
        return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    }
    const auto open = openCamera(fd);
    void* mapped = open ? world()->system.mmap(open->fake, length, offset) : nullptr;
    if (mapped == nullptr) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    std::lock_guard lock(tables().mutex);
    tables().mappings.insert(mapped);
    liveMappings.store(static_cast<int>(tables().mappings.size()));
    return mapped;
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
    return mmap(address, length, protection, flags, fd, static_cast<off_t>(offset));
}

int munmap(void* address, size_t length) {
    if (liveMappings.load() > 0) {
        std::lock_guard lock(tables().mutex);
        if (tables().mappings.erase(address) != 0) {
            liveMappings.store(static_cast<int>(tables().mappings.size()));
            return 0;
        }
    }
    const long status = ::syscall(SYS_munmap, address, length);
    return static_cast<int>(status);
}

int poll(pollfd* entries, nfds_t count, int timeoutMilliseconds) {
    for (nfds_t i = 0; i < count; ++i) {
        if (isEmulated(entries[i].fd)) {
            return pollMixed(entries, count, timeoutMilliseconds);
        }
    }
    return REAL("poll", PollFn)(entries, count, timeoutMilliseconds);
}

int __poll_chk(pollfd* entries, nfds_t count, int timeoutMilliseconds, size_t) {
    return poll(entries, count, timeoutMilliseconds);
}

// v4l2-ctl and older capture code wait with select.
int select(int count, fd_set* reading, fd_set* writing, fd_set* failing, timeval* timeout) {
    bool any = false;
    for (int fd = 0; fd < count && !any; ++fd) {
        any = isEmulated(fd) && ((reading && FD_ISSET(fd, reading)) || (writing && FD_ISSET(fd, writing)) ||
                                 (failing && FD_ISSET(fd, failing)));
    }
    if (!any) {
        return REAL("select", int (*)(int, fd_set*, fd_set*, fd_set*, timeval*))(count, reading, writing,
                                                                                 failing, timeout);
    }
    std::vector<pollfd> entries;
    for (int fd = 0; fd < count; ++fd) {
        short events = 0;
        events |= reading && FD_ISSET(fd, reading) ? POLLIN : 0;
        events |= writing && FD_ISSET(fd, writing) ? POLLOUT : 0;
        events |= failing && FD_ISSET(fd, failing) ? POLLPRI : 0;
        if (events != 0) {
            entries.push_back({fd, events, 0});
        }
    }
    const int milliseconds =
        timeout == nullptr ? -1 : static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000);
    const int got = pollMixed(entries.data(), entries.size(), milliseconds);
    if (got < 0) {
        return got;
    }
    for (fd_set* set : {reading, writing, failing}) {
        if (set) {
            FD_ZERO(set);
        }
    }
    int ready = 0;
    for (const auto& entry : entries) {
        const bool in = reading && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool out = writing && (entry.revents & (POLLOUT | POLLERR)) != 0;
        const bool exceptional = failing && (entry.revents & POLLPRI) != 0;
        if (in && (entry.events & POLLIN)) {
            FD_SET(entry.fd, reading);
            ++ready;
        }
        if (out && (entry.events & POLLOUT)) {
            FD_SET(entry.fd, writing);
            ++ready;
        }
        if (exceptional) {
            FD_SET(entry.fd, failing);
            ++ready;
        }
    }
    return ready;
}

int inotify_add_watch(int watch, const char* path, uint32_t mask) {
    return REAL("inotify_add_watch", int (*)(int, const char*, uint32_t))(watch, redirected(path).c_str(),
                                                                          mask);
}

DIR* opendir(const char* path) {
    DIR* directory = REAL("opendir", DIR * (*)(const char*))(redirected(path).c_str());
    if (directory != nullptr && isDevDirectory(path) && world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        tables().devListings[directory] = 0;
    }
    return directory;
}

DIR* fdopendir(int fd) {
    DIR* directory = REAL("fdopendir", DIR * (*)(int))(fd);
    if (directory != nullptr && world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        if (tables().devDirectoryFds.erase(fd) != 0) {
            tables().devListings[directory] = 0;
        }
    }
    return directory;
}

int closedir(DIR* directory) {
    if (world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        tables().devListings.erase(directory);
        tables().extraEntries.erase(directory);
    }
    return REAL("closedir", int (*)(DIR*))(directory);
}

// /dev lists the emulated nodes that are plugged in, in place of any real video nodes.
dirent* readdir(DIR* directory) {
    const auto next = REAL("readdir", dirent * (*)(DIR*));
    if (world() == nullptr) {
        return next(directory);
    }
    {
        std::lock_guard lock(tables().mutex);
        if (!tables().devListings.contains(directory)) {
            return next(directory);
        }
    }
    while (dirent* entry = next(directory)) {
        if (std::strncmp(entry->d_name, "video", 5) != 0) {
            return entry;
        }
    }
    std::lock_guard lock(tables().mutex);
    std::size_t& index = tables().devListings[directory];
    while (index < world()->cameras.size()) {
        Camera& camera = world()->cameras[index++];
        struct stat info {};
        if (REAL("stat", StatFn)(stateFile(camera, "unplugged").c_str(), &info) == 0) {
            continue;
        }
        dirent& entry = tables().extraEntries[directory];
        entry = {};
        entry.d_ino = 1;
        entry.d_type = DT_CHR;
        std::snprintf(entry.d_name, sizeof entry.d_name, "video%d", camera.number);
        entry.d_reclen = sizeof entry;
        return &entry;
    }
    return nullptr;
}

dirent64* readdir64(DIR* directory) {
    static_assert(sizeof(dirent) == sizeof(dirent64));
    return reinterpret_cast<dirent64*>(readdir(directory));
}

int stat(const char* path, struct stat* info) {
    return REAL("stat", StatFn)(redirected(path).c_str(), info);
}

int lstat(const char* path, struct stat* info) {
    return REAL("lstat", StatFn)(redirected(path).c_str(), info);
}

int stat64(const char* path, struct stat64* info) {
    return REAL("stat64", int (*)(const char*, struct stat64*))(redirected(path).c_str(), info);
}

int lstat64(const char* path, struct stat64* info) {
    return REAL("lstat64", int (*)(const char*, struct stat64*))(redirected(path).c_str(), info);
}

int fstatat(int dir, const char* path, struct stat* info, int flags) {
    return REAL("fstatat", int (*)(int, const char*, struct stat*, int))(dir, redirected(path).c_str(), info,
                                                                         flags);
}

int fstatat64(int dir, const char* path, struct stat64* info, int flags) {
    return REAL("fstatat64", int (*)(int, const char*, struct stat64*, int))(dir, redirected(path).c_str(),
                                                                             info, flags);
}

int access(const char* path, int mode) {
    return REAL("access", int (*)(const char*, int))(redirected(path).c_str(), mode);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    return REAL("readlink", ReadlinkFn)(redirected(path).c_str(), buffer, size);
}

char* realpath(const char* path, char* resolved) {
    const std::string target = redirected(path);
    char* result = REAL("realpath", char* (*)(const char*, char*))(target.c_str(), resolved);
    if (result != nullptr && world() != nullptr && path != nullptr && target != path) {
        // Said as the emulated path, so callers see /dev as they asked.
        const std::size_t length = world()->root.size();
        if (std::strncmp(result, world()->root.c_str(), length) == 0) {
            std::memmove(result, result + length, std::strlen(result + length) + 1);
        }
    }
    return result;
}

} // extern "C"
