/*
 * Turns a level the user chose by hand into targets for later room readings. take records the
 * level with what the room allows at that moment, an offset from the calibrated target, a luma, or
 * both; target prefers the offset and falls back to the proportional pair.
 */
#include "studio/hand_adjustment.h"

#include <algorithm>
#include <cmath>

namespace lightwren::hand_adjustment {

namespace {

// Below this a luma is too dark to scale a monitor by.
constexpr double darkLuma = 0.02;

bool soundRange(const TargetRange& range) {
    return std::isfinite(range.minimum) && std::isfinite(range.maximum) && range.minimum >= 5 &&
           range.maximum <= 100 && range.minimum <= range.maximum;
}

std::optional<double> calibrated(double luma, const TargetRange& range) {
    const auto percent = range.calibration.target(luma, range.minimum, range.maximum);
    return percent ? std::optional<double>(*percent / 100) : std::nullopt;
}

} // namespace

bool setByHand(double read, double lastSet) {
    // The extra 1e-9 keeps binary noise from turning a difference of exactly 0.02 into a hand
    // setting.
    return std::abs(read - lastSet) > tolerance + 1e-9;
}

HandLevel take(double level, double luma, const TargetRange& range) {
    HandLevel hand{level, std::nullopt, std::nullopt};
    if (std::isfinite(luma) && luma > darkLuma && luma <= 1) {
        hand.luma = luma;
    }
    if (const auto target = calibrated(luma, range)) {
        // A level of 0.7 over a calibrated 0.5 gives an offset of 0.2; when the calibrated target
        // falls to 0.3, the monitor gets 0.5.
        hand.offset = level - *target;
    }
    return hand;
}

std::optional<double> target(HandLevel& hand, double luma, const TargetRange& range) {
    if (!std::isfinite(luma) || luma < 0 || luma > 1 || !soundRange(range) || !std::isfinite(hand.level)) {
        return std::nullopt;
    }
    const double lowest = std::min(range.minimum / 100, hand.level);
    const double highest = std::max(range.maximum / 100, hand.level);
    if (hand.offset) {
        if (const auto target = calibrated(luma, range)) {
            return std::clamp(*target + *hand.offset, lowest, highest);
        }
    }
    // The first bright enough reading completes the pair, which is why hand is not const; that
    // reading gives back the hand level itself.
    if (!hand.luma && luma > darkLuma) {
        hand.luma = luma;
    }
    if (!hand.luma) {
        return std::nullopt;
    }
    return std::clamp(hand.level * luma / *hand.luma, lowest, highest);
}

} // namespace lightwren::hand_adjustment
