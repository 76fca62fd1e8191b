#pragma once

namespace lightwren::clock {

// System uptime in seconds from CLOCK_MONOTONIC: the probe's time base.
double uptime();
// Sleeps the calling thread; non-positive durations return at once.
void sleepFor(double seconds);
// Sleeps until the given uptime, if it lies ahead.
void sleepUntil(double uptimeSeconds);

} // namespace lightwren::clock
