#pragma once

#include "studio_fakes.h"

#include <vector>

namespace lightwren::test {

// Takes one reading per luma through a real session in sensor-test mode, then stops it.
void takeReadings(StudioWorld& world, const std::vector<double>& lumas);

// Takes `count` readings of the same luma quickly, through one session that runs to its end.
void fillReadings(StudioWorld& world, int count, double luma);

// Puts a session into its first capture and holds it there (the worker waits at its gate).
void holdInCapture(StudioWorld& world);

} // namespace lightwren::test
