#pragma once

#include "platform/json_text.h"
#include "probe/options.h"

#include <functional>

namespace lightwren {

// What a burst needs from the outside: its preparation, one measured cycle, and time.
struct BurstSteps {
    std::function<void()> prepare;      // choose and authorize the camera once
    std::function<Json()> measureCycle; // one cycle's report (in-process run or a worker)
    bool workerCycles = false;          // cycles are child processes: report their figures
    std::function<double()> uptime;     // defaults to the system uptime
    std::function<void(double)> sleepUntil;
};

// Repeats short cycles every `intervalSeconds` until `seconds` have passed and merges their reports
// into the last one: samples re-timed from the burst's start, summed frames, the burst's own CPU and
// memory figures and notes. A cycle that fails, or did not restore the camera, ends the burst.
Json runBurst(const Options& options, BurstSteps steps);

// The notes a burst report puts before those of its last cycle.
Json burstLimits(double intervalSeconds);

} // namespace lightwren
