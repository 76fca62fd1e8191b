/*
 * Declares in-memory versions of the camera interfaces, so capture code can run without hardware
 * and meet chosen failures. The service lists its devices and makes sessions from one config; a
 * session then makes the input and outputs, which read that session's copy of the config by
 * reference and so have to be used within its lifetime. Fields are public: a test sets them up
 * beforehand and reads afterwards what was done. What has to be known after a session is gone
 * stays in a shared record.
 */
#pragma once

#include "platform/camera/camera_service.h"
#include "platform/serial_queue.h"
#include "support/fake_pixel_buffer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lightwren::test {

// Frame-rate range min..max fps with the matching durations.
camera::FrameRateRange fpsRange(double minFps, double maxFps);
camera::DeviceFormat deviceFormat(const std::string& id, int width, int height,
                                  std::vector<camera::FrameRateRange> ranges);

// A camera whose configuration lock can fail, recording every change made to it.
class FakeDevice : public camera::CameraDevice {
public:
    std::string uniqueID() const override { return id; }
    std::string localizedName() const override { return name; }
    bool isInUseByAnotherApplication() const override { return busy; }
    bool isExposureModeSupported(camera::ExposureMode mode) const override;
    camera::ExposureMode exposureMode() const override { return exposure; }
    std::vector<camera::DeviceFormat> formats() const override { return deviceFormats; }
    camera::DeviceFormat activeFormat() const override;
    camera::MediaTime activeVideoMinFrameDuration() const override { return minDuration; }
    camera::MediaTime activeVideoMaxFrameDuration() const override { return maxDuration; }
    void lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setExposureMode(camera::ExposureMode mode) override;
    void setActiveFormat(const camera::DeviceFormat& format) override;
    void setActiveVideoMinFrameDuration(camera::MediaTime duration) override;
    void setActiveVideoMaxFrameDuration(camera::MediaTime duration) override;

    std::string id = "fake-0001";
    std::string name = "Fake Camera";
    bool busy = false;
    // The two switches answer isExposureModeSupported(): Locked looks at this one, other modes at
    // the next. setExposureMode() does not check them.
    bool supportsLocked = true;
    bool supportsContinuous = true;
    std::vector<camera::DeviceFormat> deviceFormats;
    camera::DeviceFormat active; // the session's frame thread reads it while the run sets it
    mutable std::mutex activeMutex;
    // Both durations start at 1/30 s, a fixed 30 fps, until a setter changes them.
    camera::MediaTime minDuration{1, 30};
    camera::MediaTime maxDuration{1, 30};
    camera::ExposureMode exposure = camera::ExposureMode::ContinuousAuto;

    // Lock attempts (1-based) that fail, or every attempt from this one on.
    std::set<int> failingLocks;
    // Zero turns this rule off. It works beside failingLocks: an attempt fails when either of them
    // names it.
    int failLocksFrom = 0;
    std::string lockErrorText = "Perangkat tidak dapat dikunci.";

    // Includes the attempts that failed, so it can exceed the number of locks really taken.
    int lockAttempts = 0;
    bool locked = false;
    int unlockedWrites = 0; // setter calls made without the lock: always a fault
    // One entry for each setter call, in call order, such as "format " plus the id or "exposure
    // locked". Taking and releasing the lock leaves no entry.
    std::vector<std::string> changes;
};

// The defaults describe a session in which every step works; a test changes the one it wants to
// break.
struct FakeSessionConfig {
    // When set, makeInput() throws a CameraError with this text.
    std::optional<std::string> inputError;
    // Just the answer of canAddInput(); addInput() accepts the input either way.
    bool canAddInput = true;
    bool canUsePhotoPreset = true;
    // Answers for every preset other than Photo.
    bool canUseLowPreset = true;
    bool canAddVideoOutput = true;
    bool canAddPhotoOutput = true;
    // startRunning() then returns without an error and without running.
    bool startFails = false;
    std::vector<camera::FourCC> videoPixelFormats{camera::pixelFormat420v, camera::pixelFormat420f,
                                                  camera::pixelFormatBGRA};
    std::vector<camera::FourCC> photoPixelFormats{camera::pixelFormat420v, camera::pixelFormat420f,
                                                  camera::pixelFormatBGRA};
    // When false, connection() gives null even for an output that was added after an input.
    bool hasConnection = true;
    // These two only change what the connection says it supports; its setters store a duration
    // regardless.
    bool connectionLimitsMin = true;
    bool connectionLimitsMax = true;
    // Frames while running: the scene's luma byte at this interval.
    double frameInterval = 1.0 / 30.0;
    // The luma plane's value in bi-planar frames; in BGRA frames blue, green and red all get it,
    // which makes a grey of that level.
    std::uint8_t sceneLuma = 128;
    // Photos: delivered after this delay, or never; with an error or without a buffer.
    double photoDelay = 0.01;
    // Comes before the other photo settings: with this on, an error text or a missing buffer is
    // never reported.
    bool photoNeverAnswers = false;
    // Delivered with a null buffer, and it wins over photoWithoutBuffer.
    std::optional<std::string> photoError;
    // The delegate gets neither a buffer nor an error, a case it has to handle apart from a
    // reported failure.
    bool photoWithoutBuffer = false;
};

class FakeConnection : public camera::CaptureConnection {
public:
    explicit FakeConnection(const FakeSessionConfig& config) : config_(config) {}
    bool isVideoMinFrameDurationSupported() const override { return config_.connectionLimitsMin; }
    camera::MediaTime videoMinFrameDuration() const override { return minDuration; }
    void setVideoMinFrameDuration(camera::MediaTime duration) override { minDuration = duration; }
    bool isVideoMaxFrameDurationSupported() const override { return config_.connectionLimitsMax; }
    void setVideoMaxFrameDuration(camera::MediaTime duration) override { maxDuration = duration; }

    // Invalid until a setter runs, so a test can tell an untouched limit from one that was set.
    camera::MediaTime minDuration = camera::MediaTime::invalid();
    camera::MediaTime maxDuration = camera::MediaTime::invalid();

private:
    const FakeSessionConfig& config_;
};

class FakeVideoOutput : public camera::VideoOutput {
public:
    explicit FakeVideoOutput(const FakeSessionConfig& config) : config_(config), connection_(config) {}
    void setAlwaysDiscardsLateVideoFrames(bool discard) override { discardsLate = discard; }
    std::vector<camera::FourCC> availableVideoPixelFormatTypes() const override {
        return config_.videoPixelFormats;
    }
    void setVideoSettings(const camera::VideoSettings& value) override { settings = value; }
    void setSampleBufferDelegate(camera::VideoFrameDelegate* value, SerialQueue* on) override {
        // Both are raw pointers that the frame thread reads without a lock, so they have to be set
        // before the session starts and stay valid until it has stopped.
        delegate = value;
        queue = on;
    }
    camera::CaptureConnection* connection() override {
        // Null until the output was added to a session that already had an input.
        return added && config_.hasConnection ? &connection_ : nullptr;
    }
    FakeConnection& fakeConnection() { return connection_; }

    bool discardsLate = false;
    bool added = false;
    camera::VideoSettings settings;
    camera::VideoFrameDelegate* delegate = nullptr;
    SerialQueue* queue = nullptr;

private:
    const FakeSessionConfig& config_;
    FakeConnection connection_;
};

class FakePhotoOutput : public camera::PhotoOutput {
public:
    FakePhotoOutput(const FakeSessionConfig& config, std::vector<std::thread>& threads)
        : config_(config), threads_(threads) {}
    std::vector<camera::FourCC> availablePhotoPixelFormatTypes() const override {
        return config_.photoPixelFormats;
    }
    void capturePhoto(camera::FourCC pixelFormat, camera::PhotoDelegate* delegate) override;

    // Counts requests that get no answer too. The session copies it into its record when
    // destroyed.
    std::atomic<int> requests{0};

private:
    const FakeSessionConfig& config_;
    // Belongs to the session, which joins the threads; the output just adds to it.
    std::vector<std::thread>& threads_;
};

// What a session did, kept after the session is gone.
struct FakeSessionRecord {
    // True when the caller destroyed the session without stopping it first.
    bool runningWhenDestroyed = false;
    int photoRequests = 0;
    int deliveredFrames = 0;
};

// A session that delivers frames of a flat scene from its own thread while running.
class FakeSession : public camera::CaptureSession {
public:
    // Takes a copy, so changing the service's sessionConfig afterwards affects later sessions, not
    // this one.
    explicit FakeSession(FakeSessionConfig config) : config(std::move(config)) {}
    ~FakeSession() override;

    std::shared_ptr<camera::DeviceInput>
    makeInput(const std::shared_ptr<camera::CameraDevice>& device) override;
    bool canAddInput(const camera::DeviceInput&) const override { return config.canAddInput; }
    // Frames follow the first input's device; further ones are stored but not read by the frame
    // thread.
    void addInput(const std::shared_ptr<camera::DeviceInput>& input) override { inputs.push_back(input); }
    bool canSetSessionPreset(camera::SessionPreset preset) const override;
    void setSessionPreset(camera::SessionPreset value) override { preset = value; }
    std::shared_ptr<camera::VideoOutput> makeVideoOutput() override;
    std::shared_ptr<camera::PhotoOutput> makePhotoOutput() override;
    bool canAddOutput(const camera::CaptureOutput& output) const override;
    void addOutput(const std::shared_ptr<camera::CaptureOutput>& output) override;
    void beginConfiguration() override { ++openConfigurations; }
    void commitConfiguration() override { --openConfigurations; }
    void startRunning() override;
    bool isRunning() const override { return running; }
    void stopRunning() override;

    FakeSessionConfig config;
    std::vector<std::shared_ptr<camera::DeviceInput>> inputs;
    std::optional<camera::SessionPreset> preset;
    std::shared_ptr<FakeVideoOutput> videoOutput;
    std::shared_ptr<FakePhotoOutput> photoOutput;
    // Zero when begins and commits balance; above zero, a commit is still owed.
    int openConfigurations = 0;
    std::atomic<bool> running{false};
    std::atomic<int> deliveredFrames{0};
    int stops = 0;
    // Shared with the service's `sessions`. It holds the defaults until the destructor fills it
    // in.
    std::shared_ptr<FakeSessionRecord> record = std::make_shared<FakeSessionRecord>();

private:
    void deliverFrames();

    // Serves the wait between two frames, together with stopped_; it does not guard the outputs or
    // inputs.
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::thread frames_;
    // Joined in the destructor, so stopRunning() does not wait for photos still to come.
    std::vector<std::thread> photoThreads_;
};

// A camera service over fake devices; each session it makes starts from `sessionConfig`.
class FakeCameraService : public camera::CameraService {
public:
    std::vector<std::shared_ptr<camera::CameraDevice>> devices() override;
    camera::PermissionStatus authorizationStatus() override { return permission; }
    void requestAccess(std::function<void(bool granted)> handler) override;
    std::unique_ptr<camera::CaptureSession> makeSession() override;

    std::vector<std::shared_ptr<FakeDevice>> fakeDevices;
    camera::PermissionStatus permission = camera::PermissionStatus::Authorized;
    FakeSessionConfig sessionConfig;
    FakeSession* lastSession = nullptr; // valid while the caller keeps the session
    // One record per session made, in that order, readable after the sessions are gone.
    std::vector<std::shared_ptr<FakeSessionRecord>> sessions;
};

// A 420v/420f/BGRA frame of the given format showing a flat scene.
std::shared_ptr<FakePixelBuffer> sceneFrame(camera::FourCC format, int width, int height, std::uint8_t luma);

} // namespace lightwren::test
