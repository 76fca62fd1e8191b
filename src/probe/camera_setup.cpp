#include "probe/camera_setup.h"

#include "luma/probe_error.h"
#include "platform/signal_watch.h"
#include "probe/collector.h"

#include <algorithm>

namespace lightwren {
namespace {

using camera::ExposureMode;
using camera::FourCC;

constexpr camera::MediaTime oneSecond{1, 1};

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

    if (mode.holdLock) {
        device->lockForConfiguration();
        locked_ = true;
        applyCandidate(*candidate);
    }

    session_.startRunning();
    if (!session_.isRunning()) {
        throw ProbeError("Kamera gagal dimulai.");
    }

    if (!mode.holdLock) {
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

    signal_watch::sleepFor(warmupSeconds);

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
    if (!locked_) {
        device_->lockForConfiguration();
        locked_ = true;
    }
    try {
        if (savedFormat_) {
            device_->setActiveFormat(*savedFormat_);
            device_->setActiveVideoMinFrameDuration(savedMinDuration_);
            device_->setActiveVideoMaxFrameDuration(savedMaxDuration_);
        }
        if (savedExposure_) {
            device_->setExposureMode(*savedExposure_);
        }
    } catch (...) {
        // Keep the snapshot so a later restore can try again, but never keep the lock.
        device_->unlockForConfiguration();
        locked_ = false;
        throw;
    }
    device_->unlockForConfiguration();
    locked_ = false;
    savedFormat_.reset();
    savedExposure_.reset();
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
