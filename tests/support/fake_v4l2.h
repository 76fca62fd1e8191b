#pragma once

#include "platform/camera/synthetic/room_sensor.h"
#include "platform/camera/v4l2/v4l2_system.h"

#include <cstdint>
#include <deque>
#include <linux/videodev2.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::camera::test {

// One emulated /dev/video node, described the way a UVC driver answers.
struct FakeNode {
    struct Size {
        int width = 0;
        int height = 0;
        std::vector<v4l2_fract> intervals; // discrete frame periods, fastest first
    };
    struct Format {
        std::uint32_t fourcc = 0;
        std::vector<Size> sizes;
        // Sizes form a stepwise range from sizes[0] to sizes[1] in steps of 8, all at sizes[0]'s rates.
        bool stepwise = false;
    };
    // A sensor seeing a room: the linear signal is lux x exposure x gain, encoded like sRGB into one
    // grey level. While the exposure menu is on an automatic mode, the camera's own exposure steers
    // toward a mid grey over several frames, moving the exposure time first and then the gain.
    struct Sensor : RoomSensor {
        double lux = 200;
        bool gainHidden = false;                 // the automatic exposure moves a gain no control shows
        int latencyFrames = 2;                   // frames before a written exposure or gain shows
        bool lateAfterStart = false;             // also one written while stopped, from the start
        std::uint32_t timeFlags = 0;             // added to the exposure time's control flags
        std::optional<std::int32_t> refusedTime; // a write of this time fails with EIO
        // Times the sensor really has, ascending: a written time becomes the nearest, as some UVC
        // webcams round it; their automatic exposure uses only these too. Empty: every time.
        std::vector<std::int32_t> times;
        // Lamps on the mains: the light swings at this rate (100 or 120 Hz; 0 steady) by this share of
        // its mean (1 is full modulation, as PWM-dimmed LEDs give), so a short exposure's level
        // depends on its phase and a whole number of half periods sees the mean.
        double flickerHz = 0;
        double flickerDepth = 0;
    };
    // What one dequeued frame is like; a node cycles through its list.
    enum class Frame { Good, Empty, ErrorFlag, Truncated, Garbage };

    std::string card = "Fake Webcam";
    std::string busInfo = "usb-0000:00:14.0-1";
    std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<Format> formats;
    std::vector<std::int32_t> exposureMenu = {V4L2_EXPOSURE_MANUAL,
                                              V4L2_EXPOSURE_APERTURE_PRIORITY}; // empty: none
    std::int32_t exposure = V4L2_EXPOSURE_APERTURE_PRIORITY;
    bool priorities = true;   // the driver supports VIDIOC_S_PRIORITY
    bool frameRates = true;   // the driver supports G_PARM/S_PARM
    std::uint32_t fourcc = 0; // current format; 0 picks the first format's first size
    int width = 0;
    int height = 0;
    v4l2_fract period{1, 30};
    double scene = 0.5; // luma of every frame, unless a sensor sees lux
    std::optional<Sensor> sensor;

    // The UVC menu: 0 disabled, 1 50 Hz, 2 60 Hz; nothing when the camera has no such control.
    std::optional<std::int32_t> powerLineFrequency;
    // A file standing for the device node, so other processes (or another FakeV4l2System on the same
    // file) see this one: every open opens it too, which inotify reports as IN_OPEN, and the owner
    // of the buffers holds an flock on it, which makes the others' S_FMT, S_PARM, REQBUFS and
    // STREAMON fail with EBUSY, as between processes on a real webcam.
    std::string sharedFile;
    // Opens of the shared file can be watched (inotify); off, as for code that never watches.
    bool opensWatchable = true;

    int openError = 0;                // open fails with this errno
    bool vanishAfterOpen = false;     // opens, then every call fails with ENODEV
    bool openedElsewhere = false;     // another process holds it open, idle
    bool streamedElsewhere = false;   // another process owns its stream
    bool configuredElsewhere = false; // another process holds record priority
    bool corruptFrames = false;

    int sParmError = 0;                // S_PARM fails with this errno
    int streamOnError = 0;             // STREAMON fails with this errno
    std::int64_t maxStreamPixels = 0;  // larger formats fail STREAMON with ENOSPC (USB bandwidth)
    bool unplugOnFormatChange = false; // vanishes when S_FMT is called
    std::vector<Frame> frames;         // empty: every frame good
    double firstFrameDelay = 0;        // seconds from STREAMON to the first frame
    double jitter = 0;                 // frames come this much early and late by turns
    std::uint32_t refusedFourcc = 0;   // S_FMT to this pixel format fails with EINVAL
    // Fixed MJPG content instead of a freshly encoded frame (the benchmark's 4K frame).
    std::shared_ptr<const std::vector<std::uint8_t>> mjpegFrame;
};

// The node's settings, to compare before and after a run.
struct FakeSettings {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::uint32_t periodNumerator = 0;
    std::uint32_t periodDenominator = 0;
    std::int32_t exposure = 0;
    std::int32_t exposureTime = 0; // sensor nodes only
    std::int32_t gain = 0;
    std::int32_t powerLineFrequency = 0; // nodes with the menu only
    bool operator==(const FakeSettings&) const = default;
};

// A UVC webcam offering YUYV and MJPG at 640x480 and 1280x720 with discrete intervals.
FakeNode uvcWebcam(const std::string& card = "HD Webcam C270", const std::string& bus = "usb-0000:00:14.0-1");
// A UVC webcam with a sensor: automatic exposure on, exposure time 3..2047, gain 16..255 (64).
FakeNode sensorWebcam(double lux, const std::string& card = "Room Webcam");
// Takes away a sensor webcam's exposure menu, time and gain, as on webcams that offer none of them.
void withoutExposureControls(FakeNode& webcam);
// A camera offering only NV12.
FakeNode nv12Camera();
// The UVC metadata node that sits beside every UVC capture node.
FakeNode metadataNode();
// The infrared node of a face-login camera: grey frames only.
FakeNode infraredNode();

class FakeV4l2System final : public V4l2System {
public:
    void addNode(const std::string& path, FakeNode node);
    void addByIdLink(const std::string& name, const std::string& path);
    void unplug(const std::string& path);
    // Back after an unplug (or a USB suspend): opens work again; descriptors from before stay dead.
    void replug(const std::string& path);
    void setScene(const std::string& path, double scene);
    void setLux(const std::string& path, double lux);
    // Writes the sensor's controls as another application would (mode, time, gain).
    void setSensorControls(const std::string& path, std::int32_t exposure, std::int32_t time,
                           std::int32_t gain);
    FakeSettings settings(const std::string& path);
    // Puts settings another process left on the camera back on it, as a webcam keeps them between opens.
    void applySettings(const std::string& path, const FakeSettings& settings);
    int openDescriptors() const;
    // Opens of the node so far, failed ones included.
    int opens(const std::string& path) const;
    int streamStarts(const std::string& path);
    // How long the node streamed for this emulation so far (the camera's light on), in seconds.
    double streamedSeconds(const std::string& path);
    // How long this emulation held the node open so far (any descriptor), in seconds.
    double heldOpenSeconds(const std::string& path);
    // Frames the node handed out, damaged ones included.
    int framesServed(const std::string& path);
    // The node's settings at each STREAMON that succeeded.
    std::vector<FakeSettings> streamedSettings(const std::string& path);

    std::vector<std::string> videoNodes() override;
    std::vector<std::pair<std::string, std::string>> byIdLinks() override;
    int open(const std::string& path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(int fd, std::size_t length, std::int64_t offset) override;
    void munmap(void* address, std::size_t length) override;
    // Real inotify watches on the node's shared file; -ENOSYS without one.
    int watchOpens(const std::string& path) override;
    void closeWatch(int watch) override;
    int waitForFrame(int fd, int watch, int timeoutMilliseconds) override;
    // Without waiting: 0 and the seconds until a frame can be dequeued (infinity while no buffer is
    // queued), -EINVAL while this descriptor does not stream, -ENODEV once the device went.
    int untilFrame(int fd, double& seconds);

private:
    struct Buffer {
        // Left uninitialised, so only the bytes a frame writes become resident, as with driver memory.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
        std::uint32_t flags = 0;
        bool queued = false;
        int mappings = 0;
    };
    // The exposure a frame shows: what was written reaches frames `latencyFrames` later.
    struct Exposure {
        bool manual = false;
        std::int32_t time = 0;
        std::int32_t gain = 0;
    };
    struct Node {
        FakeNode config;
        Exposure shown;
        std::deque<std::pair<std::size_t, Exposure>> coming; // frame number it shows from, exposure
        bool vanished = false;
        int recordFd = -1;
        int owner = -1;
        bool streaming = false;
        int streamStarts = 0;
        double streamingSince = 0;
        double streamedSeconds = 0;
        std::vector<FakeSettings> streamed;
        std::size_t framesServed = 0;
        std::vector<Buffer> buffers;
        double nextFrame = 0;
    };

    Node* nodeOf(int fd);
    void streamEnded(Node& node);
    // Another descriptor, here or in another process, owns the buffers or the stream.
    bool ownedElsewhere(const Node& node, int fd) const;
    bool sharedLockedElsewhere(const Node& node, int fd) const;
    int handle(Node& node, int fd, unsigned long request, void* argument);
    bool blockedByPriority(const Node& node, int fd) const;
    std::size_t imageSize(const FakeNode& config) const;
    void fillFrame(Node& node, Buffer& buffer);
    void fillImage(const FakeNode& config, double scene, Buffer& buffer);
    double sensorScene(Node& node);
    Exposure written(const FakeNode& config) const;
    void exposureWritten(Node& node);
    int handleControl(Node& node, int fd, unsigned long request, void* argument);
    int setControls(Node& node, int fd, v4l2_ext_controls& controls);
    const FakeNode::Size* findSize(const FakeNode& config, std::uint32_t fourcc, int width, int height) const;

    mutable std::mutex mutex_;
    std::map<std::string, Node> nodes_;
    std::vector<std::pair<std::string, std::string>> links_;
    std::map<int, std::string> descriptors_;
    std::map<int, int> sharedFiles_; // descriptor: its open of the node's shared file
    std::map<std::string, int> opens_;
    struct Held {
        int descriptors = 0;
        double since = 0;
        double seconds = 0;
    };
    std::map<std::string, Held> held_;
    std::map<int, std::string> openedAs_; // the path each descriptor was opened as, through replugs
    std::vector<int> foreign_;            // descriptors of other processes
    int nextFd_ = 100;
};

// Another program using the same webcam (a video call), through its own emulation of the node's
// shared file, as a separate process would see the device.
class FakeOtherProgram {
public:
    // `node` must name the shared file.
    explicit FakeOtherProgram(FakeNode node, const std::string& path = "/dev/video0");
    // What a browser does before a call: open, ask for every format, size and rate, close.
    void lookAtFormats();
    // Open, S_FMT, REQBUFS and STREAMON, stopping at the first refusal: 0, or that -errno.
    int startStreaming();
    void stop();
    bool streaming() const { return fd_ >= 0; }

private:
    std::shared_ptr<FakeV4l2System> system_ = std::make_shared<FakeV4l2System>();
    std::string path_;
    int fd_ = -1;
};

// Encodes BGRX pixels the way a webcam's MJPG stream carries them (4:2:2).
std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& bgrx, int width, int height,
                                     int quality);
// A grey JPEG of that kind.
std::vector<std::uint8_t> greyJpeg(int width, int height, std::uint8_t level);

} // namespace lightwren::camera::test
