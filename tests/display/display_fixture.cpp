/*
 * Builds the surroundings the display tests run in: connector directory trees, emulated monitors
 * on two buses, and environment variables that are put back afterwards. Adding a monitor registers
 * it with the emulated buses and then restarts the process's shared helper, so that a running one
 * does not keep working from an older setup. Changing a monitor's behaviour goes straight to the
 * buses without a restart.
 */
#include "display_fixture.h"

#include "display/brightness_helper.h"
#include "display/brightness_tool.h"
#include "support/wait.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {
namespace fs = std::filesystem;

fs::path drmData() {
    return fs::path(LIGHTWREN_TEST_DATA) / "drm";
}

std::vector<std::uint8_t> edidBytes(const std::string& name) {
    const std::string bytes = readFile(drmData() / "edid" / (name + ".bin"));
    // Empty content counts as a missing fixture, so a mistyped name fails here and not later as a
    // monitor with a blank EDID.
    if (bytes.empty()) {
        throw std::runtime_error("missing EDID fixture " + name);
    }
    return {bytes.begin(), bytes.end()};
}

// Without a value the variable is removed for the lifetime of the object. The old value is copied
// before the change because setenv may invalidate the pointer from getenv; an empty previous_
// means the variable was not set, which differs from set to "".
ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        previous_ = previous;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// Leaving out connectorId or bus leaves out the matching entry, which lets a test describe a
// connector that lacks it. With bus 7 the connector gets a subdirectory i2c-7.
void DrmTree::addConnector(const std::string& name, const std::string& status,
                           const std::vector<std::uint8_t>& edid, std::optional<int> connectorId,
                           std::optional<int> bus) const {
    const fs::path connector = dir_.path() / name;
    fs::create_directories(connector);
    dir_.write(name + "/status", status + "\n");
    dir_.write(name + "/edid", std::string(edid.begin(), edid.end()));
    if (connectorId) {
        dir_.write(name + "/connector_id", std::to_string(*connectorId) + "\n");
    }
    if (bus) {
        fs::create_directories(connector / ("i2c-" + std::to_string(*bus)));
    }
}

// Links the connector to an adapter that holds the bus, for bus 7
// adapters/adapter-7/i2c-dev/i2c-7. The connector directory must exist already, since creating the
// symlink does not create its parent.
void DrmTree::addDdcLink(const std::string& connector, int bus) const {
    const fs::path adapter = dir_.path() / "adapters" / ("adapter-" + std::to_string(bus));
    fs::create_directories(adapter / "i2c-dev" / ("i2c-" + std::to_string(bus)));
    fs::create_directory_symlink(adapter, dir_.path() / connector / "ddc");
}

void DeskMonitors::add(int bus, int current, int maximum, bool namesBus) {
    EmulatedMonitor monitor;
    monitor.bus = bus;
    if (bus == 7) {
        monitor.connector = "card0-DP-1";
        monitor.edid = edidBytes("dell-a");
    } else if (bus == 4) {
        monitor.connector = "card0-HDMI-A-1";
        monitor.edid = edidBytes("dell-b");
    } else {
        throw std::invalid_argument("the desk has monitors on buses 7 and 4 only");
    }
    monitor.brightness = current;
    monitor.maximum = maximum;
    monitor.namesBus = namesBus;
    buses_.add(monitor);
    // Kept here because state() reads the level from the buses but takes the maximum from this
    // map.
    maxima_[bus] = maximum;
    restartThisProcessHelper();
}

void DeskMonitors::misbehave(int bus, const std::string& mode) const {
    static const std::map<std::string, std::string> behaviours{
        {"", "{}"},
        {"slow", R"({"transferMs": 200})"},
        {"lagging", R"({"transferMs": 1500})"},
        {"standby", R"({"transferMs": 1000})"},
        {"stuck", R"({"keepsLevel": true})"},
        {"fail", R"({"ddc": false})"},
        {"denied", "{}"},
    };
    // An unknown mode throws before the buses are touched. "denied" shares the plain "{}"
    // behaviour and differs only in the access setting, which every successful call sets anew.
    const auto behaviour = behaviours.find(mode);
    if (behaviour == behaviours.end()) {
        throw std::invalid_argument("no emulated monitor behaves \"" + mode + "\"");
    }
    buses_.behave(bus, behaviour->second);
    buses_.denyAccess(bus, mode == "denied");
}

// The second number is -1 for a bus that was never added through add().
std::pair<int, int> DeskMonitors::state(int bus) const {
    const auto maximum = maxima_.find(bus);
    return {buses_.brightness(bus), maximum == maxima_.end() ? -1 : maximum->second};
}

// Does nothing when no tool is installed or no helper runs. Otherwise the helper is killed, and
// the wait ends on any pid other than the old one, 0 included, so a helper that cannot start again
// does not use up the ten seconds.
void restartThisProcessHelper() {
    // Asked only once a tool is there: the process's helper is decided at the first ask.
    if (!installedBrightnessTool()) {
        return;
    }
    BrightnessHelper* helper = BrightnessHelper::shared();
    const int running = helper != nullptr ? helper->pid() : 0;
    if (running == 0) {
        return; // it starts with what is set now
    }
    ::kill(running, SIGKILL);
    // Started again at once with this environment (or, when it cannot start, by the next request).
    waitUntil([&] { return helper->pid() != running; }, std::chrono::seconds(10));
}

fs::path writeScript(const TempDir& dir, const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body + "\n");
    // Replaces the file's permissions with 0750; without the execute bit the script would not
    // count as an installed tool.
    fs::permissions(dir.file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return dir.file(name);
}

} // namespace lightwren::test
