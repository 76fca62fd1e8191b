#pragma once

#include "display/display_choice.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

// A connected external monitor as the kernel's DRM connectors show it.
struct DrmMonitor {
    DisplayChoice display;
    std::string connector;          // directory name under the DRM root, e.g. "card0-DP-1"
    std::optional<int> bus;         // I2C bus that carries DDC/CI, when the connector names one
    std::vector<std::uint8_t> edid; // the base block (what came of it, when damaged)

    bool operator==(const DrmMonitor&) const = default;
};

// LIGHTWREN_DRM_ROOT when set, else /sys/class/drm.
std::filesystem::path drmRoot();

// Connected connectors, built-in panels (eDP, LVDS, DSI) left out, in the kernel's order (card, then
// connector id); a monitor whose EDID is damaged or missing is listed too, named and identified by
// what can be read (identifyConnectedMonitor). Monitors that share an EDID identity each take an id bound
// to their connector; a lone monitor keeps its EDID id. Never fails: unreadable entries are skipped.
std::vector<DrmMonitor> connectedMonitors(const std::filesystem::path& root);

} // namespace lightwren
