#pragma once

#include "platform/camera/pixel_buffer.h"
#include "platform/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lightwren {
class SerialQueue;
}

namespace lightwren::camera {

// A failure the camera layer reports with its own text (the platform's error description).
class CameraError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cameras cannot be listed at all: the source they are described in (a file) cannot be used.
// The message names the source and the problem, as the probe reports it.
class CameraSourceError : public Error {
public:
    CameraSourceError(const std::string& message, std::string source, std::string problem)
        : Error(message), source_(std::move(source)), problem_(std::move(problem)) {}

    const std::string& source() const { return source_; }
    const std::string& problem() const { return problem_; }

private:
    std::string source_;
    std::string problem_;
};

// A rational time like a frame interval: value / timescale seconds; timescale 0 is invalid.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    bool isValid() const { return timescale > 0; }
    double seconds() const; // NaN when invalid
    static MediaTime invalid() { return {}; }
    bool operator==(const MediaTime&) const = default;
};

struct FrameRateRange {
    double minFrameRate = 0; // frames per second
    double maxFrameRate = 0;
    MediaTime minFrameDuration; // the fastest rate's duration
    MediaTime maxFrameDuration; // the slowest rate's duration
    bool operator==(const FrameRateRange&) const = default;
};

struct DeviceFormat {
    std::string id; // backend-defined identity, stable for one device
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<FrameRateRange> frameRateRanges;
    // The camera's own pixel format as V4L2 names it ("YUYV", "MJPG", "NV12"); empty where the
    // backend has none.
    std::string pixelFormat;
    bool operator==(const DeviceFormat&) const = default;
};

enum class ExposureMode { Locked, ContinuousAuto };

// What a camera offers for setting its exposure by hand. Times are in 100 µs units, as V4L2 has them.
struct ExposureControls {
    bool manual = false;       // a manual mode and an exposure time that can be set in it
    bool timeReadable = false; // the exposure time can be read, also while the camera sets it
    std::int32_t minimumTime = 0;
    std::int32_t maximumTime = 0;
    bool gain = false;
    std::int32_t defaultGain = 0;
    bool operator==(const ExposureControls&) const = default;
};
enum class PermissionStatus { NotDetermined, Restricted, Denied, Authorized, Unknown };
enum class SessionPreset { Low, Photo };

std::string permissionStatusName(PermissionStatus status);

class CameraDevice {
public:
    virtual ~CameraDevice() = default;

    virtual std::string uniqueID() const = 0;
    virtual std::string localizedName() const = 0;
    virtual bool isInUseByAnotherApplication() const = 0;
    virtual bool isExposureModeSupported(ExposureMode mode) const = 0;
    virtual ExposureMode exposureMode() const = 0;
    virtual std::vector<DeviceFormat> formats() const = 0;
    virtual DeviceFormat activeFormat() const = 0;
    virtual MediaTime activeVideoMinFrameDuration() const = 0;
    virtual MediaTime activeVideoMaxFrameDuration() const = 0;

    // Setters only while the configuration lock is held. lockForConfiguration throws CameraError;
    // unlockForConfiguration never throws: a change that fails as it is applied stops the session,
    // which then gives the reason as its startError().
    virtual void lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    virtual void setExposureMode(ExposureMode mode) = 0;
    virtual void setActiveFormat(const DeviceFormat& format) = 0;
    virtual void setActiveVideoMinFrameDuration(MediaTime duration) = 0;
    virtual void setActiveVideoMaxFrameDuration(MediaTime duration) = 0;
    // False once the camera was unplugged; its settings are then gone with it.
    virtual bool isConnected() const { return true; }

    virtual ExposureControls exposureControls() const { return {}; }
    // The exposure time and gain the camera runs now; nothing when it has no such control.
    virtual std::optional<std::int32_t> exposureTime() const { return std::nullopt; }
    virtual std::optional<std::int32_t> gain() const { return std::nullopt; }
    // Under the lock. The manual mode and its time go in one request, since a camera judges the
    // time by the mode it is given with.
    virtual void setManualExposure(std::int32_t time);
    // Under the lock, while the mode is manual.
    virtual void setExposureTime(std::int32_t time);
    virtual void setGain(std::int32_t gain);
    // The camera's own mains filter, as UVC has it: 0 off, 1 50 Hz, 2 60 Hz; nothing without one.
    virtual std::optional<std::int32_t> powerLineFrequency() const { return std::nullopt; }
    // Under the lock.
    virtual void setPowerLineFrequency(std::int32_t value);
};

class VideoFrameDelegate {
public:
    virtual ~VideoFrameDelegate() = default;
    // On the queue given with the delegate; the buffer may be null (a frame without an image).
    virtual void didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) = 0;
};

class PhotoDelegate {
public:
    virtual ~PhotoDelegate() = default;
    // Once per request, on a thread of the camera service: an error text, or a buffer (possibly null).
    virtual void didFinishProcessingPhoto(const std::shared_ptr<PixelBuffer>& buffer,
                                          const std::optional<std::string>& error) = 0;
};

class CaptureConnection {
public:
    virtual ~CaptureConnection() = default;
    virtual bool isVideoMinFrameDurationSupported() const = 0;
    virtual MediaTime videoMinFrameDuration() const = 0;
    virtual void setVideoMinFrameDuration(MediaTime duration) = 0;
    virtual bool isVideoMaxFrameDurationSupported() const = 0;
    virtual void setVideoMaxFrameDuration(MediaTime duration) = 0;
};

struct VideoSettings {
    FourCC pixelFormat = 0;
    std::optional<int> width;
    std::optional<int> height;
};

class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;
};

class VideoOutput : public CaptureOutput {
public:
    virtual void setAlwaysDiscardsLateVideoFrames(bool discard) = 0;
    virtual std::vector<FourCC> availableVideoPixelFormatTypes() const = 0;
    virtual void setVideoSettings(const VideoSettings& settings) = 0;
    // Frames go to the delegate on the queue; both must outlive the session's running.
    virtual void setSampleBufferDelegate(VideoFrameDelegate* delegate, SerialQueue* queue) = 0;
    // Null until the output is added to a session with an input.
    virtual CaptureConnection* connection() = 0;
};

class PhotoOutput : public CaptureOutput {
public:
    virtual std::vector<FourCC> availablePhotoPixelFormatTypes() const = 0;
    virtual void capturePhoto(FourCC pixelFormat, PhotoDelegate* delegate) = 0;
};

class DeviceInput {
public:
    virtual ~DeviceInput() = default;
    virtual std::shared_ptr<CameraDevice> device() const = 0;
};

class CaptureSession {
public:
    virtual ~CaptureSession() = default; // stops the session

    // Throws CameraError with the platform's text.
    virtual std::shared_ptr<DeviceInput> makeInput(const std::shared_ptr<CameraDevice>& device) = 0;
    virtual bool canAddInput(const DeviceInput& input) const = 0;
    virtual void addInput(const std::shared_ptr<DeviceInput>& input) = 0;
    virtual bool canSetSessionPreset(SessionPreset preset) const = 0;
    virtual void setSessionPreset(SessionPreset preset) = 0;
    virtual std::shared_ptr<VideoOutput> makeVideoOutput() = 0;
    virtual std::shared_ptr<PhotoOutput> makePhotoOutput() = 0;
    virtual bool canAddOutput(const CaptureOutput& output) const = 0;
    virtual void addOutput(const std::shared_ptr<CaptureOutput>& output) = 0;
    virtual void beginConfiguration() = 0;
    virtual void commitConfiguration() = 0;
    virtual void startRunning() = 0; // blocks until running or failed
    virtual bool isRunning() const = 0;
    virtual void stopRunning() = 0; // blocks until no more frames are delivered
    // Why the session did not start, or stopped since, when the backend knows.
    virtual std::optional<std::string> startError() const { return std::nullopt; }
    // Frames the camera delivered damaged or empty, left out of every output since the start.
    virtual int skippedFrames() const { return 0; }
    // True once the session stopped because another program opened the camera while it streamed.
    virtual bool yieldedToAnotherApplication() const { return false; }
};

// One backend: V4L2 for real webcams, or the synthetic cameras of a description file.
class CameraService {
public:
    virtual ~CameraService() = default;

    // External and built-in video cameras, in the backend's order.
    virtual std::vector<std::shared_ptr<CameraDevice>> devices() = 0;
    // The camera with this identifier, opening no other camera's node where the backend can tell it
    // by its name alone; null when it is not there.
    virtual std::shared_ptr<CameraDevice> device(const std::string& id);
    virtual PermissionStatus authorizationStatus() = 0;
    // The handler runs once, on any thread, with the answer.
    virtual void requestAccess(std::function<void(bool granted)> handler) = 0;
    virtual std::unique_ptr<CaptureSession> makeSession() = 0;
};

// The process's camera service: synthetic when LIGHTWREN_CAMERAS is set, else V4L2.
// Throws CameraSourceError when the synthetic description cannot be used; the next call reads it again.
CameraService& cameraService();

// Makes cameraService() answer with `service` until called again with nullptr; for tests.
void replaceCameraService(CameraService* service);

} // namespace lightwren::camera
