#pragma once

#include "curve/light_calibration.h"

#include <optional>

namespace lightwren {

// A monitor the user has set by hand while it was under control: the room is followed from where
// the user put it. Without a calibration the level and the reading at that moment become the
// proportional pair; with one, the calibrated target is shifted by the user's offset.
struct HandLevel {
    double level = 0;          // fraction
    std::optional<double> luma; // the room at that moment; taken later when it was too dark
    std::optional<double> offset; // calibrated: level minus the calibrated target at that moment

    bool operator==(const HandLevel&) const = default;
};

// The user's choices that turn a room's luma into a target; percentages.
struct TargetRange {
    LightCalibration calibration;
    double minimum = 20.0;
    double maximum = 80.0;
};

namespace hand_adjustment {

// More than this away from the level last set, the monitor was set by someone else.
inline constexpr double tolerance = 0.02;

// Whether `read` is a level the user set rather than the one Lightwren left (`lastSet`).
bool setByHand(double read, double lastSet);

// The hand level as a new starting point for the reading `luma`.
HandLevel take(double level, double luma, const TargetRange& range);

// The target fraction for the reading `luma`, or none when nothing can be said (too dark, an unsound
// range). The user's own level widens the range, so the next reading never undoes it at once.
std::optional<double> target(HandLevel& hand, double luma, const TargetRange& range);

} // namespace hand_adjustment
} // namespace lightwren
