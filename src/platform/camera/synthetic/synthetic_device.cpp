#include "platform/camera/synthetic/synthetic_device.h"

#include <cmath>

namespace lightwren::camera {

MediaTime frameDurationForRate(double framesPerSecond) {
    const double scaled = framesPerSecond * 1000.0;
    const auto rounded = static_cast<std::int32_t>(std::llround(scaled));
    if (rounded % 1000 == 0) {
        return {1, rounded / 1000};
    }
    return {1000, rounded};
}

SyntheticDevice::SyntheticDevice(SyntheticCameraInfo info)
    : info_(std::move(info)), active_(info_.activeFormat), exposure_(info_.exposureMode) {
    for (std::size_t i = 0; i < info_.formats.size(); ++i) {
        const auto& source = info_.formats[i];
        DeviceFormat format;
        format.id = info_.id + "#" + std::to_string(i);
        format.width = source.width;
        format.height = source.height;
        for (const auto& range : source.ranges) {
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
    if (lockDepth_ > 0) {
        --lockDepth_;
    }
}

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
}

void SyntheticDevice::setActiveFormat(const DeviceFormat& format) {
    std::lock_guard lock(mutex_);
    requireLock("set the active format");
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        if (formats_[i].id == format.id) {
            active_ = i;
            // A new format starts at its own default rate, as on the platform.
            minFrameDuration_ = formats_[i].frameRateRanges.front().minFrameDuration;
            maxFrameDuration_ = formats_[i].frameRateRanges.front().maxFrameDuration;
            return;
        }
    }
    throw CameraError("The format is not one of " + info_.name + "'s formats.");
}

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
    if (!duration.isValid()) {
        minFrameDuration_ = formats_[active_].frameRateRanges.front().minFrameDuration;
        return;
    }
    if (!durationFitsActiveFormat(duration)) {
        throw CameraError("The frame duration is outside the active format's frame rate ranges.");
    }
    minFrameDuration_ = duration;
}

void SyntheticDevice::setActiveVideoMaxFrameDuration(MediaTime duration) {
    std::lock_guard lock(mutex_);
    requireLock("set the frame duration");
    if (!duration.isValid()) {
        maxFrameDuration_ = formats_[active_].frameRateRanges.front().maxFrameDuration;
        return;
    }
    if (!durationFitsActiveFormat(duration)) {
        throw CameraError("The frame duration is outside the active format's frame rate ranges.");
    }
    maxFrameDuration_ = duration;
}

SyntheticDevice::Streaming SyntheticDevice::streaming() const {
    std::lock_guard lock(mutex_);
    const auto& format = formats_[active_];
    return {format.width, format.height, minFrameDuration_.seconds()};
}

} // namespace lightwren::camera
