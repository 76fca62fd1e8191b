// A level the user set by hand becomes the starting point the room is followed from.

#include "studio/hand_adjustment.h"

#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

using hand_adjustment::setByHand;

TEST(HandAdjustment, OnlyMoreThanTwoPointsAwayIsTheUsersHand) {
    // The limit is two points of a hundred. As doubles, 0.62 - 0.60 is not exactly 0.02, so a
    // difference that misses the limit only by rounding must still count as within it.
    EXPECT_FALSE(setByHand(0.60, 0.60));
    EXPECT_FALSE(setByHand(0.62, 0.60)) << "two points is still ours (a coarse monitor's step)";
    EXPECT_FALSE(setByHand(0.58, 0.60));
    EXPECT_TRUE(setByHand(0.625, 0.60));
    EXPECT_TRUE(setByHand(0.30, 0.60));
}

struct FollowCase {
    const char* name;
    TargetRange range;
    double handLevel;
    double handLuma;
    double luma;
    std::optional<double> target;
};

class FollowFromHand : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowFromHand, Target) {
    const auto& c = GetParam();
    HandLevel hand = hand_adjustment::take(c.handLevel, c.handLuma, c.range);
    // At the moment it is taken the hand level is the target: nothing is sent over it.
    if (const auto now = hand_adjustment::target(hand, c.handLuma, c.range)) {
        EXPECT_NEAR(*now, c.handLevel, 1e-9);
    }
    const auto target = hand_adjustment::target(hand, c.luma, c.range);
    // Fatal, so that the dereference of c.target below is reached only when both sides hold a
    // value.
    ASSERT_EQ(target.has_value(), c.target.has_value());
    if (target) {
        EXPECT_NEAR(*target, *c.target, 1e-9);
    }
}

const TargetRange plain{{}, 20, 80};
const TargetRange calibrated{{0.25, 0.75}, 20, 80};

// Without a calibration the level scales with the light: 0.55 * 0.25 / 0.5 = 0.275. With one, the
// distance from the calibrated level is kept: luma 0.5 maps to 0.50, so 0.65 is 0.15 above it, and
// luma 0.25 gives 0.20 + 0.15 = 0.35. A hand level outside the range widens it on that side, so
// 0.95 * 0.6 / 0.5 = 1.14 ends at 0.95, not at 0.80.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowFromHand,
    testing::Values(
        FollowCase{"HalfTheLightHalfTheLevel", plain, 0.55, 0.5, 0.25, 0.275},
        FollowCase{"BrighterRoomCappedAtTheRange", plain, 0.55, 0.5, 1.0, 0.80},
        FollowCase{"BelowTheRangeTheUserWins", plain, 0.10, 0.5, 0.5, 0.10},
        FollowCase{"BelowTheRangeRisesWithTheRoom", plain, 0.10, 0.4, 0.6, 0.15},
        FollowCase{"AboveTheRangeTheUserWins", plain, 0.95, 0.5, 0.6, 0.95},
        FollowCase{"CalibratedShiftedByTheOffset", calibrated, 0.65, 0.5, 0.25, 0.35},
        FollowCase{"CalibratedOffsetCappedByTheRange", calibrated, 0.65, 0.5, 0.75, 0.80},
        FollowCase{"CalibratedOffsetBelowTheRange", calibrated, 0.30, 0.5, 0.25, 0.20},
        FollowCase{"TooDarkWhenTakenWaitsForLight", plain, 0.40, 0.01, 0.01, std::nullopt},
        FollowCase{"UnsoundRangeGivesNothing", TargetRange{{}, 60, 40}, 0.5, 0.5, 0.25, std::nullopt},
        FollowCase{"NotALuma", plain, 0.5, 0.5, 1.5, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandAdjustment, ATooDarkHandLevelTakesTheFirstLightAsItsPair) {
    HandLevel hand = hand_adjustment::take(0.40, 0.01, plain);
    EXPECT_FALSE(hand_adjustment::target(hand, 0.015, plain));
    // 0.015 was still too dark, so 0.30 becomes the luma paired with 0.40, and half of it then
    // gives half the level. The pair is kept in hand, so the order of these calls matters.
    EXPECT_NEAR(*hand_adjustment::target(hand, 0.30, plain), 0.40, 1e-9);
    EXPECT_NEAR(*hand_adjustment::target(hand, 0.15, plain), 0.20, 1e-9);
}

} // namespace
} // namespace lightwren::test
