#pragma once

#include "platform/camera/camera_service.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

class Collector;

// A device format with one of its frame-rate ranges.
struct CaptureCandidate {
    camera::DeviceFormat format;
    camera::FrameRateRange range;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The smallest format at the lowest frame rate at least 1 fps; ties go to the earlier candidate.
std::optional<CaptureCandidate> chooseCandidate(const std::vector<camera::DeviceFormat>& formats);

// The shortest frame duration of the format, at most one second, that still holds an exposure of
// `time` (100 µs units); the longest when none does.
camera::MediaTime frameDurationForExposure(const camera::DeviceFormat& format, std::int32_t time);

// How one single-session capture mode configures the camera.
struct CaptureModeSetup {
    camera::SessionPreset preset = camera::SessionPreset::Low;
    bool photo = false;
    std::vector<camera::FourCC> pixelFormats; // in order of preference
    bool requestSize = false;                 // ask the output for the candidate's size
    bool holdLock = false;                    // keep the configuration lock until the restore
    bool limitConnection = false;             // at most one delivered frame a second
};

// The setup of "reference", "luma", "efficient", "held" or "photo"; throws Error otherwise.
CaptureModeSetup captureModeSetup(const std::string& captureMode);

// How a reading chooses its exposure.
struct ExposurePlan {
    bool range = false;               // measure at a manual exposure ranged for the room
    std::optional<std::int32_t> hint; // start there (100 µs units) instead of at the camera's own
    bool quick = false;               // with a hint: its rate, no warm-up, the first sample only
    // Lamps flicker at twice this: the camera's mains filter is set to it for the reading, and
    // exposures of 10 ms or more are whole half periods.
    std::optional<int> mainsHz;
};

// The exposure a reading was measured at.
struct ExposureOutcome {
    std::string control = "none"; // "manual", "auto-only" or "none"
    std::optional<std::int32_t> time;
    std::optional<std::int32_t> gain;
    std::optional<std::string> rangeLimit; // "dark" or "bright" when the time ran into an end
};

// Opens a camera in a small, slow configuration and puts its own settings back afterwards.
// The session and the collector must outlive this object.
class CameraSetup {
public:
    CameraSetup(camera::CaptureSession& session, Collector& collector);
    CameraSetup(const CameraSetup&) = delete;
    CameraSetup& operator=(const CameraSetup&) = delete;

    // Everything up to the collector reset that opens the measurement window. Throws Error with
    // the setup's texts, or camera::CameraError with the platform's.
    void configure(const std::shared_ptr<camera::CameraDevice>& device, const std::string& captureMode,
                   double warmupSeconds, bool lockExposure, ExposurePlan plan = {});
    // After a ranged configure; an automatic camera's time is read when asked, at the window's end.
    ExposureOutcome exposureOutcome() const;

    // Sleeps while frames flow; throws Error at once when the camera stops (unplugged, or a
    // change it refused).
    void sleepWhileStreaming(double seconds);
    // A reading that started at an exposure known to fit streams at the rate that exposure needs
    // and ends with its first sample, instead of a whole window.
    bool endsAtFirstSamples() const { return quick_; }
    // Until the collector holds `count` samples, or `ceilingSeconds` passed.
    void waitForSamples(int count, double ceilingSeconds);

    // Puts back the saved format, frame durations, exposure time, gain and mode, each on its own
    // (time and gain while still manual, then the mode); throws the
    // lock's error, or the first setting's that failed (the others are still put back). An unplugged
    // camera has nothing left to restore.
    void restoreCamera();
    // Stops the session and restores whatever is still saved; a failure only goes to `err`.
    void deferredRestore(std::FILE* err = stderr) noexcept;

    camera::VideoOutput* videoOutput() const { return videoOutput_.get(); }
    camera::PhotoOutput* photoOutput() const { return photoOutput_.get(); }
    camera::FourCC photoPixelFormat() const { return photoPixelFormat_; }

private:
    void configureSteps(const std::shared_ptr<camera::CameraDevice>& device, const std::string& captureMode,
                        double warmupSeconds, bool lockExposure, const ExposurePlan& plan);
    void setManual(std::int32_t time);
    // Sets the time while streaming; returns when the write was done.
    double writeTime(std::int32_t time);
    std::int32_t timeTaken(std::int32_t requested) const;
    // The nearest flicker-free time to `time` in [low, high], or `time` without a mains frequency.
    std::int32_t flickerFree(std::int32_t time, std::int32_t low, std::int32_t high) const;
    void rangeExposure(std::optional<std::int32_t> hint);
    // A time shorter than one mains half period that fits goes to the half period when the image
    // would still not be too bright there: a bright room reads at 10 ms, clear of the flicker.
    void preferFlickerFree(std::int32_t& time, double& mean, std::int32_t low, std::int32_t high);
    double waitForExposure(double before, std::optional<double> expected, bool judge, double writtenAt);
    void restoreExposureValues(const std::function<bool(const std::function<void()>&)>& attempt);
    void checkExposureReadBack();
    void warmUp(double seconds);
    void waitForStartFrames();
    // After a quick start whose exposure no longer fits a darker room: the slowest rate, then ranging
    // goes on from where it stopped.
    void rangeAtSlowestRate(camera::MediaTime slowest);
    [[noreturn]] void failStopped() const;
    void addVideoOutput(const CaptureModeSetup& mode, const CaptureCandidate& candidate);
    void addPhotoOutput();
    void applyCandidate(const CaptureCandidate& candidate, camera::MediaTime frameDuration);
    bool somethingSaved() const {
        return savedFormat_.has_value() || savedExposure_.has_value() || savedTime_.has_value() ||
               savedGain_.has_value() || checkMode_.has_value() || savedPowerLine_.has_value();
    }

    camera::CaptureSession& session_;
    Collector& collector_;
    std::shared_ptr<camera::VideoOutput> videoOutput_;
    std::shared_ptr<camera::PhotoOutput> photoOutput_;
    camera::FourCC photoPixelFormat_ = 0;

    // The snapshot of the camera's own settings, held until restored.
    std::shared_ptr<camera::CameraDevice> device_;
    std::optional<camera::DeviceFormat> savedFormat_;
    camera::MediaTime savedMinDuration_ = camera::MediaTime::invalid();
    camera::MediaTime savedMaxDuration_ = camera::MediaTime::invalid();
    std::optional<camera::ExposureMode> savedExposure_;
    std::optional<std::int32_t> savedTime_;
    std::optional<std::int32_t> savedGain_;
    std::optional<std::int32_t> savedPowerLine_;
    bool powerLineSet_ = false;
    int mainsHz_ = 0;
    // What the restore reads back to check the exposure went back whole.
    std::optional<camera::ExposureMode> checkMode_;
    std::optional<std::int32_t> checkTime_;
    std::optional<std::int32_t> checkGain_;
    camera::ExposureControls controls_;
    ExposureOutcome exposure_;
    bool locked_ = false;
    bool quick_ = false;
    bool timeChangedWhileStreaming_ = false;
};

} // namespace lightwren
