#pragma once

#include "platform/json_text.h"

#include <optional>
#include <string>

namespace lightwren {

// One successful reading in the application; immutable once made.
struct LightReading {
    std::string id;        // upper-case 8-4-4-4-12 UUID text
    double date = 0;       // seconds since 2001-01-01 00:00:00 UTC
    double luma = 0;       // 0..1, the room's light as the camera reads it at 1/30 s
    double cpu = 0;        // percent of one core
    double peakMemory = 0; // MiB
    std::string format;
    int width = 0;
    int height = 0;
    // Extra members: the image's own mean and the exposure it was taken at (100 µs units).
    std::optional<double> lumaMean;
    std::optional<double> exposureTime;
    // The camera's own pixel format as V4L2 names it, beside `format` (what the worker measured).
    std::optional<std::string> pixelFormat;

    bool operator==(const LightReading&) const = default;
};

// The object of the eight members named as the fields, plus the extra members that are present.
Json toJson(const LightReading& reading);
// Requires the eight members with their types, reads the extra ones when present; throws
// Error naming the first bad member.
LightReading lightReadingFromJson(const Json& value);

// The wall clock as seconds since 2001-01-01 00:00:00 UTC, the epoch of reading dates.
double referenceDateNow();

} // namespace lightwren
