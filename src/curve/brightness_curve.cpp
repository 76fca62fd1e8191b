#include "curve/brightness_curve.h"

#include <algorithm>
#include <cmath>

namespace lightwren {

namespace {

// How far on the log scale a learned point still pulls the seed beyond the outermost point.
constexpr double tailLength = 1.0;
// Sampling of a tail while it is kept from falling.
constexpr double tailStep = 0.02;

double logLuma(double luma) {
    return std::log(std::clamp(luma, BrightnessCurve::darkestLuma, 1.0));
}

bool soundProportionalRange(const CurveSeed& seed) {
    return std::isfinite(seed.minimum) && std::isfinite(seed.maximum) && seed.minimum >= 5 &&
           seed.maximum <= 100 && seed.minimum <= seed.maximum;
}

} // namespace

bool isCurvePoint(double luma, double level) {
    return std::isfinite(luma) && std::isfinite(level) && luma > 0 && luma <= 1 && level >= 0 && level <= 100;
}

BrightnessCurve::BrightnessCurve(std::optional<CurveAnchor> anchor, std::vector<CurvePoint> points)
    : anchor_(anchor) {
    for (const auto& point : points) {
        learn(point);
    }
}

bool BrightnessCurve::anchorAt(double level, double luma) {
    if (anchor_ || !isCurvePoint(luma, level) || luma <= anchorLuma) {
        return false;
    }
    anchor_ = CurveAnchor{level, luma};
    return true;
}

void BrightnessCurve::learn(CurvePoint point) {
    const double x = logLuma(point.luma);
    std::erase_if(points_,
                  [&](const CurvePoint& older) { return std::abs(logLuma(older.luma) - x) < nearSpan; });
    for (auto& older : points_) {
        if (older.luma < point.luma) {
            older.level = std::min(older.level, point.level);
        } else {
            older.level = std::max(older.level, point.level);
        }
    }
    points_.push_back(point);
    if (points_.size() > pointLimit) {
        points_.erase(points_.begin(),
                      points_.begin() + static_cast<std::ptrdiff_t>(points_.size() - pointLimit));
    }
}

std::pair<double, double> BrightnessCurve::seedBounds(const CurveSeed& seed) const {
    // Only what the user set by hand lies outside the range.
    return {seed.minimum, seed.maximum};
}

std::optional<double> BrightnessCurve::seedLevel(double x, const CurveSeed& seed) const {
    const double luma = std::exp(x);
    const auto [lowest, highest] = seedBounds(seed);
    if (const auto calibrated = seed.calibration.target(luma, seed.minimum, seed.maximum)) {
        // Each monitor keeps the difference from the calibrated target it had when it was met.
        double offset = 0;
        if (anchor_) {
            offset = anchor_->level - *seed.calibration.target(anchor_->luma, seed.minimum, seed.maximum);
        }
        return std::clamp(*calibrated + offset, lowest, highest);
    }
    if (!anchor_ || !soundProportionalRange(seed)) {
        return std::nullopt;
    }
    return std::clamp(anchor_->level * luma / anchor_->luma, lowest, highest);
}

// The seed pulled to meet the outermost point, fading with distance, and kept from falling.
double BrightnessCurve::tail(double x, const CurvePoint& end, bool left, const CurveSeed& seed) const {
    const double endX = logLuma(end.luma);
    const auto endSeed = seedLevel(endX, seed);
    if (!endSeed) {
        return end.level;
    }
    const double pull = end.level - *endSeed;
    // Named, not bound: clang 14 does not let a lambda capture a structured binding.
    const auto bounds = seedBounds(seed);
    const double lowest = bounds.first;
    const double highest = bounds.second;
    const auto pulled = [&](double at) {
        const double value = *seedLevel(at, seed) + pull * std::exp(-std::abs(endX - at) / tailLength);
        return std::clamp(value, std::min(lowest, end.level), std::max(highest, end.level));
    };
    // Left of the point nothing may lie above anything to its right, up to the point itself.
    double value = pulled(x);
    if (left) {
        for (double at = x + tailStep; at < endX; at += tailStep) {
            value = std::min(value, pulled(at));
        }
        return std::min(value, end.level);
    }
    for (double at = x - tailStep; at > endX; at -= tailStep) {
        value = std::max(value, pulled(at));
    }
    return std::max(value, end.level);
}

std::optional<double> BrightnessCurve::level(double luma, const CurveSeed& seed) const {
    if (!std::isfinite(luma)) {
        return std::nullopt;
    }
    const double x = logLuma(luma);
    if (points_.empty()) {
        const auto value = seedLevel(x, seed);
        return value ? std::optional<double>(std::clamp(*value, 0.0, 100.0)) : std::nullopt;
    }
    auto sorted = points_;
    std::sort(sorted.begin(), sorted.end(),
              [](const CurvePoint& a, const CurvePoint& b) { return a.luma < b.luma; });
    double value = 0;
    if (x <= logLuma(sorted.front().luma)) {
        value = tail(x, sorted.front(), true, seed);
    } else if (x >= logLuma(sorted.back().luma)) {
        value = tail(x, sorted.back(), false, seed);
    } else {
        const auto upper = std::find_if(sorted.begin(), sorted.end(),
                                        [&](const CurvePoint& point) { return logLuma(point.luma) >= x; });
        const auto lower = std::prev(upper);
        const double from = logLuma(lower->luma);
        const double to = logLuma(upper->luma);
        const double share = to > from ? (x - from) / (to - from) : 1.0;
        value = lower->level + (upper->level - lower->level) * share;
    }
    return std::clamp(value, 0.0, 100.0);
}

} // namespace lightwren
