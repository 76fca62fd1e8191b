#pragma once

#include "display/display_choice.h"

#include <optional>
#include <string>
#include <string_view>

namespace lightwren::DisplayControl {

// A tool run that has not ended by then is terminated and counts as failed. A set is up to three
// ddcutil calls of at most 4 s each.
inline constexpr double toolTimeoutSeconds = 13;
// A set counts as taken when the monitor reports a value this close (3 points) to the target.
inline constexpr double acceptedDeviation = 0.03;

// Whether `reported` is the monitor taking `target`: within 3 points, or the nearest step of a coarse
// scale (10 to 32 steps), which is all such a monitor can do.
bool takes(double target, double reported);

// Reads (no target) or sets one monitor's brightness through the brightness tool and returns the
// brightness the tool reports afterwards, a fraction 0..1. Blocks for up to the time limit; never
// call it on the main thread. Throws ProbeError with the user-facing text, or std::system_error when
// the tool cannot be started.
double brightness(const DisplayChoice& display, std::optional<double> set);

// The tool's whole output as one number from 0 to 1; throws ProbeError otherwise.
double parseBrightness(std::string_view output);

// A target as the tool receives it: the shortest text that reads back as the same double, always
// with a fractional part or an exponent, and in exponent form below 0.0001.
std::string targetText(double value);

} // namespace lightwren::DisplayControl
