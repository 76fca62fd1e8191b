/*
 * Turns a worker's JSON report into a checked light reading in two steps. Decoding copies the
 * members by name and fails on a wrong type, but judges no value. Building the reading then
 * accepts or refuses the values as a whole. An absent optional member therefore survives decoding
 * and is only refused, or given a fallback, in the second step.
 */
#include "probe/capture_report.h"

#include "platform/error.h"
#include "probe/json_members.h"
#include "probe/v4l2_format_name.h"

#include <cmath>

namespace lightwren {
namespace {

// Below this, at the longest exposure the camera has, nothing reaches the sensor.
constexpr double coveredLumaMean = 0.01;

} // namespace

CaptureReport CaptureReport::decode(const Json& report) {
    using namespace json_members;
    // Without this check an array or a number would fail below with a misleading message about a
    // missing "status".
    if (!report.is_object()) {
        throw Error("The worker's report is not a JSON object.");
    }
    CaptureReport decoded;
    decoded.status = text(report, "status");
    decoded.error = optionalText(report, "error");
    decoded.errorKind = optionalText(report, "errorKind");
    decoded.lumaMean = optionalNumber(report, "lumaMean");
    decoded.lifetimeCPUSeconds = optionalNumber(report, "lifetimeCPUSeconds");
    decoded.processPeakRSSMiB = optionalNumber(report, "processPeakRSSMiB");
    decoded.outputPixelFormat = optionalText(report, "outputPixelFormat");
    decoded.capturePixelFormat = optionalText(report, "capturePixelFormat");
    decoded.outputWidth = optionalInteger(report, "outputWidth");
    decoded.outputHeight = optionalInteger(report, "outputHeight");
    decoded.cameraConfigurationRestored = optionalBoolean(report, "cameraConfigurationRestored");
    decoded.sceneLuma = optionalNumber(report, "sceneLuma");
    decoded.exposureTime = optionalNumber(report, "exposureTime");
    decoded.rangeLimit = optionalText(report, "rangeLimit");
    return decoded;
}

LightReading CaptureReport::reading(double wallSeconds) const {
    const auto finite = [](const std::optional<double>& value) { return value && std::isfinite(*value); };
    // Each finite() stands before the first dereference of its value, and && stops at the first
    // false, so an empty optional is never read. An absent cameraConfigurationRestored compares
    // unequal to true and refuses the report. sceneLuma and exposureTime may be absent, but must
    // be in range when present.
    const bool accepted = status == "ok" && cameraConfigurationRestored == true && finite(lumaMean) &&
                          *lumaMean >= 0.0 && *lumaMean <= 1.0 && finite(lifetimeCPUSeconds) &&
                          *lifetimeCPUSeconds >= 0.0 && finite(processPeakRSSMiB) &&
                          *processPeakRSSMiB > 0.0 && std::isfinite(wallSeconds) && wallSeconds > 0.0 &&
                          // A huge CPU time over a short capture overflows to infinity.
                          std::isfinite(*lifetimeCPUSeconds * 100.0 / wallSeconds) &&
                          (!sceneLuma || (finite(sceneLuma) && *sceneLuma >= 0.0 && *sceneLuma <= 1.0)) &&
                          (!exposureTime || (finite(exposureTime) && *exposureTime > 0.0));
    if (!accepted) {
        throw Error(error.value_or("The camera returned an incomplete measurement."),
                    failureKindFromName(errorKind.value_or("")));
    }
    // Both conditions are needed: a mean of 0.02 at the "dark" end is still a reading, while 0.005
    // there throws. The mean is known to be present because acceptance was checked first.
    if (rangeLimit == "dark" && *lumaMean < coveredLumaMean) {
        throw Error("The camera sees nothing.", FailureKind::CameraCovered);
    }
    LightReading reading;
    reading.id = json_text::randomUuid();
    reading.date = referenceDateNow();
    // The room's light where the worker measured at a known exposure, else the image's own.
    reading.luma = sceneLuma.value_or(*lumaMean);
    reading.lumaMean = *lumaMean;
    reading.exposureTime = exposureTime;
    // Percent of one core: 0.5 CPU seconds over a 4 second call give 12.5. Several busy threads
    // can take it above 100.
    reading.cpu = *lifetimeCPUSeconds * 100.0 / wallSeconds;
    reading.peakMemory = *processPeakRSSMiB;
    reading.format = outputPixelFormat.value_or("Unknown");
    // A camera whose backend names no format of its own sends frames in the measured one.
    reading.pixelFormat = capturePixelFormat ? capturePixelFormat : v4l2FormatName(reading.format);
    reading.width = outputWidth.value_or(0);
    reading.height = outputHeight.value_or(0);
    return reading;
}

} // namespace lightwren
