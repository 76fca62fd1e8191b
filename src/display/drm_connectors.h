#pragma once

#include "display/display_choice.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

// A connected external monitor as the kernel's DRM connectors show it.
struct DrmMonitor {
    DisplayChoice display;
    std::string connector;  // directory name under the DRM root, e.g. "card0-DP-1"
    std::optional<int> bus; // I2C bus that carries DDC/CI, when the connector names one
};

// LIGHTWREN_DRM_ROOT when set, else /sys/class/drm.
std::filesystem::path drmRoot();

// Connected connectors with a valid EDID, built-in panels (eDP, LVDS, DSI) left out, in the
// kernel's order (card, then connector id). Never fails: unreadable entries are skipped.
std::vector<DrmMonitor> connectedMonitors(const std::filesystem::path& root);

} // namespace lightwren
