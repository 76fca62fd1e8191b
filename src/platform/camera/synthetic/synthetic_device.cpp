/*
 * Plays a camera device from a SyntheticCameraInfo: it keeps the current format, frame durations,
 * exposure mode and sensor values in memory and computes a frame's grey level from them. A change
 * takes lockForConfiguration, then the setter, then unlockForConfiguration; without the lock the
 * setters throw. A setter that succeeds also writes the settings file, if one is named. One mutex
 * guards the changing state, so that frameLuma, which moves the sensor, and the setters do not
 * overlap, while info_ is read without it in places.
 */
#include "platform/camera/synthetic/synthetic_device.h"

#include "platform/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace lightwren::camera {

// Gives a duration with an integer scale, exact to a thousandth of a frame per second: 30 gives
// 1/30, while 29.97 becomes 29970 and gives 1000/29970. The highest rate a description allows,
// 1000, scales to 1000000 and fits 32 bits.
MediaTime frameDurationForRate(double framesPerSecond) {
    const double scaled = framesPerSecond * 1000.0;
    const auto rounded = static_cast<std::int32_t>(std::llround(scaled));
    if (rounded % 1000 == 0) {
        return {1, rounded / 1000};
    }
    return {1000, rounded};
}

namespace {

// Written whole under a temporary name and renamed, so a reader never sees half a file.
void replaceFile(const std::filesystem::path& path, const std::string& text) {
    // In the same directory, so the rename stays within one file system and replaces the target in
    // one step.
    const std::string temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // A short write counts as a failure: the old file stays in place and the caller is not told,
    // so an unwritable settings file does not make a camera call fail.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) {
        std::rename(temporary.c_str(), path.c_str());
    }
}

} // namespace

// Needs at least one format, an activeFormat within the list and a range in each format, as the
// description parser ensures. The initialisers read info_, so it has to be declared before the
// members they set.
SyntheticDevice::SyntheticDevice(SyntheticCameraInfo info)
    : info_(std::move(info)), active_(info_.activeFormat), exposure_(info_.exposureMode),
      sensor_(info_.sensor.value_or(RoomSensor{})) {
    for (std::size_t i = 0; i < info_.formats.size(); ++i) {
        const auto& source = info_.formats[i];
        DeviceFormat format;
        format.id = info_.id + "#" + std::to_string(i);
        format.width = source.width;
        format.height = source.height;
        for (const auto& range : source.ranges) {
            // Rates and durations run opposite ways, hence the swap: 15 to 30 fps becomes 1/30 s
            // to 1/15 s.
            format.frameRateRanges.push_back({range.minFps, range.maxFps, frameDurationForRate(range.maxFps),
                                              frameDurationForRate(range.minFps)});
        }
        formats_.push_back(std::move(format));
    }
    const auto& first = formats_[active_].frameRateRanges.front();
    minFrameDuration_ = first.minFrameDuration;
    maxFrameDuration_ = first.maxFrameDuration;
}

bool SyntheticDevice::isExposureModeSupported(ExposureMode mode) const {
    return mode == ExposureMode::Locked ? info_.lockedSupported : info_.continuousSupported;
}

ExposureMode SyntheticDevice::exposureMode() const {
    std::lock_guard lock(mutex_);
    return exposure_;
}

DeviceFormat SyntheticDevice::activeFormat() const {
    std::lock_guard lock(mutex_);
    return formats_[active_];
}

MediaTime SyntheticDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return minFrameDuration_;
}

MediaTime SyntheticDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(mutex_);
    return maxFrameDuration_;
}

// Nests by counting; the mutex itself is released on return, and requireLock tests the depth. With
// lockSucceedsFirst 2, locks are refused once locksTaken_ is 2. A refused lock is not counted, so
// later ones are refused too.
void SyntheticDevice::lockForConfiguration() {
    std::lock_guard lock(mutex_);
    const auto& failure = info_.failures.lock;
    if (failure && locksTaken_ >= info_.failures.lockSucceedsFirst) {
        throw CameraError(*failure);
    }
    ++locksTaken_;
    ++lockDepth_;
}

void SyntheticDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // An extra unlock is ignored; a negative depth would cancel out a later lock.
    if (lockDepth_ > 0) {
        --lockDepth_;
    }
}

// Reads the state without taking the mutex, so callers must hold it. Steps of the automatic
// exposure are not written by themselves; they show up with the next setter.
void SyntheticDevice::recordSettings() const {
    if (!info_.settingsFile) {
        return;
    }
    Json settings{{"activeFormat", active_},
                  {"minFrameDuration", minFrameDuration_.seconds()},
                  {"maxFrameDuration", maxFrameDuration_.seconds()},
                  {"exposureMode", exposure_ == ExposureMode::Locked ? "locked" : "continuous"}};
    if (info_.sensor) {
        settings["exposureTime"] = sensor_.time;
        settings["gain"] = sensor_.gain;
    }
    replaceFile(*info_.settingsFile, json_text::serialize(settings));
}

// Call with the mutex held. It checks that the camera is locked, not by whom.
void SyntheticDevice::requireLock(const char* operation) const {
    if (lockDepth_ == 0) {
        throw CameraError(std::string("Cannot ") + operation + " of " + info_.name +
                          ": the camera is not locked for configuration.");
    }
}

void SyntheticDevice::setExposureMode(ExposureMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("set the exposure mode");
    // Putting back the mode the camera already has always works, supported or not.
    if (mode != exposure_ && !isExposureModeSupported(mode)) {
        throw CameraError("The exposure mode is not supported by " + info_.name + ".");
    }
    exposure_ = mode;
    recordSettings();
}

// Finds the format by id alone and ignores the argument's other fields. An unknown id throws with
// the old format and durations untouched.
void SyntheticDevice::setActiveFormat(const DeviceFormat& format) {
    std::lock_guard lock(mutex_);
    requireLock("set the active format");
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        if (formats_[i].id == format.id) {
            active_ = i;
            // A new format starts at its own default rate, as on the platform.
            minFrameDuration_ = formats_[i].frameRateRanges.front().minFrameDuration;
            maxFrameDuration_ = formats_[i].frameRateRanges.front().maxFrameDuration;
            recordSettings();
            return;
        }
    }
    throw CameraError("The format is not one of " + info_.name + "'s formats.");
}

// The relative slack of 1e-9 keeps rounding from refusing a range's own limits. One range must
// hold the duration: with 5 to 10 and 20 to 30 fps, 1/15 s falls in the gap and is refused. Call
// with the mutex held.
bool SyntheticDevice::durationFitsActiveFormat(MediaTime duration) const {
    const double seconds = duration.seconds();
    for (const auto& range : formats_[active_].frameRateRanges) {
        const double shortest = range.minFrameDuration.seconds();
        const double longest = range.maxFrameDuration.seconds();
        if (seconds >= shortest * (1 - 1e-9) && seconds <= longest * (1 + 1e-9)) {
            return true;
        }
    }
    return false;
}

void SyntheticDevice::setActiveVideoMinFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    requireLock("set the frame duration");
    // An invalid duration is no error but asks for the default, taken from the active format's
    // first range.
    if (!duration.isValid()) {
        minFrameDuration_ = formats_[active_].frameRateRanges.front().minFrameDuration;
        recordSettings();
        return;
    }
    if (!durationFitsActiveFormat(duration)) {
        throw CameraError("The frame duration is outside the active format's frame rate ranges.");
    }
    minFrameDuration_ = duration;
    recordSettings();
}

void SyntheticDevice::setActiveVideoMaxFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    requireLock("set the frame duration");
    if (!duration.isValid()) {
        maxFrameDuration_ = formats_[active_].frameRateRanges.front().maxFrameDuration;
        recordSettings();
        return;
    }
    if (!durationFitsActiveFormat(duration)) {
        throw CameraError("The frame duration is outside the active format's frame rate ranges.");
    }
    maxFrameDuration_ = duration;
    recordSettings();
}

// Reads only info_, so the setters can call it before they take the mutex. Manual exposure needs
// both a time control and support for the locked mode.
ExposureControls SyntheticDevice::exposureControls() const {
    if (!info_.sensor) {
        return {};
    }
    const RoomSensor& sensor = *info_.sensor;
    ExposureControls controls;
    if (sensor.timeControl) {
        controls.manual = info_.lockedSupported;
        controls.timeReadable = true;
        controls.minimumTime = sensor.minimumTime;
        controls.maximumTime = sensor.maximumTime;
    }
    if (sensor.gainControl) {
        controls.gain = true;
        controls.defaultGain = sensor.defaultGain;
    }
    return controls;
}

std::optional<std::int32_t> SyntheticDevice::exposureTime() const {
    std::lock_guard lock(mutex_);
    return info_.sensor && sensor_.timeControl ? std::optional(sensor_.time) : std::nullopt;
}

std::optional<std::int32_t> SyntheticDevice::gain() const {
    std::lock_guard lock(mutex_);
    return info_.sensor && sensor_.gainControl ? std::optional(sensor_.gain) : std::nullopt;
}

// Changes mode and time under one hold of the mutex, so no frame can run an automatic step in
// between. The time is clamped: 5000 becomes 2047 with the default limits.
void SyntheticDevice::setManualExposure(std::int32_t time) {
    if (!exposureControls().manual) {
        CameraDevice::setManualExposure(time);
    }
    std::lock_guard lock(mutex_);
    requireLock("set the exposure");
    exposure_ = ExposureMode::Locked;
    sensor_.time = std::clamp(time, sensor_.minimumTime, sensor_.maximumTime);
    recordSettings();
}

void SyntheticDevice::setExposureTime(std::int32_t time) {
    if (!exposureControls().manual) {
        CameraDevice::setExposureTime(time);
    }
    std::lock_guard lock(mutex_);
    requireLock("set the exposure time");
    // Unlike setManualExposure this leaves the mode alone, and in automatic exposure a later frame
    // could move the time again.
    if (exposure_ != ExposureMode::Locked) {
        throw CameraError("The exposure time of " + info_.name +
                          " cannot be set while its exposure is automatic.");
    }
    sensor_.time = std::clamp(time, sensor_.minimumTime, sensor_.maximumTime);
    recordSettings();
}

void SyntheticDevice::setGain(std::int32_t gain) {
    if (!exposureControls().gain) {
        CameraDevice::setGain(gain);
    }
    std::lock_guard lock(mutex_);
    requireLock("set the gain");
    // Accepted in either mode, though in automatic exposure a later frame may move the gain again.
    sensor_.gain = std::clamp(gain, sensor_.minimumGain, sensor_.maximumGain);
    recordSettings();
}

double SyntheticDevice::frameLuma(double lux) {
    std::lock_guard lock(mutex_);
    // A copy, so that the default gain set below serves this frame only and sensor_ keeps the
    // hidden gain for a return to automatic exposure.
    RoomSensor shown = sensor_;
    if (!sensor_.gainControl && exposure_ == ExposureMode::Locked) {
        shown.gain = sensor_.defaultGain; // a hidden gain belongs to the automatic exposure
    }
    const double signal = roomSignal(shown, lux);
    if (exposure_ == ExposureMode::ContinuousAuto) {
        // Runs after the signal is taken, so the change shows from the next frame on. The longest
        // time is the shortest frame duration in 100 µs units: 1/30 s gives 333.3.
        automaticExposureStep(sensor_, signal, minFrameDuration_.seconds() * 10000.0);
    }
    return roomFrameLuma(signal);
}

SyntheticDevice::Streaming SyntheticDevice::streaming() const {
    std::lock_guard lock(mutex_);
    const auto& format = formats_[active_];
    return {format.width, format.height, minFrameDuration_.seconds()};
}

bool SyntheticDevice::isInUseByAnotherApplication() const {
    std::error_code ignored;
    // Looked up on each call, so creating or removing the file changes the answer at once. A
    // failed lookup counts as not in use instead of throwing.
    return info_.busy || (info_.busyFile && std::filesystem::exists(*info_.busyFile, ignored));
}

} // namespace lightwren::camera
