/*
 * Routes a parsed command to the code that carries it out and returns that code's report. Single
 * captures run as one camera session. The two burst modes instead fill a BurstSteps with callbacks
 * and hand it to runBurst; one set measures in this process, the other starts child workers. An
 * in-process cycle comes back through run as an ordinary efficient sample, so the recursion is one
 * level deep.
 */
#include "probe/measurement_run.h"

#include "platform/error.h"
#include "probe/burst_run.h"
#include "probe/camera_catalogue.h"
#include "probe/session_run.h"
#include "probe/worker_launcher.h"

namespace lightwren {
namespace {

// Each child of a worker-burst gets this long before the watchdog ends it.
constexpr double burstChildLimitSeconds = 90.0;
constexpr double burstCycleSeconds = 1.2;
constexpr double burstWarmupSeconds = 1.0;

// The lambda is the session's camera chooser: a busy camera is refused before authorization is
// attempted, and its CameraBusy kind survives failure classification.
Json runSample(const Options& options) {
    return runCameraSession(options, camera::cameraService(), [&options] {
        auto device = chooseCamera(options);
        if (device->isInUseByAnotherApplication()) {
            throw Error("Kamera sedang dipakai aplikasi lain; probe tidak dimulai.", FailureKind::CameraBusy);
        }
        authorizeCamera();
        return device;
    });
}

// Both callbacks hold a reference to options, so the steps must not outlive it.
BurstSteps inProcessBurst(const Options& options) {
    BurstSteps steps;
    steps.prepare = [&options] {
        chooseCamera(options, CameraMatch::NameOnly);
        authorizeCamera();
    };
    steps.measureCycle = [&options] {
        // Built fresh, not copied: the parent's output path and burst mode stay behind. Copying
        // the burst mode would make run start another burst inside each cycle.
        Options cycle;
        cycle.command = options.command;
        cycle.camera = options.camera;
        cycle.cameraID = options.cameraID;
        cycle.lockExposure = options.lockExposure;
        cycle.captureMode = "efficient";
        cycle.seconds = burstCycleSeconds;
        cycle.warmupSeconds = burstWarmupSeconds;
        cycle.intervalSeconds = options.intervalSeconds;
        return run(cycle);
    };
    return steps;
}

BurstSteps workerBurst(const Options& options) {
    // The parser guarantees a camera name in the burst modes.
    const std::string name = options.camera.value_or("");
    BurstSteps steps;
    steps.workerCycles = true;
    steps.prepare = [name] { runWorker({"authorize", "--camera", name}, burstChildLimitSeconds); };
    // Name and lock are captured by value, so these steps do not depend on the lifetime of
    // options.
    steps.measureCycle = [name, lock = options.lockExposure] {
        std::vector<std::string> arguments{"worker", "--camera", name};
        if (lock) {
            arguments.emplace_back("--lock-exposure");
        }
        return runWorker(arguments, burstChildLimitSeconds);
    };
    return steps;
}

} // namespace

Json run(const Options& options) {
    if (options.command == "authorize") {
        return authorizeReport(options);
    }
    if (options.command == "inspect") {
        return inspectReport();
    }
    // Both burst tests must precede the plain sample test, which would match them too.
    if (options.command == "sample" && options.captureMode == "burst") {
        return runBurst(options, inProcessBurst(options));
    }
    if (options.command == "sample" && options.captureMode == "worker-burst") {
        return runBurst(options, workerBurst(options));
    }
    if (options.command == "sample") {
        return runSample(options);
    }
    if (options.command == "baseline") {
        return runBaselineSession(options);
    }
    throw Error("Gunakan inspect, baseline, sample, authorize, atau worker.");
}

} // namespace lightwren
