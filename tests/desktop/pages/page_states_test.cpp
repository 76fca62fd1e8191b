// Each card's texts and enabled states in the model's main states, read from the QML pages
// themselves, with the model driven through its fakes.

#include "page_view.h"
#include "presenter_world.h"

#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// Swaps the narrow no-break space (U+202F), which newer locale data puts before AM and PM, for an
// ordinary one. Expected times can then be typed with a plain space and match either form.
QString plain(QString text) {
    return text.replace(QChar(0x202F), u' ');
}

// Empty here means no reading and no display: the world is used as constructed, and its camera
// picker is enabled. All three pages are built on one model, so the disabled buttons and
// placeholders are different views of the same state.
TEST(PageStates, Empty) {
    StudioWorld world;
    PageView overview(world.model(), "OverviewPage");
    EXPECT_EQ(overview.text("lightValue"), "—");
    EXPECT_FALSE(overview.shown("lightPercentSign"));
    EXPECT_EQ(overview.text("lightHeadline"), "Let's read your room.");
    EXPECT_EQ(overview.text("lightCallout"), "Choose a webcam and start a session.");
    // The illustration needs a number even when there is no reading, so it rests halfway while the
    // value beside it shows a dash.
    EXPECT_EQ(overview.find("lightIllustration")->property("level").toDouble(), 0.5);
    EXPECT_TRUE(overview.shown("cameraRestsLabel"));
    EXPECT_FALSE(overview.shown("lastReadingRow"));
    EXPECT_TRUE(overview.shown("historyPlaceholder"));
    EXPECT_FALSE(overview.shown("historyChart"));
    EXPECT_FALSE(overview.shown("captureIndicator"));
    EXPECT_FALSE(overview.shown("nextReadingRow"));
    EXPECT_TRUE(overview.enabled("camera-picker"));
    EXPECT_TRUE(overview.enabled("refreshCameras"));
    EXPECT_FALSE(overview.enabled("markDim"));
    EXPECT_FALSE(overview.enabled("markBright"));
    EXPECT_EQ(overview.text("previewBrightness"), "—");
    EXPECT_FALSE(overview.shown("calibrationWarning"));
    EXPECT_FALSE(overview.shown("controlStatus"));
    EXPECT_EQ(overview.text("footerCount"), "0 readings");
    EXPECT_EQ(overview.text("displayCount"), "0 displays detected");

    PageView readings(world.model(), "ReadingsPage");
    EXPECT_EQ(readings.text("readingsCount"), "0 readings this session");
    EXPECT_TRUE(readings.shown("readingsEmpty"));
    EXPECT_FALSE(readings.shown("readingsTable"));
    EXPECT_FALSE(readings.enabled("clearSession"));
    EXPECT_FALSE(readings.enabled("exportJson"));
    EXPECT_FALSE(readings.shown("savedNotice"));

    PageView preferences(world.model(), "PreferencesPage");
    EXPECT_FALSE(preferences.find("sensorTestOnly")->property("checked").toBool());
    EXPECT_TRUE(preferences.enabled("sensorTestOnly"));
    EXPECT_EQ(preferences.text("permissionText"), "Open to this user");
    EXPECT_EQ(preferences.count("monitorRows"), 0);
    EXPECT_TRUE(preferences.shown("noMonitors"));
}

// Every sentence a page shows comes through the translation: in another language none is left in
// English. Names, numbers and times are data, so only texts of two words or more count.
TEST(PageTexts, EverySentenceOfEveryPageIsTranslated) {
    // Matches letters, then at least one non-letter, then letters again, anywhere in the text.
    // "Choose a webcam" matches, while "50% brightness", "DP-2" and "7:06:42 AM" have only one run
    // of letters and are skipped.
    const QRegularExpression sentence(QStringLiteral("[A-Za-z]+[^A-Za-z]+[A-Za-z]+"));
    // Both rounds are needed because placeholders are visible only without data, and rows and
    // counts only with it. An item hidden in one round is not checked in that round.
    for (const bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "a desk with a monitor and readings" : "an empty desk");
        StudioWorld world;
        if (withData) {
            world.connect("A", "Left", 0.5);
            takeReadings(world, {0.4, 0.5});
        } else {
            world.cameras.clear();
        }
        // Takes effect just by existing. It is created before the page views, so their texts are
        // evaluated under it from the start, and it ends with the round, so the next world is set
        // up without it.
        const OtherLanguage other;
        for (const char* page : {"OverviewPage", "ReadingsPage", "PreferencesPage"}) {
            PageView view(world.model(), page);
            // A std::function rather than a plain lambda, because the walk calls itself through
            // the captured reference.
            std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
                // Stops at the whole subtree: the children of an invisible item are not visible
                // either.
                if (!item->isVisible()) {
                    return;
                }
                // An item without a text property gives an invalid variant, which turns into an
                // empty string and matches no sentence, so the walk needs no type check.
                const QString text = item->property("text").toString();
                // "Left" is the monitor connected above. A text that carries its name or a
                // camera's is passed over as data.
                const bool data =
                    text.contains(QStringLiteral("Left")) || text.contains(QStringLiteral("Camera"));
                if (!data && sentence.match(text).hasMatch()) {
                    // The left guillemet is the mark that shows a text went through OtherLanguage.
                    // EXPECT rather than ASSERT lets one run report every untranslated text, with
                    // its page.
                    EXPECT_TRUE(text.contains(QChar(0x00AB))) << page << ": " << text.toStdString();
                }
                // Follows the visual tree, since items made by repeated delegates need not be
                // QObject children of the page.
                for (QQuickItem* child : item->childItems()) {
                    check(child);
                }
            };
            check(view.root());
        }
    }
}

TEST(PageStates, ABrokenCameraDescriptionIsSaidOnTheCameraCard) {
    StudioWorld world;
    // Set before the model is first asked for, so the page shows the problem without a refresh.
    // The file and the reason are separate here and joined with a colon in the details text.
    world.brokenCameraSource = {{"/tmp/cams.json", "is not valid JSON (syntax error)"}};
    PageView overview(world.model(), "OverviewPage");
    EXPECT_FALSE(overview.shown("camera-picker"));
    EXPECT_TRUE(overview.shown("noCameraTitle"));
    EXPECT_EQ(overview.text("noCameraTitle"), "Camera description could not be read");
    EXPECT_TRUE(overview.shown("noCameraDetails"));
    EXPECT_EQ(overview.text("noCameraDetails"), "/tmp/cams.json: is not valid JSON (syntax error)");
    EXPECT_TRUE(overview.enabled("refreshCameras"));

    // Changing the fake is followed by a refresh that makes the model look again. The page stays
    // the same object, so this also checks that it recovers without being rebuilt.
    world.brokenCameraSource.reset();
    world.model().refreshCameras();
    overview.settle();
    EXPECT_TRUE(overview.shown("camera-picker"));
    EXPECT_FALSE(overview.shown("noCameraDetails"));
}

TEST(PageStates, OneReading) {
    StudioWorld world;
    takeReadings(world, {0.42});
    PageView overview(world.model(), "OverviewPage");
    EXPECT_EQ(overview.text("lightValue"), "42");
    EXPECT_TRUE(overview.shown("lightPercentSign"));
    EXPECT_EQ(overview.text("lightHeadline"), "Relative camera luminance");
    EXPECT_TRUE(overview.shown("lastReadingRow"));
    // The expected time is fixed, so the reading's time has to come from the fake world and not
    // from the real clock.
    EXPECT_EQ(plain(overview.text("lastReadingTime")), "7:06:42 AM");
    EXPECT_FALSE(overview.shown("historyPlaceholder"));
    EXPECT_TRUE(overview.shown("historyChart"));
    EXPECT_EQ(overview.count("chartMarkers"), 1);
    EXPECT_TRUE(overview.enabled("markDim"));
    EXPECT_EQ(overview.text("footerCount"), "1 reading");

    PageView readings(world.model(), "ReadingsPage");
    EXPECT_EQ(readings.text("readingsCount"), "1 reading this session");
    EXPECT_TRUE(readings.shown("readingsTable"));
    EXPECT_EQ(readings.count("readingRows"), 1);
    EXPECT_TRUE(readings.enabled("clearSession"));
    EXPECT_TRUE(readings.enabled("exportJson"));

    // Clearing through the page's button empties both pages.
    QMetaObject::invokeMethod(readings.find("clearSession"), "clicked");
    // Both views show the same model, so each has to settle after the click before its texts are
    // read.
    readings.settle();
    overview.settle();
    EXPECT_TRUE(readings.shown("readingsEmpty"));
    EXPECT_EQ(overview.text("lightValue"), "—");
}

// One reading more than the chart's 30 markers, so the chart drops one while the table and the
// counts keep all 31. The last luma is 0.02 * 30 = 0.60, hence "60".
TEST(PageStates, ThirtyOneReadings) {
    StudioWorld world;
    std::vector<double> lumas;
    for (int i = 0; i < 31; ++i) {
        lumas.push_back(0.02 * i);
    }
    takeReadings(world, lumas);
    PageView overview(world.model(), "OverviewPage");
    EXPECT_EQ(overview.count("chartMarkers"), 30);
    EXPECT_EQ(overview.text("lightValue"), "60");
    EXPECT_EQ(overview.text("footerCount"), "31 readings");
    PageView readings(world.model(), "ReadingsPage");
    EXPECT_EQ(readings.count("readingRows"), 31);
    // Newest first.
    const auto& newest = world.model().readings().back();
    EXPECT_TRUE(readings.maybeFind("reading-" + QString::fromStdString(newest.id)));
    EXPECT_EQ(readings.find("readingRows")->property("count").toInt(), 31);
}

TEST(PageStates, RunningAndStoppingLockTheChoices) {
    StudioWorld world;
    takeReadings(world, {0.3});
    PageView overview(world.model(), "OverviewPage");
    PageView readings(world.model(), "ReadingsPage");
    PageView preferences(world.model(), "PreferencesPage");
    // The reading taken above matters: with none, clearing and exporting would be disabled anyway.
    // With one, a disabled clear button can only come from the session, which is held in
    // mid-capture here.
    holdInCapture(world);
    // The same checks run twice: first while the session runs, then after requestStop() with the
    // capture still held. The second pass ends with another requestStop(), which must leave the
    // model stopping.
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "running" : "stopping");
        overview.settle();
        readings.settle();
        preferences.settle();
        EXPECT_FALSE(overview.enabled("camera-picker"));
        EXPECT_FALSE(overview.enabled("refreshCameras"));
        EXPECT_FALSE(overview.inside("intervalPicker", "QQuickComboBox")->property("enabled").toBool());
        EXPECT_FALSE(overview.inside("minutesPicker", "QQuickComboBox")->property("enabled").toBool());
        EXPECT_TRUE(overview.shown("captureIndicator"));
        EXPECT_TRUE(overview.shown("controlStatus"));
        EXPECT_FALSE(readings.enabled("clearSession"));
        EXPECT_TRUE(readings.enabled("exportJson"));
        EXPECT_FALSE(preferences.enabled("sensorTestOnly"));
        // The range stays adjustable during a session.
        EXPECT_TRUE(preferences.inside("dimRoomTarget", "QQuickSlider")->property("enabled").toBool());
        world.model().requestStop();
        ASSERT_TRUE(world.model().stopping());
    }
    // Only when the held capture is let go can the session end, so the choices are checked for
    // unlocking after running() has turned false.
    world.worker.gate.open();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    overview.settle();
    EXPECT_TRUE(overview.enabled("camera-picker"));
    EXPECT_FALSE(overview.shown("captureIndicator"));
}

// Two monitors with the same starting level, connected before a test first asks for the model. A
// test can then disturb A and use B as the undisturbed neighbour.
class DisplayPageStates : public testing::Test {
protected:
    DisplayPageStates() {
        world.connect("A", "Left", 0.5);
        world.connect("B", "Right", 0.5);
    }
    StudioWorld world;
};

TEST_F(DisplayPageStates, ADisplayError) {
    // The failure shows only when a pass reads the monitor, which is why the row still says
    // "Ready" before adjustMonitors(). B must get its level in the same pass despite A's error.
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    PageView overview(world.model(), "OverviewPage");
    EXPECT_EQ(overview.text("displayCount"), "2 displays detected");
    EXPECT_EQ(overview.text("displayState-A"), "Ready");
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    overview.settle();
    // The wording is taken from the model, so the test checks that the page passes it on
    // unchanged. If the pass left no error for A, at() throws and the test fails here.
    const auto error = QString::fromStdString(world.model().displayErrors().at("A"));
    EXPECT_EQ(overview.text("displayState-A"), error);
    EXPECT_NE(overview.find("displayState-A")->property("color"),
              overview.find("displayState-B")->property("color"));
    EXPECT_EQ(overview.text("displayState-B"), "50% brightness");
    EXPECT_TRUE(overview.shown("controlStatus"));
    EXPECT_EQ(overview.text("controlStatus"), "1 display needs attention");
}

TEST_F(DisplayPageStates, ATogglingDisplay) {
    PageView overview(world.model(), "OverviewPage");
    // Gives the monitors a pass first, so that A is under control and switching it off has
    // something to restore.
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    overview.settle();
    QObject* toggle = overview.find("display-toggle-A");
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(toggle->property("enabled").toBool());

    // Switching off waits for the monitor's restore; meanwhile the row is locked and says so.
    world.monitors.gate.close();
    // toggle() flips the switch but does not emit toggled, which Qt Quick Controls sends only for
    // a user's action. The signal is therefore invoked separately, so that the page's handler
    // runs.
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    overview.settle();
    ASSERT_TRUE(world.model().togglingDisplays().contains("A"));
    EXPECT_EQ(overview.text("displayState-A"), "Restoring…");
    // Looked up again, so the checks apply to the switch the page shows now. It is already
    // unchecked while the restore is pending: it shows the choice made, and the lock shows that
    // the work is unfinished.
    toggle = overview.find("display-toggle-A");
    EXPECT_FALSE(toggle->property("enabled").toBool());
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_TRUE(overview.find("display-toggle-B")->property("enabled").toBool());

    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return world.model().togglingDisplays().empty(); }));
    overview.settle();
    EXPECT_EQ(overview.text("displayState-A"), "Manual");
    EXPECT_TRUE(overview.find("display-toggle-A")->property("enabled").toBool());
}

// A new level changes a row's text; the row, its switch and layout stay, and a new monitor adds one.
TEST_F(DisplayPageStates, RowsChangeInPlace) {
    PageView overview(world.model(), "OverviewPage");
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    overview.settle();
    // A QPointer turns null when its object is destroyed, so a rebuilt row would be noticed below
    // instead of leaving a dangling pointer. The later comparison also rules out a second switch
    // under the same name.
    const QPointer<QObject> toggle = overview.find("display-toggle-A");
    const QString before = overview.text("displayState-A");
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.9)));
    overview.settle();
    EXPECT_NE(overview.text("displayState-A"), before);
    // The expected percentage comes from the model's level, rounded to a whole number, because the
    // level a pass at 0.9 chooses is not this test's concern.
    EXPECT_EQ(overview.text("displayState-A"),
              QString::number(std::lround(world.model().brightnessLevels().at("A") * 100)) + "% brightness");
    EXPECT_FALSE(toggle.isNull());
    EXPECT_EQ(overview.find("display-toggle-A"), toggle.data());

    world.connect("C", "Side", 0.3);
    world.model().refreshDisplays();
    overview.settle();
    EXPECT_EQ(overview.text("displayCount"), "3 displays detected");
    ASSERT_NE(overview.find("display-toggle-C"), nullptr);
    EXPECT_TRUE(overview.shown("display-toggle-C"));
    EXPECT_EQ(overview.find("display-toggle-C")->property("text").toString(), "Side");
}

TEST_F(DisplayPageStates, AMonitorWithADamagedEdidSaysSoUnderItsNameAndIsControlled) {
    // Added by hand instead of through connect(), to set the damaged flag. The display and the
    // monitor must share the id "C" for the row to get a level.
    world.displays.push_back({"C", "DP-2", true});
    world.monitors.add("C", {.level = 0.4});
    PageView overview(world.model(), "OverviewPage");
    world.model().refreshDisplays();
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    overview.settle();
    EXPECT_EQ(overview.text("displayCount"), "3 displays detected");
    EXPECT_EQ(overview.find("display-toggle-C")->property("text").toString(), "DP-2");
    EXPECT_TRUE(overview.shown("displayNote-C"));
    EXPECT_EQ(overview.text("displayNote-C"), "EDID damaged — named from what could be read");
    EXPECT_FALSE(overview.shown("displayNote-A"));
    // 40% is the level the monitor came with: this first pass at 0.5 leaves it there, just as B
    // keeps its 50% in ADisplayError.
    EXPECT_EQ(overview.text("displayState-C"), "40% brightness");
    // Below the name, not over it, and starting where the name does.
    const auto* toggle = qobject_cast<QQuickItem*>(overview.find("display-toggle-C"));
    const auto* note = qobject_cast<QQuickItem*>(overview.find("displayNote-C"));
    ASSERT_TRUE(toggle && note);
    // Relies on the name being the first child of the switch's content item. Positions are
    // compared in scene coordinates because the name and the note have different parents.
    const auto* name = toggle->property("contentItem").value<QQuickItem*>()->childItems().at(0);
    EXPECT_GE(note->mapToScene({0, 0}).y(), name->mapToScene({0, name->height()}).y());
    EXPECT_EQ(note->mapToScene({0, 0}).x(), name->mapToScene({0, 0}).x());
}

// Each mark records the latest reading, so the order of reading, dim mark, reading, bright mark is
// essential. Dim at 20% and bright at 21% are too close to calibrate with: the warning appears and
// the preview stays a dash. A dim mark alone is merely incomplete and gives no warning.
TEST(PageStates, AnInvalidCalibration) {
    StudioWorld world;
    PageView overview(world.model(), "OverviewPage");
    takeReadings(world, {0.2});
    overview.settle();
    QMetaObject::invokeMethod(overview.find("markDim"), "clicked");
    overview.settle();
    EXPECT_EQ(overview.text("dimCaption"), "20% recorded");
    EXPECT_EQ(overview.text("brightCaption"), "Use latest reading");
    EXPECT_FALSE(overview.shown("calibrationWarning"));
    takeReadings(world, {0.21});
    overview.settle();
    QMetaObject::invokeMethod(overview.find("markBright"), "clicked");
    overview.settle();
    EXPECT_EQ(overview.text("brightCaption"), "21% recorded");
    EXPECT_TRUE(overview.shown("calibrationWarning"));
    EXPECT_EQ(overview.text("previewBrightness"), "—");
    EXPECT_EQ(overview.text("calibrationBadge"), "OPTIONAL CALIBRATION");
}

} // namespace
} // namespace lightwren::test
