/*
 * Reads the monotonic clock as seconds in a double and builds both sleeps on it; sleepUntil turns
 * its target into a remaining duration for sleepFor.
 */
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <time.h>

namespace lightwren::clock {

double uptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleepFor(double seconds) {
    // Negated so that NaN, which fails every comparison, returns at once.
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void sleepUntil(double uptimeSeconds) {
    sleepFor(uptimeSeconds - uptime());
}

} // namespace lightwren::clock
