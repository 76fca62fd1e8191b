/*
 * Plays a camera in memory for tests. Once started, a session's own thread reads the device's
 * active format, builds a flat frame and puts it on the video output's serial queue, where the
 * delegate receives it. Photo requests are answered from separate threads instead, which the
 * session keeps and joins. Inputs have to be added before outputs, and delegate and queue set
 * before the start. Stopping joins the frame thread and then drains the queue; destruction also
 * waits for the photo threads, after copying the final counts into a record that outlives the
 * session.
 */
#include "support/fake_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lightwren::test {
namespace {

class FakeInput : public camera::DeviceInput {
public:
    explicit FakeInput(std::shared_ptr<camera::CameraDevice> device) : device_(std::move(device)) {}
    std::shared_ptr<camera::CameraDevice> device() const override { return device_; }

private:
    std::shared_ptr<camera::CameraDevice> device_;
};

// Written as 1000 over the rate in thousandths: 30 fps gives 1000/30000 and 7.5 fps gives
// 1000/7500. Finer rates are rounded to a thousandth.
camera::MediaTime durationOf(double fps) {
    // Exact for the whole and half rates the tests use.
    return camera::MediaTime{1000, static_cast<std::int32_t>(std::lround(fps * 1000))};
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

// The durations cross over, because the highest rate has the shortest frame: fpsRange(15, 30)
// holds 1000/30000 before 1000/15000.
camera::FrameRateRange fpsRange(double minFps, double maxFps) {
    return camera::FrameRateRange{minFps, maxFps, durationOf(maxFps), durationOf(minFps)};
}

camera::DeviceFormat deviceFormat(const std::string& id, int width, int height,
                                  std::vector<camera::FrameRateRange> ranges) {
    return camera::DeviceFormat{id, width, height, std::move(ranges), {}};
}

bool FakeDevice::isExposureModeSupported(camera::ExposureMode mode) const {
    return mode == camera::ExposureMode::Locked ? supportsLocked : supportsContinuous;
}

void FakeDevice::lockForConfiguration() {
    // Counted before it is judged, so the numbers in failingLocks start at 1. With failLocksFrom
    // at 3, attempts 1 and 2 succeed and the later ones throw, leaving `locked` as it was.
    ++lockAttempts;
    if (failingLocks.count(lockAttempts) > 0 || (failLocksFrom > 0 && lockAttempts >= failLocksFrom)) {
        throw camera::CameraError(lockErrorText);
    }
    locked = true;
}

void FakeDevice::unlockForConfiguration() {
    locked = false;
}

void FakeDevice::setExposureMode(camera::ExposureMode mode) {
    // A write without the lock is counted, not refused: the change still takes effect and the test
    // checks the count afterwards.
    unlockedWrites += locked ? 0 : 1;
    exposure = mode;
    changes.push_back(mode == camera::ExposureMode::Locked ? "exposure locked" : "exposure continuous");
}

camera::DeviceFormat FakeDevice::activeFormat() const {
    std::lock_guard lock(activeMutex);
    return active;
}

void FakeDevice::setActiveFormat(const camera::DeviceFormat& format) {
    unlockedWrites += locked ? 0 : 1;
    {
        // Covers just the format, which the frame thread copies through activeFormat(). The change
        // list and the counters stay with the configuring thread.
        std::lock_guard lock(activeMutex);
        active = format;
    }
    changes.push_back("format " + format.id);
}

void FakeDevice::setActiveVideoMinFrameDuration(camera::MediaTime duration) {
    unlockedWrites += locked ? 0 : 1;
    minDuration = duration;
    changes.push_back("min duration");
}

void FakeDevice::setActiveVideoMaxFrameDuration(camera::MediaTime duration) {
    unlockedWrites += locked ? 0 : 1;
    maxDuration = duration;
    changes.push_back("max duration");
}

void FakePhotoOutput::capturePhoto(camera::FourCC pixelFormat, camera::PhotoDelegate* delegate) {
    ++requests;
    // The request is counted but no callback follows, so the caller has to end its own wait.
    if (config_.photoNeverAnswers) {
        return;
    }
    // The thread works from a copy, so later changes to the session's config don't reach a photo
    // already requested.
    const FakeSessionConfig config = config_;
    // Kept in the session's vector and joined by its destructor. The delegate is a raw pointer and
    // has to live until its callback returns.
    threads_.emplace_back([config, pixelFormat, delegate] {
        sleepSeconds(config.photoDelay);
        if (config.photoError) {
            delegate->didFinishProcessingPhoto(nullptr, config.photoError);
        } else if (config.photoWithoutBuffer) {
            delegate->didFinishProcessingPhoto(nullptr, std::nullopt);
        } else {
            delegate->didFinishProcessingPhoto(sceneFrame(pixelFormat, 160, 120, config.sceneLuma),
                                               std::nullopt);
        }
    });
}

FakeSession::~FakeSession() {
    // Read before stopRunning() clears it, so the record tells whether the session was destroyed
    // while still running.
    record->runningWhenDestroyed = running;
    record->photoRequests = photoOutput ? photoOutput->requests.load() : 0;
    record->deliveredFrames = deliveredFrames;
    stopRunning();
    // Waits out photos still in their delay, so their callbacks finish before the session's
    // members go.
    for (auto& thread : photoThreads_) {
        thread.join();
    }
}

std::shared_ptr<camera::DeviceInput>
FakeSession::makeInput(const std::shared_ptr<camera::CameraDevice>& device) {
    if (config.inputError) {
        throw camera::CameraError(*config.inputError);
    }
    return std::make_shared<FakeInput>(device);
}

bool FakeSession::canSetSessionPreset(camera::SessionPreset value) const {
    return value == camera::SessionPreset::Photo ? config.canUsePhotoPreset : config.canUseLowPreset;
}

std::shared_ptr<camera::VideoOutput> FakeSession::makeVideoOutput() {
    return std::make_shared<FakeVideoOutput>(config);
}

std::shared_ptr<camera::PhotoOutput> FakeSession::makePhotoOutput() {
    return std::make_shared<FakePhotoOutput>(config, photoThreads_);
}

// The output's type picks the switch; whatever is not a fake photo output is answered as video.
bool FakeSession::canAddOutput(const camera::CaptureOutput& output) const {
    if (dynamic_cast<const FakePhotoOutput*>(&output) != nullptr) {
        return config.canAddPhotoOutput;
    }
    return config.canAddVideoOutput;
}

void FakeSession::addOutput(const std::shared_ptr<camera::CaptureOutput>& output) {
    if (auto video = std::dynamic_pointer_cast<FakeVideoOutput>(output)) {
        // Remembers whether an input was there first. Without one, connection() stays null for
        // this output even if an input is added later.
        video->added = !inputs.empty();
        videoOutput = video;
    } else if (auto photo = std::dynamic_pointer_cast<FakePhotoOutput>(output)) {
        photoOutput = photo;
    }
}

void FakeSession::startRunning() {
    // A failing start reports nothing; the caller learns of it from isRunning(). A second start
    // returns too, because assigning over a joinable std::thread would end the program.
    if (config.startFails || running) {
        return;
    }
    running = true;
    frames_ = std::thread([this] { deliverFrames(); });
}

void FakeSession::stopRunning() {
    ++stops;
    {
        // Changed under the mutex the frame thread waits with. Otherwise the notify could fall
        // between its check and its sleep, and the stop would last a whole frame interval.
        std::lock_guard lock(mutex_);
        running = false;
    }
    stopped_.notify_all();
    if (frames_.joinable()) {
        frames_.join();
    }
    // Frames already queued still reach the delegate before the stop returns.
    if (videoOutput && videoOutput->queue) {
        videoOutput->queue->sync([] {});
    }
}

void FakeSession::deliverFrames() {
    while (running) {
        // Until delegate, queue and input are all there, the loop just waits out its interval and
        // counts no frame.
        if (videoOutput && videoOutput->delegate && videoOutput->queue && !inputs.empty()) {
            const auto device = inputs.front()->device();
            const auto format = device->activeFormat();
            // A size missing from the settings follows the active format, but with at least 16 x
            // 12, so a 0 x 0 format still gives an image.
            const int width = videoOutput->settings.width.value_or(std::max(format.width, 16));
            const int height = videoOutput->settings.height.value_or(std::max(format.height, 12));
            auto frame = sceneFrame(videoOutput->settings.pixelFormat, width, height, config.sceneLuma);
            auto* delegate = videoOutput->delegate;
            videoOutput->queue->async([delegate, frame] { delegate->didOutputFrame(frame); });
            ++deliveredFrames;
        }
        std::unique_lock lock(mutex_);
        stopped_.wait_for(lock, std::chrono::duration<double>(config.frameInterval),
                          [this] { return !running; });
    }
}

std::vector<std::shared_ptr<camera::CameraDevice>> FakeCameraService::devices() {
    return {fakeDevices.begin(), fakeDevices.end()};
}

void FakeCameraService::requestAccess(std::function<void(bool granted)> handler) {
    // Answers before returning, on the caller's own thread.
    handler(permission == camera::PermissionStatus::Authorized);
}

std::unique_ptr<camera::CaptureSession> FakeCameraService::makeSession() {
    auto session = std::make_unique<FakeSession>(sessionConfig);
    lastSession = session.get();
    sessions.push_back(session->record);
    return session;
}

std::shared_ptr<FakePixelBuffer> sceneFrame(camera::FourCC format, int width, int height, std::uint8_t luma) {
    if (format == camera::pixelFormatBGRA) {
        return FakePixelBuffer::bgra(width, height, luma, luma, luma);
    }
    return FakePixelBuffer::biPlanar(format, width, height, luma);
}

} // namespace lightwren::test
