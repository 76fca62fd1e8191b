/*
 * Finds out what a V4L2 video node can do and then operates it as a camera. The probe walks the
 * driver's formats, sizes, rates and controls into a V4l2CameraInfo and can hand its open
 * descriptor on to the device object. The device opens the node on demand and guards its state
 * with mutex_; system calls report failure as negative errno values, which mostly become
 * CameraError. Setters need lockForConfiguration first. Controls and, without a stream, format and
 * rate are written at once; with a stream attached, format and rate wait as pending values until
 * the last unlock writes them inside a stream restart.
 */
#include "platform/camera/v4l2/v4l2_device.h"

#include "platform/camera/v4l2/frame_converter.h"
#include "platform/utf8_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <linux/videodev2.h>

namespace lightwren::camera {
namespace {

// Takes the bytes before the first zero, or the whole array when there is none, so a name that
// fills its field is not read past the end.
std::string fixedText(const std::uint8_t* text, std::size_t size) {
    const auto* end = std::find(text, text + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(end - text));
}

// A fourcc holds its first character in the lowest byte: 0x56595559 gives 'Y' (0x59), 'U' (0x55),
// 'Y', 'V' (0x56), that is "YUYV".
std::string fourccName(std::uint32_t fourcc) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        name += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    }
    return name;
}

// Aperture and shutter priority count as automatic too, since the camera still adjusts part of the
// exposure itself. A value outside these three, manual included, does not count.
bool isAutomaticExposure(std::int32_t value) {
    return value == V4L2_EXPOSURE_AUTO || value == V4L2_EXPOSURE_APERTURE_PRIORITY ||
           value == V4L2_EXPOSURE_SHUTTER_PRIORITY;
}

// Rates are the inverse of intervals, so the longest interval gives the lowest rate: 1/30 s and
// 1/5 s become 5 to 30 frames per second, with durations 1/30 and 1/5. Pass only fractions that
// satisfy validFraction, as the numerators are divisors here.
FrameRateRange rangeOf(const v4l2_fract& shortest, const v4l2_fract& longest) {
    return {static_cast<double>(longest.denominator) / longest.numerator,
            static_cast<double>(shortest.denominator) / shortest.numerator,
            {shortest.numerator, static_cast<std::int32_t>(shortest.denominator)},
            {longest.numerator, static_cast<std::int32_t>(longest.denominator)}};
}

// A zero numerator would divide by zero in rangeOf, and a denominator above INT32_MAX would not
// fit the signed timescale of a MediaTime.
bool validFraction(const v4l2_fract& fraction) {
    return fraction.numerator > 0 && fraction.denominator > 0 && fraction.denominator <= INT32_MAX;
}

// Frame-rate ranges of one size: each discrete interval is its own range, as its rate is exact.
// Nothing when the node vanished.
std::optional<std::vector<FrameRateRange>> frameRates(V4l2System& system, int fd, std::uint32_t fourcc,
                                                      int width, int height) {
    std::vector<FrameRateRange> ranges;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_frmivalenum interval{};
        interval.index = index;
        interval.pixel_format = fourcc;
        interval.width = static_cast<std::uint32_t>(width);
        interval.height = static_cast<std::uint32_t>(height);
        const int status = system.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval);
        if (status == -ENODEV) {
            return std::nullopt;
        }
        // Drivers end an enumeration with an error for the first index past the last entry. A
        // driver that cannot enumerate intervals fails at index 0, which gives an empty list and
        // not a failed probe.
        if (status != 0) {
            break;
        }
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (validFraction(interval.discrete)) {
                ranges.push_back(rangeOf(interval.discrete, interval.discrete));
            }
            continue;
        }
        if (validFraction(interval.stepwise.min) && validFraction(interval.stepwise.max)) {
            ranges.push_back(rangeOf(interval.stepwise.min, interval.stepwise.max));
        }
        // A stepwise or continuous answer covers the whole size in one entry, so there is no
        // further index to ask for.
        break;
    }
    return ranges;
}

} // namespace

// `access` tells why an open failed; once it is Opened, an empty result means the node is no
// usable camera or vanished during the probe. `keep` is written only on success, and the caller
// then owns that descriptor and has to close it.
std::optional<V4l2CameraInfo> probeV4l2Node(V4l2System& system, const std::string& path, NodeAccess& access,
                                            int* keep) {
    const int fd = system.open(path);
    if (fd < 0) {
        access = fd == -EACCES || fd == -EPERM ? NodeAccess::Refused : NodeAccess::Gone;
        return std::nullopt;
    }
    access = NodeAccess::Opened;
    // Closes the descriptor on every return path. Handing it to `keep` sets fd to -1, which turns
    // the destructor into a no-op.
    struct Closer {
        V4l2System& system;
        int fd;
        ~Closer() {
            if (fd >= 0) {
                system.close(fd);
            }
        }
    } closer{system, fd};

    v4l2_capability capability{};
    if (system.ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) {
        return std::nullopt;
    }
    // `capabilities` describes the physical device as a whole, `device_caps` just this node.
    // Without the distinction, a webcam's metadata node would pass for a capture node because its
    // sibling captures.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    // UVC metadata nodes, output nodes and memory-to-memory codecs are no webcams.
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0 ||
        (caps & (V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE)) != 0) {
        return std::nullopt;
    }
    V4l2CameraInfo info;
    info.path = path;
    // The driver cuts the card name at 31 bytes, possibly inside a character.
    info.name = validUtf8(fixedText(capability.card, sizeof capability.card));
    info.busInfo = validUtf8(fixedText(capability.bus_info, sizeof capability.bus_info));

    for (std::uint32_t formatIndex = 0;; ++formatIndex) {
        v4l2_fmtdesc description{};
        description.index = formatIndex;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        const int status = system.ioctl(fd, VIDIOC_ENUM_FMT, &description);
        // A vanished node discards the whole probe, so a camera unplugged halfway is not reported
        // with a partial format list. Other errors simply end the enumeration.
        if (status == -ENODEV) {
            return std::nullopt;
        }
        if (status != 0) {
            break;
        }
        if (!isConvertibleNativeFormat(description.pixelformat)) {
            continue;
        }
        std::vector<std::pair<int, int>> sizes;
        for (std::uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = description.pixelformat;
            const int sizeStatus = system.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size);
            if (sizeStatus == -ENODEV) {
                return std::nullopt;
            }
            if (sizeStatus != 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
                continue;
            }
            // A continuous range offers its extremes.
            sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
            sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
            break;
        }
        for (const auto& [width, height] : sizes) {
            // Sizes arrive unsigned and were narrowed to int, so this drops absurdly large ones,
            // which turned negative, along with zeros.
            if (width < 1 || height < 1) {
                continue;
            }
            auto ranges = frameRates(system, fd, description.pixelformat, width, height);
            if (!ranges) {
                return std::nullopt;
            }
            DeviceFormat format;
            // The id, such as "YUYV 640x480", is the key by which formatById finds the format
            // again. readFormat builds ids for unlisted formats in the same shape.
            format.id = fourccName(description.pixelformat) + " " + std::to_string(width) + "x" +
                        std::to_string(height);
            format.width = width;
            format.height = height;
            format.frameRateRanges = std::move(*ranges);
            format.pixelFormat = fourccName(description.pixelformat);
            // formats and formatFourccs are parallel arrays: readFormat and formatById use one
            // index for both, so an entry must be added to both or to neither.
            info.formats.push_back(std::move(format));
            info.formatFourccs.push_back(description.pixelformat);
        }
    }

    // Infrared nodes of face-login cameras give grey frames only: no light sensor for a room.
    if (info.formats.empty()) {
        return std::nullopt;
    }

    v4l2_queryctrl control{};
    control.id = V4L2_CID_EXPOSURE_AUTO;
    const int controlStatus = system.ioctl(fd, VIDIOC_QUERYCTRL, &control);
    if (controlStatus == -ENODEV) {
        return std::nullopt;
    }
    if (controlStatus == 0 && control.type == V4L2_CTRL_TYPE_MENU &&
        (control.flags & V4L2_CTRL_FLAG_DISABLED) == 0) {
        info.hasExposureControl = true;
        std::vector<std::int32_t> modes;
        // Menus can have holes, so each index is asked for separately. With a range of 0 to 3
        // where only 1 (manual) and 3 (aperture priority) answer, modes becomes {1, 3}: both
        // exposure modes are supported and 3 is the automatic value. The limit of 64 bounds the
        // number of calls if a driver reports a huge range.
        for (std::int32_t index = control.minimum; index <= control.maximum && index - control.minimum < 64;
             ++index) {
            v4l2_querymenu item{};
            item.id = control.id;
            item.index = static_cast<std::uint32_t>(index);
            if (system.ioctl(fd, VIDIOC_QUERYMENU, &item) == 0) {
                modes.push_back(index);
            }
        }
        const auto offers = [&](std::int32_t mode) {
            return std::find(modes.begin(), modes.end(), mode) != modes.end();
        };
        info.lockedSupported = offers(V4L2_EXPOSURE_MANUAL);
        info.continuousSupported = std::any_of(modes.begin(), modes.end(), isAutomaticExposure);
        // UVC cameras mostly run aperture priority; plain auto where that is what they offer.
        for (std::int32_t preferred :
             {V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY}) {
            if (offers(preferred)) {
                info.automaticExposureValue = preferred;
                break;
            }
        }
        v4l2_control current{};
        current.id = V4L2_CID_EXPOSURE_AUTO;
        // An automatic mode already in force beats the preference above, so returning to automatic
        // exposure later restores what the camera was using. If it is in manual mode or the read
        // fails, the preference stands.
        if (system.ioctl(fd, VIDIOC_G_CTRL, &current) == 0 && isAutomaticExposure(current.value)) {
            info.automaticExposureValue = current.value;
        }
    }
    // Gives the control's description only if it exists, is an enabled integer and has a non-empty
    // range, so the callers below need not check these again.
    const auto integerControl = [&](std::uint32_t id) -> std::optional<v4l2_queryctrl> {
        v4l2_queryctrl query{};
        query.id = id;
        if (system.ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || query.type != V4L2_CTRL_TYPE_INTEGER ||
            (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0 || query.minimum > query.maximum) {
            return std::nullopt;
        }
        return query;
    };
    // Times start at 1 even if the driver allows 0: a range of 0 to 5000 is offered as 1 to 5000.
    // A maximum below 1 would leave nothing to offer, so the control is then ignored.
    if (const auto time = integerControl(V4L2_CID_EXPOSURE_ABSOLUTE); time && time->maximum >= 1) {
        info.exposure.timeReadable = true;
        info.exposure.minimumTime = std::max(1, time->minimum);
        info.exposure.maximumTime = time->maximum;
        // Needs both the menu's manual mode and a writable time, because setManualExposure writes
        // the two together.
        info.exposure.manual = info.lockedSupported && (time->flags & V4L2_CTRL_FLAG_READ_ONLY) == 0;
    }
    if (const auto gain = integerControl(V4L2_CID_GAIN);
        gain && (gain->flags & V4L2_CTRL_FLAG_READ_ONLY) == 0) {
        info.exposure.gain = true;
        info.exposure.defaultGain = gain->default_value;
    }
    v4l2_queryctrl mains{};
    mains.id = V4L2_CID_POWER_LINE_FREQUENCY;
    // The menu runs from disabled (0) over 50 Hz (1) to 60 Hz (2), so a maximum of 1 does not
    // qualify: the control has to reach 60 Hz to be of use.
    info.powerLineFrequency = system.ioctl(fd, VIDIOC_QUERYCTRL, &mains) == 0 &&
                              mains.type == V4L2_CTRL_TYPE_MENU &&
                              (mains.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) == 0 &&
                              mains.maximum >= V4L2_CID_POWER_LINE_FREQUENCY_60HZ;
    if (keep != nullptr) {
        *keep = std::exchange(closer.fd, -1);
    }
    return info;
}

// Takes ownership of `descriptor`, such as the one the probe kept. A negative value means none,
// and openLocked then opens the node at first use.
V4l2Device::V4l2Device(std::shared_ptr<V4l2System> system, V4l2CameraInfo info, int descriptor)
    : system_(std::move(system)), info_(std::move(info)), fd_(descriptor) {}

V4l2Device::~V4l2Device() {
    if (fd_ >= 0) {
        // Closing the descriptor also gives up any priority it held.
        system_->close(fd_);
    }
}

// The caller must hold mutex_. A failed open leaves fd_ negative, so the next call tries again; a
// successful one is reused until releaseDescriptor or destruction.
int V4l2Device::openLocked() const {
    if (fd_ < 0) {
        const int fd = system_->open(info_.path);
        if (fd < 0) {
            fail("cannot open " + info_.path, -fd);
        }
        fd_ = fd;
    }
    return fd_;
}

// Takes a positive errno, so callers negate the status they got. It always throws, which is why no
// caller has a return after it.
void V4l2Device::fail(const std::string& what, int error) const {
    throw CameraError(info_.name + ": " + what + " (" + std::strerror(error) + ").");
}

// The device keeps ownership: the number is good until releaseDescriptor or destruction, and the
// caller must not close it.
int V4l2Device::descriptor() {
    std::lock_guard lock(mutex_);
    return openLocked();
}

// The priority goes with the descriptor, so prioritised_ is cleared too; otherwise the next unlock
// would try to lower it on a closed descriptor. Later calls reopen the node through openLocked.
void V4l2Device::releaseDescriptor() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        system_->close(fd_);
        fd_ = -1;
        prioritised_ = false;
    }
}

// The pointer is not owned; null detaches. While it is set, format and rate changes are deferred,
// and applyPendingChanges uses it after letting go of mutex_.
void V4l2Device::attachStream(V4l2StreamControl* stream) {
    std::lock_guard lock(mutex_);
    stream_ = stream;
}

// Desktop services keep idle nodes open, so only a stream (or its buffers) held elsewhere counts.
bool V4l2Device::isInUseByAnotherApplication() const {
    std::lock_guard lock(mutex_);
    // This has to come before the request below, which on the streaming descriptor would be aimed
    // at our own buffers.
    if (stream_ != nullptr) {
        return false; // the stream is ours
    }
    int fd = -1;
    try {
        fd = openLocked();
    } catch (const CameraError&) {
        return false; // cannot tell; opening will report the reason
    }
    // Releasing no buffers is harmless, and refused while another descriptor owns the stream.
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // Only EBUSY proves another owner. A driver that fails in another way, or lacks the request,
    // counts as free.
    return system_->ioctl(fd, VIDIOC_REQBUFS, &request) == -EBUSY;
}

// Takes no lock, so setExposureMode can call it while holding mutex_.
bool V4l2Device::isExposureModeSupported(ExposureMode mode) const {
    return mode == ExposureMode::Locked ? info_.lockedSupported : info_.continuousSupported;
}

// Without an exposure menu the camera is taken to expose by itself. With one, every value other
// than manual reads as ContinuousAuto, so the priority modes are not told apart here.
ExposureMode V4l2Device::exposureMode() const {
    if (!info_.hasExposureControl) {
        return ExposureMode::ContinuousAuto;
    }
    std::lock_guard lock(mutex_);
    v4l2_control control{};
    control.id = V4L2_CID_EXPOSURE_AUTO;
    const int status = system_->ioctl(openLocked(), VIDIOC_G_CTRL, &control);
    if (status != 0) {
        fail("cannot read the exposure mode", -status);
    }
    return control.value == V4L2_EXPOSURE_MANUAL ? ExposureMode::Locked : ExposureMode::ContinuousAuto;
}

// Asks the driver what is set now, with mutex_ held, and matches it by fourcc and size against the
// probed list. Another program may have left a format that is not in the list, for example an
// in-between size of a stepwise range; it gets an id of its own and listed = false.
V4l2Device::RawFormat V4l2Device::readFormat() const {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int status = system_->ioctl(openLocked(), VIDIOC_G_FMT, &format);
    if (status != 0) {
        fail("cannot read the format", -status);
    }
    RawFormat raw{format.fmt.pix.pixelformat, static_cast<std::int32_t>(format.fmt.pix.width),
                  static_cast<std::int32_t>(format.fmt.pix.height), "", false};
    for (std::size_t i = 0; i < info_.formats.size(); ++i) {
        if (info_.formatFourccs[i] == raw.fourcc && info_.formats[i].width == raw.width &&
            info_.formats[i].height == raw.height) {
            raw.id = info_.formats[i].id;
            raw.listed = true;
            return raw;
        }
    }
    raw.id = fourccName(raw.fourcc) + " " + std::to_string(raw.width) + "x" + std::to_string(raw.height);
    // Remembered so that formatById can find it and the camera can be put back as it was found.
    // The search keeps repeated reads from adding it again.
    if (std::find(unlisted_.begin(), unlisted_.end(), raw) == unlisted_.end()) {
        unlisted_.push_back(raw);
    }
    return raw;
}

DeviceFormat V4l2Device::describe(const RawFormat& format) const {
    const auto listed =
        std::find_if(info_.formats.begin(), info_.formats.end(),
                     [&](const DeviceFormat& candidate) { return candidate.id == format.id; });
    if (format.listed && listed != info_.formats.end()) {
        return *listed;
    }
    // A format this backend does not offer: described, with no rates to choose.
    DeviceFormat described;
    described.id = format.id;
    described.width = format.width;
    described.height = format.height;
    described.pixelFormat = fourccName(format.fourcc);
    return described;
}

// Searches the probed formats first, then those readFormat has come across. Needs mutex_ held,
// since readFormat adds to unlisted_.
std::optional<V4l2Device::RawFormat> V4l2Device::formatById(const std::string& id) const {
    for (std::size_t i = 0; i < info_.formats.size(); ++i) {
        if (info_.formats[i].id == id) {
            return RawFormat{info_.formatFourccs[i], info_.formats[i].width, info_.formats[i].height, id,
                             true};
        }
    }
    for (const auto& format : unlisted_) {
        if (format.id == id) {
            return format;
        }
    }
    return std::nullopt;
}

DeviceFormat V4l2Device::activeFormat() const {
    std::lock_guard lock(mutex_);
    // A pending format is reported as if already active, so a caller reads back its own change
    // before the unlock has written it.
    return describe(pendingFormat_ ? *pendingFormat_ : readFormat());
}

// Invalid means that the camera has no readable rate, which is no error: ENOTTY and EINVAL come
// from drivers without the request. Other failures throw.
MediaTime V4l2Device::readFrameDuration() const {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int status = system_->ioctl(openLocked(), VIDIOC_G_PARM, &parameters);
    if (status == -ENOTTY || status == -EINVAL) {
        return MediaTime::invalid();
    }
    if (status != 0) {
        fail("cannot read the frame rate", -status);
    }
    const auto& period = parameters.parm.capture.timeperframe;
    // Without the TIMEPERFRAME capability the period field carries no meaning, whatever numbers it
    // holds.
    if ((parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0 || !validFraction(period)) {
        return MediaTime::invalid();
    }
    return {period.numerator, static_cast<std::int32_t>(period.denominator)};
}

// V4L2 has one frame period: it is both the minimum and the maximum frame duration.
MediaTime V4l2Device::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return pendingDuration_ ? *pendingDuration_ : readFrameDuration();
}

MediaTime V4l2Device::activeVideoMaxFrameDuration() const {
    return activeVideoMinFrameDuration();
}

double V4l2Device::framePeriod() const {
    return activeVideoMinFrameDuration().seconds();
}

// Locks nest, and only the outermost one asks the driver for priority. If this throws, the depth
// has not been raised, so the caller must not unlock.
void V4l2Device::lockForConfiguration() {
    std::lock_guard lock(mutex_);
    const int fd = openLocked();
    if (lockDepth_ == 0) {
        // Record priority keeps every other descriptor from changing the camera meanwhile.
        v4l2_priority priority = V4L2_PRIORITY_RECORD;
        const int status = system_->ioctl(fd, VIDIOC_S_PRIORITY, &priority);
        if (status == -EBUSY) {
            fail("the camera is being configured by another application", EBUSY);
        }
        // ENOTTY and EINVAL come from drivers without priorities. The lock then holds within this
        // object only, and prioritised_ stays false so that unlocking has nothing to give back.
        if (status != 0 && status != -ENOTTY && status != -EINVAL) {
            fail("cannot lock the camera for configuration", -status);
        }
        prioritised_ = status == 0;
    }
    ++lockDepth_;
}

// Works in three steps: count down, write the pending changes, give up the priority. The mutex is
// released in between because applyPendingChanges takes it itself; the priority goes last so that
// the writes are still covered by it.
void V4l2Device::unlockForConfiguration() {
    {
        std::lock_guard lock(mutex_);
        // An unmatched unlock at depth 0 is ignored. With two locks held, the first unlock goes
        // from 2 to 1 and returns; the second reaches 0 and carries on.
        if (lockDepth_ == 0 || --lockDepth_ > 0) {
            return;
        }
    }
    // Nothing may escape here, or a failed write would skip giving the priority back.
    try {
        // A change that fails here has already stopped the stream with it as the session's error.
        applyPendingChanges();
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    // The depth is checked again because another thread may have locked while the mutex was free;
    // the priority then belongs to that lock.
    if (prioritised_ && lockDepth_ == 0) {
        v4l2_priority priority = V4L2_PRIORITY_DEFAULT;
        system_->ioctl(fd_, VIDIOC_S_PRIORITY, &priority);
        prioritised_ = false;
    }
}

void V4l2Device::applyPendingChanges() {
    std::optional<RawFormat> format;
    std::optional<MediaTime> duration;
    V4l2StreamControl* stream = nullptr;
    {
        std::lock_guard lock(mutex_);
        // If someone has locked again meanwhile, the changes stay pending for that lock's final
        // unlock.
        if (lockDepth_ > 0 || (!pendingFormat_ && !pendingDuration_)) {
            return;
        }
        // Moved out before writing, so each change is tried once. After a failure the getters read
        // the driver's real state again, not a value that was refused.
        format = std::exchange(pendingFormat_, std::nullopt);
        duration = std::exchange(pendingDuration_, std::nullopt);
        stream = stream_;
    }
    // Takes mutex_ itself, so it must be called with the mutex free. The format goes first because
    // setting it can reset the frame period, which would undo a duration written earlier.
    auto write = [&] {
        std::lock_guard lock(mutex_);
        if (format) {
            writeFormat(*format);
        }
        if (duration) {
            writeFrameDuration(*duration);
        }
    };
    // V4L2 refuses a format change while buffers are allocated, so with a stream attached the
    // write has to run within its restart.
    if (stream != nullptr) {
        stream->restartAround(write);
    } else {
        write();
    }
}

// Starts from the current format so that fields not set here keep the driver's values. Needs
// mutex_ held and no buffers allocated.
void V4l2Device::writeFormat(const RawFormat& wanted) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int fd = openLocked();
    int status = system_->ioctl(fd, VIDIOC_G_FMT, &format);
    if (status != 0) {
        fail("cannot read the format", -status);
    }
    format.fmt.pix.pixelformat = wanted.fourcc;
    format.fmt.pix.width = static_cast<std::uint32_t>(wanted.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(wanted.height);
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // Zero leaves line length and image size to the driver; the old format's values could be wrong
    // for the new size.
    format.fmt.pix.bytesperline = 0;
    format.fmt.pix.sizeimage = 0;
    status = system_->ioctl(fd, VIDIOC_S_FMT, &format);
    if (status != 0) {
        fail("cannot set the format " + wanted.id, -status);
    }
    // Drivers answer an unsupported request with the nearest format they have and still report
    // success. Asking for 1280x720 and getting 640x480 shows only in this comparison.
    if (format.fmt.pix.pixelformat != wanted.fourcc ||
        static_cast<std::int32_t>(format.fmt.pix.width) != wanted.width ||
        static_cast<std::int32_t>(format.fmt.pix.height) != wanted.height) {
        fail("the camera refused the format " + wanted.id, EINVAL);
    }
}

void V4l2Device::writeFrameDuration(MediaTime duration) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int fd = openLocked();
    int status = system_->ioctl(fd, VIDIOC_G_PARM, &parameters);
    // A camera without a settable rate simply keeps its own.
    if (status != 0 || (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) {
        return;
    }
    // Both sides are seconds per frame, so value and timescale map straight to numerator and
    // denominator: 1/30 stays 1/30. The driver may round it, and the getters then report what it
    // chose.
    parameters.parm.capture.timeperframe.numerator = static_cast<std::uint32_t>(duration.value);
    parameters.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(duration.timescale);
    status = system_->ioctl(fd, VIDIOC_S_PARM, &parameters);
    if (status != 0) {
        fail("cannot set the frame rate", -status);
    }
}

void V4l2Device::setActiveFormat(const DeviceFormat& format) {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) {
        throw CameraError(info_.name + ": the camera is not locked for configuration.");
    }
    // Only the id is used. The size and rates in the caller's copy are ignored, so an edited copy
    // cannot ask for something the camera did not list.
    const auto raw = formatById(format.id);
    if (!raw) {
        throw CameraError(info_.name + ": the format " + format.id + " is not one of the camera's formats.");
    }
    if (stream_ != nullptr) {
        pendingFormat_ = raw;
        pendingDuration_.reset(); // a new format starts at its own default rate
        return;
    }
    writeFormat(*raw);
}

void V4l2Device::setFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) {
        throw CameraError(info_.name + ": the camera is not locked for configuration.");
    }
    if (!duration.isValid()) {
        return; // the camera keeps its rate
    }
    // Checked against the pending format if there is one, since that is the format the duration
    // will run with.
    const RawFormat active = pendingFormat_ ? *pendingFormat_ : readFormat();
    const auto ranges = describe(active).frameRateRanges;
    const double seconds = duration.seconds();
    // An unlisted format's rates are unknown here: the driver takes the nearest it has, as it did
    // when the camera was found that way.
    const bool fits =
        !active.listed || std::any_of(ranges.begin(), ranges.end(), [&](const FrameRateRange& range) {
            // The slack only absorbs floating-point rounding. In a discrete 1/30 range, 2/60 fits,
            // while 1/29 (about 0.0345 s) is above the limit and is refused.
            return seconds >= range.minFrameDuration.seconds() * (1 - 1e-9) &&
                   seconds <= range.maxFrameDuration.seconds() * (1 + 1e-9);
        });
    if (!fits) {
        throw CameraError(info_.name +
                          ": the frame duration is outside the active format's frame rate ranges.");
    }
    if (stream_ != nullptr) {
        pendingDuration_ = duration;
        return;
    }
    writeFrameDuration(duration);
}

// Minimum and maximum both set the single frame period, so when a caller sets the two in turn, the
// later one wins.
void V4l2Device::setActiveVideoMinFrameDuration(MediaTime duration) {
    setFrameDuration(duration);
}

void V4l2Device::setActiveVideoMaxFrameDuration(MediaTime duration) {
    setFrameDuration(duration);
}

bool V4l2Device::isConnected() const {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        v4l2_capability capability{};
        // On an open descriptor only ENODEV means unplugged; any other failure still comes from a
        // device that is there.
        return system_->ioctl(fd_, VIDIOC_QUERYCAP, &capability) != -ENODEV;
    }
    const int fd = system_->open(info_.path);
    if (fd < 0) {
        // These three errors say that the node or its device is gone. Others, such as EACCES, show
        // that it exists but cannot be opened now, which counts as connected.
        return fd != -ENOENT && fd != -ENODEV && fd != -ENXIO;
    }
    system_->close(fd);
    return true;
}

// An absent control gives nothing without touching the driver, whereas a failed read of a present
// one throws, so callers can tell the two apart. Takes mutex_ itself and must be called without
// it.
std::optional<std::int32_t> V4l2Device::readControl(std::uint32_t id, bool present) const {
    if (!present) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    v4l2_control control{};
    control.id = id;
    const int status = system_->ioctl(openLocked(), VIDIOC_G_CTRL, &control);
    if (status != 0) {
        fail("cannot read a camera control", -status);
    }
    return control.value;
}

std::optional<std::int32_t> V4l2Device::exposureTime() const {
    return readControl(V4L2_CID_EXPOSURE_ABSOLUTE, info_.exposure.timeReadable);
}

std::optional<std::int32_t> V4l2Device::gain() const {
    return readControl(V4L2_CID_GAIN, info_.exposure.gain);
}

// Unlike format and rate, controls are written at once even while a stream runs, as they need no
// restart. Takes mutex_ itself, so callers must not hold it.
void V4l2Device::writeControl(std::uint32_t id, std::int32_t value, const char* what) {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) {
        throw CameraError(info_.name + ": the camera is not locked for configuration.");
    }
    v4l2_control control{};
    control.id = id;
    control.value = value;
    const int status = system_->ioctl(openLocked(), VIDIOC_S_CTRL, &control);
    if (status != 0) {
        fail(std::string("cannot set the ") + what, -status);
    }
}

std::optional<std::int32_t> V4l2Device::powerLineFrequency() const {
    return readControl(V4L2_CID_POWER_LINE_FREQUENCY, info_.powerLineFrequency);
}

void V4l2Device::setPowerLineFrequency(std::int32_t value) {
    if (!info_.powerLineFrequency) {
        CameraDevice::setPowerLineFrequency(value);
    }
    writeControl(V4L2_CID_POWER_LINE_FREQUENCY, value, "power line frequency");
}

// V4L2 counts this time in units of 100 µs, so 156 means 15.6 ms. The exposure mode is left as it
// is; setManualExposure changes both.
void V4l2Device::setExposureTime(std::int32_t time) {
    if (!info_.exposure.manual) {
        CameraDevice::setExposureTime(time);
    }
    writeControl(V4L2_CID_EXPOSURE_ABSOLUTE, time, "exposure time");
}

void V4l2Device::setGain(std::int32_t gain) {
    if (!info_.exposure.gain) {
        CameraDevice::setGain(gain);
    }
    writeControl(V4L2_CID_GAIN, gain, "gain");
}

void V4l2Device::setManualExposure(std::int32_t time) {
    if (!info_.exposure.manual) {
        CameraDevice::setManualExposure(time);
    }
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) {
        throw CameraError(info_.name + ": the camera is not locked for configuration.");
    }
    const int fd = openLocked();
    v4l2_control mode{};
    mode.id = V4L2_CID_EXPOSURE_AUTO;
    int status = system_->ioctl(fd, VIDIOC_G_CTRL, &mode);
    if (status != 0) {
        fail("cannot read the exposure mode", -status);
    }
    // If the camera is already in manual mode, the earlier remembered value is kept. Overwriting
    // it would make setExposureMode "return" to manual.
    if (mode.value != V4L2_EXPOSURE_MANUAL) {
        // Remember which automatic mode to go back to.
        automaticExposure_ = mode.value;
    }
    // Mode and time travel in one request, so the camera is not left in manual mode with an old
    // time between two calls. The mode comes first because a camera may accept a time only in
    // manual mode.
    std::array<v4l2_ext_control, 2> items{};
    items[0].id = V4L2_CID_EXPOSURE_AUTO;
    items[0].value = V4L2_EXPOSURE_MANUAL;
    items[1].id = V4L2_CID_EXPOSURE_ABSOLUTE;
    items[1].value = time;
    v4l2_ext_controls request{};
    request.which = V4L2_CTRL_WHICH_CUR_VAL;
    request.count = static_cast<std::uint32_t>(items.size());
    request.controls = items.data();
    status = system_->ioctl(fd, VIDIOC_S_EXT_CTRLS, &request);
    if (status != 0) {
        fail("cannot set the manual exposure", -status);
    }
}

void V4l2Device::setExposureMode(ExposureMode mode) {
    std::lock_guard lock(mutex_);
    if (lockDepth_ == 0) {
        throw CameraError(info_.name + ": the camera is not locked for configuration.");
    }
    if (!info_.hasExposureControl) {
        if (mode == ExposureMode::ContinuousAuto) {
            return; // the camera's own behaviour, and the only one it has
        }
        throw CameraError(info_.name + ": the camera has no exposure control.");
    }
    const int fd = openLocked();
    v4l2_control control{};
    control.id = V4L2_CID_EXPOSURE_AUTO;
    int status = system_->ioctl(fd, VIDIOC_G_CTRL, &control);
    if (status != 0) {
        fail("cannot read the exposure mode", -status);
    }
    const bool locked = control.value == V4L2_EXPOSURE_MANUAL;
    // Compares kinds, not exact values: a camera in shutter priority that is asked for
    // ContinuousAuto stays in shutter priority. As this precedes the support check, asking for the
    // mode already in force does not throw.
    if (locked == (mode == ExposureMode::Locked)) {
        return;
    }
    if (!isExposureModeSupported(mode)) {
        throw CameraError(info_.name + ": the exposure mode is not supported.");
    }
    if (mode == ExposureMode::Locked) {
        // Remember which automatic mode to go back to.
        automaticExposure_ = control.value;
        control.value = V4L2_EXPOSURE_MANUAL;
    } else {
        // Goes back to the mode seen when manual exposure was set. If the camera was already
        // manual then, nothing was remembered and the value chosen by the probe is used.
        control.value = automaticExposure_.value_or(info_.automaticExposureValue);
    }
    status = system_->ioctl(fd, VIDIOC_S_CTRL, &control);
    if (status != 0) {
        fail("cannot set the exposure mode", -status);
    }
}

} // namespace lightwren::camera
