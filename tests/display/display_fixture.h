#pragma once

#include "display/display_choice.h"
#include "support/emulated_buses.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lightwren {
inline void PrintTo(const DisplayChoice& display, std::ostream* out) {
    *out << '{' << display.id << ", \"" << display.name << '"'
         << (display.edidDamaged ? ", EDID damaged}" : "}");
}
} // namespace lightwren

namespace lightwren::test {

// The committed DRM fixtures: desk/ (panel, two identical monitors, a free port, a bad EDID) and edid/.
std::filesystem::path drmData();
std::vector<std::uint8_t> edidBytes(const std::string& name);
// The id the desk fixture's monitors carry (EDIDs dell-a on DP-1, bus 7; dell-b on HDMI-A-1, bus 4).
inline constexpr const char* deskLeftId = "2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53";
inline constexpr const char* deskRightId = "21C71DB3-97F9-5E17-85A3-DA3392A99271";

// Sets or removes an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A DRM root built in a temporary directory.
class DrmTree {
public:
    // bus: an i2c-N entry in the connector, as DisplayPort AUX adapters appear.
    void addConnector(const std::string& name, const std::string& status,
                      const std::vector<std::uint8_t>& edid, std::optional<int> connectorId = std::nullopt,
                      std::optional<int> bus = std::nullopt) const;
    // A `ddc` link from the connector to an adapter carrying i2c-dev/i2c-<bus>.
    void addDdcLink(const std::string& connector, int bus) const;
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
};

// The desk fixture's two monitors on emulated I2C buses: dell-a on card0-DP-1 (bus 7) and dell-b on
// card0-HDMI-A-1 (bus 4), as many as a test plugs in, with their state in a temporary directory.
class DeskMonitors {
public:
    // Plugs in the monitor of bus 7 or 4 with VCP 0x10 at current of maximum; `namesBus` false leaves
    // its bus out of its connector, as NVIDIA's driver does.
    void add(int bus, int current, int maximum, bool namesBus = true);
    // "slow" (each transfer 0.2 s), "lagging" (1.5 s, so a kill can catch a write in flight),
    // "standby" (1 s, as a monitor just out of standby), "stuck" (takes a write, keeps its level),
    // "fail" (DDC/CI off), "denied" (its device node closed to this user); "" puts it right.
    void misbehave(int bus, const std::string& mode) const;
    // VCP 0x10's current and maximum values.
    std::pair<int, int> state(int bus) const;
    // The DDC/CI requests the monitor took, and those it refused for coming too soon.
    long transactions(int bus) const { return buses_.transactions(bus); }
    long refused(int bus) const { return buses_.refused(bus); }
    void setAsleep(int bus, bool asleep) const { buses_.setAsleep(bus, asleep); }
    const EmulatedBuses& buses() const { return buses_; }
    // What a program needs to find and reach them.
    Environment environment() const { return buses_.environment(); }

private:
    EmulatedBuses buses_;
    std::map<int, int> maxima_;
};

// This process's brightness helper started afresh, when one runs, so that it sees the monitors and
// the environment set now: a test program may run many tests, each with monitors of its own.
void restartThisProcessHelper();

// An executable shell script in dir.
std::filesystem::path writeScript(const TempDir& dir, const std::string& name, const std::string& body);

} // namespace lightwren::test
