// The rest a session takes while the light holds still.

#include "studio/steady_light_pace.h"

#include <gtest/gtest.h>
#include <vector>

namespace lightwren {
namespace {

TEST(SteadyLightPace, DoublesAfterThreeSteadyReadingsUpToFourTimesAndComesBackAtAChange) {
    struct Case {
        const char* name;
        std::vector<double> lumas;
        int factor;
    };
    // Each row feeds its lumas to one pace in order and checks the factor after the last. From
    // 0.50 to 0.52 is a 4 % spread and counts as steady, while 0.50 to 0.545 is 9 % and does not.
    // A jump from 0.50 to 0.54 is 8 %, so the factor stays; a fall to 0.44 is 12 % and resets it.
    const std::vector<Case> cases{
        {"two steady readings are not yet steady", {0.50, 0.51}, 1},
        {"three within 5 % double the rest", {0.50, 0.51, 0.52}, 2},
        {"three more double it again", {0.50, 0.51, 0.52, 0.51, 0.50, 0.51}, 4},
        {"never beyond four times", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 4},
        {"three spread over more than 5 % stay", {0.50, 0.52, 0.545}, 1},
        {"a change of 6 to 10 % keeps the longer rest", {0.50, 0.50, 0.50, 0.54}, 2},
        {"a change over 10 % comes back at once", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.62}, 1},
        {"a fall counts as much as a rise", {0.5, 0.5, 0.5, 0.44}, 1},
        {"after a change, three steady readings again", {0.5, 0.5, 0.5, 0.7, 0.7, 0.71}, 2},
        {"a dark room's wobble of a five-hundredth is no change", {0.010, 0.012, 0.011}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pace for each row, so steady readings from one row can't count towards the next.
        SteadyLightPace pace;
        for (const double luma : c.lumas) {
            pace.reading(luma);
        }
        EXPECT_EQ(pace.factor(), c.factor);
    }
}

TEST(SteadyLightPace, AResetStartsOverAtTheChosenInterval) {
    SteadyLightPace pace;
    for (int i = 0; i < 6; ++i) {
        pace.reading(0.4);
    }
    ASSERT_EQ(pace.factor(), 4);
    pace.reset();
    EXPECT_EQ(pace.factor(), 1);
    // Two readings are one short of the three that double the rest, so readings surviving the
    // reset would show as a factor above 1.
    pace.reading(0.4);
    pace.reading(0.4);
    EXPECT_EQ(pace.factor(), 1);
}

} // namespace
} // namespace lightwren
