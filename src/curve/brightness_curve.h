#pragma once

#include "curve/light_calibration.h"

#include <optional>
#include <utility>
#include <vector>

namespace lightwren {

// Where a monitor stood at the first bright enough reading it was met with; levels in percent.
struct CurveAnchor {
    double level = 0;
    double luma = 0;

    bool operator==(const CurveAnchor&) const = default;
};

// A level the user chose by hand and the reading's luma it belongs to.
struct CurvePoint {
    double luma = 0;
    double level = 0; // percent

    bool operator==(const CurvePoint&) const = default;
};

// What shapes every curve before anything is learned: the user's range and the camera's calibration.
struct CurveSeed {
    LightCalibration calibration;
    double minimum = 20.0; // percent
    double maximum = 80.0; // percent

    bool operator==(const CurveSeed&) const = default;
};

// One monitor's brightness for one camera's readings: a non-decreasing function of the reading's
// log luma. Before anything is learned it is the one-session mapping (the calibration with the
// monitor's own offset, else in proportion to the anchor). Learned points are passed through
// exactly and joined straight on the log scale; beyond the outermost ones the curve returns to the
// seed's shape.
class BrightnessCurve {
public:
    // Readings darker than this are taken as this dark: a log scale has no zero.
    static constexpr double darkestLuma = 0.002;
    // An older point this close on the log scale (about 8 % of light) gives way to a newer one.
    static constexpr double nearSpan = 0.08;
    // Beyond this many points the oldest go.
    static constexpr std::size_t pointLimit = 64;
    // Below this a reading is too dark to anchor on.
    static constexpr double anchorLuma = 0.02;

    BrightnessCurve() = default;
    BrightnessCurve(std::optional<CurveAnchor> anchor, std::vector<CurvePoint> points);

    const std::optional<CurveAnchor>& anchor() const { return anchor_; }
    // Oldest first.
    const std::vector<CurvePoint>& points() const { return points_; }
    bool empty() const { return !anchor_ && points_.empty(); }

    // Takes the first bright enough reading as the anchor; false when it has one or the reading is
    // too dark or the level not a percentage.
    bool anchorAt(double level, double luma);
    // Passes the curve through the point; older points near it give way, and those that would make
    // the curve fall are moved to its level, no further.
    void learn(CurvePoint point);

    // The level in percent for the reading, or none while nothing can be said (no anchor, no
    // calibration and nothing learned, or an unsound range).
    std::optional<double> level(double luma, const CurveSeed& seed) const;

    bool operator==(const BrightnessCurve&) const = default;

private:
    std::pair<double, double> seedBounds(const CurveSeed& seed) const;
    std::optional<double> seedLevel(double x, const CurveSeed& seed) const;
    double tail(double x, const CurvePoint& end, bool left, const CurveSeed& seed) const;

    std::optional<CurveAnchor> anchor_;
    std::vector<CurvePoint> points_;
};

// Whether the values could be a point of a curve: a luma in (0, 1], a level in 0..100.
bool isCurvePoint(double luma, double level);

} // namespace lightwren
