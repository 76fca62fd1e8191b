// Emulated UVC webcams, loaded with LD_PRELOAD. LIGHTWREN_EMULATED_V4L2 names a JSON description (see
// docs/emulated-v4l2.md); its cameras appear as /dev/videoN nodes, /dev/v4l/by-id links and
// /sys/class/video4linux entries, and answer as the tests' in-process webcam does, because they are
// that webcam: the same code serves every ioctl, mmap, poll and epoll. What one process does to a
// camera that others must see (streaming it, unplugging it, the room's light) lives in files beside
// the description, so ffmpeg, lightwren and its workers share one webcam.

#include "descriptor_table.h"
#include "device_files.h"
#include "loaded_once.h"
#include "path_calls.h"
#include "real_call.h"
#include "support/fake_v4l2.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace lightwren::emulated;
using lightwren::camera::test::FakeNode;
using lightwren::camera::test::FakeV4l2System;

using PollFn = int (*)(pollfd*, nfds_t, int);
using PpollFn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using FcntlFn = int (*)(int, int, ...);
using EpollPwaitFn = int (*)(int, epoll_event*, int, int, const sigset_t*);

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

Emulation* loadWorld();
Emulation* world() {
    return loadedOnce<Emulation, loadWorld>();
}

// --- descriptors of emulated nodes ----------------------------------------------------------------

void saveSettings(const Camera& camera);

// One open of a node, shared by its dups as the kernel shares one file description: the node is
// released (its stream ended, its buffers freed for other programs) when the last reference goes,
// a call still running on another thread included.
struct OpenFile {
    OpenFile(int fake, Camera* camera) : fake(fake), camera(camera) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        world()->system.close(fake);
        saveSettings(*camera);
    }

    const int fake;
    Camera* const camera;
    std::atomic<unsigned> dequeues{0}; // frames taken, which re-arm an edge-triggered epoll
};
using OpenRef = std::shared_ptr<OpenFile>;

constinit DescriptorTable<OpenRef> descriptors;

struct Tables {
    std::mutex mutex;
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
    return descriptors.holds(fd);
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

bool isDevDirectory(const char* path) {
    return path != nullptr && (std::strcmp(path, "/dev") == 0 || std::strcmp(path, "/dev/") == 0);
}

std::string stateFile(const Camera& camera, const char* suffix) {
    return world()->stateDir + "/video" + std::to_string(camera.number) + "." + suffix;
}

// Follows the plug state another process (a test) gave the camera: `videoN.unplugged` present.
void followPlug(Camera& camera) {
    const bool gone = exists(stateFile(camera, "unplugged"));
    std::lock_guard lock(world()->mutex);
    if (gone && !camera.unplugged) {
        world()->system.unplug(camera.path);
    } else if (!gone && camera.unplugged) {
        world()->system.replug(camera.path);
    }
    camera.unplugged = gone;
}

// The room's light as the test last wrote it in `videoN.light`: lux for a sensor, else a grey level.
void followLight(const Camera& camera) {
    const std::string text = readSmallFile(stateFile(camera, "light"), 255);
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

// The settings a program leaves on the camera (format, rate, exposure, mains filter) stay for the
// next, in `videoN.settings`: what one process writes, the next one to open the camera finds.
void saveSettings(const Camera& camera) {
    const auto settings = world()->system.settings(camera.path);
    char text[160];
    std::snprintf(text, sizeof text, "%u %d %d %u %u %d %d %d %d\n", settings.fourcc, settings.width,
                  settings.height, settings.periodNumerator, settings.periodDenominator, settings.exposure,
                  settings.exposureTime, settings.gain, settings.powerLineFrequency);
    replaceFile(stateFile(camera, "settings"), text);
}

void loadSettings(const Camera& camera) {
    const std::string text = readSmallFile(stateFile(camera, "settings"), 255);
    lightwren::camera::test::FakeSettings settings;
    if (std::sscanf(text.c_str(), "%u %d %d %u %u %d %d %d %d", &settings.fourcc, &settings.width,
                    &settings.height, &settings.periodNumerator, &settings.periodDenominator,
                    &settings.exposure, &settings.exposureTime, &settings.gain,
                    &settings.powerLineFrequency) == 9) {
        world()->system.applySettings(camera.path, settings);
    }
}

bool openInThisProcess(const Camera& camera) {
    return descriptors.any([&](const OpenRef& open) { return open->camera == &camera; });
}

bool changesSettings(unsigned long request) {
    return request == VIDIOC_S_FMT || request == VIDIOC_S_PARM || request == VIDIOC_S_CTRL ||
           request == VIDIOC_S_EXT_CTRLS;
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
    auto open = std::make_shared<OpenFile>(fake, &camera);
    // A real descriptor to stand for it, so numbers never collide, close-on-exec holds, and dups and
    // F_SETFL reach one file description whose O_NONBLOCK the node's DQBUF follows.
    const std::string file = world()->root + path;
    const int kept = flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK);
    int fd = REAL("open", OpenFn)(file.c_str(), kept);
    if (fd < 0) {
        fd = REAL("open", OpenFn)(file.c_str(), (kept & ~O_ACCMODE) | O_RDONLY);
    }
    if (fd < 0) {
        fd = REAL("open", OpenFn)("/dev/null", kept);
    }
    if (fd < 0 || !DescriptorTable<OpenRef>::fits(fd)) {
        if (fd >= 0) {
            REAL("close", CloseFn)(fd);
        }
        return failed(EMFILE);
    }
    descriptors.add(fd, std::move(open));
    return fd;
}

void noteDevDirectory(int fd, const char* path) {
    if (fd >= 0 && isDevDirectory(path) && world() != nullptr) {
        std::lock_guard lock(tables().mutex);
        tables().devDirectoryFds.insert(fd);
    }
}

// A frame can be dequeued within `seconds` (0 now), or the poll result for a node that cannot
// stream: POLLERR while it does not stream, POLLERR | POLLHUP once it went.
short nodeEvents(const OpenFile& open, double& seconds) {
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

// A timeout as poll and epoll_wait take it: -1 for none, rounded up.
int millisecondsOf(const timespec* timeout) {
    if (timeout == nullptr) {
        return -1;
    }
    const long long milliseconds = timeout->tv_sec * 1000LL + (timeout->tv_nsec + 999'999) / 1'000'000;
    return static_cast<int>(std::min<long long>(milliseconds, std::numeric_limits<int>::max()));
}

double deadlineAfter(int timeoutMilliseconds) {
    return timeoutMilliseconds < 0 ? std::numeric_limits<double>::infinity()
                                   : monotonic() + timeoutMilliseconds / 1000.0;
}

// How long to wait for real descriptors: until the deadline or the nearest frame, none when something
// is ready already; -1 for ever.
int waitMilliseconds(bool ready, double nearest, double deadline, double most = 0) {
    const double now = monotonic();
    double wait = ready ? 0 : std::max(0.0, std::min(deadline, now + nearest) - now);
    if (most > 0) {
        wait = std::min(wait, most);
    }
    return std::isfinite(wait) ? static_cast<int>(std::ceil(wait * 1000)) : -1;
}

// poll over emulated nodes and real descriptors: the real ones are polled for as long as no node
// has a frame due.
int pollMixed(pollfd* entries, nfds_t count, int timeoutMilliseconds, const sigset_t* mask) {
    const double deadline = deadlineAfter(timeoutMilliseconds);
    std::vector<pollfd> real(entries, entries + count);
    for (;;) {
        int ready = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (nfds_t i = 0; i < count; ++i) {
            entries[i].revents = 0;
            if (const auto open = descriptors.find(entries[i].fd)) {
                double seconds = 0;
                const short events = nodeEvents(**open, seconds);
                entries[i].revents = static_cast<short>(events & (entries[i].events | POLLERR | POLLHUP));
                nearest = std::min(nearest, seconds);
                real[i].fd = -1;
                ready += entries[i].revents != 0;
            }
        }
        const int wait = waitMilliseconds(ready > 0, nearest, deadline);
        const timespec waitTime{wait / 1000, static_cast<long>(wait % 1000) * 1'000'000};
        const int got = REAL("ppoll", PpollFn)(real.data(), count, wait < 0 ? nullptr : &waitTime, mask);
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

// --- epoll ----------------------------------------------------------------------------------------

// An emulated node in an epoll set. The kernel cannot watch it (its stand-in is a plain file), so the
// set's emulated members are answered here and its real ones by the kernel. As in the kernel, the
// watch lasts while the open does, past a close of the descriptor it was added with while a dup lives.
struct Watch {
    std::weak_ptr<OpenFile> open;
    epoll_event event{};
    bool disarmed = false; // EPOLLONESHOT, after its report
    bool reported = false; // EPOLLET: what it last reported, reported again only once it changed
    std::uint32_t reportedEvents = 0;
    unsigned reportedDequeues = 0;
};
struct EpollSets {
    std::mutex mutex;
    std::map<int, std::map<int, Watch>> watches; // set, descriptor
};
EpollSets& epollSets() {
    static EpollSets& made = *new EpollSets;
    return made;
}
std::atomic<int> setsWatchingNodes{0};

int watchNode(int set, int operation, int fd, const OpenRef& open, const epoll_event* event) {
    if (REAL("fcntl", FcntlFn)(set, F_GETFD) < 0) {
        return failed(EBADF);
    }
    if (set == fd) {
        return failed(EINVAL);
    }
    if (operation != EPOLL_CTL_DEL && event == nullptr) {
        return failed(EFAULT);
    }
    std::lock_guard lock(epollSets().mutex);
    auto& watches = epollSets().watches[set];
    const auto found = watches.find(fd);
    const bool present = found != watches.end() && found->second.open.lock() == open;
    int error = 0;
    if (operation == EPOLL_CTL_ADD) {
        if (present) {
            error = EEXIST;
        } else {
            watches[fd] = Watch{open, *event};
        }
    } else if (operation == EPOLL_CTL_MOD || operation == EPOLL_CTL_DEL) {
        if (!present) {
            error = ENOENT;
        } else if (operation == EPOLL_CTL_MOD) {
            found->second = Watch{open, *event};
        } else {
            watches.erase(found);
        }
    } else {
        error = EINVAL;
    }
    if (watches.empty()) {
        epollSets().watches.erase(set);
    }
    setsWatchingNodes.store(static_cast<int>(epollSets().watches.size()));
    return error == 0 ? 0 : failed(error);
}

bool watchesNodes(int set) {
    if (setsWatchingNodes.load() == 0) {
        return false;
    }
    std::lock_guard lock(epollSets().mutex);
    return epollSets().watches.contains(set);
}

void forgetSet(int set) {
    if (setsWatchingNodes.load() == 0) {
        return;
    }
    std::lock_guard lock(epollSets().mutex);
    epollSets().watches.erase(set);
    setsWatchingNodes.store(static_cast<int>(epollSets().watches.size()));
}

// The set's emulated members that have something to report, written to `events`; `nearest` is how
// soon one that has nothing yet will have a frame.
int readyNodes(int set, epoll_event* events, int most, double& nearest) {
    std::lock_guard lock(epollSets().mutex);
    auto& watches = epollSets().watches[set];
    int ready = 0;
    for (auto it = watches.begin(); it != watches.end() && ready < most;) {
        Watch& watch = it->second;
        const OpenRef open = watch.open.lock();
        if (!open) {
            it = watches.erase(it); // its last descriptor closed: gone from the set, as in the kernel
            continue;
        }
        ++it;
        if (watch.disarmed) {
            continue;
        }
        double seconds = 0;
        const std::uint32_t happening = static_cast<std::uint32_t>(nodeEvents(*open, seconds)) &
                                        (watch.event.events | EPOLLERR | EPOLLHUP);
        const unsigned dequeues = open->dequeues.load();
        const bool edge = (watch.event.events & EPOLLET) != 0;
        if (happening == 0 || (edge && watch.reported && watch.reportedEvents == happening &&
                               watch.reportedDequeues == dequeues)) {
            if (happening == 0) {
                nearest = std::min(nearest, seconds);
            }
            continue;
        }
        events[ready++] = {happening, watch.event.data};
        watch.disarmed = (watch.event.events & EPOLLONESHOT) != 0;
        watch.reported = true;
        watch.reportedEvents = happening;
        watch.reportedDequeues = dequeues;
    }
    if (watches.empty()) {
        epollSets().watches.erase(set);
        setsWatchingNodes.store(static_cast<int>(epollSets().watches.size()));
    }
    return ready;
}

// epoll_wait on a set with emulated members: those answered here, the real ones by the kernel, which
// is waited on until a node's frame is due. Another thread may queue a buffer meanwhile, so the
// nodes are looked at again at least every 20 ms.
int epollMixed(int set, epoll_event* events, int most, int timeoutMilliseconds, const sigset_t* mask) {
    if (most <= 0) {
        return failed(EINVAL);
    }
    const double deadline = deadlineAfter(timeoutMilliseconds);
    for (;;) {
        double nearest = std::numeric_limits<double>::infinity();
        const int ready = readyNodes(set, events, most, nearest);
        if (ready == most) {
            return ready;
        }
        const int wait = waitMilliseconds(ready > 0, nearest, deadline, 0.02);
        const int got = REAL("epoll_pwait", EpollPwaitFn)(set, events + ready, most - ready, wait, mask);
        if (got < 0) {
            return ready > 0 ? ready : got;
        }
        if (ready + got > 0 || monotonic() >= deadline) {
            return ready + got;
        }
    }
}

// The copy a dup made shares the original's open; what the copy's number stood for before is gone,
// as dup2 and dup3 close it.
int sharedOpen(int original, int copy) {
    if (copy < 0 || copy == original) {
        return copy;
    }
    const auto open = descriptors.find(original);
    const auto replaced = descriptors.remove(copy);
    if (open) {
        if (!DescriptorTable<OpenRef>::fits(copy)) {
            REAL("close", CloseFn)(copy);
            return failed(EMFILE);
        }
        descriptors.add(copy, *open);
    }
    return copy;
}

int fcntlShared(FcntlFn next, int fd, int command, void* argument) {
    const int result = next(fd, command, argument);
    return command == F_DUPFD || command == F_DUPFD_CLOEXEC ? sharedOpen(fd, result) : result;
}

// A blocking DQBUF waits for the frame, as the driver does for a descriptor opened without O_NONBLOCK.
int dequeueBlocking(const OpenFile& open, void* argument) {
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

// Whether the descriptor's file description has O_NONBLOCK, set at open or later with F_SETFL.
bool blocking(int fd) {
    const int flags = REAL("fcntl", FcntlFn)(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// --- the description and the files that make the emulated world ----------------------------------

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
        createFile(world.root + "/dev/" + name);
        if (!camera.byId.empty()) {
            createLink("../../" + name, world.root + "/dev/v4l/by-id/" + camera.byId);
        }
        const std::string sys = world.root + "/sys/class/video4linux/" + name;
        makeDirectories(sys);
        replaceFile(sys + "/index", "0\n");
        replaceFile(sys + "/dev", "81:" + std::to_string(camera.number) + "\n");
        replaceFile(sys + "/uevent",
                    "MAJOR=81\nMINOR=" + std::to_string(camera.number) + "\nDEVNAME=" + name + "\n");
    }
}

Emulation* loadWorld() {
    const char* description = std::getenv("LIGHTWREN_EMULATED_V4L2");
    if (description == nullptr || *description == '\0') {
        return nullptr;
    }
    const auto document = readDescription(description, "cameras", "camera");
    if (document.is_null()) {
        return nullptr;
    }
    auto* world = new Emulation;
    world->stateDir = document.value("stateDirectory", folderOf(description));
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
    layOutOnce(world->root, [world] { buildTree(*world); });
    return world;
}

} // namespace

// --- what the shared path calls ask of this device ------------------------------------------------

namespace lightwren::emulated {

const char* emulationName() {
    return "emulated v4l2";
}

const std::string* emulatedRoot() {
    return rootOf(world());
}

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

int openPath(const char* path, int flags, mode_t mode, OpenFn next) {
    if (Camera* camera = cameraAt(path)) {
        return openNode(*camera, path, flags);
    }
    const int fd = next(redirected(path).c_str(), flags, mode);
    noteDevDirectory(fd, path);
    return fd;
}

int openPathAt(int dir, const char* path, int flags, mode_t mode, OpenatFn next) {
    const std::string full = absoluteAt(dir, path);
    if (Camera* camera = cameraAt(full.c_str())) {
        return openNode(*camera, full.c_str(), flags);
    }
    const int fd = next(dir, redirectedAt(dir, path).c_str(), flags, mode);
    noteDevDirectory(fd, full.c_str());
    return fd;
}

bool refusesAccess(const char*, int) {
    return false;
}

std::string nodeOfDescriptor(int fd) {
    const auto open = descriptors.find(fd);
    return open ? (*open)->camera->path : std::string();
}

} // namespace lightwren::emulated

// --- the calls this library stands in for -----------------------------------------------------------

#pragma GCC visibility push(default)
extern "C" {

int close(int fd) {
    if (auto open = descriptors.remove(fd)) {
        open.reset(); // the node's release, when this was its last descriptor
    } else if (world() != nullptr) {
        forgetSet(fd);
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
    const auto found = descriptors.find(fd);
    if (!found) {
        return REAL("ioctl", IoctlFn)(fd, request, argument);
    }
    OpenFile& open = **found;
    followPlug(*open.camera);
    const int status = request == VIDIOC_DQBUF && blocking(fd)
                           ? dequeueBlocking(open, argument)
                           : world()->system.ioctl(open.fake, request, argument);
    if (status == 0 && request == VIDIOC_DQBUF) {
        ++open.dequeues;
    }
    if (status == 0 && changesSettings(request)) {
        saveSettings(*open.camera);
    }
    return status < 0 ? failed(-status) : status;
}

// Only streaming I/O, as uvcvideo offers.
ssize_t read(int fd, void* buffer, size_t size) {
    if (isEmulated(fd)) {
        return failed(EINVAL);
    }
    return REAL("read", ReadFn)(fd, buffer, size);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Straight to the kernel otherwise: the allocator maps memory through here, before dlsym can.
    if (!isEmulated(fd)) {
        return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    }
    const auto open = descriptors.find(fd);
    void* mapped = open ? world()->system.mmap((*open)->fake, length, offset) : nullptr;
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

// GStreamer waits with ppoll.
int ppoll(pollfd* entries, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    for (nfds_t i = 0; i < count; ++i) {
        if (isEmulated(entries[i].fd)) {
            return pollMixed(entries, count, millisecondsOf(timeout), mask);
        }
    }
    return REAL("ppoll", PpollFn)(entries, count, timeout, mask);
}

int __ppoll_chk(pollfd* entries, nfds_t count, const timespec* timeout, const sigset_t* mask, size_t) {
    return ppoll(entries, count, timeout, mask);
}

int poll(pollfd* entries, nfds_t count, int timeoutMilliseconds) {
    for (nfds_t i = 0; i < count; ++i) {
        if (isEmulated(entries[i].fd)) {
            return pollMixed(entries, count, timeoutMilliseconds, nullptr);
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
    const int got = pollMixed(entries.data(), entries.size(), milliseconds, nullptr);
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
        if (exists(stateFile(camera, "unplugged"))) {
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

// Dups share the node's one open, as the kernel shares one file description.
int dup(int fd) {
    return sharedOpen(fd, REAL("dup", int (*)(int))(fd));
}

int dup2(int fd, int copy) {
    return sharedOpen(fd, REAL("dup2", int (*)(int, int))(fd, copy));
}

int dup3(int fd, int copy, int flags) {
    return sharedOpen(fd, REAL("dup3", int (*)(int, int, int))(fd, copy, flags));
}

// The argument is passed on as a pointer whatever it is, as glibc's own fcntl does.
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    return fcntlShared(REAL("fcntl", FcntlFn), fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    return fcntlShared(REAL("fcntl64", FcntlFn), fd, command, argument);
}

int epoll_ctl(int set, int operation, int fd, epoll_event* event) {
    if (const auto open = descriptors.find(fd)) {
        return watchNode(set, operation, fd, *open, event);
    }
    return REAL("epoll_ctl", int (*)(int, int, int, epoll_event*))(set, operation, fd, event);
}

int epoll_wait(int set, epoll_event* events, int most, int timeoutMilliseconds) {
    if (watchesNodes(set)) {
        return epollMixed(set, events, most, timeoutMilliseconds, nullptr);
    }
    return REAL("epoll_wait", int (*)(int, epoll_event*, int, int))(set, events, most, timeoutMilliseconds);
}

int epoll_pwait(int set, epoll_event* events, int most, int timeoutMilliseconds, const sigset_t* mask) {
    if (watchesNodes(set)) {
        return epollMixed(set, events, most, timeoutMilliseconds, mask);
    }
    return REAL("epoll_pwait", EpollPwaitFn)(set, events, most, timeoutMilliseconds, mask);
}

int epoll_pwait2(int set, epoll_event* events, int most, const timespec* timeout, const sigset_t* mask) {
    if (watchesNodes(set)) {
        return epollMixed(set, events, most, millisecondsOf(timeout), mask);
    }
    return REAL("epoll_pwait2", int (*)(int, epoll_event*, int, const timespec*, const sigset_t*))(
        set, events, most, timeout, mask);
}

} // extern "C"
#pragma GCC visibility pop
