/*
 * Pins down the pure decisions behind the window's header: which page a page id stands for,
 * whether the banner carries a button, whether the session toggle can be pressed and what it
 * shows, and how a brightness value reads as text. Each parameterized suite pairs a struct of
 * inputs and expected results with one test body, so a new case is a new row in the table. The
 * functions under test take plain values, so no window or model is built and the cases can run in
 * any order.
 */
#include "desktop/header_rules.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lightwren::header_rules {
namespace {

// The name becomes the last part of the test's name, through the generator that closes the table,
// so it has to be unique there and hold no spaces or punctuation.
struct PageCase {
    const char* name;
    QString page;
    QString content;
    QString pageName;
    QString title;
    QString subtitle;
};

// Shared by the overview's own row and the four fallback rows, so a change of wording is made here
// once.
const QString overviewSubtitle = QStringLiteral("Get to know the light around your desk.");
const QString overviewTitle = QStringLiteral("Light, at a glance.");

class PageRules : public testing::TestWithParam<PageCase> {};

// Page ids are not their names: anything but a known id is the overview, whatever it reads.
TEST_P(PageRules, ChooseContentNameTitleAndSubtitle) {
    const auto& c = GetParam();
    EXPECT_EQ(pageContent(c.page), c.content);
    EXPECT_EQ(pageName(c.page), c.pageName);
    EXPECT_EQ(title(c.page), c.title);
    EXPECT_EQ(subtitle(c.page), c.subtitle);
}

// Matching is exact: "Readings" with a capital and "readings " with a trailing space both fall
// back to the overview, as do an unknown id and an empty one.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageRules,
    testing::Values(
        PageCase{"Overview", "overview", "overview", "Overview", overviewTitle, overviewSubtitle},
        PageCase{"Readings", "readings", "readings", "Readings", "Readings",
                 "Your current session, one small measurement at a time."},
        PageCase{"Preferences", "preferences", "preferences", "Preferences", "Preferences",
                 "A quieter rhythm for your workspace."},
        PageCase{"Unknown", "calibration", "overview", "Overview", overviewTitle, overviewSubtitle},
        PageCase{"Empty", "", "overview", "Overview", overviewTitle, overviewSubtitle},
        PageCase{"ATitleIsNoId", "Readings", "overview", "Overview", overviewTitle, overviewSubtitle},
        PageCase{"TrailingSpace", "readings ", "overview", "Overview", overviewTitle, overviewSubtitle}),
    [](const auto& info) { return std::string(info.param.name); });

struct PermissionCase {
    const char* name;
    QString permission;
    bool button;
};

class BannerButtonRule : public testing::TestWithParam<PermissionCase> {};

TEST_P(BannerButtonRule, OffersSettingsOnlyWhenAccessIsRefused) {
    EXPECT_EQ(bannerButtonShown(GetParam().permission), GetParam().button);
}

// Two values give the button, compared case for case: "denied" does and "Denied" does not. An
// undecided, unknown or empty permission leaves it out.
INSTANTIATE_TEST_SUITE_P(Permissions, BannerButtonRule,
                         testing::Values(PermissionCase{"Denied", "denied", true},
                                         PermissionCase{"Restricted", "restricted", true},
                                         PermissionCase{"Authorized", "authorized", false},
                                         PermissionCase{"NotDetermined", "notDetermined", false},
                                         PermissionCase{"Unknown", "unknown", false},
                                         PermissionCase{"Empty", "", false},
                                         PermissionCase{"WrongCase", "Denied", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first three flags are the inputs in the order the rule takes them; the last is the expected
// answer.
struct ToggleCase {
    const char* name;
    bool running;
    bool stopping;
    bool canStart;
    bool enabled;
};

class SessionToggleRule : public testing::TestWithParam<ToggleCase> {};

TEST_P(SessionToggleRule, DisabledWhileStoppingOrWhenNothingCanStart) {
    const auto& c = GetParam();
    EXPECT_EQ(sessionToggleEnabled(c.running, c.stopping, c.canStart), c.enabled);
}

// Stopping wins over the other two flags, then running, then canStart. So a running session can be
// stopped even when canStart is false, while an idle one needs canStart.
INSTANTIATE_TEST_SUITE_P(States, SessionToggleRule,
                         testing::Values(ToggleCase{"IdleCanStart", false, false, true, true},
                                         ToggleCase{"IdleCannotStart", false, false, false, false},
                                         ToggleCase{"RunningWhateverCanStartSays", true, false, false, true},
                                         ToggleCase{"RunningAndCanStart", true, false, true, true},
                                         ToggleCase{"Stopping", true, true, false, false},
                                         ToggleCase{"StoppingEvenIfCanStart", true, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionToggleSymbol, StopWhileRunningPlayOtherwise) {
    EXPECT_EQ(sessionToggleSymbol(true), "stop.fill");
    EXPECT_EQ(sessionToggleSymbol(false), "play.fill");
}

// An empty luma expects no line at all, which differs from a luma of 0.0, a real reading that
// prints 0%.
struct BrightnessCase {
    const char* name;
    std::optional<double> luma;
    std::optional<QString> line;
};

class BrightnessLine : public testing::TestWithParam<BrightnessCase> {};

TEST_P(BrightnessLine, TruncatesThePercentage) {
    EXPECT_EQ(brightnessLine(GetParam().luma), GetParam().line);
}

// 0.427 gives 42 and 0.999 gives 99, so nothing rounds up. But 0.29 * 100 comes out just under 29
// in binary floating point, and a bare cast to int would print 28; the rule has to absorb that
// error without lifting 99.9 to 100.
INSTANTIATE_TEST_SUITE_P(
    Lumas, BrightnessLine,
    testing::Values(BrightnessCase{"NoReading", std::nullopt, std::nullopt},
                    BrightnessCase{"TruncatedNotRounded", 0.427, "Image brightness: 42%"},
                    BrightnessCase{"JustBelowNextWhole", 0.999, "Image brightness: 99%"},
                    BrightnessCase{"BinaryFractionBelowWhole", 0.29, "Image brightness: 29%"},
                    BrightnessCase{"Black", 0.0, "Image brightness: 0%"},
                    BrightnessCase{"White", 1.0, "Image brightness: 100%"},
                    BrightnessCase{"ExactlyHalf", 0.5, "Image brightness: 50%"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lightwren::header_rules
