#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lightwren {

// The parsed probe command line.
struct Options {
    std::string command;
    std::optional<std::string> camera;
    std::optional<std::string> cameraID;
    double seconds = 30.0;
    std::optional<std::string> output;
    bool lockExposure = false;
    std::string captureMode = "efficient";
    double warmupSeconds = 3.0;
    double intervalSeconds = 30.0;
    // A worker measures at an exposure it chooses, starting from the hint (100 µs units) if any.
    bool rangeExposure = false;
    std::optional<double> exposureHint;
    // With a hint, the camera streams at the rate that exposure needs and the reading ends at its
    // first sample when the exposure still fits, instead of a warm-up and a whole window.
    bool quickWithHint = false;
    // The mains frequency (50 or 60 Hz) lamps flicker at twice of; workers only.
    std::optional<int> mainsHz;

    // Arguments without the executable path, command first. Throws Error.
    static Options parse(const std::vector<std::string>& arguments);

    bool operator==(const Options&) const = default;
};

bool isBurstMode(std::string_view captureMode);

} // namespace lightwren
