#pragma once

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::test {

// One monitor on an emulated I2C bus (tools/emulated-i2c); the defaults are a well-behaved monitor.
struct EmulatedMonitor {
    int bus = 3;
    std::string connector = "card0-DP-1";
    std::vector<std::uint8_t> edid;
    // What the bus itself answers, when it differs from the connector's EDID.
    std::optional<std::vector<std::uint8_t>> busEdid;
    int brightness = 70;
    int maximum = 100;
    int gapMs = 40;
    int replyMs = 30;
    int steps = 0;
    bool ddc = true;
    bool refusedOnce = false;
    bool asleep = false;
    int transferMs = 0;
    bool keepsLevel = false;
    // false: its connector links no bus, as behind NVIDIA's driver; its /dev/i2c-N still answers.
    bool namesBus = true;
    std::string adapterName; // empty: the emulation's own (DPDDC-B, ...)
};

// A description of emulated buses in a directory of its own, and what a test reads back from them.
// Programs see the monitors when run with environment().
class EmulatedBuses {
public:
    explicit EmulatedBuses(const std::vector<EmulatedMonitor>& monitors = {});

    // Plugs in another monitor, or replaces the one on its bus (level and counts start afresh);
    // programs started from now on see it.
    void add(const EmulatedMonitor& monitor);

    // LD_PRELOAD and the description, plus LIGHTWREN_DRM_ROOT for our own discovery.
    Environment environment() const;
    std::filesystem::path drmRoot() const { return directory_.path() / "root/sys/class/drm"; }
    // The folder standing in for /dev.
    std::filesystem::path devRoot() const { return directory_.path() / "root/dev"; }

    int brightness(int bus) const;
    // Complete DDC/CI requests the monitor took, and those it refused for coming too soon.
    long transactions(int bus) const;
    long refused(int bus) const;
    // Standby as the host's blanking makes it: the monitor NAKs all but its EDID, its connector's
    // dpms reads Off.
    void setAsleep(int bus, bool asleep) const;
    // Its cable pulled or put back: nothing answers on its bus meanwhile (the node stays), and its
    // connector says "disconnected".
    void setPlugged(int bus, bool plugged) const;
    // Changes how the monitor behaves while programs run: members of its description ("transferMs",
    // "replyMs", "keepsLevel", "ddc"); an empty object puts it back as described.
    void behave(int bus, const std::string& changesJson) const;
    // Closes its device node to this user (as outside the i2c group), or opens it again.
    void denyAccess(int bus, bool denied) const;

private:
    void describe();
    void mark(int bus, const std::string& marker, bool present) const;
    long stateValue(int bus, const std::string& key) const;

    TempDir directory_;
    std::vector<EmulatedMonitor> monitors_;
};

} // namespace lightwren::test
