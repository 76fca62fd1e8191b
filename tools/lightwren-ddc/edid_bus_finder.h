#pragma once

#include "display/drm_connectors.h"
#include "library_monitor.h"

#include <mutex>
#include <optional>
#include <vector>

namespace lightwren::ddc {

// The I2C bus of a monitor whose connector names none (NVIDIA's own driver, some docks and
// DisplayLink adapters link no bus): the bus on which libddcutil found a display with the same EDID.
// The library's detection is asked rather than the buses, as it passes over buses that are not
// displays'. Its list is read again after the library looked at the buses again; a monitor not in it
// has the library look again, once for each change in the connected monitors. Thread-safe.
class EdidBusFinder {
public:
    // `connected`: the monitors as discovery saw them when the library started.
    explicit EdidBusFinder(std::vector<DrmMonitor> connected) : lookedAgainFor_(std::move(connected)) {}

    // The library must be started. Throws DdcFault saying why no one bus carries its EDID.
    int busOf(const DrmMonitor& monitor, const std::vector<DrmMonitor>& connected);

private:
    std::vector<int> busesCarrying(const DrmMonitor& monitor, const std::vector<DrmMonitor>& connected);
    [[noreturn]] static void noBusCarries(const DrmMonitor& monitor);

    std::mutex mutex_;
    std::optional<unsigned> detection_;
    std::vector<DetectedDisplay> displays_;
    std::vector<DrmMonitor> lookedAgainFor_;
};

} // namespace lightwren::ddc
