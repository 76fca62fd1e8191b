#include "probe/camera_setup.h"

#include "luma/probe_error.h"
#include "platform/clock.h"
#include "probe/collector.h"

#include <algorithm>
#include <exception>

namespace lightwren {
namespace {

using camera::ExposureMode;
using camera::FourCC;

constexpr camera::MediaTime oneSecond{1, 1};
// A slow sensor's first frame may come this long after the start; the window waits for it.
constexpr double firstFrameLimitSeconds = 5.0;
// How often a sleeping run looks whether the camera still streams.
constexpr double watchSeconds = 0.05;
const char* const disconnectedText = "Kamera terputus saat pengukuran.";

std::int64_t area(const CaptureCandidate& candidate) {
    return static_cast<std::int64_t>(candidate.width) * static_cast<std::int64_t>(candidate.height);
}

std::optional<FourCC> firstOffered(const std::vector<FourCC>& preferred, const std::vector<FourCC>& offered) {
    for (const FourCC format : preferred) {
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
            return format;
        }
    }
    return std::nullopt;
}

// Holds the configuration lock for one block of changes, also when a change fails.
class ConfigurationLock {
public:
    explicit ConfigurationLock(camera::CameraDevice& device) : device_(device) {
        device_.lockForConfiguration();
    }
    ~ConfigurationLock() { device_.unlockForConfiguration(); }
    ConfigurationLock(const ConfigurationLock&) = delete;
    ConfigurationLock& operator=(const ConfigurationLock&) = delete;

private:
    camera::CameraDevice& device_;
};

} // namespace

std::optional<CaptureCandidate> chooseCandidate(const std::vector<camera::DeviceFormat>& formats) {
    std::optional<CaptureCandidate> chosen;
    for (const auto& format : formats) {
        for (const auto& range : format.frameRateRanges) {
            // Slower than one frame a second would leave windows without samples.
            if (!(range.minFrameRate >= 1.0)) {
                continue;
            }
            CaptureCandidate candidate{format, range, format.width, format.height};
            if (!chosen || area(candidate) < area(*chosen) ||
                (area(candidate) == area(*chosen) && range.minFrameRate < chosen->range.minFrameRate)) {
                chosen = std::move(candidate);
            }
        }
    }
    return chosen;
}

CaptureModeSetup captureModeSetup(const std::string& captureMode) {
    using camera::pixelFormat420f;
    using camera::pixelFormat420v;
    using camera::pixelFormatBGRA;
    using camera::SessionPreset;
    if (captureMode == "reference") {
        return {SessionPreset::Low, false, {pixelFormatBGRA}, false, false, false};
    }
    if (captureMode == "luma") {
        return {SessionPreset::Low, false, {pixelFormat420f, pixelFormat420v}, false, false, false};
    }
    if (captureMode == "efficient") {
        return {SessionPreset::Low, false, {pixelFormat420f, pixelFormat420v}, true, false, true};
    }
    if (captureMode == "held") {
        return {SessionPreset::Low, false, {pixelFormat420f, pixelFormat420v}, true, true, true};
    }
    if (captureMode == "photo") {
        return {SessionPreset::Photo,
                true,
                {pixelFormat420f, pixelFormat420v, pixelFormatBGRA},
                false,
                false,
                false};
    }
    throw ProbeError("Capture mode harus reference, luma, efficient, held, burst, photo, atau worker-burst.");
}

CameraSetup::CameraSetup(camera::CaptureSession& session, Collector& collector)
    : session_(session), collector_(collector) {}

void CameraSetup::configure(const std::shared_ptr<camera::CameraDevice>& device,
                            const std::string& captureMode, double warmupSeconds, bool lockExposure) {
    try {
        configureSteps(device, captureMode, warmupSeconds, lockExposure);
    } catch (const camera::CameraError&) {
        if (device_ && !device_->isConnected()) {
            throw ProbeError(disconnectedText);
        }
        throw;
    }
}

void CameraSetup::configureSteps(const std::shared_ptr<camera::CameraDevice>& device,
                                 const std::string& captureMode, double warmupSeconds, bool lockExposure) {
    const CaptureModeSetup mode = captureModeSetup(captureMode);
    device_ = device;

    auto input = session_.makeInput(device);
    if (!session_.canAddInput(*input)) {
        throw ProbeError("Input kamera tidak tersedia.");
    }
    session_.addInput(input);

    if (!session_.canSetSessionPreset(mode.preset)) {
        throw ProbeError("Kamera tidak mendukung preset capture yang diminta.");
    }
    session_.setSessionPreset(mode.preset);

    const auto candidate = chooseCandidate(device->formats());
    if (!candidate) {
        throw ProbeError("Tidak ada format kamera dengan frame rate yang sesuai.");
    }

    savedFormat_ = device->activeFormat();
    savedMinDuration_ = device->activeVideoMinFrameDuration();
    savedMaxDuration_ = device->activeVideoMaxFrameDuration();
    savedExposure_ = device->exposureMode();

    if (mode.photo) {
        addPhotoOutput();
    } else {
        addVideoOutput(mode, *candidate);
    }

    // The chosen format and rate go on before the stream starts, so the sensor starts once, and a
    // camera found in a format it cannot stream (H.264, too big for the USB bus) still starts.
    if (mode.holdLock) {
        device->lockForConfiguration();
        locked_ = true;
        applyCandidate(*candidate);
    } else {
        session_.beginConfiguration();
        try {
            const ConfigurationLock lock(*device);
            applyCandidate(*candidate);
        } catch (...) {
            session_.commitConfiguration();
            throw;
        }
        session_.commitConfiguration();
    }
    collector_.setFramePeriod(device->activeVideoMinFrameDuration().seconds());

    session_.startRunning();
    if (!session_.isRunning()) {
        const auto reason = session_.startError();
        throw ProbeError(reason ? "Kamera gagal dimulai. " + *reason : std::string("Kamera gagal dimulai."));
    }

    if (mode.photo) {
        sleepWhileStreaming(warmupSeconds);
    } else {
        warmUp(warmupSeconds);
    }

    if (lockExposure) {
        if (!device->isExposureModeSupported(ExposureMode::Locked)) {
            throw ProbeError("Exposure lock tidak didukung kamera ini.");
        }
        if (locked_) {
            device->setExposureMode(ExposureMode::Locked);
        } else {
            const ConfigurationLock lock(*device);
            device->setExposureMode(ExposureMode::Locked);
        }
    }

    if (mode.limitConnection) {
        camera::CaptureConnection* connection = videoOutput_->connection();
        if (connection == nullptr || !connection->isVideoMinFrameDurationSupported()) {
            throw ProbeError("Koneksi kamera tidak mendukung pembatasan frame rate.");
        }
        connection->setVideoMinFrameDuration(oneSecond);
        if (connection->isVideoMaxFrameDurationSupported()) {
            connection->setVideoMaxFrameDuration(oneSecond);
        }
    }

    collector_.reset();
}

void CameraSetup::sleepWhileStreaming(double seconds) {
    const double until = clock::uptime() + seconds;
    for (;;) {
        if (!session_.isRunning()) {
            failStopped();
        }
        const double left = until - clock::uptime();
        if (left <= 0) {
            return;
        }
        clock::sleepFor(std::min(left, watchSeconds));
    }
}

void CameraSetup::warmUp(double seconds) {
    const double started = clock::uptime();
    sleepWhileStreaming(seconds);
    // A slow sensor's first frame comes late; a window opened before it could never be measured.
    while (collector_.result().receivedFrames == 0 && clock::uptime() - started < firstFrameLimitSeconds) {
        sleepWhileStreaming(std::min(watchSeconds, firstFrameLimitSeconds - (clock::uptime() - started)));
    }
}

void CameraSetup::failStopped() const {
    if (device_ && !device_->isConnected()) {
        throw ProbeError(disconnectedText);
    }
    throw ProbeError(session_.startError().value_or(disconnectedText));
}

void CameraSetup::addVideoOutput(const CaptureModeSetup& mode, const CaptureCandidate& candidate) {
    auto output = session_.makeVideoOutput();
    output->setAlwaysDiscardsLateVideoFrames(true);
    if (!session_.canAddOutput(*output)) {
        throw ProbeError("Output kamera tidak tersedia.");
    }
    session_.addOutput(output);
    videoOutput_ = output;
    const auto pixelFormat = firstOffered(mode.pixelFormats, output->availableVideoPixelFormatTypes());
    if (!pixelFormat) {
        throw ProbeError("Kamera tidak menyediakan pixel format untuk mode ini.");
    }
    camera::VideoSettings settings;
    settings.pixelFormat = *pixelFormat;
    if (mode.requestSize) {
        settings.width = candidate.width;
        settings.height = candidate.height;
    }
    output->setVideoSettings(settings);
    output->setSampleBufferDelegate(&collector_, &collector_.queue());
}

void CameraSetup::addPhotoOutput() {
    auto output = session_.makePhotoOutput();
    if (!session_.canAddOutput(*output)) {
        throw ProbeError("Output foto tidak didukung kamera.");
    }
    session_.addOutput(output);
    photoOutput_ = output;
    const auto pixelFormat =
        firstOffered(captureModeSetup("photo").pixelFormats, output->availablePhotoPixelFormatTypes());
    if (!pixelFormat) {
        throw ProbeError("Kamera tidak menyediakan format foto yang dapat dibaca.");
    }
    photoPixelFormat_ = *pixelFormat;
}

void CameraSetup::applyCandidate(const CaptureCandidate& candidate) {
    // The slowest rate the range allows: at most one second a frame, since the range starts at 1 fps.
    device_->setActiveFormat(candidate.format);
    device_->setActiveVideoMinFrameDuration(candidate.range.maxFrameDuration);
    device_->setActiveVideoMaxFrameDuration(candidate.range.maxFrameDuration);
}

void CameraSetup::restoreCamera() {
    if (!device_ || !somethingSaved()) {
        return;
    }
    if (!device_->isConnected()) {
        // The camera went with its settings; a held lock only needs letting go.
        if (locked_) {
            device_->unlockForConfiguration();
            locked_ = false;
        }
        savedFormat_.reset();
        savedExposure_.reset();
        return;
    }
    if (!locked_) {
        device_->lockForConfiguration();
        locked_ = true;
    }
    // Each setting on its own: one the camera refuses must not keep the others from going back.
    std::exception_ptr failure;
    const auto attempt = [&](const auto& step) {
        try {
            step();
            return true;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
            return false;
        }
    };
    if (savedFormat_) {
        const bool format = attempt([&] { device_->setActiveFormat(*savedFormat_); });
        const bool minimum = attempt([&] { device_->setActiveVideoMinFrameDuration(savedMinDuration_); });
        const bool maximum = attempt([&] { device_->setActiveVideoMaxFrameDuration(savedMaxDuration_); });
        if (format && minimum && maximum) {
            savedFormat_.reset();
        }
    }
    if (savedExposure_ && attempt([&] { device_->setExposureMode(*savedExposure_); })) {
        savedExposure_.reset();
    }
    // What is still saved is tried again by the deferred restore.
    device_->unlockForConfiguration();
    locked_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CameraSetup::deferredRestore(std::FILE* err) noexcept {
    try {
        session_.stopRunning();
    } catch (...) {
        // Stopping is best effort; the restore below still matters more.
    }
    try {
        restoreCamera();
    } catch (const std::exception& error) {
        std::fprintf(err, "Gagal memulihkan konfigurasi kamera: %s\n", error.what());
        std::fflush(err);
    } catch (...) {
        std::fprintf(err, "Gagal memulihkan konfigurasi kamera: unknown error\n");
        std::fflush(err);
    }
}

} // namespace lightwren
