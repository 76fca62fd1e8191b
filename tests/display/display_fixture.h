#pragma once

#include "display/display_choice.h"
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

// Monitors behind the fake ddcutil, one per I2C bus, with their state in a temporary directory.
class FakeMonitors {
public:
    // With the desk fixture's device nodes, /dev/i2c-4 and /dev/i2c-7, open to anyone.
    FakeMonitors();
    void add(int bus, int current, int maximum) const;
    // Lets ddcutil's --edid selection find the monitor on that bus.
    void findByEdid(const std::vector<std::uint8_t>& edid, int bus) const;
    // "hang", "fail", "warned", "denied", "nodev", "stuck", "noisy", "garbled", "slow", "lagging", "standby",
    // "deaf" (see fake-ddcutil.sh).
    void misbehave(int bus, const std::string& mode) const;
    std::pair<int, int> state(int bus) const;
    std::vector<std::string> calls() const;
    // The folder standing in for /dev.
    std::filesystem::path devRoot() const { return dir_.file("dev"); }
    // What lightwren-ddc needs to reach them through the desk fixture.
    std::map<std::string, std::optional<std::string>> environment() const;

private:
    TempDir dir_;
};

// An executable shell script in dir.
std::filesystem::path writeScript(const TempDir& dir, const std::string& name, const std::string& body);

} // namespace lightwren::test
