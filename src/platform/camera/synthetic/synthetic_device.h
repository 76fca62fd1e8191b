#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/synthetic/synthetic_description.h"

#include <mutex>

namespace lightwren::camera {

// A camera of the description. Its settings live in this process only: each process starts from
// the description's values, as a real camera would after being replugged.
class SyntheticDevice final : public CameraDevice {
public:
    explicit SyntheticDevice(SyntheticCameraInfo info);

    std::string uniqueID() const override { return info_.id; }
    std::string localizedName() const override { return info_.name; }
    bool isInUseByAnotherApplication() const override;
    bool isExposureModeSupported(ExposureMode mode) const override;
    ExposureMode exposureMode() const override;
    std::vector<DeviceFormat> formats() const override { return formats_; }
    DeviceFormat activeFormat() const override;
    MediaTime activeVideoMinFrameDuration() const override;
    MediaTime activeVideoMaxFrameDuration() const override;

    void lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setExposureMode(ExposureMode mode) override;
    void setActiveFormat(const DeviceFormat& format) override;
    void setActiveVideoMinFrameDuration(MediaTime duration) override;
    void setActiveVideoMaxFrameDuration(MediaTime duration) override;
    ExposureControls exposureControls() const override;
    std::optional<std::int32_t> exposureTime() const override;
    std::optional<std::int32_t> gain() const override;
    void setManualExposure(std::int32_t time) override;
    void setExposureTime(std::int32_t time) override;
    void setGain(std::int32_t gain) override;

    // One frame's luma for a room of `lux`; the automatic exposure, when on, reacts to it.
    double frameLuma(double lux);

    const SyntheticCameraInfo& info() const { return info_; }
    // What the frame source needs, read together.
    struct Streaming {
        int width = 0;
        int height = 0;
        double frameSeconds = 0;
    };
    Streaming streaming() const;

private:
    void requireLock(const char* operation) const;
    bool durationFitsActiveFormat(MediaTime duration) const;
    // Writes the settings to the description's settingsFile, if any; with mutex_ held.
    void recordSettings() const;

    const SyntheticCameraInfo info_;
    std::vector<DeviceFormat> formats_;
    mutable std::mutex mutex_;
    std::size_t active_ = 0;
    MediaTime minFrameDuration_;
    MediaTime maxFrameDuration_;
    ExposureMode exposure_;
    RoomSensor sensor_;
    int lockDepth_ = 0;
    int locksTaken_ = 0;
};

// The frame duration of a rate, exact for whole and half rates.
MediaTime frameDurationForRate(double framesPerSecond);

} // namespace lightwren::camera
