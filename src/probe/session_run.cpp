/*
 * Runs one measuring session and turns it into a report. The caller's chooser supplies the device,
 * the setup object configures it, and the collector gathers samples while a timed window tracks
 * clock and CPU. Once the window closes, the camera's actual settings are read, the stream stops,
 * the samples are checked and the report is built. Success and failure both pass through the
 * deferred restore, and failures are then classified by the state of session and device. The
 * baseline run shares the window and report layout but opens no camera.
 */
#include "probe/session_run.h"

#include "luma/scene_light.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/process_metrics.h"
#include "platform/signal_watch.h"
#include "platform/utf8_text.h"
#include "probe/camera_setup.h"
#include "probe/collector.h"
#include "probe/report_writer.h"

#include <algorithm>
#include <cmath>

namespace lightwren {
namespace {

constexpr double photoSpacingSeconds = 5.0;
constexpr double photoWaitSeconds = 8.0;

// Times come from clock::uptime, with runStart <= start <= end: the first gap is reported as
// setup, the second as elapsed. The CPU readings belong to start and end, so setup work is not
// charged to the measurement.
struct Window {
    double runStart = 0;
    double start = 0;
    double end = 0;
    double cpuStart = 0;
    double cpuEnd = 0;
    double peakMiB = 0;
};

// Members every single-session report carries.
Json commonReport(const Options& options, const Window& window, const Collector::Result& result) {
    // A baseline passes an empty result, so it still gets a samples member, as an empty array.
    Json samples = Json::array();
    for (const auto& sample : result.samples) {
        samples.push_back(toJson(sample));
    }
    Json report = Json::object();
    report["status"] = "ok";
    report["mode"] = options.command;
    report["captureMode"] = options.captureMode;
    report["timestamp"] = json_text::iso8601Now();
    report["requestedSeconds"] = options.seconds;
    report["elapsedSeconds"] = window.end - window.start;
    report["setupSeconds"] = window.start - window.runStart;
    report["processCPUPercentOfOneCore"] =
        metrics::cpuPercentOfOneCore(window.cpuStart, window.cpuEnd, window.end - window.start);
    report["processPeakRSSMiB"] = window.peakMiB;
    report["receivedFrames"] = result.receivedFrames;
    report["samples"] = std::move(samples);
    report["limits"] = singleSessionLimits();
    return report;
}

// What the room reads at a known exposure; without one, the image's own mean.
void addSceneMembers(Json& report, const ExposureOutcome& exposure, double lumaMean) {
    report["exposureControl"] = exposure.control;
    if (exposure.gain) {
        report["gain"] = *exposure.gain;
    }
    if (exposure.rangeLimit) {
        report["rangeLimit"] = *exposure.rangeLimit;
    }
    // Without an exposure time there is nothing to relate the image to, so sceneLevel and
    // exposureTime are left out. Their absence tells a reader that sceneLuma is only the image
    // mean.
    if (!exposure.time) {
        report["sceneLuma"] = lumaMean;
        return;
    }
    const double time = *exposure.time;
    report["exposureTime"] = *exposure.time;
    report["sceneLuma"] = sceneLuma(lumaMean, time);
    report["sceneLevel"] = sceneLevel(lumaMean, time);
}

// Shots are scheduled from the window start, not from the previous shot, so capture delays do not
// add up. A 12 s window aims at 0, 5 and 10 s; the last sleep is cut at 12 s and the loop ends
// with three photos.
void takePhotos(const Options& options, CameraSetup& setup, Collector& collector, double windowStart,
                std::FILE* err) {
    const double deadline = windowStart + options.seconds;
    for (int taken = 1; clock::uptime() < deadline; ++taken) {
        // Cleared before the request, so an error found after the wait belongs to this photo and
        // not an earlier one.
        collector.clearPhotoError();
        setup.photoOutput()->capturePhoto(setup.photoPixelFormat(), &collector);
        if (!collector.waitForPhoto(photoWaitSeconds)) {
            // The camera is put back before the timeout is thrown; runCameraSession calls the same
            // restore again when it catches the error.
            setup.deferredRestore(err);
            throw Error("Pengambilan foto melewati batas waktu.");
        }
        if (const auto error = collector.photoError()) {
            throw Error(*error);
        }
        signal_watch::sleepUntil(std::min(deadline, windowStart + photoSpacingSeconds * taken));
    }
}

Json measure(const Options& options, camera::CaptureSession& session, Collector& collector,
             CameraSetup& setup, const CameraChooser& chooseCamera, double runStart, std::FILE* err) {
    const bool photo = options.captureMode == "photo";
    const auto device = chooseCamera();
    ExposurePlan plan;
    plan.mainsHz = options.mainsHz;
    plan.range = options.rangeExposure;
    plan.quick = options.quickWithHint;
    if (options.exposureHint) {
        // The plan takes whole 100 µs units, so 156.4 becomes 156. The parser's limit of 100000
        // keeps the rounded value within int32_t.
        plan.hint = static_cast<std::int32_t>(std::lround(*options.exposureHint));
    }
    // Configuration comes before the window opens, so its time is counted in setupSeconds.
    setup.configure(device, options.captureMode, options.warmupSeconds, options.lockExposure, plan);

    Window window;
    window.runStart = runStart;
    window.cpuStart = metrics::processCPUSeconds();
    window.start = clock::uptime();
    if (photo) {
        takePhotos(options, setup, collector, window.start, err);
    } else if (setup.endsAtFirstSamples()) {
        // The requested seconds act as the time limit here. A worker with 1.2 s needs one sample,
        // so a quick reading can finish well before its window would.
        setup.waitForSamples(minimumSamples(options.seconds, false), options.seconds);
    } else {
        setup.sleepWhileStreaming(options.seconds);
    }
    // The window closes before the read-back and the stop below, which keeps their time and CPU
    // out of the figures.
    window.end = clock::uptime();
    window.cpuEnd = metrics::processCPUSeconds();
    window.peakMiB = metrics::peakResidentMiB();

    // What the camera actually ran, read back from it.
    const camera::DeviceFormat active = device->activeFormat();
    // A zero frame duration makes this infinite; the finite test further down then drops the
    // member, since JSON has no infinity.
    const double configuredFPS = 1.0 / device->activeVideoMinFrameDuration().seconds();
    const bool exposureLocked = device->exposureMode() == camera::ExposureMode::Locked;
    // Must be taken before the restore at the end, so the report describes the settings used for
    // measuring and not those put back.
    const ExposureOutcome exposure = setup.exposureOutcome();
    std::optional<double> frameInterval;
    if (setup.videoOutput() != nullptr) {
        if (camera::CaptureConnection* connection = setup.videoOutput()->connection()) {
            frameInterval = connection->videoMinFrameDuration().seconds();
        }
    }

    // Stopped before the collector is read, so that the samples and output details describe a
    // finished stream.
    session.stopRunning();
    const Collector::Result result = collector.result();
    const Collector::Output output = collector.output();

    // A 30 s video window needs 15 samples, a 30 s photo run 3. The minimum is never below 1,
    // which also keeps the divisor of the mean above zero.
    const int minimum = minimumSamples(options.seconds, photo);
    if (result.samples.empty() || static_cast<int>(result.samples.size()) < minimum) {
        throw Error("Frame tidak cukup: hanya " + std::to_string(result.samples.size()) +
                    " sampel. Hasil tidak sah.");
    }

    Json report = commonReport(options, window, result);
    report["camera"] = device->localizedName();
    report["captureWidth"] = active.width;
    report["captureHeight"] = active.height;
    if (!active.pixelFormat.empty()) {
        report["capturePixelFormat"] = validUtf8(active.pixelFormat);
    }
    if (std::isfinite(configuredFPS)) {
        report["configuredFPS"] = configuredFPS;
    }
    report["exposureLocked"] = exposureLocked;
    // Damaged and empty frames the camera sent: never measured, but a sign of a struggling camera.
    report["skippedFrames"] = session.skippedFrames();
    report["outputWidth"] = output.width;
    report["outputHeight"] = output.height;
    report["outputPixelFormat"] = output.pixelFormat;
    if (frameInterval && std::isfinite(*frameInterval)) {
        report["outputFrameIntervalSeconds"] = *frameInterval;
    }
    double lumaSum = 0;
    for (const auto& sample : result.samples) {
        lumaSum += sample.luma;
    }
    const double lumaMean = lumaSum / static_cast<double>(result.samples.size());
    report["lumaMean"] = lumaMean;
    // Set for workers without an exposure lock; other runs report the plain mean without scene
    // members.
    if (options.rangeExposure) {
        addSceneMembers(report, exposure, lumaMean);
    }

    // A restore that fails leaves the report without its restored marks; the deferred restore then
    // tries again and says why on stderr.
    try {
        // The marks follow the call, so a throw skips both of them while the measured report is
        // still returned.
        setup.restoreCamera();
        report["cameraConfigurationRestored"] = true;
        if (options.lockExposure) {
            report["exposureRestored"] = true;
        }
    } catch (const std::exception&) {
    }
    return report;
}

} // namespace

// The cast truncates: 5 s of video gives 2.5 and so 2, and a worker's 1.2 s gives 0.6, which
// becomes 0 and is lifted to 1.
int minimumSamples(double seconds, bool photo) {
    const double minimum = photo ? seconds / 10.0 : seconds * 0.5;
    return std::max(1, static_cast<int>(minimum));
}

Json runCameraSession(const Options& options, camera::CameraService& service,
                      const CameraChooser& chooseCamera, std::FILE* err) {
    // Declared in this order so the session stops before the collector it delivers to goes away.
    Collector collector;
    const auto session = service.makeSession();
    // Declared last and so destroyed first, while the session and collector it refers to still
    // exist.
    CameraSetup setup(*session, collector);
    const double runStart = clock::uptime();
    std::shared_ptr<camera::CameraDevice> chosen;
    // Wraps the chooser to keep the device for the catch blocks, which lie outside measure. If
    // choosing itself throws, chosen stays null and classification skips the device questions.
    const CameraChooser remembered = [&] {
        chosen = chooseCamera();
        return chosen;
    };
    try {
        Json report = measure(options, *session, collector, setup, remembered, runStart, err);
        // Needed on success too: measure swallows a failed restore, and this is the second attempt
        // that can report it.
        setup.deferredRestore(err);
        return report;
    } catch (const Error& error) {
        // Each handler restores first and only then classifies or rethrows, so the camera is
        // handled before the error leaves.
        setup.deferredRestore(err);
        throw classifiedFailure(error.what(), error.kind(), *session, chosen.get());
    } catch (const camera::CameraError& error) {
        setup.deferredRestore(err);
        // A CameraError is passed on as Other, which leaves the session and device checks free to
        // find a more exact kind.
        throw classifiedFailure(error.what(), FailureKind::Other, *session, chosen.get());
    } catch (...) {
        setup.deferredRestore(err);
        throw;
    }
}

Error classifiedFailure(const std::string& text, FailureKind kind, const camera::CaptureSession& session,
                        const camera::CameraDevice* device) {
    // A kind set where the failure arose wins over anything deduced here, and its text is kept.
    if (kind != FailureKind::Other) {
        return Error(text, kind);
    }
    // This case replaces the text, because the step that failed is just a result of giving the
    // camera up. The device cases below keep the original text and change only the kind.
    if (session.yieldedToAnotherApplication()) {
        return Error("Kamera dilepas untuk aplikasi lain; pengukuran dilewati.", FailureKind::CameraBusy);
    }
    // Whatever the step that failed, a camera that went or that another program now streams is why.
    if (device != nullptr) {
        // Asked before the in-use test, so an unplugged camera is reported as gone and not as
        // busy.
        if (!device->isConnected()) {
            return Error(text, FailureKind::CameraGone);
        }
        if (device->isInUseByAnotherApplication()) {
            return Error(text, FailureKind::CameraBusy);
        }
    }
    return Error(text, kind);
}

// Samples CPU and clock in the same order as measure, around a plain sleep, so its figures can be
// set beside those of a camera run. Setup time is close to zero, as just the first CPU reading
// lies between runStart and start.
Json runBaselineSession(const Options& options) {
    Window window;
    window.runStart = clock::uptime();
    window.cpuStart = metrics::processCPUSeconds();
    window.start = clock::uptime();
    signal_watch::sleepFor(options.seconds);
    window.end = clock::uptime();
    window.cpuEnd = metrics::processCPUSeconds();
    window.peakMiB = metrics::peakResidentMiB();
    Json report = commonReport(options, window, Collector::Result{});
    if (options.lockExposure) {
        report["exposureRestored"] = true;
    }
    return report;
}

} // namespace lightwren
