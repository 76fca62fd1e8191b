#pragma once

#include <optional>

namespace lightwren::metrics {

// CPU seconds (user + system) of this process so far.
double processCPUSeconds();
// CPU seconds of this process's terminated and waited-for children.
double childrenCPUSeconds();
// Peak resident set size of this process's own program in MiB (not a parent's from before exec).
double peakResidentMiB();
// Current resident set size in MiB, when it can be read.
std::optional<double> currentResidentMiB();
// CPU share of one core in percent; not finite when no time passed.
double cpuPercentOfOneCore(double cpuStart, double cpuEnd, double elapsedSeconds);

} // namespace lightwren::metrics
