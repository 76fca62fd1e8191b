#pragma once

#include "display/display_choice.h"

#include <optional>
#include <string>
#include <string_view>

namespace lightwren::DisplayControl {

// How long a request may take in the helper: it waits behind the others queued for its bus, for
// the bus lock another program may hold (3 s) and for the monitor's retries. One not answered by
// then counts as failed.
inline constexpr double requestLimitSeconds = 21;
// A set counts as taken when the monitor reports a value this close (3 points) to the target.
inline constexpr double acceptedDeviation = 0.03;

// Said of a monitor that did not take a brightness asked of it.
inline constexpr const char* rejectedMessage = "The display did not accept the requested brightness.";

// Whether `reported` is the monitor taking `target`: within 3 points, or the nearest step of a coarse
// scale (10 to 32 steps), which is all such a monitor can do.
bool takes(double target, double reported);

// Reads (no target) or sets one monitor's brightness through the process's helper (`lightwren-ddc
// serve`) and returns the brightness it reports, a fraction 0..1: for a set the value written, which
// the next read confirms. Blocks for up to the time limit; never call it on the main thread. Throws
// Error with the user-facing text.
double brightness(const DisplayChoice& display, std::optional<double> set);
// The same with another limit for the request.
double brightnessWithin(const DisplayChoice& display, std::optional<double> set, double timeoutSeconds);

// A whole text as one number from 0 to 1 (a target on the tool's command line); throws Error otherwise.
double parseBrightness(std::string_view output);

// A fraction as the tool prints it: the shortest text that reads back as the same double, always
// with a fractional part or an exponent, and in exponent form below 0.0001.
std::string targetText(double value);

} // namespace lightwren::DisplayControl
