#include "support/emulated_buses.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {

namespace {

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
    auto list = nlohmann::json::array();
    for (const auto& monitor : monitors) {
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
                        {"asleep", monitor.asleep}});
    }
    directory_.write("buses.json", nlohmann::json{{"monitors", list}}.dump());
    // One run under the library sets the monitors up, so the DRM tree is there before anything asks.
    const auto result = runProgram("/bin/sh", {"-c", "exit 0"}, environment());
    if (result.exitStatus != 0 || !std::filesystem::exists(drmRoot())) {
        throw std::runtime_error("the emulated buses did not come up: " + result.err);
    }
}

Environment EmulatedBuses::environment() const {
    // A sanitized build's programs run with the library ahead of the sanitizer's runtime, which
    // interposes nothing the library does.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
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
        if (line.starts_with(key + "=")) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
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

void EmulatedBuses::setAsleep(int bus, bool asleep) const {
    const auto marker = directory_.file("i2c-" + std::to_string(bus) + ".asleep");
    if (asleep) {
        std::ofstream{marker};
    } else {
        std::filesystem::remove(marker);
    }
    // The host switched the display off: its connector says so.
    for (const auto& monitor : monitors_) {
        if (monitor.bus == bus) {
            std::ofstream(drmRoot() / monitor.connector / "dpms") << (asleep ? "Off\n" : "On\n");
        }
    }
}

} // namespace lightwren::test
