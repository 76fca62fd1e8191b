#pragma once

#include "platform/json_text.h"
#include "probe/light_reading.h"

#include <optional>
#include <string>

namespace lightwren {

// The members of a worker's report that the application reads; other members are ignored.
struct CaptureReport {
    std::string status;
    std::optional<std::string> error;
    // "cameraBusy", "cameraGone", ... for a failure the application waits out.
    std::optional<std::string> errorKind;
    std::optional<double> lumaMean;
    std::optional<double> lifetimeCPUSeconds;
    std::optional<double> processPeakRSSMiB;
    std::optional<std::string> outputPixelFormat;
    // The camera's own format ("YUYV", "MJPG", "NV12"), where the camera backend names one.
    std::optional<std::string> capturePixelFormat;
    std::optional<int> outputWidth;
    std::optional<int> outputHeight;
    std::optional<bool> cameraConfigurationRestored;
    // What the room reads at a known exposure; absent from workers that did not choose one.
    std::optional<double> sceneLuma;
    std::optional<double> exposureTime;
    // "dark" or "bright" when the exposure ran into an end of its range.
    std::optional<std::string> rangeLimit;

    // By member name; a missing "status" or a member of the wrong type throws Error.
    static CaptureReport decode(const Json& report);

    // A new reading when the report is a complete, plausible measurement; otherwise throws
    // Error with the report's error and kind, else "The camera returned an incomplete
    // measurement." A camera that saw black at its longest exposure is no reading of the room: it
    // throws with the kind CameraCovered.
    // wallSeconds: the whole call, from launching the worker until the report was decoded.
    LightReading reading(double wallSeconds) const;

    bool operator==(const CaptureReport&) const = default;
};

} // namespace lightwren
