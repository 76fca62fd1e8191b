#pragma once

#include "display/display_choice.h"
#include "display/restore_journal.h"
#include "platform/json_text.h"
#include "probe/camera_choice.h"
#include "probe/light_reading.h"
#include "studio/studio_clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

// Everything the model asks of the world. The blocking calls are run on background threads by the
// model; the others on the main thread. Tests put fakes here.
struct StudioServices {
    // Throws camera::CameraSourceError when the cameras cannot be listed at all (a broken
    // description); the model shows why and offers no camera.
    std::function<std::vector<CameraChoice>()> cameras;
    // One of "notDetermined", "restricted", "denied", "authorized", "unknown"; a throw counts as
    // "unknown".
    std::function<std::string()> cameraPermission;
    // Blocking: asks for camera access and returns once answered.
    std::function<void()> requestCameraAccess;
    // Blocking: runs the worker child with the arguments and returns its report, or throws.
    std::function<Json(const std::vector<std::string>& arguments, double timeoutSeconds)> runWorker;
    // Checks a worker report and turns it into a reading, or throws with a text fit for the user.
    std::function<LightReading(const Json& report, double wallSeconds)> makeReading;
    std::function<std::vector<DisplayChoice>()> connectedDisplays;
    // Blocking: reads (no target) or sets a monitor's brightness; returns the level reported back.
    std::function<double(const DisplayChoice& display, std::optional<double> set)> brightness;
    // Whether the brightness tool is there to be run.
    std::function<bool()> brightnessToolInstalled;
    // Modal: the location to export to, proposed under the given file name; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& suggestedName)> chooseExportLocation;
    // Opens the system's camera privacy settings, where there are any.
    std::function<void()> openCameraSettings;
    std::shared_ptr<StudioClock> clock;
    double workerTimeoutSeconds = 25;
    // Where monitors' original brightness is kept across a crash; none keeps nothing.
    std::shared_ptr<RestoreJournal> journal;
    // Where the learned brightness curves are kept; none keeps them in memory only.
    std::optional<std::filesystem::path> curves;
};

// The real implementations: camera catalogue, worker child, DRM discovery, lightwren-ddc, system clock,
// the user's restore journal.
StudioServices systemServices();

} // namespace lightwren
