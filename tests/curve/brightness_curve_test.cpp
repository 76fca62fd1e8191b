/*
 * Pins down how a luma becomes a brightness level, first from the seed and the anchor alone, then
 * with levels a user has set. Two tables drive much of it: one feeds learned points in order and
 * compares the points kept, the other asks a curve with no learned points for a single level. The
 * learning cases also walk the curve from dark to bright after each point, since a level must not
 * fall as the light grows. The order of learn calls matters, because the newest point overrides
 * older ones that conflict with it.
 */
#include "curve/brightness_curve.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lightwren {
namespace {

// Lumas from pitch dark to full, log-spaced, to walk a whole curve.
std::vector<double> sweep() {
    // The logarithm starts near -6.908 and grows by 0.01, so each luma is about 1% brighter than
    // the last and dark light gets as many samples as bright. The cap at 0 keeps a step just past
    // the end from giving a luma above 1.
    std::vector<double> lumas;
    for (double x = std::log(0.001); x <= 0.0001; x += 0.01) {
        lumas.push_back(std::exp(std::min(x, 0.0)));
    }
    return lumas;
}

// A failed ASSERT leaves this helper but not the calling test, which then goes on with its next
// point.
void expectRising(const BrightnessCurve& curve, const CurveSeed& seed) {
    // Below the lowest allowed level, so a curve that starts at 0 passes its first comparison.
    double previous = -1;
    for (const double luma : sweep()) {
        const auto level = curve.level(luma, seed);
        ASSERT_TRUE(level) << "at " << luma;
        // Equal neighbours are fine, as flat stretches are allowed; the slack absorbs rounding.
        EXPECT_GE(*level, previous - 1e-9) << "falls at luma " << luma;
        EXPECT_GE(*level, 0);
        EXPECT_LE(*level, 100);
        previous = *level;
    }
}

// The kept points are compared in order and with their levels, so a case also fixes which older
// points were dropped or moved.
struct LearnCase {
    std::string name;
    CurveAnchor anchor;
    std::vector<CurvePoint> learned; // in the order the user set them
    std::vector<CurvePoint> kept;    // what the curve keeps, oldest first
};

class LearnRule : public testing::TestWithParam<LearnCase> {};

TEST_P(LearnRule, PassesThroughTheNewestAndStaysRising) {
    const auto& param = GetParam();
    const CurveSeed seed;
    // Starts with an anchor and no learned points, so what is kept at the end comes from this case
    // alone.
    BrightnessCurve curve(param.anchor, {});
    for (const auto& point : param.learned) {
        curve.learn(point);
        // Whatever came before, the newest point is where the curve is.
        EXPECT_NEAR(*curve.level(point.luma, seed), point.level, 1e-9);
        expectRising(curve, seed);
    }
    EXPECT_EQ(curve.points(), param.kept);
    // Learning may have shifted or removed older points, so this walks what the curve holds now,
    // not what was fed in.
    for (const auto& point : curve.points()) {
        EXPECT_NEAR(*curve.level(point.luma, seed), point.level, 1e-9) << "kept point at " << point.luma;
    }
}

// When points conflict, the older one yields. With 60 at luma 0.1 and then 35 at 0.4, the darker
// point would be the brighter screen, so it drops to 35 but keeps its place in the order, while 75
// at 0.9 already fits and stays. Points too close together, such as 0.3 and 0.31, become one: the
// newer.
INSTANTIATE_TEST_SUITE_P(
    Curve, LearnRule,
    testing::Values(
        LearnCase{"FarApartPointsAreBothKept", {50, 0.3}, {{0.1, 30}, {0.8, 75}}, {{0.1, 30}, {0.8, 75}}},
        LearnCase{"ANearOlderPointGivesWayToTheNewer", {50, 0.3}, {{0.3, 40}, {0.31, 60}}, {{0.31, 60}}},
        LearnCase{"NewestWinsAtTheSameLightWhicheverWay", {50, 0.3}, {{0.3, 60}, {0.3, 40}}, {{0.3, 40}}},
        LearnCase{"ADarkerPointAboveANewOneIsLoweredToIt",
                  {50, 0.3},
                  {{0.1, 60}, {0.9, 75}, {0.4, 35}},
                  {{0.1, 35}, {0.9, 75}, {0.4, 35}}},
        LearnCase{"ABrighterPointBelowANewOneIsRaisedToIt",
                  {50, 0.3},
                  {{0.6, 30}, {0.05, 10}, {0.2, 55}},
                  {{0.6, 55}, {0.05, 10}, {0.2, 55}}},
        LearnCase{"PointsThatAgreeAreLeftAlone",
                  {50, 0.3},
                  {{0.05, 20}, {0.2, 45}, {0.7, 70}},
                  {{0.05, 20}, {0.2, 45}, {0.7, 70}}},
        LearnCase{"BelowTheDarkestLumaAllIsOneLight", {50, 0.3}, {{0.0005, 10}, {0.001, 5}}, {{0.001, 5}}},
        LearnCase{"LevelsOutsideTheRangeAreTheUsersToKeep",
                  {50, 0.3},
                  {{0.02, 2}, {0.9, 100}},
                  {{0.02, 2}, {0.9, 100}}}),
    [](const testing::TestParamInfo<LearnCase>& info) { return info.param.name; });

TEST(Curve, KeepsTheNewestPointsOnly) {
    BrightnessCurve curve(CurveAnchor{50, 0.3}, {});
    // Rising levels over rising light, far enough apart to be kept.
    for (std::size_t i = 0; i < BrightnessCurve::pointLimit + 5; ++i) {
        // Each luma is about 9% above the previous one, which is enough to keep neighbours apart,
        // and each level equals its index, so the levels below show which points survived.
        curve.learn(CurvePoint{0.003 * std::exp(0.085 * static_cast<double>(i)), static_cast<double>(i)});
    }
    ASSERT_EQ(curve.points().size(), BrightnessCurve::pointLimit);
    // Five points over the limit were learned, so levels 0 to 4 are gone and the oldest one left
    // has level 5.
    EXPECT_EQ(curve.points().front().level, 5);
    EXPECT_EQ(curve.points().back().level, static_cast<double>(BrightnessCurve::pointLimit + 4));
}

// An empty anchor stands for a monitor not yet met, and an empty level means the curve must give
// no answer.
struct SeedCase {
    std::string name;
    CurveSeed seed;
    std::optional<CurveAnchor> anchor;
    double luma;
    std::optional<double> level;
};

class SeedRule : public testing::TestWithParam<SeedCase> {};

TEST_P(SeedRule, BeforeAnythingIsLearnedFollowsTheOneSessionMapping) {
    const auto& param = GetParam();
    const BrightnessCurve curve(param.anchor, {});
    const auto level = curve.level(param.luma, param.seed);
    // Stops here if just one side has a level, so both can be dereferenced below.
    ASSERT_EQ(level.has_value(), param.level.has_value());
    if (level) {
        EXPECT_NEAR(*level, *param.level, 1e-9);
    }
}

const CurveSeed calibrated{LightCalibration{0.25, 0.75}, 20, 80};

// Without a calibration the level scales with the light: 60 at 0.5 gives 30 at 0.25, and 6 at
// 0.05, which the range lifts to 20. With one, the anchor adds a fixed offset: 35 where the
// calibration says 50 is 15 below, so 65 at luma 0.625 becomes 50.
INSTANTIATE_TEST_SUITE_P(
    Curve, SeedRule,
    testing::Values(SeedCase{"ProportionalToTheAnchor", {}, CurveAnchor{60, 0.5}, 0.25, 30},
                    SeedCase{"ProportionalWithinTheRange", {}, CurveAnchor{60, 0.5}, 0.05, 20},
                    SeedCase{"AnAnchorOutsideTheRangeIsBroughtIntoIt", {}, CurveAnchor{90, 0.5}, 0.5, 80},
                    SeedCase{"NothingWithoutAnchorOrCalibration", {}, std::nullopt, 0.5, std::nullopt},
                    SeedCase{"AnUnsoundRangeGivesNothing",
                             {LightCalibration{}, 60, 40},
                             CurveAnchor{60, 0.5},
                             0.5,
                             std::nullopt},
                    SeedCase{"CalibratedWithoutAnchor", calibrated, std::nullopt, 0.5, 50},
                    // Met at 70 where the calibration says 50: 20 above it everywhere, up to the range's top.
                    SeedCase{"CalibratedKeepsTheMonitorsOffset", calibrated, CurveAnchor{70, 0.5}, 0.375, 55},
                    SeedCase{"CalibratedOffsetBelow", calibrated, CurveAnchor{35, 0.5}, 0.625, 50},
                    SeedCase{"CalibratedOffsetWithinTheWidenedRange", calibrated, CurveAnchor{70, 0.5}, 0.9,
                             80}),
    [](const testing::TestParamInfo<SeedCase>& info) { return info.param.name; });

TEST(Curve, TwoMonitorsMetAtDifferentLevelsKeepTheirDifferenceUnderACalibration) {
    const BrightnessCurve bright(CurveAnchor{70, 0.2}, {});
    const BrightnessCurve dim(CurveAnchor{45, 0.2}, {});
    // The calibration gives 27.5 at luma 0.2 and 35 at 0.3, so the offsets are 42.5 and 17.5, and
    // the levels at 0.3 are 77.5 and 52.5. Both stay under 80; a brighter luma could hit that top
    // and shrink the difference.
    const CurveSeed seed{LightCalibration{0.1, 0.9}, 20, 80};
    EXPECT_NEAR(*bright.level(0.2, seed), 70, 1e-9);
    EXPECT_NEAR(*dim.level(0.2, seed), 45, 1e-9);
    EXPECT_NEAR(*bright.level(0.3, seed) - *dim.level(0.3, seed), 25, 1e-9);
}

TEST(Curve, TakesTheFirstBrightEnoughReadingAsItsAnchorOnce) {
    BrightnessCurve curve;
    // A refused call must leave the anchor unset, or the valid call further down would be turned
    // away as a second one.
    EXPECT_FALSE(curve.anchorAt(60, 0.01)) << "too dark";
    EXPECT_FALSE(curve.anchorAt(160, 0.3)) << "not a percentage";
    EXPECT_TRUE(curve.anchorAt(60, 0.3));
    EXPECT_FALSE(curve.anchorAt(20, 0.6));
    EXPECT_EQ(curve.anchor(), (CurveAnchor{60, 0.3}));
}

TEST(Curve, ReturnsToTheSeedFarFromWhatWasLearned) {
    const CurveSeed seed{LightCalibration{0.05, 0.9}, 20, 80};
    BrightnessCurve curve(CurveAnchor{50, 0.3}, {});
    const double before = *curve.level(0.01, seed);
    // The seed alone gives about 64 at luma 0.5, so this point lifts the curve there by about 6.
    curve.learn(CurvePoint{0.5, 70});
    const double after = *curve.level(0.01, seed);
    // The pull of one point fades: far below it, the curve is near its seed again.
    EXPECT_NEAR(after, before, 2.0);
    // The seed alone would give about 60.6 here, outside the tolerance, so the learned point must
    // still pull strongly this close to it.
    EXPECT_NEAR(*curve.level(0.45, seed), 70, 5.0);
}

TEST(Curve, JoinsLearnedPointsStraightOnTheLogScale) {
    BrightnessCurve curve(CurveAnchor{50, 0.3}, {});
    curve.learn(CurvePoint{0.1, 30});
    curve.learn(CurvePoint{0.4, 60});
    // 0.2 is twice 0.1 and half of 0.4, so it lies midway on a log scale and gets the midpoint of
    // 30 and 60. A straight line over plain luma would give 40.
    EXPECT_NEAR(*curve.level(0.2, CurveSeed{}), 45, 1e-9);
}

} // namespace
} // namespace lightwren
