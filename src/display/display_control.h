#pragma once

#include "display/display_choice.h"

#include <optional>
#include <string>
#include <string_view>

namespace lightwren::DisplayControl {

// lightwren-ddc gives each ddcutil call this long: a monitor just out of standby may take 3 s a call.
inline constexpr double ddcutilCallSeconds = 4;
// Its most calls for one set: read the scale, write, read back, and write and read again when the
// monitor answers on another scale.
inline constexpr int ddcutilCallsPerSet = 5;
// A tool run that has not ended by then is terminated and counts as failed. It outlasts every call
// of a set, so a write that landed is never cut off and reported as failed, and a stuck ddcutil is
// reported by lightwren-ddc itself.
inline constexpr double toolTimeoutSeconds = ddcutilCallsPerSet * ddcutilCallSeconds + 1;
// A set counts as taken when the monitor reports a value this close (3 points) to the target.
inline constexpr double acceptedDeviation = 0.03;

// Whether `reported` is the monitor taking `target`: within 3 points, or the nearest step of a coarse
// scale (10 to 32 steps), which is all such a monitor can do.
bool takes(double target, double reported);

// Reads (no target) or sets one monitor's brightness through the brightness tool and returns the
// brightness the tool reports afterwards, a fraction 0..1. Blocks for up to the time limit; never
// call it on the main thread. Throws Error with the user-facing text, or std::system_error when
// the tool cannot be started.
double brightness(const DisplayChoice& display, std::optional<double> set);
// The same with another limit for the tool's run.
double brightnessWithin(const DisplayChoice& display, std::optional<double> set, double timeoutSeconds);

// The tool's whole output as one number from 0 to 1; throws Error otherwise.
double parseBrightness(std::string_view output);

// A target as the tool receives it: the shortest text that reads back as the same double, always
// with a fractional part or an exponent, and in exponent form below 0.0001.
std::string targetText(double value);

} // namespace lightwren::DisplayControl
