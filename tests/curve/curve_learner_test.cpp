/*
 * Checks which brightness changes count as the user's own and what is learned from them. Steps
 * with explicit times are played into a learner: the monitor is met at a level, readings give the
 * light, hand levels report changes, and quiet times mark idle, lock and sleep. A hand level needs
 * a reading to give it a light, and a quiet time close to it cancels it. The learner works on a
 * book it does not own, so the tests look at both the targets it returns and the points and files
 * the book keeps.
 */
#include "curve/curve_learner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lightwren {
namespace {

using Quiet = LearningGate::Quiet;

// One thing seen, at time t: a monitor's level (L), a hand level (H, set some time from `since`),
// a reading (R, value the luma), and quiet times beginning or ending: idle/active (I/A),
// lock/unlock (K/U), sleep/wake (S/W).
struct Step {
    double t;
    char what;
    double value = 0;
    std::optional<double> since = std::nullopt;
};

// The steps run in the order given and act on monitor A alone. Can be called more than once on a
// learner to continue the same timeline.
void play(CurveLearner& learner, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        switch (step.what) {
        case 'L':
            learner.level("A", step.value, step.t);
            break;
        case 'H':
            learner.hand("A", step.value, step.t, step.since.value_or(step.t));
            break;
        case 'R':
            learner.reading(step.value, step.t);
            break;
        case 'I':
            learner.begin(Quiet::idle, step.t);
            break;
        case 'A':
            learner.end(Quiet::idle, step.t);
            break;
        case 'K':
            learner.begin(Quiet::lock, step.t);
            break;
        case 'U':
            learner.end(Quiet::lock, step.t);
            break;
        case 'S':
            learner.begin(Quiet::sleep, step.t);
            break;
        case 'W':
            learner.end(Quiet::sleep, step.t);
            break;
        default:
            FAIL() << "unknown step " << step.what;
        }
    }
}

// When learned is true the target must be the user's 70, otherwise the 50 the monitor was met at.
struct GateCase {
    std::string name;
    std::vector<Step> steps;
    bool learned;
};

class GateRule : public testing::TestWithParam<GateCase> {};

// The monitor is met at 50 in a room of 0.3 and the user wants 70 there; whatever happens, a
// later reading in the same room shows whether that was learned.
TEST_P(GateRule, LearnsOnlyWhatTheUserDid) {
    CurveBook book;
    CurveLearner learner(book, "cam");
    // Anchors the monitor at 50 for luma 0.3, so without any learning the target there is exactly
    // 50.
    play(learner, {{0, 'L', 50}, {10, 'R', 0.3}});
    play(learner, GetParam().steps);
    // Far later than any step, so no quiet time or waiting period from the case can still be in
    // play.
    const auto target = learner.reading("A", 0.3, 20000);
    ASSERT_TRUE(target);
    EXPECT_NEAR(*target, GetParam().learned ? 70 : 50, 1e-9);
    // A later session starts from the monitor's level as it is then, not from what was seen before.
    learner.level("A", 50, 20001);
    EXPECT_NEAR(*learner.reading("A", 0.3, 20002), GetParam().learned ? 70 : 50, 1e-9);
}

// The minute counts on both sides of a quiet time. Idle ending at 950 s rules out a hand level at
// 1000 s, 50 s later, while ending at 900 s does not. Idle beginning at 1050 s also undoes one
// from 1000 s, even though a reading at 1010 s had already paired it. Without a reading in
// between, idle beginning 200 s later still cancels it. A change seen at 1300 s but possibly made
// since 800 s is dropped if a lock fell in that span.
INSTANTIATE_TEST_SUITE_P(
    Learner, GateRule,
    testing::Values(
        GateCase{"AtSteadyLight", {{1000, 'H', 70}, {1300, 'R', 0.3}}, true},
        GateCase{"SeenAtTheNextReading", {{1000, 'H', 70, 800}, {1000, 'R', 0.3}}, true},
        GateCase{"WhileIdle", {{900, 'I'}, {1000, 'H', 70}, {1300, 'R', 0.3}, {2000, 'A'}}, false},
        GateCase{
            "WithinAMinuteAfterIdleEnds", {{500, 'I'}, {950, 'A'}, {1000, 'H', 70}, {1300, 'R', 0.3}}, false},
        GateCase{"AMinuteAfterIdleEnds", {{500, 'I'}, {900, 'A'}, {1000, 'H', 70}, {1300, 'R', 0.3}}, true},
        GateCase{"WithinAMinuteBeforeIdleBegins",
                 {{1000, 'H', 70}, {1010, 'R', 0.3}, {1050, 'I'}, {2000, 'A'}, {3000, 'R', 0.3}},
                 false},
        GateCase{"AMinuteBeforeIdleBegins",
                 {{1000, 'H', 70}, {1010, 'R', 0.3}, {1100, 'I'}, {2000, 'A'}, {3000, 'R', 0.3}},
                 true},
        GateCase{"IdleBeginsBeforeTheReadingThatWouldPairIt",
                 {{1000, 'H', 70}, {1200, 'I'}, {1250, 'R', 0.3}, {2000, 'A'}, {3000, 'R', 0.3}},
                 false},
        GateCase{"WhileLocked", {{900, 'K'}, {1000, 'H', 70}, {1300, 'U'}, {1400, 'R', 0.3}}, false},
        GateCase{"SeenAfterALockThatCameSinceTheLastLook",
                 {{900, 'K'}, {950, 'U'}, {1300, 'H', 70, 800}, {1300, 'R', 0.3}},
                 false},
        GateCase{"AFadeBeforeSleep",
                 {{1000, 'H', 40},
                  {1010, 'H', 20},
                  {1020, 'H', 0},
                  {1030, 'S'},
                  {5000, 'W'},
                  {5000, 'L', 50},
                  {6000, 'R', 0.3}},
                 false},
        GateCase{"ASessionAfterWakeStartsFromTheRestoredLevel",
                 {{1000, 'S'}, {5000, 'W'}, {5005, 'L', 70}, {6000, 'R', 0.3}},
                 false},
        GateCase{"OutsideZeroToAHundred", {{1000, 'H', 130}, {1300, 'R', 0.3}}, false}),
    [](const testing::TestParamInfo<GateCase>& info) { return info.param.name; });

TEST(Learner, AHandLevelTakesTheLightOfTheReadingThatSawIt) {
    CurveBook book;
    CurveLearner learner(book, "cam");
    // The change is made after a reading of 0.2, but the next reading is 0.5, and that is the
    // light it is stored with.
    play(learner, {{0, 'L', 40}, {10, 'R', 0.2}, {100, 'H', 55}, {400, 'R', 0.5}});
    EXPECT_EQ(book.curve("cam", "A").points(), (std::vector<CurvePoint>{{0.5, 55}}));
    EXPECT_EQ(learner.learnedLevel("A"), 55);
    // Back in the room it was set in, the user's level stays where the curve rises to it.
    EXPECT_LE(*learner.reading("A", 0.2, 700), 55);
}

TEST(Learner, GivesEveryKnownMonitorItsOwnTarget) {
    CurveBook book;
    CurveLearner learner(book, "cam");
    learner.level("A", 70, 0);
    learner.level("B", 45, 0);
    // Both monitors are met in the same light, so each is anchored at its own level and must get
    // just that back.
    const auto targets = learner.reading(0.2, 300);
    EXPECT_EQ(targets, (std::map<std::string, double>{{"A", 70}, {"B", 45}}));
    // Too dark to anchor on and nothing known: each stays where it is.
    CurveBook fresh;
    CurveLearner dark(fresh, "cam");
    dark.level("C", 33, 0);
    EXPECT_EQ(dark.reading(0.01, 300), (std::map<std::string, double>{{"C", 33}}));
}

// Nothing here saves explicitly, so by the end of the inner block the learner or the book must
// have written the file itself.
TEST(Learner, ARestartKeepsTheCurve) {
    test::TempDir folder;
    const auto file = folder.file("curves.json");
    {
        // The book is declared before the learner that refers to it, so it is destroyed after it.
        CurveBook book(file);
        book.load();
        CurveLearner learner(book, "cam");
        // Leaves two learned points: 70 at luma 0.6 and 30 at 0.05, each paired with the reading
        // that follows it.
        play(learner, {{0, 'L', 50},
                       {10, 'R', 0.3},
                       {100, 'H', 70},
                       {400, 'R', 0.6},
                       {500, 'H', 30},
                       {800, 'R', 0.05}});
    }
    CurveBook book(file);
    book.load();
    EXPECT_TRUE(book.takeNotices().empty());
    CurveLearner learner(book, "cam");
    // Met at a different level than before, which must not shift the stored points.
    learner.level("A", 44, 0);
    EXPECT_NEAR(*learner.reading("A", 0.6, 10), 70, 1e-9);
    EXPECT_NEAR(*learner.reading("A", 0.05, 20), 30, 1e-9);
    // The anchor from the first run stays; neither the new level of 44 nor the first reading of
    // this run replaces it.
    EXPECT_EQ(book.curve("cam", "A").anchor(), (CurveAnchor{50, 0.3}));
}

// With learning off, a hand level still holds for the running session but leaves no point in the
// book.
TEST(Learner, NotLearningFollowsTheHandUntilTheNextSessionAndKeepsNothing) {
    test::TempDir folder;
    CurveBook book(folder.file("curves.json"));
    CurveLearner learner(book, "cam");
    learner.setLearning(false);
    play(learner, {{0, 'L', 50}, {10, 'R', 0.3}, {100, 'H', 70}});
    EXPECT_NEAR(*learner.reading("A", 0.3, 400), 70, 1e-9);
    EXPECT_TRUE(book.curve("cam", "A").points().empty());
    // Meeting the monitor again starts a new session, which drops the 70 and falls back to the
    // anchor of 50 at luma 0.3.
    learner.level("A", 50, 500);
    EXPECT_NEAR(*learner.reading("A", 0.3, 800), 50, 1e-9);
}

TEST(Learner, ForgettingStartsTheMonitorAfresh) {
    test::TempDir folder;
    const auto file = folder.file("curves.json");
    CurveBook book(file);
    CurveLearner learner(book, "cam");
    // Gives the monitor an anchor and a learned 70 at luma 0.3, so that there is something to
    // forget.
    play(learner, {{0, 'L', 50}, {10, 'R', 0.3}, {100, 'H', 70}, {400, 'R', 0.3}});
    // The level is given before forgetting, so it must outlive the call: the reading below anchors
    // at this 40.
    learner.level("A", 40, 500);
    learner.forget("A");
    // The next reading anchors it where it is now.
    EXPECT_NEAR(*learner.reading("A", 0.6, 800), 40, 1e-9);
    CurveBook reread(file);
    // Uses read rather than load, so a damaged file would throw here instead of being quietly set
    // aside. That the file already has the new anchor shows it was written without an explicit
    // save.
    reread.read();
    EXPECT_EQ(reread.find("cam", "A")->anchor(), (CurveAnchor{40, 0.6}));
    EXPECT_TRUE(reread.find("cam", "A")->points().empty());
}

TEST(Learner, AFailedSaveIsSaidOnceAndLearningGoesOn) {
    test::TempDir folder;
    folder.write("file", "");
    // A folder that cannot be made: a file stands where it would be.
    CurveBook book(folder.file("file") / "curves.json");
    CurveLearner learner(book, "cam");
    // Two hand levels are each paired with a reading, so there is more than one change to save,
    // yet a single notice is expected.
    play(learner,
         {{0, 'L', 50}, {10, 'R', 0.3}, {100, 'H', 70}, {400, 'R', 0.3}, {500, 'H', 20}, {800, 'R', 0.1}});
    const auto notices = learner.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Could not save what was learned"), std::string::npos) << notices[0];
    // The failed save does not touch the curve in memory, which still passes through the newest
    // point.
    EXPECT_NEAR(*learner.reading("A", 0.1, 900), 20, 1e-9);
    // A further change after the notice was taken must not bring the message back.
    play(learner, {{1000, 'H', 25}, {1300, 'R', 0.1}});
    EXPECT_TRUE(learner.takeNotices().empty());
}

} // namespace
} // namespace lightwren
