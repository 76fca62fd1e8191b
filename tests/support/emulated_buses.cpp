/*
 * Describes monitors to a preloaded library through a JSON file, then steers and observes them
 * through small files in the same temporary directory. Building or extending the set rewrites the
 * description and runs one program under the library, so the emulated device tree exists before a
 * test looks at it. After that, the setters drop per-bus marker files and edit connector files,
 * and the readers parse the bus's state file. Only add() changes the list of monitors; the other
 * calls look connectors and starting levels up in it.
 */
#include "support/emulated_buses.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {

namespace {

// Two lowercase digits per byte, high half first: 0x4F becomes "4f", and no bytes give an empty
// string.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

EmulatedBuses::EmulatedBuses(const std::vector<EmulatedMonitor>& monitors) : monitors_(monitors) {
    describe();
}

void EmulatedBuses::describe() {
    auto list = nlohmann::json::array();
    for (const auto& monitor : monitors_) {
        list.push_back({{"bus", monitor.bus},
                        {"connector", monitor.connector},
                        {"edid", hex(monitor.edid)},
                        {"brightness", monitor.brightness},
                        {"maximum", monitor.maximum},
                        {"gapMs", monitor.gapMs},
                        {"replyMs", monitor.replyMs},
                        {"steps", monitor.steps},
                        {"ddc", monitor.ddc},
                        {"refusedOnce", monitor.refusedOnce},
                        {"asleep", monitor.asleep},
                        {"transferMs", monitor.transferMs},
                        {"keepsLevel", monitor.keepsLevel},
                        {"namesBus", monitor.namesBus}});
        // The optional members are left out of the description when unset, so an absent key, not
        // an empty value, stands for the default.
        if (!monitor.adapterName.empty()) {
            list.back()["adapterName"] = monitor.adapterName;
        }
        if (monitor.busEdid) {
            list.back()["busEdid"] = hex(*monitor.busEdid);
        }
    }
    // Whole or not at all: a program starting meanwhile reads one description or the other.
    directory_.write("buses.json.new", nlohmann::json{{"monitors", list}}.dump());
    std::filesystem::rename(directory_.file("buses.json.new"), directory_.file("buses.json"));
    // The first run under the library sets the monitors up; a new description is set up afresh.
    std::filesystem::remove(directory_.path() / "root/.seeded");
    // The shell itself does nothing; starting it loads the library, which reads the description
    // just renamed into place. With monitors listed, the DRM folder must exist afterwards; with
    // none, the exit status alone decides.
    const auto result = runProgram("/bin/sh", {"-c", "exit 0"}, environment());
    if (result.exitStatus != 0 || (!monitors_.empty() && !std::filesystem::exists(drmRoot()))) {
        throw std::runtime_error("the emulated buses did not come up: " + result.err);
    }
}

void EmulatedBuses::add(const EmulatedMonitor& monitor) {
    // Keeps one entry per bus, since the lookups below match on the bus number alone.
    std::erase_if(monitors_, [&](const EmulatedMonitor& known) { return known.bus == monitor.bus; });
    monitors_.push_back(monitor);
    const std::string bus = "i2c-" + std::to_string(monitor.bus);
    // Files left by the bus's previous monitor would otherwise pass its level, counts, sleep or
    // changed behaviour on to the new one.
    for (const char* kept : {".state", ".asleep", ".unplugged", ".behaviour"}) {
        std::filesystem::remove(directory_.file(bus + kept));
    }
    describe();
}

Environment EmulatedBuses::environment() const {
    // A sanitized build's programs run with the library ahead of the sanitizer's runtime, which
    // interposes nothing the library does.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Options already set come first, joined by a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0". Unset and empty both add no colon.
    std::string asan =
        sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : std::string();
    return {{"LD_PRELOAD", std::string(LIGHTWREN_EMULATED_I2C_LIBRARY)},
            {"LIGHTWREN_EMULATED_I2C", directory_.file("buses.json").string()},
            {"LIGHTWREN_DRM_ROOT", drmRoot().string()},
            {"ASAN_OPTIONS", asan + "verify_asan_link_order=0"}};
}

long EmulatedBuses::stateValue(int bus, const std::string& key) const {
    std::ifstream stream(directory_.file("i2c-" + std::to_string(bus) + ".state"));
    for (std::string line; std::getline(stream, line);) {
        // The "=" belongs to the match, so a key cannot match a longer one that starts the same.
        // For "brightness=70" the number is read from index 11, after the ten letters and the
        // sign.
        if (line.starts_with(key + "=")) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    // No state recorded yet: the level is still the described one, and counters read as 0. A bus
    // that is not in the list also gives 0.
    if (key == "brightness") {
        for (const auto& monitor : monitors_) {
            if (monitor.bus == bus) {
                return monitor.brightness;
            }
        }
    }
    return 0;
}

int EmulatedBuses::brightness(int bus) const {
    return static_cast<int>(stateValue(bus, "brightness"));
}

long EmulatedBuses::transactions(int bus) const {
    return stateValue(bus, "transactions");
}

long EmulatedBuses::refused(int bus) const {
    return stateValue(bus, "refused");
}

void EmulatedBuses::mark(int bus, const std::string& marker, bool present) const {
    const auto file = directory_.file("i2c-" + std::to_string(bus) + marker);
    if (present) {
        // The temporary stream creates an empty file and closes it at once; the file's presence is
        // the whole message.
        std::ofstream{file};
    } else {
        std::filesystem::remove(file);
    }
}

// The marker has the opposite sense of the argument: it exists while the cable is out. A bus not
// in the list gets the marker but no connector change.
void EmulatedBuses::setPlugged(int bus, bool plugged) const {
    mark(bus, ".unplugged", !plugged);
    for (const auto& monitor : monitors_) {
        if (monitor.bus == bus) {
            std::ofstream(drmRoot() / monitor.connector / "status")
                << (plugged ? "connected\n" : "disconnected\n");
        }
    }
}

void EmulatedBuses::setAsleep(int bus, bool asleep) const {
    mark(bus, ".asleep", asleep);
    // The host switched the display off: its connector says so.
    for (const auto& monitor : monitors_) {
        if (monitor.bus == bus) {
            std::ofstream(drmRoot() / monitor.connector / "dpms") << (asleep ? "Off\n" : "On\n");
        }
    }
}

void EmulatedBuses::behave(int bus, const std::string& changesJson) const {
    directory_.write("i2c-" + std::to_string(bus) + ".behaviour", changesJson);
}

void EmulatedBuses::denyAccess(int bus, bool denied) const {
    const auto node = devRoot() / ("i2c-" + std::to_string(bus));
    // Replaces the whole mode, 000 or 0666, whatever it was before, and throws if the node does
    // not exist.
    std::filesystem::permissions(
        node, denied ? std::filesystem::perms::none
                     : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                           std::filesystem::perms::others_read | std::filesystem::perms::others_write);
}

} // namespace lightwren::test
