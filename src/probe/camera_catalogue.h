#pragma once

#include "platform/camera/camera_service.h"
#include "platform/json_text.h"
#include "probe/camera_choice.h"
#include "probe/options.h"

#include <memory>
#include <string>
#include <vector>

namespace lightwren {

// The cameras of the camera service, in its order, read afresh on every call.
std::vector<std::shared_ptr<camera::CameraDevice>> cameras();

// The cameras whose identifier (when `cameraID` is given) or else exact name equals the option.
std::vector<std::shared_ptr<camera::CameraDevice>> matchingCameras(const Options& options);

enum class CameraMatch {
    IdentifierOrName, // `authorize` and single-session runs
    NameOnly,         // burst runs: an absent name matches nothing
};

// The one camera the options name; zero or several matches throw Error (the permission text
// when none matched and access is denied, since refused cameras are not listed).
std::shared_ptr<camera::CameraDevice> chooseCamera(const Options& options,
                                                   CameraMatch match = CameraMatch::IdentifierOrName);

// Returns once camera access is granted, asking first when it was never asked and waiting for the
// answer at most `answerWaitSeconds`; throws Error otherwise.
void authorizeCamera(double answerWaitSeconds = 60.0);

// The current permission as its status name ("authorized", "denied", ...); asks nothing.
std::string cameraPermission();

// The camera list as the desktop offers it.
std::vector<CameraChoice> cameraChoices();

// The reports of the `inspect` and `authorize` commands.
Json inspectReport();
Json authorizeReport(const Options& options);

} // namespace lightwren
