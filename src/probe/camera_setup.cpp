#include "probe/camera_setup.h"

#include "luma/scene_light.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/signal_watch.h"
#include "probe/collector.h"

#include <algorithm>
#include <cmath>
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
// Cameras show a new exposure one to four frames after it was set, not counting the frame that was
// already being exposed then.
constexpr int exposureLatencyFrames = 4 + 1;
// How often a run looks for a new frame while it waits for an exposure to show.
constexpr double frameWatchSeconds = 0.01;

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

camera::MediaTime frameDurationForExposure(const camera::DeviceFormat& format, std::int32_t time) {
    const camera::MediaTime exposure{time, 10000};
    std::optional<camera::MediaTime> shortest;
    std::optional<camera::MediaTime> longest;
    for (const auto& range : format.frameRateRanges) {
        if (!(range.minFrameRate >= 1.0)) {
            continue;
        }
        if (!longest || range.maxFrameDuration.seconds() > longest->seconds()) {
            longest = range.maxFrameDuration;
        }
        if (range.maxFrameDuration.seconds() * (1 + 1e-9) < exposure.seconds()) {
            continue;
        }
        const camera::MediaTime fits = range.minFrameDuration.seconds() * (1 + 1e-9) >= exposure.seconds()
                                           ? range.minFrameDuration
                                           : exposure;
        if (!shortest || fits.seconds() < shortest->seconds()) {
            shortest = fits;
        }
    }
    return shortest.value_or(longest.value_or(camera::MediaTime::invalid()));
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
    throw Error("Capture mode harus reference, luma, efficient, held, burst, photo, atau worker-burst.");
}

CameraSetup::CameraSetup(camera::CaptureSession& session, Collector& collector)
    : session_(session), collector_(collector) {}

void CameraSetup::configure(const std::shared_ptr<camera::CameraDevice>& device,
                            const std::string& captureMode, double warmupSeconds, bool lockExposure,
                            ExposurePlan plan) {
    try {
        configureSteps(device, captureMode, warmupSeconds, lockExposure, plan);
    } catch (const camera::CameraError&) {
        if (device_ && !device_->isConnected()) {
            throw Error(disconnectedText);
        }
        throw;
    }
}

void CameraSetup::configureSteps(const std::shared_ptr<camera::CameraDevice>& device,
                                 const std::string& captureMode, double warmupSeconds, bool lockExposure,
                                 const ExposurePlan& plan) {
    const CaptureModeSetup mode = captureModeSetup(captureMode);
    device_ = device;

    auto input = session_.makeInput(device);
    if (!session_.canAddInput(*input)) {
        throw Error("Input kamera tidak tersedia.");
    }
    session_.addInput(input);

    if (!session_.canSetSessionPreset(mode.preset)) {
        throw Error("Kamera tidak mendukung preset capture yang diminta.");
    }
    session_.setSessionPreset(mode.preset);

    const auto candidate = chooseCandidate(device->formats());
    if (!candidate) {
        throw Error("Tidak ada format kamera dengan frame rate yang sesuai.");
    }

    savedFormat_ = device->activeFormat();
    savedMinDuration_ = device->activeVideoMinFrameDuration();
    savedMaxDuration_ = device->activeVideoMaxFrameDuration();
    savedExposure_ = device->exposureMode();
    const bool ranged = plan.range && !mode.photo;
    if (ranged) {
        controls_ = device->exposureControls();
        if (controls_.manual) {
            exposure_.control = "manual";
            if (plan.mainsHz) {
                mainsHz_ = *plan.mainsHz;
                savedPowerLine_ = device->powerLineFrequency();
            }
            savedTime_ = device->exposureTime();
            savedGain_ = device->gain();
            checkMode_ = savedExposure_;
            checkTime_ = savedTime_;
            checkGain_ = savedGain_;
        } else if (controls_.timeReadable) {
            exposure_.control = "auto-only";
        }
    }
    const bool manual = exposure_.control == "manual";
    // With a time to start from, the camera streams at it from the first frame.
    const std::optional<std::int32_t> startTime =
        manual && plan.hint
            ? std::optional(flickerFree(std::clamp(*plan.hint, controls_.minimumTime, controls_.maximumTime),
                                        controls_.minimumTime, controls_.maximumTime))
            : std::nullopt;

    // A time known to fit needs no slow frames: the camera runs at the rate that time allows, so the
    // frames that show it come soon.
    quick_ = plan.quick && startTime.has_value() && !mode.photo && !mode.holdLock;
    const camera::MediaTime frameDuration =
        quick_ ? frameDurationForExposure(candidate->format, *startTime) : candidate->range.maxFrameDuration;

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
        applyCandidate(*candidate, frameDuration);
        if (startTime) {
            setManual(*startTime);
        }
    } else {
        session_.beginConfiguration();
        try {
            const ConfigurationLock lock(*device);
            applyCandidate(*candidate, frameDuration);
            if (startTime) {
                setManual(*startTime);
            }
        } catch (...) {
            session_.commitConfiguration();
            throw;
        }
        session_.commitConfiguration();
    }
    collector_.setFramePeriod(device->activeVideoMinFrameDuration().seconds());
    if (manual) {
        collector_.watchFrames(true);
    }

    session_.startRunning();
    if (!session_.isRunning()) {
        const auto reason = session_.startError();
        throw Error(reason ? "Kamera gagal dimulai. " + *reason : std::string("Kamera gagal dimulai."));
    }

    if (mode.photo) {
        sleepWhileStreaming(warmupSeconds);
    } else if (quick_) {
        waitForStartFrames();
    } else {
        warmUp(warmupSeconds);
    }

    if (manual) {
        rangeExposure(startTime);
        // Held back by the quick rate's short frames rather than by the camera's longest time.
        if (quick_ && exposure_.rangeLimit == "dark" && exposure_.time.value_or(0) < controls_.maximumTime &&
            frameDuration.seconds() < candidate->range.maxFrameDuration.seconds()) {
            rangeAtSlowestRate(candidate->range.maxFrameDuration);
        }
        collector_.watchFrames(false);
    }

    if (lockExposure) {
        if (!device->isExposureModeSupported(ExposureMode::Locked)) {
            throw Error("Exposure lock tidak didukung kamera ini.");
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
            throw Error("Koneksi kamera tidak mendukung pembatasan frame rate.");
        }
        // A reading that ends at its first sample has no later frames to hold back, and a limit
        // counted from the last watched frame would only delay that sample.
        if (!quick_) {
            connection->setVideoMinFrameDuration(oneSecond);
            if (connection->isVideoMaxFrameDurationSupported()) {
                connection->setVideoMaxFrameDuration(oneSecond);
            }
        }
    }

    // The frame that showed the start time settled is the reading: one more would only keep the
    // camera on. After a change while streaming, the next frame is surer.
    if (quick_ && !timeChangedWhileStreaming_) {
        collector_.resetFromLatestFrame();
    } else {
        collector_.reset();
    }
}

void CameraSetup::rangeAtSlowestRate(camera::MediaTime slowest) {
    {
        const ConfigurationLock lock(*device_);
        device_->setActiveVideoMinFrameDuration(slowest);
        device_->setActiveVideoMaxFrameDuration(slowest);
    }
    // The new rate goes on at a stream restart, as cameras take it only then; the exposure stays.
    if (!session_.isRunning()) {
        failStopped();
    }
    collector_.setFramePeriod(device_->activeVideoMinFrameDuration().seconds());
    const std::optional<std::int32_t> reached = exposure_.time;
    exposure_.rangeLimit.reset();
    timeChangedWhileStreaming_ = true; // a restart: the frames before it are no measure of after
    rangeExposure(reached);
}

void CameraSetup::waitForSamples(int count, double ceilingSeconds) {
    const double until = clock::uptime() + ceilingSeconds;
    while (static_cast<int>(collector_.result().samples.size()) < count && clock::uptime() < until) {
        sleepWhileStreaming(std::min(frameWatchSeconds, until - clock::uptime()));
    }
}

ExposureOutcome CameraSetup::exposureOutcome() const {
    ExposureOutcome outcome = exposure_;
    if (outcome.control == "auto-only" && device_) {
        // Only the time: the gain the camera chose cannot be known.
        outcome.time = device_->exposureTime();
        if (outcome.time && *outcome.time <= 0) {
            outcome.time.reset();
        }
    }
    return outcome;
}

std::int32_t CameraSetup::flickerFree(std::int32_t time, std::int32_t low, std::int32_t high) const {
    return mainsHz_ != 0 ? flickerFreeExposure(time, mainsHz_, low, high) : time;
}

void CameraSetup::setManual(std::int32_t time) {
    const ConfigurationLock lock(*device_);
    // The camera's own filter too, where it has one, for what its manual mode leaves to it.
    if (savedPowerLine_ && !powerLineSet_) {
        device_->setPowerLineFrequency(mainsHz_ == 50 ? 1 : 2);
        powerLineSet_ = true;
    }
    device_->setManualExposure(time);
    if (controls_.gain) {
        device_->setGain(controls_.defaultGain);
    }
}

double CameraSetup::writeTime(std::int32_t time) {
    {
        const ConfigurationLock lock(*device_);
        device_->setExposureTime(time);
    }
    timeChangedWhileStreaming_ = true;
    return clock::uptime();
}

// A driver may round a time to one its sensor has; a reading is worth only the time the camera took.
std::int32_t CameraSetup::timeTaken(std::int32_t requested) const {
    const auto taken = device_->exposureTime();
    return taken && *taken > 0 ? *taken : requested;
}

// Ranges by known ratios: at a fixed gain the linear signal follows the exposure time, so one or
// two steps bring the image into the range where its mean says most about the room.
void CameraSetup::rangeExposure(std::optional<std::int32_t> startTime) {
    std::int32_t high = controls_.maximumTime;
    const double interval = device_->activeVideoMinFrameDuration().seconds();
    if (std::isfinite(interval) && interval > 0) {
        // A longer exposure would slow the camera's frames.
        high = static_cast<std::int32_t>(std::min<double>(high, std::floor(interval * 10000.0 + 1e-6)));
    }
    const std::int32_t low = std::min(controls_.minimumTime, high);
    high = std::max(high, low);

    std::int32_t time = 0;
    Collector::Frame frame = collector_.latestFrame();
    double mean = frame.luma;
    if (startTime) {
        time = std::clamp(*startTime, low, high);
        if (time != *startTime) {
            mean = waitForExposure(frame.luma, std::nullopt, true, writeTime(time));
        }
        time = timeTaken(time);
    } else {
        const auto own = device_->exposureTime();
        time = flickerFree(std::clamp(own.value_or(static_cast<std::int32_t>(referenceExposure)), low, high),
                           low, high);
        setManual(time);
        const double writtenAt = clock::uptime();
        time = timeTaken(time);
        // The automatic exposure may still have been moving, and the gain's units are unknown, so
        // nothing tells this change from the frames: the slowest camera's count is waited for.
        mean = waitForExposure(frame.luma, std::nullopt, false, writtenAt);
    }
    if (collector_.latestFrame().number == 0) {
        exposure_.time = time; // no frame could be measured: the window says what there is
        exposure_.gain = device_->gain();
        return;
    }
    bool noLonger = false; // the camera has no time nearer the target that way
    bool noShorter = false;
    for (int tries = 1; tries < rangingTries && (mean < rangingLow || mean > rangingHigh); ++tries) {
        std::int32_t next = nextExposure(mean, time, low, high);
        // Flicker-free where that still moves toward the target.
        if (const std::int32_t steady = flickerFree(next, low, high); steady != time) {
            next = steady;
        }
        if (next == time) {
            break;
        }
        const double before = collector_.latestFrame().luma;
        const double writtenAt = writeTime(next);
        const std::int32_t taken = timeTaken(next);
        if (taken == time) {
            (next > time ? noLonger : noShorter) = true;
            break;
        }
        // From a clipped frame the level the new time gives cannot be foretold.
        const std::optional<double> expected =
            mean >= clippedMean
                ? std::nullopt
                : std::optional(encodedFromLinear(linearFromEncoded(mean) * static_cast<double>(taken) /
                                                  static_cast<double>(time)));
        time = taken;
        mean = waitForExposure(before, expected, true, writtenAt);
    }
    preferFlickerFree(time, mean, low, high);
    if (mean < rangingLow && (time >= high || noLonger)) {
        exposure_.rangeLimit = "dark";
    } else if (mean > rangingHigh && (time <= low || noShorter)) {
        exposure_.rangeLimit = "bright";
    }
    exposure_.time = time;
    exposure_.gain = device_->gain();
}

void CameraSetup::preferFlickerFree(std::int32_t& time, double& mean, std::int32_t low, std::int32_t high) {
    if (mainsHz_ == 0 || mean < rangingLow || mean > rangingHigh) {
        return;
    }
    const auto half = static_cast<std::int32_t>(std::lround(mainsHalfPeriod(mainsHz_)));
    if (half <= time || half < low || half > high) {
        return;
    }
    const double expected =
        encodedFromLinear(linearFromEncoded(mean) * static_cast<double>(half) / static_cast<double>(time));
    if (expected > rangingHigh) {
        return;
    }
    const double before = collector_.latestFrame().luma;
    const double writtenAt = writeTime(half);
    time = timeTaken(half);
    mean = waitForExposure(before, expected, true, writtenAt);
}

// The frames tell when a new exposure has arrived: one near the expected level, or a level that
// moved and then held; after as many frames as the slowest camera needs, the newest one counts,
// unless a change that should show has not moved the level at all (frames the driver held before
// the change still come first): then up to twice that many.
// Without `judge` the frames cannot tell, and that many are waited for.
// Only frames captured after the write count: frames taken before it may still be on their way
// (dequeued, converting, queued for the collector), and how many are depends on the machine's load.
double CameraSetup::waitForExposure(double before, std::optional<double> expected, bool judge,
                                    double writtenAt) {
    int seen = collector_.latestFrame().number;
    int counted = 0;
    std::optional<double> last;
    const double interval = device_->activeVideoMinFrameDuration().seconds();
    const double limit =
        clock::uptime() + 1.0 +
        2 * exposureLatencyFrames * (std::isfinite(interval) && interval > 0 ? interval : 1.0);
    for (;;) {
        sleepWhileStreaming(frameWatchSeconds);
        const Collector::Frame frame = collector_.latestFrame();
        if (frame.number == seen) {
            if (clock::uptime() > limit) {
                return last.value_or(frame.luma);
            }
            continue;
        }
        seen = frame.number;
        if (frame.captured < writtenAt) {
            continue;
        }
        ++counted;
        const double mean = frame.luma;
        if (!judge) {
            if (counted >= exposureLatencyFrames) {
                return mean;
            }
            continue;
        }
        if (expected && std::abs(mean - *expected) <= 0.02 + 0.25 * std::abs(*expected - before)) {
            return mean;
        }
        const bool moved = std::abs(mean - before) > 0.01;
        if (last && std::abs(mean - *last) <= 0.01 && moved) {
            return mean;
        }
        const bool awaited = expected && std::abs(*expected - before) > 0.02 && !moved;
        if (counted >= (awaited ? 2 * exposureLatencyFrames : exposureLatencyFrames)) {
            return mean;
        }
        last = mean;
    }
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
        signal_watch::sleepFor(std::min(left, watchSeconds));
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

// Some cameras take up a time written before the start frames late too, and nothing in the frames
// tells: the slowest camera's count is waited for, every frame of the stream counting. A slow sensor's
// first frame may take its time.
void CameraSetup::waitForStartFrames() {
    const double interval = device_->activeVideoMinFrameDuration().seconds();
    const double until = clock::uptime() + firstFrameLimitSeconds +
                         exposureLatencyFrames * (std::isfinite(interval) && interval > 0 ? interval : 1.0);
    while (collector_.latestFrame().number < exposureLatencyFrames && clock::uptime() < until) {
        sleepWhileStreaming(frameWatchSeconds);
    }
}

void CameraSetup::failStopped() const {
    if (device_ && !device_->isConnected()) {
        throw Error(disconnectedText);
    }
    throw Error(session_.startError().value_or(disconnectedText));
}

void CameraSetup::addVideoOutput(const CaptureModeSetup& mode, const CaptureCandidate& candidate) {
    auto output = session_.makeVideoOutput();
    output->setAlwaysDiscardsLateVideoFrames(true);
    if (!session_.canAddOutput(*output)) {
        throw Error("Output kamera tidak tersedia.");
    }
    session_.addOutput(output);
    videoOutput_ = output;
    const auto pixelFormat = firstOffered(mode.pixelFormats, output->availableVideoPixelFormatTypes());
    if (!pixelFormat) {
        throw Error("Kamera tidak menyediakan pixel format untuk mode ini.");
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
        throw Error("Output foto tidak didukung kamera.");
    }
    session_.addOutput(output);
    photoOutput_ = output;
    const auto pixelFormat =
        firstOffered(captureModeSetup("photo").pixelFormats, output->availablePhotoPixelFormatTypes());
    if (!pixelFormat) {
        throw Error("Kamera tidak menyediakan format foto yang dapat dibaca.");
    }
    photoPixelFormat_ = *pixelFormat;
}

void CameraSetup::applyCandidate(const CaptureCandidate& candidate, camera::MediaTime frameDuration) {
    // Without a known exposure the slowest rate the range allows: at most one second a frame, since
    // the range starts at 1 fps.
    device_->setActiveFormat(candidate.format);
    device_->setActiveVideoMinFrameDuration(frameDuration);
    device_->setActiveVideoMaxFrameDuration(frameDuration);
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
        savedTime_.reset();
        savedGain_.reset();
        checkMode_.reset();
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
    restoreExposureValues(attempt);
    if (savedPowerLine_ &&
        (!powerLineSet_ || attempt([&] { device_->setPowerLineFrequency(*savedPowerLine_); }))) {
        savedPowerLine_.reset();
        powerLineSet_ = false;
    }
    // The mode in a request of its own: one carrying an automatic mode would refuse the time.
    if (savedExposure_ && attempt([&] { device_->setExposureMode(*savedExposure_); })) {
        savedExposure_.reset();
    }
    if (!failure) {
        attempt([&] { checkExposureReadBack(); });
    }
    // What is still saved is tried again by the deferred restore.
    device_->unlockForConfiguration();
    locked_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CameraSetup::restoreExposureValues(const std::function<bool(const std::function<void()>&)>& attempt) {
    if (!savedTime_ && !savedGain_) {
        return;
    }
    bool manual = false;
    if (!attempt([&] { manual = device_->exposureMode() == ExposureMode::Locked; })) {
        return;
    }
    if (!manual) {
        // Never set by hand in this run, so still the camera's own.
        savedTime_.reset();
        savedGain_.reset();
        return;
    }
    if (savedTime_ && attempt([&] { device_->setExposureTime(*savedTime_); })) {
        savedTime_.reset();
    }
    if (savedGain_ && attempt([&] { device_->setGain(*savedGain_); })) {
        savedGain_.reset();
    }
}

void CameraSetup::checkExposureReadBack() {
    if (!checkMode_) {
        return;
    }
    if (device_->exposureMode() != *checkMode_ || device_->exposureTime() != checkTime_ ||
        device_->gain() != checkGain_) {
        throw camera::CameraError(device_->localizedName() + ": the exposure did not read back as it was.");
    }
    checkMode_.reset();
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
