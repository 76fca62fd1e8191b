/*
 * Answers three questions from the camera service: which cameras there are, which single one the
 * options mean, and whether access to it is granted. Nothing is kept between calls; lists start
 * from cameras(), so each reflects the devices at that moment. Choosing and authorizing are
 * separate steps that report failure by throwing Error. authorizeReport chooses first, so options
 * that fit no single camera fail before the user is asked for permission.
 */
#include "probe/camera_catalogue.h"

#include "platform/error.h"
#include "platform/signal_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lightwren {
namespace {

using camera::CameraDevice;
using camera::ExposureMode;
using camera::PermissionStatus;

constexpr const char* notExactlyOneCamera = "Kamera harus cocok dengan tepat satu nama dari inspect.";
constexpr const char* notGranted =
    "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.";

} // namespace

std::vector<std::shared_ptr<CameraDevice>> cameras() {
    return camera::cameraService().devices();
}

std::vector<std::shared_ptr<CameraDevice>> matchingCameras(const Options& options) {
    std::vector<std::shared_ptr<CameraDevice>> result;
    // Past this check one of the two options is set, which the dereferences in the loop rely on.
    if (!options.cameraID && !options.camera) {
        return result;
    }
    for (auto& device : cameras()) {
        // The identifier wins: when both options are given, the name is not compared at all.
        const bool match = options.cameraID ? device->uniqueID() == *options.cameraID
                                            : device->localizedName() == *options.camera;
        if (match) {
            // Moving out is fine because cameras() returned a vector by value that only this loop
            // uses.
            result.push_back(std::move(device));
        }
    }
    return result;
}

std::shared_ptr<CameraDevice> chooseCamera(const Options& options, CameraMatch match) {
    std::vector<std::shared_ptr<CameraDevice>> matches;
    // Here an identifier in the options is ignored, and without a name the list stays empty and
    // ends in the throw below.
    if (match == CameraMatch::NameOnly) {
        if (options.camera) {
            for (auto& device : cameras()) {
                if (device->localizedName() == *options.camera) {
                    matches.push_back(std::move(device));
                }
            }
        }
    } else if (options.cameraID) {
        if (auto device = camera::cameraService().device(*options.cameraID)) {
            matches.push_back(std::move(device));
        }
    } else {
        // No identifier is set on this path, so names decide: two cameras with the same name give
        // two matches and are refused.
        matches = matchingCameras(options);
    }
    if (matches.size() != 1) {
        // Cameras this user may not open are not listed at all: the permission is what to fix.
        const auto status = camera::cameraService().authorizationStatus();
        if (matches.empty() &&
            (status == PermissionStatus::Denied || status == PermissionStatus::Restricted)) {
            throw Error(notGranted);
        }
        // A camera asked for by its identifier that is not there was unplugged (or is suspended).
        const bool gone = matches.empty() && match == CameraMatch::IdentifierOrName && options.cameraID;
        // CameraGone needs an identifier lookup that found nothing; an unknown or ambiguous name
        // is Other.
        throw Error(notExactlyOneCamera, gone ? FailureKind::CameraGone : FailureKind::Other);
    }
    return matches.front();
}

void authorizeCamera(double answerWaitSeconds) {
    auto& service = camera::cameraService();
    if (service.authorizationStatus() == PermissionStatus::NotDetermined) {
        // Shared with the handler, which may still run after a timed-out wait has returned.
        struct Answer {
            std::mutex mutex;
            std::condition_variable arrived;
            bool answered = false;
        };
        auto answer = std::make_shared<Answer>();
        // The handler's argument is ignored, since the status read after the wait decides.
        service.requestAccess([answer](bool) {
            {
                // Set under the mutex, so the waiter cannot test the flag, miss the notification
                // and then sleep on.
                std::lock_guard lock(answer->mutex);
                answer->answered = true;
            }
            answer->arrived.notify_all();
        });
        // Locked only after the request, so a handler that runs at once can take the mutex; the
        // predicate then finds its answer already there.
        std::unique_lock lock(answer->mutex);
        const bool answered = signal_watch::waitFor(answerWaitSeconds, [&](auto slice) {
            return answer->arrived.wait_for(lock, slice, [&] { return answer->answered; });
        });
        if (!answered) {
            throw Error("Izin kamera belum dijawab. Jalankan ulang setelah memberikan izin.");
        }
    }
    // Also catches a refusal from before this call, where nothing was asked.
    if (service.authorizationStatus() != PermissionStatus::Authorized) {
        throw Error(notGranted);
    }
}

std::string cameraPermission() {
    return camera::permissionStatusName(camera::cameraService().authorizationStatus());
}

std::vector<CameraChoice> cameraChoices() {
    std::vector<CameraChoice> choices;
    for (const auto& device : cameras()) {
        const camera::ExposureControls controls = device->exposureControls();
        // Manual control is tested first, so a camera that also has a readable time still counts
        // as "manual".
        choices.push_back({device->uniqueID(), device->localizedName(),
                           device->isExposureModeSupported(ExposureMode::Locked),
                           device->isInUseByAnotherApplication(),
                           controls.manual         ? "manual"
                           : controls.timeReadable ? "auto-only"
                                                   : "none"});
    }
    return choices;
}

Json inspectReport() {
    // Starts as an array, so having no cameras is reported as an empty list.
    Json list = Json::array();
    for (const auto& device : cameras()) {
        list.push_back(
            {{"name", device->localizedName()},
             {"busy", device->isInUseByAnotherApplication()},
             {"exposureLockSupported", device->isExposureModeSupported(ExposureMode::Locked)},
             {"autoExposureSupported", device->isExposureModeSupported(ExposureMode::ContinuousAuto)}});
    }
    return {{"status", "ok"}, {"cameraPermission", cameraPermission()}, {"cameras", std::move(list)}};
}

Json authorizeReport(const Options& options) {
    // Called for its throw alone; the chosen device is not needed.
    chooseCamera(options);
    authorizeCamera();
    return {{"status", "ok"}, {"cameraPermission", cameraPermission()}};
}

} // namespace lightwren
