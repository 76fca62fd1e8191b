#include "curve/curve_book.h"
#include "display/brightness_tool.h"
#include "display/display_control.h"
#include "probe/camera_catalogue.h"
#include "probe/capture_report.h"
#include "probe/worker_launcher.h"
#include "studio/studio_services.h"

#include <exception>

namespace lightwren {

StudioServices systemServices() {
    StudioServices services;
    services.cameras = cameraChoices;
    services.cameraPermission = cameraPermission;
    services.requestCameraAccess = [] {
        // Only the asking matters; the session reads the permission afterwards.
        try {
            authorizeCamera();
        } catch (const std::exception&) {
        }
    };
    services.runWorker = runWorker;
    services.makeReading = [](const Json& report, double wallSeconds) {
        return CaptureReport::decode(report).reading(wallSeconds);
    };
    services.connectedDisplays = DisplayChoice::connected;
    services.brightness = DisplayControl::brightness;
    services.brightnessToolInstalled = brightnessToolInstalled;
    // The application shell supplies the save dialog; there is no settings page for cameras on Linux.
    services.clock = systemClock();
    services.journal = std::make_shared<RestoreJournal>(RestoreJournal::standardFile());
    services.curves = CurveBook::standardFile();
    return services;
}

} // namespace lightwren
