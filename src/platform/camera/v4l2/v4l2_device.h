#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/v4l2/v4l2_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::camera {

// What enumeration learnt about one capture node.
struct V4l2CameraInfo {
    std::string path;
    std::string id;
    std::string name;
    std::string busInfo;
    std::vector<DeviceFormat> formats;
    std::vector<std::uint32_t> formatFourccs; // the V4L2 pixel format of each entry of `formats`
    bool hasExposureControl = false;
    bool lockedSupported = false;
    bool continuousSupported = false;
    std::int32_t automaticExposureValue = 0; // the automatic mode this camera uses
    ExposureControls exposure;
    bool powerLineFrequency = false; // the UVC mains filter menu
};

// How opening a node went, for the permission status.
enum class NodeAccess { Opened, Refused, Gone };

// Reads one node: nothing for nodes that are not webcams (metadata, codecs) or that vanished. With
// `keep`, a webcam's descriptor stays open there for the device to go on with.
std::optional<V4l2CameraInfo> probeV4l2Node(V4l2System& system, const std::string& path, NodeAccess& access,
                                            int* keep = nullptr);

// The stream a device is feeding, so format changes can pause and resume it.
class V4l2StreamControl {
public:
    virtual ~V4l2StreamControl() = default;
    // Stops streaming, runs the change, and streams again (with the old settings if it threw).
    virtual void restartAround(const std::function<void()>& change) = 0;
};

// A webcam. Format and frame-rate changes need the stream stopped, so while the device streams
// they wait for the configuration lock's release and are then applied in one restart.
class V4l2Device final : public CameraDevice {
public:
    // `descriptor`: the node already open for it, or -1.
    V4l2Device(std::shared_ptr<V4l2System> system, V4l2CameraInfo info, int descriptor = -1);
    ~V4l2Device() override;

    std::string uniqueID() const override { return info_.id; }
    std::string localizedName() const override { return info_.name; }
    bool isInUseByAnotherApplication() const override;
    bool isExposureModeSupported(ExposureMode mode) const override;
    ExposureMode exposureMode() const override;
    std::vector<DeviceFormat> formats() const override { return info_.formats; }
    DeviceFormat activeFormat() const override;
    MediaTime activeVideoMinFrameDuration() const override;
    MediaTime activeVideoMaxFrameDuration() const override;

    void lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setExposureMode(ExposureMode mode) override;
    void setActiveFormat(const DeviceFormat& format) override;
    void setActiveVideoMinFrameDuration(MediaTime duration) override;
    void setActiveVideoMaxFrameDuration(MediaTime duration) override;
    bool isConnected() const override;
    ExposureControls exposureControls() const override { return info_.exposure; }
    std::optional<std::int32_t> exposureTime() const override;
    std::optional<std::int32_t> gain() const override;
    void setManualExposure(std::int32_t time) override;
    void setExposureTime(std::int32_t time) override;
    void setGain(std::int32_t gain) override;
    std::optional<std::int32_t> powerLineFrequency() const override;
    void setPowerLineFrequency(std::int32_t value) override;

    const V4l2CameraInfo& info() const { return info_; }
    V4l2System& system() const { return *system_; }
    // The descriptor the device is configured and streamed through, opened on first use.
    int descriptor();
    // Closes it (and so gives up its priority) for another program; the next use opens it again.
    void releaseDescriptor();
    void attachStream(V4l2StreamControl* stream);
    // Applies changes made while streaming, when there are any and no lock holds them back.
    void applyPendingChanges();
    // The frame period the camera runs at, in seconds (NaN when unknown).
    double framePeriod() const;

private:
    // A pixel format and size to write: one of `formats()`, or one the camera ran that is not listed
    // (H.264, a size inside a stepwise range), which only a restore sets again.
    struct RawFormat {
        std::uint32_t fourcc = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::string id;
        bool listed = false;
        bool operator==(const RawFormat&) const = default;
    };

    int openLocked() const;
    [[noreturn]] void fail(const std::string& what, int error) const;
    void writeFormat(const RawFormat& format);
    void writeFrameDuration(MediaTime duration);
    RawFormat readFormat() const;
    DeviceFormat describe(const RawFormat& format) const;
    std::optional<RawFormat> formatById(const std::string& id) const;
    MediaTime readFrameDuration() const;
    void setFrameDuration(MediaTime duration);
    std::optional<std::int32_t> readControl(std::uint32_t id, bool present) const;
    void writeControl(std::uint32_t id, std::int32_t value, const char* what);

    const std::shared_ptr<V4l2System> system_;
    const V4l2CameraInfo info_;
    mutable std::mutex mutex_;
    mutable int fd_ = -1;
    int lockDepth_ = 0;
    bool prioritised_ = false;
    V4l2StreamControl* stream_ = nullptr;
    std::optional<RawFormat> pendingFormat_;
    mutable std::vector<RawFormat> unlisted_; // formats the camera was found in, for the restore
    std::optional<MediaTime> pendingDuration_;
    mutable std::optional<std::int32_t> automaticExposure_;
};

} // namespace lightwren::camera
