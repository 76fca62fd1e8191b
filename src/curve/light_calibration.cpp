/*
 * Maps a luma along a straight line between two reference readings onto a brightness range, and
 * gives nothing when either is unusable.
 */
#include "curve/light_calibration.h"

#include <cmath>

namespace lightwren {

namespace {

bool isFraction(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

} // namespace

bool LightCalibration::isValid() const {
    if (!dim || !bright || !isFraction(*dim) || !isFraction(*bright)) {
        return false;
    }
    // Binary noise must not refuse a span of exactly 3 points (0.29 - 0.26 is 0.0299999...).
    const double span = *bright - *dim;
    return span >= minimumSpan - 1e-12;
}

std::optional<double> LightCalibration::target(double luma, double minimum, double maximum) const {
    if (!isValid() || !std::isfinite(luma) || !std::isfinite(minimum) || !std::isfinite(maximum)) {
        return std::nullopt;
    }
    if (!(0 <= minimum && minimum <= maximum && maximum <= 100)) {
        return std::nullopt;
    }
    // The validity check rules out a zero divisor. With dim 0.1, bright 0.5 and a range of 20 to
    // 80, luma 0.3 gives position 0.5 and target 50.
    double position = (luma - *dim) / (*bright - *dim);
    if (std::isnan(position) || position < 0) {
        position = 0;
    } else if (position > 1) {
        position = 1;
    }
    return minimum + (maximum - minimum) * position;
}

} // namespace lightwren
