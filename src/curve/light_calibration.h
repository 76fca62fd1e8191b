#pragma once

#include <optional>

namespace lightwren {

// Two reference readings (a dim room and a bright room) that map luma linearly onto the user's
// brightness range.
struct LightCalibration {
    std::optional<double> dim;
    std::optional<double> bright;

    // The bright point must lie at least this far above the dim one.
    static constexpr double minimumSpan = 0.03;

    bool isValid() const;
    // Target brightness in percent, or nothing when the calibration or the range is unusable.
    std::optional<double> target(double luma, double minimum, double maximum) const;

    bool operator==(const LightCalibration&) const = default;
};

} // namespace lightwren
