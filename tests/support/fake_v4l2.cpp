/*
 * Answers V4L2 calls from memory as a kernel with a webcam driver would, returning negative errno
 * values. A descriptor maps to a path and so to a node; handle() serves its ioctls and passes
 * controls on to setControls(). Frames are drawn when dequeued, paced by the clock, and a sensor
 * camera's brightness follows light, exposure time and gain. A client sets the format, requests
 * buffers, maps and queues them, then starts. One mutex guards the tables and nodes; helpers such
 * as handle() and nodeOf() expect it held.
 */
#include "support/fake_v4l2.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <numbers>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace lightwren::camera::test {
namespace {

// A buffer's mmap offset is a ticket, not a position: buffer 3 is offered at 3 x 1048576 and
// mmap() divides back to 3. Buffers larger than the step therefore do not collide.
constexpr std::int64_t bufferOffsetStep = 1 << 20;

// Copies at most size - 1 bytes into a zeroed field, so the text ends in a zero byte: a 32-byte
// field keeps 31 characters of a longer name.
void copyText(std::uint8_t* target, std::size_t size, const std::string& text) {
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(size - 1, text.size()));
}

// As uvcvideo names them.
const char* formatName(std::uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return "YUYV 4:2:2";
    case V4L2_PIX_FMT_MJPEG:
        return "Motion-JPEG";
    case V4L2_PIX_FMT_NV12:
        return "Y/UV 4:2:0";
    case V4L2_PIX_FMT_H264:
        return "H.264";
    case V4L2_PIX_FMT_GREY:
        return "8-bit Greyscale";
    default:
        return "Unknown";
    }
}

// The length of a frame, not its rate: {1, 30} gives 0.0333.
double seconds(const v4l2_fract& period) {
    return static_cast<double>(period.numerator) / period.denominator;
}

// A camera without an exposure menu counts as automatic, since no control could switch it to
// manual. With a menu, every mode but manual does.
bool automatic(const FakeNode& config) {
    return config.exposureMenu.empty() || config.exposure != V4L2_EXPOSURE_MANUAL;
}

// An empty list means the sensor takes any time. On a tie the earlier entry wins: 150 between
// {100, 200} becomes 100.
std::int32_t nearestTime(const FakeNode::Sensor& sensor, std::int32_t time) {
    if (sensor.times.empty()) {
        return time;
    }
    return *std::min_element(
        sensor.times.begin(), sensor.times.end(),
        [time](std::int32_t a, std::int32_t b) { return std::abs(a - time) < std::abs(b - time); });
}

// The mean of a light swinging as 1 + depth x cos(2 pi f t) over an exposure from `start`.
double flickerShare(double hz, double depth, double start, double exposureSeconds) {
    // A steady light, and also an exposure of zero length, which would otherwise divide by zero
    // below.
    if (hz <= 0 || depth <= 0 || exposureSeconds <= 0) {
        return 1;
    }
    // The integral of the swing divided by the exposure's length. At 100 Hz from start 0, an
    // exposure of 10 ms spans a whole period and gives 1, while 2.5 ms sees just the crest and
    // gives 1 + 0.64 x depth.
    const double w = 2 * std::numbers::pi * hz;
    return 1 +
           depth * (std::sin(w * (start + exposureSeconds)) - std::sin(w * start)) / (w * exposureSeconds);
}

} // namespace

FakeNode uvcWebcam(const std::string& card, const std::string& bus) {
    FakeNode node;
    node.card = card;
    node.busInfo = bus;
    // Shortest period first, which matters: VIDIOC_S_FMT makes the first one of a size the current
    // rate.
    const std::vector<v4l2_fract> rates = {{1, 30}, {1, 15}, {1, 5}};
    // At 1280 x 720 YUYV stops at 10 fps while MJPEG reaches 30, so a client that wants both size
    // and speed has to pick MJPEG.
    node.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480, rates}, {1280, 720, {{1, 10}, {1, 5}}}}},
                    {V4L2_PIX_FMT_MJPEG, {{640, 480, rates}, {1280, 720, rates}}}};
    // With a mode already chosen, addNode() leaves it alone instead of taking the first format.
    node.fourcc = V4L2_PIX_FMT_MJPEG;
    node.width = 1280;
    node.height = 720;
    node.period = {1, 30};
    return node;
}

FakeNode sensorWebcam(double lux, const std::string& card) {
    FakeNode node = uvcWebcam(card, "usb-0000:00:14.0-2");
    // Having a sensor switches the frames from the fixed `scene` to one worked out from lux,
    // exposure time and gain.
    node.sensor = FakeNode::Sensor{};
    node.sensor->lux = lux;
    return node;
}

// Needs a camera with a sensor, as it is dereferenced unchecked. Without the menu the camera
// counts as automatic, so it goes on adjusting itself while clients can no longer steer it.
void withoutExposureControls(FakeNode& webcam) {
    webcam.exposureMenu = {};
    webcam.sensor->timeControl = false;
    webcam.sensor->gainControl = false;
}

// Names no current mode, so addNode() starts it in its first one, 320 x 240 at 30 fps.
FakeNode nv12Camera() {
    FakeNode node;
    node.card = "NV12 Camera";
    node.busInfo = "platform:nv12-cam";
    node.formats = {{V4L2_PIX_FMT_NV12, {{320, 240, {{1, 30}, {1, 1}}}}}};
    node.exposureMenu = {};
    return node;
}

// Lacks the video capture capability, so format and input queries are refused, as on the second
// node a UVC camera shows beside its video node.
FakeNode metadataNode() {
    FakeNode node;
    node.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    node.exposureMenu = {};
    return node;
}

// Offers greyscale alone, so a client can recognise it by its format list as well as by its name.
FakeNode infraredNode() {
    FakeNode node;
    node.card = "Integrated IR Camera";
    node.busInfo = "usb-0000:00:14.0-5";
    node.formats = {{V4L2_PIX_FMT_GREY, {{640, 360, {{1, 15}}}}}};
    node.exposureMenu = {};
    return node;
}

std::vector<std::uint8_t> greyJpeg(int width, int height, std::uint8_t level) {
    // Four bytes per pixel with blue, green and red alike, which is what makes the image grey.
    return encodeJpeg(std::vector<std::uint8_t>(
                          static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, level),
                      width, height, 90);
}

std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& bgrx, int width, int height,
                                     int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding, so `bgrx` has to hold width x height x 4 bytes. The
    // library allocates the output because `jpeg` starts null; it has to go back through tjFree,
    // after the copy.
    tjCompress2(handle, bgrx.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_422, quality, 0);
    std::vector<std::uint8_t> result(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

void FakeV4l2System::addNode(const std::string& path, FakeNode config) {
    std::lock_guard lock(mutex_);
    // A node that names no mode starts in the first size and interval of its first format. One
    // without formats, such as a metadata node, keeps its empty mode.
    if (config.fourcc == 0 && !config.formats.empty()) {
        config.fourcc = config.formats.front().fourcc;
        config.width = config.formats.front().sizes.front().width;
        config.height = config.formats.front().sizes.front().height;
        config.period = config.formats.front().sizes.front().intervals.front();
    }
    // Adds a descriptor that stands for another program. Listing it in foreign_ keeps it out of
    // openDescriptors() and untouched by replug().
    if (config.openedElsewhere) {
        foreign_.push_back(nextFd_);
        descriptors_[nextFd_++] = path;
    }
    Node& node = nodes_[path];
    node.config = std::move(config);
    // The first frame already shows the configured exposure, with no change pending.
    node.shown = written(node.config);
}

void FakeV4l2System::addByIdLink(const std::string& name, const std::string& path) {
    std::lock_guard lock(mutex_);
    links_.emplace_back(name, path);
}

// The descriptors stay in the table, but their ioctls answer ENODEV. An unknown path throws from
// at().
void FakeV4l2System::unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    nodes_.at(path).vanished = true;
}

void FakeV4l2System::replug(const std::string& path) {
    std::lock_guard lock(mutex_);
    Node& node = nodes_.at(path);
    node.vanished = false;
    // A new device behind the same node: what the old descriptors held is gone.
    std::vector<int> stale;
    for (const auto& [fd, target] : descriptors_) {
        if (target == path && std::find(foreign_.begin(), foreign_.end(), fd) == foreign_.end()) {
            stale.push_back(fd);
        }
    }
    for (const int fd : stale) {
        // Points the old descriptor at a name no node has. nodeOf() then finds nothing, and
        // because the descriptor is still listed, ioctl() answers ENODEV and not EBADF until the
        // client closes it.
        descriptors_[fd] = path + " (unplugged)";
    }
    // Here and in recordFd, -1 means no descriptor.
    node.owner = -1;
    node.recordFd = -1;
    node.streaming = false;
    node.buffers.clear();
}

void FakeV4l2System::setScene(const std::string& path, double scene) {
    std::lock_guard lock(mutex_);
    nodes_.at(path).config.scene = scene;
}

void FakeV4l2System::setLux(const std::string& path, double lux) {
    std::lock_guard lock(mutex_);
    // Throws when the camera has no sensor, since value() checks the optional.
    nodes_.at(path).config.sensor.value().lux = lux;
}

// Sets the controls past the ioctl checks: values are neither clamped nor refused. Pending changes
// are dropped and the next frame shows the new ones without latency.
void FakeV4l2System::setSensorControls(const std::string& path, std::int32_t exposure, std::int32_t time,
                                       std::int32_t gain) {
    std::lock_guard lock(mutex_);
    Node& node = nodes_.at(path);
    node.config.exposure = exposure;
    node.config.sensor.value().time = time;
    node.config.sensor->gain = gain;
    node.coming.clear();
    node.shown = written(node.config);
}

FakeSettings FakeV4l2System::settings(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto& config = nodes_.at(path).config;
    FakeSettings settings{
        config.fourcc,  config.width, config.height, config.period.numerator, config.period.denominator,
        config.exposure};
    if (config.sensor) {
        settings.exposureTime = config.sensor->time;
        // A hidden gain reads as 0, because a client has no control to read it from.
        settings.gain = config.sensor->gainHidden ? 0 : config.sensor->gain;
    }
    settings.powerLineFrequency = config.powerLineFrequency.value_or(0);
    return settings;
}

void FakeV4l2System::applySettings(const std::string& path, const FakeSettings& settings) {
    std::lock_guard lock(mutex_);
    Node& node = nodes_.at(path);
    FakeNode& config = node.config;
    // A mode the camera lacks is skipped and the current one kept, while the remaining settings
    // still apply.
    if (findSize(config, settings.fourcc, settings.width, settings.height) != nullptr) {
        config.fourcc = settings.fourcc;
        config.width = settings.width;
        config.height = settings.height;
    }
    // A zero in either part leaves the rate alone. Other periods are taken as they are, without a
    // check against the size's list.
    if (settings.periodNumerator > 0 && settings.periodDenominator > 0) {
        config.period = {settings.periodNumerator, settings.periodDenominator};
    }
    config.exposure = settings.exposure;
    if (config.sensor) {
        config.sensor->time = settings.exposureTime;
        // settings() reports a hidden gain as 0, so writing it back here would destroy the real
        // one.
        if (!config.sensor->gainHidden) {
            config.sensor->gain = settings.gain;
        }
    }
    if (config.powerLineFrequency) {
        config.powerLineFrequency = settings.powerLineFrequency;
    }
    node.coming.clear();
    node.shown = written(config);
}

// The exposure the current controls ask for, which a frame may show a little later. Cameras
// without a sensor get the empty default.
FakeV4l2System::Exposure FakeV4l2System::written(const FakeNode& config) const {
    if (!config.sensor) {
        return {};
    }
    const bool manual = !automatic(config);
    // A hidden gain belongs to the automatic exposure; manual frames run at the sensor's unity gain.
    const std::int32_t gain =
        manual && config.sensor->gainHidden ? config.sensor->defaultGain : config.sensor->gain;
    return {manual, config.sensor->time, gain};
}

void FakeV4l2System::exposureWritten(Node& node) {
    // Before the stream starts a change applies at once, unless the sensor is marked as late even
    // then.
    if (!node.streaming && !node.config.sensor->lateAfterStart) {
        node.coming.clear();
        node.shown = written(node.config);
        return;
    }
    // Due after latencyFrames more frames. With 10 served and a latency of 2, the 11th and 12th
    // frames still show the old values and the 13th the new.
    node.coming.emplace_back(node.framesServed + static_cast<std::size_t>(node.config.sensor->latencyFrames),
                             written(node.config));
}

// Gives the brightness of the next frame and moves the sensor on, so it has to run once per frame,
// before framesServed is raised.
double FakeV4l2System::sensorScene(Node& node) {
    FakeNode::Sensor& sensor = *node.config.sensor;
    // Applies every change now due, oldest first, so the latest of them stays.
    while (!node.coming.empty() && node.coming.front().first <= node.framesServed) {
        node.shown = node.coming.front().second;
        node.coming.pop_front();
    }
    // The config already holds what was last written; the frame has to use the time and gain that
    // have reached the sensor.
    RoomSensor shown = sensor;
    shown.time = node.shown.time;
    shown.gain = node.shown.gain;
    // The frame was exposed just before it came out.
    const double exposure = shown.time / 10000.0;
    const double lux = sensor.lux * flickerShare(sensor.flickerHz, sensor.flickerDepth,
                                                 clock::uptime() - exposure, exposure);
    const double signal = roomSignal(shown, lux);
    const double mean = roomFrameLuma(signal);
    // Manual frames keep their values. While a written change is pending the automatic exposure
    // rests too, as its step would write over the sensor's requested values.
    if (node.shown.manual || !node.coming.empty()) {
        return mean;
    }
    // Passes the frame period in the exposure's own units, about 333 at 30 fps. The step runs
    // after `mean` is taken, so it shows from the next frame on.
    automaticExposureStep(shown, signal, 10000 * seconds(node.config.period));
    // Stored in the config as well, so reading the control gives the time the automatic exposure
    // chose.
    node.shown.time = sensor.time = nearestTime(sensor, shown.time);
    node.shown.gain = sensor.gain = shown.gain;
    return mean;
}

int FakeV4l2System::openDescriptors() const {
    std::lock_guard lock(mutex_);
    // Leaves out the descriptors that stand for other programs.
    return static_cast<int>(descriptors_.size() - foreign_.size());
}

int FakeV4l2System::streamStarts(const std::string& path) {
    std::lock_guard lock(mutex_);
    return nodes_.at(path).streamStarts;
}

double FakeV4l2System::streamedSeconds(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node& node = nodes_.at(path);
    // Adds the stretch still running, so the total can be read in the middle of a stream.
    return node.streamedSeconds + (node.streaming ? clock::uptime() - node.streamingSince : 0.0);
}

double FakeV4l2System::heldOpenSeconds(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(path);
    if (found == held_.end()) {
        return 0;
    }
    const Held& held = found->second;
    // Time with at least one descriptor open: two overlapping opens count once, and a stretch
    // still going on is included.
    return held.seconds + (held.descriptors > 0 ? clock::uptime() - held.since : 0.0);
}

int FakeV4l2System::framesServed(const std::string& path) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(nodes_.at(path).framesServed);
}

// On a stopped node it adds no time, so close() and VIDIOC_STREAMOFF can call it in either state.
void FakeV4l2System::streamEnded(Node& node) {
    if (node.streaming) {
        node.streamedSeconds += clock::uptime() - node.streamingSince;
    }
    node.streaming = false;
}

std::vector<FakeSettings> FakeV4l2System::streamedSettings(const std::string& path) {
    std::lock_guard lock(mutex_);
    return nodes_.at(path).streamed;
}

std::vector<std::string> FakeV4l2System::videoNodes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& [path, node] : nodes_) {
        paths.push_back(path);
    }
    // Node-number order, as the kernel system gives it.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        // Shorter names come first, which puts /dev/video2 before /dev/video10; plain text order
        // would swap them.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
}

std::vector<std::pair<std::string, std::string>> FakeV4l2System::byIdLinks() {
    std::lock_guard lock(mutex_);
    return links_;
}

int FakeV4l2System::opens(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = opens_.find(path);
    return found == opens_.end() ? 0 : found->second;
}

int FakeV4l2System::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so failed opens count too.
    ++opens_[path];
    const auto found = nodes_.find(path);
    // With vanishAfterOpen the node still opens after it has vanished, and the client meets ENODEV
    // at its first ioctl instead.
    if (found == nodes_.end() || (found->second.vanished && !found->second.config.vanishAfterOpen)) {
        return -ENOENT;
    }
    if (found->second.config.openError != 0) {
        return -found->second.config.openError;
    }
    const int fd = nextFd_++;
    descriptors_[fd] = path;
    // Keeps the path as it was opened. replug() renames the entry in descriptors_, and close()
    // still has to find the right time account.
    openedAs_[fd] = path;
    // The clock starts with the first descriptor; later ones just raise the count.
    if (Held& held = held_[path]; held.descriptors++ == 0) {
        held.since = clock::uptime();
    }
    if (!found->second.config.sharedFile.empty()) {
        // A separate open for each descriptor, because flock belongs to the open file: two
        // descriptors of one process then exclude each other as two programs would. The open also
        // wakes those who watch the file with inotify. If it fails, the descriptor works without
        // the shared lock.
        const int shared = ::open(found->second.config.sharedFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (shared >= 0) {
            sharedFiles_[fd] = shared;
        }
    }
    if (found->second.config.vanishAfterOpen) {
        found->second.vanished = true;
    }
    return fd;
}

void FakeV4l2System::close(int fd) {
    std::lock_guard lock(mutex_);
    // Null for a descriptor from before a replug; the bookkeeping further down still has to run
    // for it.
    Node* node = nodeOf(fd);
    if (node != nullptr) {
        if (node->recordFd == fd) {
            node->recordFd = -1;
        }
        // The descriptor that holds the buffers takes the stream down with it, even without a
        // VIDIOC_STREAMOFF.
        if (node->owner == fd) {
            streamEnded(*node);
            node->owner = -1;
            node->buffers.clear();
        }
    }
    descriptors_.erase(fd);
    if (const auto opened = openedAs_.find(fd); opened != openedAs_.end()) {
        // The last descriptor to close ends the stretch that the first one began.
        if (Held& held = held_[opened->second]; --held.descriptors == 0) {
            held.seconds += clock::uptime() - held.since;
        }
        openedAs_.erase(opened);
    }
    // Closing it drops the flock with it, as closing a real node frees its buffers.
    if (const auto shared = sharedFiles_.find(fd); shared != sharedFiles_.end()) {
        ::close(shared->second);
        sharedFiles_.erase(shared);
    }
}

// Null either for an unknown descriptor or for one whose device was replaced. Callers tell the two
// apart by looking in descriptors_.
FakeV4l2System::Node* FakeV4l2System::nodeOf(int fd) {
    const auto descriptor = descriptors_.find(fd);
    if (descriptor == descriptors_.end()) {
        return nullptr;
    }
    const auto node = nodes_.find(descriptor->second);
    return node == nodes_.end() ? nullptr : &node->second;
}

bool FakeV4l2System::sharedLockedElsewhere(const Node& node, int fd) const {
    const auto shared = sharedFiles_.find(fd);
    // The owner has to be left out: its lock sits on this same open file, so the trial below would
    // succeed and its unlock would drop the lock in use.
    if (node.config.sharedFile.empty() || shared == sharedFiles_.end() || node.owner == fd) {
        return false;
    }
    // There is no way to just ask with flock, so the lock is tried without waiting and given back
    // at once.
    if (::flock(shared->second, LOCK_EX | LOCK_NB) != 0) {
        return true;
    }
    ::flock(shared->second, LOCK_UN);
    return false;
}

bool FakeV4l2System::ownedElsewhere(const Node& node, int fd) const {
    // The flag and the owner cover this system; the flock covers programs in other processes that
    // share the file.
    return node.config.streamedElsewhere || (node.owner != -1 && node.owner != fd) ||
           sharedLockedElsewhere(node, fd);
}

bool FakeV4l2System::blockedByPriority(const Node& node, int fd) const {
    // A descriptor's own record priority does not stand in its way, just that of another one.
    return node.config.configuredElsewhere || (node.recordFd != -1 && node.recordFd != fd);
}

const FakeNode::Size* FakeV4l2System::findSize(const FakeNode& config, std::uint32_t fourcc, int width,
                                               int height) const {
    for (const auto& format : config.formats) {
        if (format.fourcc != fourcc) {
            continue;
        }
        // The first two sizes are the corners of a range in steps of 8. From 160 x 120 a width of
        // 168 fits and 170 does not. The low corner is returned for the whole range, so its
        // intervals apply throughout and its width may differ from the one asked for.
        if (format.stepwise && format.sizes.size() >= 2) {
            const auto& low = format.sizes[0];
            const auto& high = format.sizes[1];
            if (width >= low.width && width <= high.width && height >= low.height && height <= high.height &&
                (width - low.width) % 8 == 0 && (height - low.height) % 8 == 0) {
                return &low;
            }
            continue;
        }
        for (const auto& size : format.sizes) {
            if (size.width == width && size.height == height) {
                return &size;
            }
        }
    }
    return nullptr;
}

std::size_t FakeV4l2System::imageSize(const FakeNode& config) const {
    const auto pixels = static_cast<std::size_t>(config.width) * static_cast<std::size_t>(config.height);
    // NV12 takes one and a half bytes per pixel, other formats get two. For MJPEG that is a
    // ceiling: 1280 x 720 reserves 1843200 bytes, and fillImage() cuts a larger image.
    return config.fourcc == V4L2_PIX_FMT_NV12 ? pixels * 3 / 2 : pixels * 2;
}

int FakeV4l2System::ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard lock(mutex_);
    Node* node = nodeOf(fd);
    if (node == nullptr) {
        // Opened before an unplug: the device it reached is gone for good.
        return descriptors_.contains(fd) ? -ENODEV : -EBADF;
    }
    // Unplugged but not yet back: the node is still found, yet nothing answers behind it.
    if (node->vanished) {
        return -ENODEV;
    }
    return handle(*node, fd, request, argument);
}

int FakeV4l2System::handle(Node& node, int fd, unsigned long request, void* argument) {
    FakeNode& config = node.config;
    const bool capture = (config.caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(argument);
        cap = {};
        copyText(cap.driver, sizeof cap.driver, "uvcvideo");
        copyText(cap.card, sizeof cap.card, config.card);
        copyText(cap.bus_info, sizeof cap.bus_info, config.busInfo);
        cap.device_caps = config.caps;
        // V4L2 keeps the node's own abilities in device_caps; the added flag tells clients that
        // field is filled.
        cap.capabilities = config.caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& description = *static_cast<v4l2_fmtdesc*>(argument);
        // The error past the last index is how a client's enumeration ends.
        if (!capture || description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
            description.index >= config.formats.size()) {
            return -EINVAL;
        }
        const std::uint32_t fourcc = config.formats[description.index].fourcc;
        description.pixelformat = fourcc;
        const bool compressed = fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_H264;
        description.flags = compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
        copyText(description.description, sizeof description.description, formatName(fourcc));
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto& input = *static_cast<v4l2_input*>(argument);
        if (!capture || input.index != 0) {
            return -EINVAL;
        }
        // Saved first, because clearing the reply would also wipe the index the client asked for.
        const std::uint32_t index = input.index;
        input = {};
        input.index = index;
        copyText(input.name, sizeof input.name, "Camera 1");
        input.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(argument) = 0;
        return capture ? 0 : -ENOTTY;
    case VIDIOC_S_INPUT:
        return capture && *static_cast<int*>(argument) == 0 ? 0 : -EINVAL;
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
        for (const auto& format : config.formats) {
            if (format.fourcc == size.pixel_format && format.stepwise && format.sizes.size() >= 2) {
                // A range is a single entry, so index 1 already ends the enumeration.
                if (size.index > 0) {
                    return -EINVAL;
                }
                // The steps of 8 have to match the grid findSize() accepts, or clients would be
                // offered sizes they can't set.
                size.type = V4L2_FRMSIZE_TYPE_STEPWISE;
                size.stepwise = {static_cast<std::uint32_t>(format.sizes[0].width),
                                 static_cast<std::uint32_t>(format.sizes[1].width),
                                 8,
                                 static_cast<std::uint32_t>(format.sizes[0].height),
                                 static_cast<std::uint32_t>(format.sizes[1].height),
                                 8};
                return 0;
            }
            if (format.fourcc == size.pixel_format && size.index < format.sizes.size()) {
                size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size.discrete = {static_cast<std::uint32_t>(format.sizes[size.index].width),
                                 static_cast<std::uint32_t>(format.sizes[size.index].height)};
                return 0;
            }
        }
        return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
        const auto* size = findSize(config, interval.pixel_format, static_cast<int>(interval.width),
                                    static_cast<int>(interval.height));
        if (size == nullptr || interval.index >= size->intervals.size()) {
            return -EINVAL;
        }
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval.discrete = size->intervals[interval.index];
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        if (!capture || format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
            return -EINVAL;
        }
        auto& pix = format.fmt.pix;
        pix = {};
        pix.pixelformat = config.fourcc;
        pix.width = static_cast<std::uint32_t>(config.width);
        pix.height = static_cast<std::uint32_t>(config.height);
        pix.field = V4L2_FIELD_NONE;
        // For NV12 this is the luma row alone; compressed images have no fixed row length and
        // report 0.
        pix.bytesperline = config.fourcc == V4L2_PIX_FMT_YUYV   ? 2 * pix.width
                           : config.fourcc == V4L2_PIX_FMT_NV12 ? pix.width
                                                                : 0;
        pix.sizeimage = static_cast<std::uint32_t>(imageSize(config));
        pix.colorspace = V4L2_COLORSPACE_SRGB;
        pix.quantization = V4L2_QUANTIZATION_DEFAULT;
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        // The buffers were sized for the current mode, so it can't change under a running stream
        // or while someone else holds them.
        if (node.streaming || ownedElsewhere(node, fd)) {
            return -EBUSY;
        }
        if (blockedByPriority(node, fd)) {
            return -EBUSY;
        }
        if (config.unplugOnFormatChange) {
            // The node stays gone until replug(), like a camera that drops off the bus when
            // reconfigured.
            node.vanished = true;
            return -ENODEV;
        }
        const auto& pix = format.fmt.pix;
        // Checked before the fallback below, so the client gets an error here and not another
        // format.
        if (config.refusedFourcc != 0 && pix.pixelformat == config.refusedFourcc) {
            return -EINVAL;
        }
        const auto* size =
            findSize(config, pix.pixelformat, static_cast<int>(pix.width), static_cast<int>(pix.height));
        if (size == nullptr) {
            // Drivers answer with the nearest they have; this one falls back to its first format.
            size = &config.formats.front().sizes.front();
            config.fourcc = config.formats.front().fourcc;
            config.width = size->width;
            config.height = size->height;
        } else {
            // Takes the requested size, not the entry found, which for a range is its low corner.
            config.fourcc = pix.pixelformat;
            config.width = static_cast<int>(pix.width);
            config.height = static_cast<int>(pix.height);
        }
        // A new format resets the rate to the size's first interval, so a client has to set its
        // frame rate after the format.
        config.period = size->intervals.front();
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Answers with the mode really set, which the client has to compare with the one it asked
        // for.
        return handle(node, fd, VIDIOC_G_FMT, argument);
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& parameters = *static_cast<v4l2_streamparm*>(argument);
        if (!config.frameRates) {
            return -ENOTTY;
        }
        if (request == VIDIOC_S_PARM) {
            if (node.streaming || ownedElsewhere(node, fd) || blockedByPriority(node, fd)) {
                return -EBUSY;
            }
            if (config.sParmError != 0) {
                return -config.sParmError;
            }
            const auto* size = findSize(config, config.fourcc, config.width, config.height);
            const double wanted = seconds(parameters.parm.capture.timeperframe);
            // Picks the nearest interval offered: asking for 1/25 among 1/30, 1/15 and 1/5 gives
            // 1/30. A period of 0/0 fails this test and keeps the rate.
            if (size != nullptr && wanted > 0) {
                config.period = *std::min_element(size->intervals.begin(), size->intervals.end(),
                                                  [&](const v4l2_fract& a, const v4l2_fract& b) {
                                                      return std::abs(seconds(a) - wanted) <
                                                             std::abs(seconds(b) - wanted);
                                                  });
            }
        }
        // The reply is rebuilt from the config, so a set request also reads back the rate it was
        // given.
        parameters = {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters.parm.capture.timeperframe = config.period;
        return 0;
    }
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
    case VIDIOC_S_EXT_CTRLS:
        return handleControl(node, fd, request, argument);
    case VIDIOC_S_PRIORITY: {
        if (!config.priorities) {
            return -ENOTTY;
        }
        const auto priority = *static_cast<v4l2_priority*>(argument);
        // One descriptor at a time can hold record priority, which blocks the others from changing
        // the device. Asking for another priority gives it up.
        if (priority == V4L2_PRIORITY_RECORD) {
            if (blockedByPriority(node, fd)) {
                return -EBUSY;
            }
            node.recordFd = fd;
        } else if (node.recordFd == fd) {
            node.recordFd = -1;
        }
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto& request = *static_cast<v4l2_requestbuffers*>(argument);
        if (ownedElsewhere(node, fd) || blockedByPriority(node, fd)) {
            return -EBUSY;
        }
        if (node.streaming) {
            return -EBUSY;
        }
        // A new request drops the old set first, so mappings from before it must no longer be
        // used.
        node.buffers.clear();
        node.owner = -1;
        const auto shared = sharedFiles_.find(fd);
        // Asking for none frees the camera for others, both here and in the shared file.
        if (request.count == 0) {
            if (shared != sharedFiles_.end()) {
                ::flock(shared->second, LOCK_UN);
            }
            return 0;
        }
        // Held until a request for none or the close, and it is what programs in other processes
        // find. A descriptor that already has the lock gets it again.
        if (shared != sharedFiles_.end() && ::flock(shared->second, LOCK_EX | LOCK_NB) != 0) {
            return -EBUSY;
        }
        // uvcvideo gives at most 32 buffers, whatever was asked (ffmpeg asks for 256).
        request.count = std::min<std::uint32_t>(request.count, 32);
        node.buffers.resize(request.count);
        for (auto& buffer : node.buffers) {
            // Sized from the current mode, so the format has to be set before the buffers are
            // requested.
            buffer.size = imageSize(config);
            buffer.bytes.reset(new std::uint8_t[buffer.size]);
        }
        node.owner = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto& buffer = *static_cast<v4l2_buffer*>(argument);
        // Working with buffers needs an earlier request for them on this same descriptor.
        if (node.owner != fd) {
            return -EBUSY;
        }
        if (request == VIDIOC_DQBUF) {
            // Takes the lowest-numbered queued buffer, not the one queued first, so clients have
            // to go by the index returned.
            const auto ready = std::find_if(node.buffers.begin(), node.buffers.end(),
                                            [](const Buffer& b) { return b.queued; });
            const double now = clock::uptime();
            if (!node.streaming) {
                return -EINVAL; // as videobuf2: nothing to wait for
            }
            // The same answer for no queued buffer and for a frame not yet due; the client is
            // expected to wait and try again.
            if (ready == node.buffers.end() || now < node.nextFrame) {
                return -EAGAIN;
            }
            fillFrame(node, *ready);
            ready->queued = false;
            // Alternates the sign, so frames come unevenly while the average rate holds: a period
            // of 33 ms and a jitter of 5 give gaps of 38 and 28.
            const double jitter = node.framesServed % 2 == 0 ? config.jitter : -config.jitter;
            // Not earlier than now, so a client that was away does not get the missed frames in a
            // burst.
            node.nextFrame = std::max(node.nextFrame + seconds(config.period) + jitter, now);
            buffer.index = static_cast<std::uint32_t>(ready - node.buffers.begin());
            buffer.bytesused = static_cast<std::uint32_t>(ready->used);
            buffer.length = static_cast<std::uint32_t>(ready->size);
            // Stamped as uvcvideo does, on the monotonic clock, when the frame was taken.
            buffer.flags = ready->flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            buffer.timestamp.tv_sec = static_cast<time_t>(now);
            // The part after the whole second, in microseconds: 12.25 becomes 12 and 250000.
            buffer.timestamp.tv_usec = static_cast<suseconds_t>((now - std::floor(now)) * 1e6);
            return 0;
        }
        if (buffer.index >= node.buffers.size()) {
            return -EINVAL;
        }
        auto& target = node.buffers[buffer.index];
        if (request == VIDIOC_QBUF) {
            target.queued = true;
            return 0;
        }
        buffer.length = static_cast<std::uint32_t>(target.size);
        buffer.m.offset = static_cast<std::uint32_t>(buffer.index * bufferOffsetStep);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (node.owner != fd || ownedElsewhere(node, fd) || blockedByPriority(node, fd)) {
            return -EBUSY;
        }
        if (config.streamOnError != 0) {
            return -config.streamOnError;
        }
        // ENOSPC is how USB reports too little bandwidth for a mode, which clients meet here and
        // not when setting the format. A limit of 0 turns the check off.
        if (config.maxStreamPixels > 0 &&
            static_cast<std::int64_t>(config.width) * config.height > config.maxStreamPixels) {
            return -ENOSPC;
        }
        node.streaming = true;
        node.streamingSince = clock::uptime();
        ++node.streamStarts;
        // A snapshot for each start that succeeded, in order. Unlike settings(), it records a
        // hidden gain with its real value.
        node.streamed.push_back(
            {config.fourcc, config.width, config.height, config.period.numerator, config.period.denominator,
             config.exposure, config.sensor ? config.sensor->time : 0,
             config.sensor ? config.sensor->gain : 0, config.powerLineFrequency.value_or(0)});
        // Stands for the time a camera needs before its first image; the later frames follow from
        // this moment.
        node.nextFrame = clock::uptime() + config.firstFrameDelay;
        return 0;
    case VIDIOC_STREAMOFF:
        // From another descriptor the call succeeds without effect. The owner keeps its buffers
        // but has to queue them again before the next start.
        if (node.owner == fd) {
            streamEnded(node);
            for (auto& buffer : node.buffers) {
                buffer.queued = false;
            }
        }
        return 0;
    default:
        return -ENOTTY;
    }
}

int FakeV4l2System::handleControl(Node& node, int fd, unsigned long request, void* argument) {
    FakeNode& config = node.config;
    const bool timeControl = config.sensor && config.sensor->timeControl;
    // A hidden gain is treated like a missing one, so clients can neither find, read nor set it.
    const bool gainControl = config.sensor && config.sensor->gainControl && !config.sensor->gainHidden;
    switch (request) {
    case VIDIOC_QUERYCTRL: {
        auto& control = *static_cast<v4l2_queryctrl*>(argument);
        if (control.id == V4L2_CID_EXPOSURE_AUTO && !config.exposureMenu.empty()) {
            control.type = V4L2_CTRL_TYPE_MENU;
            control.minimum = 0;
            // The highest mode number, not a promise that each one exists; VIDIOC_QUERYMENU tells
            // which are there.
            control.maximum = 3;
            control.step = 1;
            control.default_value = config.exposureMenu.back();
            control.flags = 0;
            return 0;
        }
        if (control.id == V4L2_CID_EXPOSURE_ABSOLUTE && timeControl) {
            control.type = V4L2_CTRL_TYPE_INTEGER;
            control.minimum = config.sensor->minimumTime;
            control.maximum = config.sensor->maximumTime;
            control.step = 1;
            control.default_value = 250;
            // Marks the time as having no effect while the exposure is automatic, the state in
            // which setControls() refuses it.
            control.flags = (automatic(config) ? V4L2_CTRL_FLAG_INACTIVE : 0) | config.sensor->timeFlags;
            return 0;
        }
        if (control.id == V4L2_CID_POWER_LINE_FREQUENCY && config.powerLineFrequency) {
            control.type = V4L2_CTRL_TYPE_MENU;
            control.minimum = 0;
            control.maximum = 2;
            control.step = 1;
            control.default_value = 1; // the maker's choice, not the country's
            control.flags = 0;
            return 0;
        }
        if (control.id == V4L2_CID_GAIN && gainControl) {
            control.type = V4L2_CTRL_TYPE_INTEGER;
            control.minimum = config.sensor->minimumGain;
            control.maximum = config.sensor->maximumGain;
            control.step = 1;
            control.default_value = config.sensor->defaultGain;
            control.flags = 0;
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_QUERYMENU: {
        // Only the status answers; no item name is filled in. Clients go from minimum to maximum
        // and skip the numbers that give EINVAL.
        auto& item = *static_cast<v4l2_querymenu*>(argument);
        const auto index = static_cast<std::int32_t>(item.index);
        if (item.id == V4L2_CID_POWER_LINE_FREQUENCY && config.powerLineFrequency) {
            return index >= 0 && index <= 2 ? 0 : -EINVAL;
        }
        if (item.id != V4L2_CID_EXPOSURE_AUTO ||
            std::find(config.exposureMenu.begin(), config.exposureMenu.end(), index) ==
                config.exposureMenu.end()) {
            return -EINVAL;
        }
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto& control = *static_cast<v4l2_control*>(argument);
        if (control.id == V4L2_CID_EXPOSURE_AUTO && !config.exposureMenu.empty()) {
            control.value = config.exposure;
        } else if (control.id == V4L2_CID_EXPOSURE_ABSOLUTE && timeControl) {
            control.value = config.sensor->time;
        } else if (control.id == V4L2_CID_GAIN && gainControl) {
            control.value = config.sensor->gain;
        } else if (control.id == V4L2_CID_POWER_LINE_FREQUENCY && config.powerLineFrequency) {
            control.value = *config.powerLineFrequency;
        } else {
            return -EINVAL;
        }
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto& control = *static_cast<v4l2_control*>(argument);
        // Goes through the same checks as a request with several controls, so the two calls can't
        // disagree.
        v4l2_ext_control one{};
        one.id = control.id;
        one.value = control.value;
        v4l2_ext_controls controls{};
        controls.count = 1;
        controls.controls = &one;
        const int status = setControls(node, fd, controls);
        if (status == 0) {
            // Hands back the value really stored, which may have been clamped or moved to the
            // nearest time.
            control.value = one.value;
        }
        return status;
    }
    default: {
        return setControls(node, fd, *static_cast<v4l2_ext_controls*>(argument));
    }
    }
}

// All or nothing, as the driver does: an exposure time is judged by the mode the same request sets,
// else by the current one, and is refused while that mode is automatic.
int FakeV4l2System::setControls(Node& node, int fd, v4l2_ext_controls& controls) {
    FakeNode& config = node.config;
    if (blockedByPriority(node, fd)) {
        return -EBUSY;
    }
    // Found in a pass of its own, so the order in the request does not matter: a time listed
    // before the switch to manual is still accepted.
    std::int32_t mode = config.exposure;
    for (std::uint32_t i = 0; i < controls.count; ++i) {
        if (controls.controls[i].id == V4L2_CID_EXPOSURE_AUTO) {
            mode = controls.controls[i].value;
        }
    }
    const bool timeControl = config.sensor && config.sensor->timeControl;
    const bool gainControl = config.sensor && config.sensor->gainControl && !config.sensor->gainHidden;
    // This pass just checks. Nothing is written until every control has passed, which is what
    // makes a refused request leave the camera unchanged.
    for (std::uint32_t i = 0; i < controls.count; ++i) {
        const auto& control = controls.controls[i];
        // Leaves the failing control's index behind when the loop returns early.
        controls.error_idx = i;
        if (control.id == V4L2_CID_EXPOSURE_AUTO) {
            if (config.exposureMenu.empty() ||
                std::find(config.exposureMenu.begin(), config.exposureMenu.end(), control.value) ==
                    config.exposureMenu.end()) {
                return -EINVAL;
            }
        } else if (control.id == V4L2_CID_EXPOSURE_ABSOLUTE && timeControl) {
            // Without a menu the camera can't be switched to manual, so its time can't be written
            // at all.
            if (config.exposureMenu.empty() || mode != V4L2_EXPOSURE_MANUAL) {
                return -EACCES;
            }
            // Compared with the value as asked for, before it is clamped or moved to a listed
            // time.
            if (control.value == config.sensor->refusedTime) {
                return -EIO;
            }
        } else if (control.id == V4L2_CID_POWER_LINE_FREQUENCY && config.powerLineFrequency) {
            if (control.value < 0 || control.value > 2) {
                return -ERANGE;
            }
        } else if (!(control.id == V4L2_CID_GAIN && gainControl)) {
            return -EINVAL;
        }
    }
    controls.error_idx = controls.count;
    // Nothing can fail from here on. Values outside the range are clamped, not refused, and
    // written back for the caller.
    for (std::uint32_t i = 0; i < controls.count; ++i) {
        auto& control = controls.controls[i];
        if (control.id == V4L2_CID_EXPOSURE_AUTO) {
            config.exposure = control.value;
        } else if (control.id == V4L2_CID_POWER_LINE_FREQUENCY) {
            config.powerLineFrequency = std::int32_t{control.value};
        } else if (control.id == V4L2_CID_EXPOSURE_ABSOLUTE) {
            // Clamped first, then moved to a time the sensor has: with a maximum of 2000, a
            // request for 9000 looks for the entry nearest to 2000.
            control.value = nearestTime(*config.sensor, std::clamp(control.value, config.sensor->minimumTime,
                                                                   config.sensor->maximumTime));
            config.sensor->time = control.value;
        } else {
            control.value = std::clamp(control.value, config.sensor->minimumGain, config.sensor->maximumGain);
            config.sensor->gain = control.value;
        }
    }
    if (config.sensor) {
        // Called once for the whole request, so mode, time and gain reach the image in the same
        // frame.
        exposureWritten(node);
    }
    return 0;
}

void FakeV4l2System::fillFrame(Node& node, Buffer& buffer) {
    const FakeNode& config = node.config;
    // The list repeats: {Good, Empty} makes every second frame empty. The count runs on across
    // streams, so a restart continues the pattern.
    const auto kind = config.frames.empty() ? FakeNode::Frame::Good
                                            : config.frames[node.framesServed % config.frames.size()];
    // Worked out for bad frames too, so the exposure and its pending changes move on as if the
    // image had arrived.
    const double scene = node.config.sensor ? sensorScene(node) : node.config.scene;
    ++node.framesServed;
    buffer.flags = 0;
    if (config.corruptFrames || kind == FakeNode::Frame::Garbage) {
        // Far shorter than an image and with all bytes alike, so there is nothing to decode.
        buffer.used = std::min<std::size_t>(64, buffer.size);
        std::fill(buffer.bytes.get(), buffer.bytes.get() + buffer.used, 0x5A);
        return;
    }
    if (kind == FakeNode::Frame::Empty) {
        // Nothing arrived: the buffer holds whatever it held, here black.
        std::fill(buffer.bytes.get(), buffer.bytes.get() + buffer.size, 0);
        buffer.used = 0;
        return;
    }
    fillImage(config, scene, buffer);
    switch (kind) {
    case FakeNode::Frame::ErrorFlag:
        // Packets were lost: the lower half never arrived.
        std::fill(buffer.bytes.get() + buffer.used / 2, buffer.bytes.get() + buffer.used, 0);
        buffer.flags = V4L2_BUF_FLAG_ERROR;
        break;
    case FakeNode::Frame::Truncated:
        // Just the length tells: no error flag is set, so a client has to notice the missing half
        // itself.
        buffer.used /= 2;
        break;
    default:
        break;
    }
}

void FakeV4l2System::fillImage(const FakeNode& config, double scene, Buffer& buffer) {
    const auto pixels = static_cast<std::size_t>(config.width) * static_cast<std::size_t>(config.height);
    // Luma in the video range: a scene of 0 gives 16, 0.5 gives 126 and 1 gives 235. The scene has
    // to lie within 0 to 1 to fit the byte.
    const auto video = static_cast<std::uint8_t>(std::lround(16 + 219 * scene));
    std::uint8_t* bytes = buffer.bytes.get();
    switch (config.fourcc) {
    case V4L2_PIX_FMT_YUYV:
        for (std::size_t i = 0; i < pixels; ++i) {
            bytes[2 * i] = video;
            // Neutral chroma, so the image is grey.
            bytes[2 * i + 1] = 128;
        }
        buffer.used = 2 * pixels;
        break;
    case V4L2_PIX_FMT_NV12:
        std::fill(bytes, bytes + pixels, video);
        // The chroma plane follows the luma directly and takes the remaining half byte per pixel,
        // again neutral.
        std::fill(bytes + pixels, bytes + buffer.size, 128);
        buffer.used = buffer.size;
        break;
    default: {
        // A given image replaces the drawn one, so light and exposure no longer change what the
        // client sees.
        if (config.mjpegFrame) {
            const std::size_t used = std::min(config.mjpegFrame->size(), buffer.size);
            std::copy_n(config.mjpegFrame->begin(), used, bytes);
            buffer.used = used;
            break;
        }
        const auto jpeg =
            greyJpeg(config.width, config.height, static_cast<std::uint8_t>(std::lround(255 * scene)));
        const std::size_t used = std::min(jpeg.size(), buffer.size);
        std::copy_n(jpeg.begin(), used, bytes);
        buffer.used = used;
        break;
    }
    }
}

void* FakeV4l2System::mmap(int fd, std::size_t length, std::int64_t offset) {
    std::lock_guard lock(mutex_);
    Node* node = nodeOf(fd);
    const auto index = static_cast<std::size_t>(offset / bufferOffsetStep);
    // The mapping may be shorter than the buffer but not longer. A null return covers every
    // refusal, without saying which.
    if (node == nullptr || node->vanished || index >= node->buffers.size() ||
        node->buffers[index].size < length) {
        return nullptr;
    }
    ++node->buffers[index].mappings;
    // The buffer's own memory, not a copy, so frames drawn later show up in it. It is valid until
    // the buffers are dropped.
    return node->buffers[index].bytes.get();
}

// Nothing to undo: mmap() handed out memory that belongs to the node and goes with its buffers.
void FakeV4l2System::munmap(void*, std::size_t) {}

int FakeV4l2System::watchOpens(const std::string& path) {
    std::string file;
    {
        // Held just for the lookup; the inotify calls below work on a copy of the file name.
        std::lock_guard lock(mutex_);
        const auto found = nodes_.find(path);
        if (found == nodes_.end() || found->second.config.sharedFile.empty() ||
            !found->second.config.opensWatchable) {
            return -ENOSYS;
        }
        file = found->second.config.sharedFile;
    }
    // Must not block, because waitForFrame() reads it until it is empty.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) {
        return -errno;
    }
    if (::inotify_add_watch(watch, file.c_str(), IN_OPEN) < 0) {
        // Saved before close(), which may change errno.
        const int error = errno;
        ::close(watch);
        return -error;
    }
    return watch;
}

void FakeV4l2System::closeWatch(int watch) {
    ::close(watch);
}

int FakeV4l2System::untilFrame(int fd, double& seconds) {
    std::lock_guard lock(mutex_);
    // Stays infinite when no buffer is queued: the stream runs, but no frame can come out until
    // the client queues one.
    seconds = std::numeric_limits<double>::infinity();
    Node* node = nodeOf(fd);
    if (node == nullptr) {
        return descriptors_.contains(fd) ? -ENODEV : -EBADF;
    }
    if (node->vanished) {
        return -ENODEV;
    }
    // Kept apart from a lost device, since waitForFrame() goes on waiting in this case.
    if (!node->streaming || node->owner != fd) {
        return -EINVAL;
    }
    if (std::any_of(node->buffers.begin(), node->buffers.end(), [](const Buffer& b) { return b.queued; })) {
        seconds = std::max(0.0, node->nextFrame - clock::uptime());
    }
    return 0;
}

// Returns 1 when a frame is due, 0 when the time ran out, 2 when the watched file was opened, or a
// negative error if the camera is gone.
int FakeV4l2System::waitForFrame(int fd, int watch, int timeoutMilliseconds) {
    double wait = timeoutMilliseconds / 1000.0;
    double until = 0;
    const int status = untilFrame(fd, until);
    // Just a lost device or a bad descriptor ends the wait. Without a stream it still lasts the
    // full time, so a caller can watch for opens alone.
    if (status == -ENODEV || status == -EBADF) {
        return status;
    }
    // With a timeout of 100 ms, a frame due in 20 shortens the wait to 20 and gives 1; one due in
    // 150 leaves it at 100 and gives 0.
    const bool ready = status == 0 && until <= wait;
    if (ready) {
        wait = until;
    }
    if (watch < 0) {
        // The mutex is free during the wait, so other threads can go on using the camera or unplug
        // it.
        clock::sleepFor(wait);
        return ready ? 1 : 0;
    }
    // Woken by an open as the kernel's poll would be.
    pollfd entry{watch, POLLIN, 0};
    // Rounded up, so that poll does not end before the frame is due: 20.3 ms becomes 21. An open
    // is reported even when a frame is ready as well.
    if (::poll(&entry, 1, static_cast<int>(std::ceil(wait * 1000))) > 0 && (entry.revents & POLLIN) != 0) {
        alignas(inotify_event) char events[4096];
        // Empties the queue, as leftover events would end the next wait at once.
        while (::read(watch, events, sizeof events) > 0) {
        }
        return 2;
    }
    return ready ? 1 : 0;
}

} // namespace lightwren::camera::test
