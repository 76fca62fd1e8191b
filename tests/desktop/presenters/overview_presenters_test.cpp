// The overview cards' texts, enabled rules and chart data, driven through the model's fakes.

#include "desktop/header_presenter.h"
#include "desktop/presenters/calibration_presenter.h"
#include "desktop/presenters/camera_presenter.h"
#include "desktop/presenters/display_control_presenter.h"
#include "desktop/presenters/history_presenter.h"
#include "desktop/presenters/light_presenter.h"
#include "desktop/presenters/overview_footer_presenter.h"
#include "desktop/presenters/page_text.h"
#include "desktop/presenters/sampling_presenter.h"
#include "platform/error.h"
#include "presenter_world.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// The first reading of a session arrives two seconds (the fake capture) after the fake clock's start.
const QString firstReadingTime = QStringLiteral("7:06:42 AM");

// Time formats in US English may put a narrow no-break space (U+202F) before AM or PM, depending
// on the locale data. Turning it into a plain space lets the expected times be written as ordinary
// literals. The text is taken by value, so the caller's string stays as it was.
QString plain(QString text) {
    return text.replace(QChar(0x202F), u' ');
}

TEST(LightCard, WithoutAReadingInvitesAStart) {
    StudioWorld world;
    LightPresenter light;
    light.setModel(&world.model());
    EXPECT_FALSE(light.hasReading());
    EXPECT_EQ(light.valueText(), "—");
    EXPECT_EQ(light.headline(), "Let's read your room.");
    EXPECT_EQ(light.callout(), "Choose a webcam and start a session.");
    EXPECT_EQ(light.illustrationLevel(), 0.5);
    EXPECT_EQ(light.lastReadingTime(), "");
}

// A reading of 0.9 comes before each case, so a card stuck on the first reading would fail. Halves
// round up: 0.375 is 37.5 percent and shows as "38".
TEST(LightCard, ShowsTheLatestReadingRounded) {
    const struct {
        double luma;
        const char* text;
    } cases[] = {{0.42, "42"}, {0.375, "38"}, {1.0, "100"}, {0.0, "0"}};
    for (const auto& c : cases) {
        StudioWorld world;
        LightPresenter light;
        light.setModel(&world.model());
        // The spy is made after setModel(), so it counts only the signals that the readings cause.
        QSignalSpy changed(&light, &LightPresenter::changed);
        takeReadings(world, {0.9, c.luma});
        EXPECT_GT(changed.count(), 0);
        EXPECT_TRUE(light.hasReading());
        EXPECT_EQ(light.valueText(), c.text) << c.luma;
        // The illustration gets the unrounded luma: 0.375 stays 0.375 here although the text
        // beside it says 38.
        EXPECT_EQ(light.illustrationLevel(), c.luma);
        EXPECT_EQ(light.headline(), "Relative camera luminance");
        EXPECT_EQ(light.callout(), "An image reading, not a lux measurement.");
    }
}

TEST(LightCard, LastReadingTimeAndCaptureIndicator) {
    StudioWorld world;
    LightPresenter light;
    light.setModel(&world.model());
    takeReadings(world, {0.3});
    EXPECT_EQ(plain(light.lastReadingTime()), firstReadingTime);
    EXPECT_FALSE(light.capturing());
    // Leaves a capture under way, the only state in which the indicator is on; after the finished
    // reading above it was off again.
    holdInCapture(world);
    EXPECT_TRUE(light.capturing());
}

// The chart shows a window of 30 readings over a longer model list. With 31 readings the oldest
// drops out, so point i belongs to reading i + 1, and x is spread from 0 for the oldest shown to 1
// for the newest.
TEST(HistoryChart, HoldsTheLastThirtyReadingsOldestFirst) {
    StudioWorld world;
    HistoryPresenter history;
    history.setModel(&world.model());
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(history.points().isEmpty());

    takeReadings(world, {0.25});
    ASSERT_EQ(history.points().size(), 1);
    const auto lone = history.points()[0].toMap();
    EXPECT_EQ(lone["y"].toDouble(), 25.0);
    EXPECT_EQ(lone["x"].toDouble(), 0.5); // a lone point sits in the middle
    EXPECT_FALSE(history.empty());

    std::vector<double> lumas;
    for (int i = 0; i < 30; ++i) {
        // Runs from 0.02 to 0.31. At i = 23 it gives 0.25 again, the luma of the first reading, so
        // the ids compared below are what tells two equal readings apart.
        lumas.push_back(0.01 * (i + 2));
    }
    takeReadings(world, lumas); // 31 readings in all
    const auto& readings = world.model().readings();
    ASSERT_EQ(readings.size(), 31u);
    const auto points = history.points();
    ASSERT_EQ(points.size(), 30);
    // Starts below the smallest x, 0, so that the first point passes the strict comparison too.
    double previousX = -1;
    for (int i = 0; i < 30; ++i) {
        const auto point = points[i].toMap();
        const auto& reading = readings[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(point["id"].toString().toStdString(), reading.id) << i;
        EXPECT_DOUBLE_EQ(point["y"].toDouble(), reading.luma * 100) << i;
        EXPECT_GT(point["x"].toDouble(), previousX) << i;
        previousX = point["x"].toDouble();
    }
    EXPECT_EQ(points.front().toMap()["x"].toDouble(), 0.0);
    EXPECT_EQ(points.back().toMap()["x"].toDouble(), 1.0);
}

// A single reading gets one mark in the middle, where its point sits. With more readings there are
// three marks, and the middle one is the midpoint between the first and last times, not the time
// of the middle reading.
TEST(HistoryChart, TimesAlongTheBottomAreTheFirstMiddleAndLastOfThoseShown) {
    StudioWorld world;
    HistoryPresenter history;
    history.setModel(&world.model());
    EXPECT_TRUE(history.timeMarks().isEmpty());
    // Asks the presenter anew on each call, so the same lambda serves before and after further
    // readings.
    const auto marks = [&] {
        std::vector<std::pair<double, QString>> shown;
        for (const auto& mark : history.timeMarks()) {
            shown.emplace_back(mark.toMap()["x"].toDouble(), mark.toMap()["text"].toString());
        }
        return shown;
    };

    takeReadings(world, {0.25});
    // Copied as a number, because the reading list changes when more readings are taken.
    const double lone = world.model().readings().front().date;
    EXPECT_EQ(marks(), (std::vector<std::pair<double, QString>>{{0.5, timeOfDay(lone)}}));

    takeReadings(world, {0.3, 0.4});
    const auto& readings = world.model().readings();
    const double first = readings.front().date;
    const double last = readings.back().date;
    // Without a real span of time the three marks could carry the same text and the comparison
    // would prove little.
    ASSERT_GT(last, first);
    EXPECT_EQ(marks(),
              (std::vector<std::pair<double, QString>>{
                  {0, timeOfDay(first)}, {0.5, timeOfDay((first + last) / 2)}, {1, timeOfDay(last)}}));
}

// pointsChanged is kept for changes to the readings, so settings edits do not make the chart
// redraw. Clearing two readings must signal once, not once per reading removed.
TEST(HistoryChart, UnrelatedChangesLeaveThePointsAlone) {
    StudioWorld world;
    HistoryPresenter history;
    history.setModel(&world.model());
    takeReadings(world, {0.25, 0.5});
    QSignalSpy points(&history, &HistoryPresenter::pointsChanged);
    world.model().setInterval(30);
    world.model().setAutoBrightness(false);
    EXPECT_EQ(points.count(), 0);
    world.model().clear();
    EXPECT_EQ(points.count(), 1);
    EXPECT_TRUE(history.empty());
}

TEST(CameraCard, PickerStatusAndLocking) {
    StudioWorld world;
    // The last value of each entry is the busy flag: only cam-2 has it set, and only after cam-2
    // is chosen does the card report a camera in use.
    world.cameras = {{"cam-1", "Desk Camera", true, false}, {"cam-2", "Room Camera", false, true}};
    CameraPresenter camera;
    camera.setModel(&world.model());
    EXPECT_TRUE(camera.hasDevices());
    EXPECT_EQ(camera.cameraNames(), (QStringList{"Desk Camera", "Room Camera"}));
    EXPECT_EQ(camera.cameraIndex(), 0);
    EXPECT_EQ(camera.statusText(), "Available");
    EXPECT_TRUE(camera.choosingEnabled());

    camera.chooseCamera(1);
    EXPECT_EQ(world.model().cameraID(), "cam-2");
    EXPECT_EQ(camera.cameraIndex(), 1);
    EXPECT_TRUE(camera.busy());
    EXPECT_EQ(camera.statusText(), "In use by another app");
    camera.chooseCamera(7); // no such entry
    EXPECT_EQ(world.model().cameraID(), "cam-2");

    // Returns to cam-1 before the capture starts. The choice of entry 1 below is valid in itself,
    // so its refusal can only come from the lock during capture.
    camera.chooseCamera(0);
    holdInCapture(world);
    EXPECT_FALSE(camera.choosingEnabled());
    camera.chooseCamera(1);
    EXPECT_EQ(world.model().cameraID(), "cam-1");
}

// Walks one session through three worker calls: the first throws a busy camera error, the second
// returns an error status, and the third has no script left and gives an ordinary reading. The
// held clock stops the session in the rest after each call, so the texts can be checked before the
// next attempt replaces them.
TEST(CameraCard, ASkippedReadingSaysWhyOnTheCardAndInThePillUntilTheCameraWorksAgain) {
    StudioWorld world;
    world.model().setAutoBrightness(false);
    CameraPresenter camera;
    camera.setModel(&world.model());
    HeaderPresenter header;
    header.setModel(&world.model());
    // The return type has to be spelled out, since a lambda that only throws would otherwise be
    // deduced to return void.
    world.worker.script([]() -> Json {
        throw Error("Kamera sedang dipakai aplikasi lain; probe tidak dimulai.", FailureKind::CameraBusy);
    });
    world.worker.script([] { return Json{{"status", "error"}, {"error", "Proses pekerja gagal."}}; });
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    EXPECT_TRUE(camera.busy());
    EXPECT_EQ(camera.statusText(), "Your webcam is in use by another app — waiting");
    // The raw message of the error goes into the details untranslated, while the status line gets
    // its own wording chosen from the failure kind.
    EXPECT_EQ(camera.statusDetails(), "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.");
    EXPECT_EQ(header.statusText(), "Your webcam is in use by another app — waiting");
    EXPECT_TRUE(header.statusAlert());
    EXPECT_FALSE(header.bannerShown());

    // A failure that is not the camera's own is said in the pill only.
    world.clock->release();
    // One pending rest was also true before the release, so the call count is needed to show that
    // the second attempt has finished.
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 2 && world.clock->pendingRests() == 1; }));
    EXPECT_EQ(header.statusText(), "The last reading did not work — trying again");
    EXPECT_EQ(camera.statusText(), "Available");
    EXPECT_EQ(camera.statusDetails(), "");

    world.clock->release();
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 3 && world.clock->pendingRests() == 1; }));
    EXPECT_EQ(header.statusText(), "Camera resting");
    EXPECT_FALSE(header.statusAlert());
    // The clock is still held, so the stop has to end the pending rest itself. Waiting for the
    // session to finish keeps it from running on while the presenters are destroyed.
    world.model().requestStop();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

// An index of -1 stands both for an empty list and for a chosen id that no listed camera has.
TEST(CameraCard, NoCamerasAndAChoiceThatIsGone) {
    StudioWorld world;
    world.cameras.clear();
    CameraPresenter camera;
    camera.setModel(&world.model());
    EXPECT_FALSE(camera.hasDevices());
    EXPECT_TRUE(camera.cameraNames().isEmpty());
    EXPECT_EQ(camera.cameraIndex(), -1);
    EXPECT_EQ(camera.statusText(), "Available");

    // Devices present but no camera chosen: not busy, so "Available".
    world.cameras = {{"cam-9", "Busy Camera", false, true}};
    // Changing the fake's list does not reach the presenter by itself; refresh() reads it again
    // and announces the new names once.
    QSignalSpy names(&camera, &CameraPresenter::cameraNamesChanged);
    camera.refresh();
    EXPECT_EQ(names.count(), 1);
    // The only listed camera is busy, but the status looks at the chosen one. As "gone" matches
    // nothing, the busy flag of cam-9 must not show.
    world.model().setCameraID("gone");
    EXPECT_EQ(camera.cameraIndex(), -1);
    EXPECT_EQ(camera.statusText(), "Available");
}

TEST(CameraCard, SaysWhyNoCameraIsListedAndRecoversOnRefresh) {
    StudioWorld world;
    world.cameras.clear();
    CameraPresenter camera;
    camera.setModel(&world.model());
    EXPECT_EQ(camera.emptyTitle(), "No webcam found");
    EXPECT_EQ(camera.emptyText(), "Connect a webcam, then refresh to get started.");
    EXPECT_EQ(camera.emptyDetails(), "");

    // A broken source wins over the list: cam-1 is set as well, yet no device may appear while the
    // description cannot be read. The details join path and message with a colon.
    world.brokenCameraSource = {{"/tmp/cams.json", "cameras[0].busy must be true or false"}};
    world.cameras = {{"cam-1", "Desk Camera", true, false}};
    camera.refresh();
    EXPECT_FALSE(camera.hasDevices());
    EXPECT_EQ(camera.emptyTitle(), "Camera description could not be read");
    EXPECT_EQ(camera.emptyText(), "LIGHTWREN_CAMERAS names a file of cameras that cannot be used, so there "
                                  "is no camera to read. Correct the file, then refresh.");
    EXPECT_EQ(camera.emptyDetails(), "/tmp/cams.json: cameras[0].busy must be true or false");

    // Once the source is readable again, the same refresh brings cam-1 in and puts the default
    // title back, though a card with devices has no need of it.
    world.brokenCameraSource.reset();
    camera.refresh();
    EXPECT_TRUE(camera.hasDevices());
    EXPECT_EQ(camera.emptyDetails(), "");
    EXPECT_EQ(camera.emptyTitle(), "No webcam found");
}

TEST(CameraCard, SaysOnceWhenTheCameraKeepsItsOwnExposure) {
    const QString note = "This camera sets its own exposure, so readings follow the room only roughly.";
    StudioWorld world;
    world.cameras = {{"cam-1", "Manual", false, false, "manual"},
                     {"cam-2", "Auto only", false, false, "auto-only"},
                     {"cam-3", "No controls", false, false, "none"}};
    CameraPresenter camera;
    camera.setModel(&world.model());
    // The first and last cases choose the same camera: the note has to disappear again after a
    // camera that caused it, not just be absent at the start. An empty QString stands for no note.
    const struct {
        int index;
        QString note;
    } cases[] = {{0, {}}, {1, note}, {2, note}, {0, {}}};
    for (const auto& c : cases) {
        camera.chooseCamera(c.index);
        EXPECT_EQ(camera.exposureNote(), c.note) << c.index;
    }
}

TEST(SamplingCard, AdviceFollowsTheInterval) {
    StudioWorld world;
    SamplingPresenter sampling;
    sampling.setModel(&world.model());
    const QString cpuAdvice =
        "Faster response uses the camera more often. Choose 30–60 seconds for less CPU usage.";
    const QString indicatorAdvice =
        "The camera opens briefly for each reading, then rests. Its indicator turns on during capture.";
    // The advice is held by reference, which works because both strings are locals that outlive
    // the table. An interval of 7 seconds is not among the choices, so its index is -1, and it
    // already gets the general advice rather than the one for 5 seconds.
    const struct {
        int interval;
        int index;
        const QString& advice;
    } cases[] = {{5, 0, cpuAdvice},
                 {15, 1, indicatorAdvice},
                 {30, 2, indicatorAdvice},
                 {60, 3, indicatorAdvice},
                 {7, -1, indicatorAdvice}};
    for (const auto& c : cases) {
        world.model().setInterval(c.interval);
        EXPECT_EQ(sampling.intervalIndex(), c.index) << c.interval;
        EXPECT_EQ(sampling.advice(), c.advice) << c.interval;
    }
    // The order matters, because the pickers pass positions: 0 is 5 seconds, 3 is 60 seconds and 6
    // is 10 minutes.
    EXPECT_EQ(sampling.intervalChoices(), (QStringList{"5 seconds", "15 seconds", "30 seconds", "60 seconds",
                                                       "2 minutes", "5 minutes", "10 minutes"}));
    EXPECT_EQ(sampling.minuteChoices(),
              (QStringList{"5 minutes", "15 minutes", "30 minutes", "60 minutes", "Until stopped"}));
}

// Positions past the end of a list are ignored: the intervals end at 6 and the minutes at 4, so 7
// and 5 change nothing. "Until stopped" is stored as 0 minutes. During a session even valid
// positions are refused.
TEST(SamplingCard, PickersWriteBetweenSessionsOnlyAndTheNextReadingShowsWhileResting) {
    StudioWorld world;
    auto& model = world.model();
    SamplingPresenter sampling;
    sampling.setModel(&model);
    EXPECT_EQ(sampling.nextReadingTime(), "");
    sampling.chooseInterval(3);
    sampling.chooseMinutes(2);
    EXPECT_EQ(model.interval(), 60);
    EXPECT_EQ(model.sessionMinutes(), 30);
    EXPECT_EQ(sampling.minutesIndex(), 2);
    sampling.chooseInterval(7);
    EXPECT_EQ(model.interval(), 60);
    sampling.chooseInterval(6);
    EXPECT_EQ(model.interval(), 600) << "ten minutes, for all-day use";
    sampling.chooseInterval(3);
    sampling.chooseMinutes(4);
    EXPECT_EQ(model.sessionMinutes(), 0) << "until stopped";
    EXPECT_EQ(sampling.minutesIndex(), 4);
    sampling.chooseMinutes(5);
    EXPECT_EQ(model.sessionMinutes(), 0);
    // Puts back 30 minutes, so that the refused choice of position 0 (5 minutes) later on has a
    // different value to be compared with.
    sampling.chooseMinutes(2);

    model.setAutoBrightness(false);
    // Holding the clock keeps the session in its first rest, the time in which a next reading is
    // known. The first capture begins at 7:06:40 and takes two seconds; the next is due at
    // 7:07:40, so the interval counts from the start of a capture, not from its end.
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(eventually([&] { return model.nextSample().has_value(); }));
    // 60 seconds after the first capture began.
    EXPECT_EQ(plain(sampling.nextReadingTime()), "7:07:40 AM");
    EXPECT_FALSE(sampling.choosingEnabled());
    // Both positions exist in their lists, so the unchanged 60 seconds and 30 minutes show the
    // session's lock at work and not the range check.
    sampling.chooseInterval(0);
    sampling.chooseMinutes(0);
    EXPECT_EQ(model.interval(), 60);
    EXPECT_EQ(model.sessionMinutes(), 30);
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_EQ(sampling.nextReadingTime(), "");
    EXPECT_TRUE(sampling.choosingEnabled());
}

// Two connected monitors, both at level 0.5, behind one card. Tests change the fake monitors, run
// a pass with a given luma and then read the rows as the page would, without a camera session
// unless they start one.
class DisplayCard : public testing::Test {
protected:
    DisplayCard() {
        world.connect("A", "Left", 0.5);
        world.connect("B", "Right", 0.5);
        card.setModel(&world.model());
    }
    StudioModel& model() { return world.model(); }
    // Waits until the adjustment has finished, so the rows can be read right after. A failed
    // ASSERT leaves only this helper; the calling test goes on and is marked as failed.
    void pass(double luma) { ASSERT_TRUE(finishes(model().adjustMonitors(luma))); }
    // Looks the row up afresh on each call, so a result is not kept across model changes. An
    // unknown id gives an empty map, which reads as "" or false; a check for false alone therefore
    // does not prove that the row exists.
    QVariantMap row(const QString& id) const {
        for (const auto& row : card.rows()) {
            if (row.toMap()["id"] == id) {
                return row.toMap();
            }
        }
        return {};
    }
    QString stateOf(const QString& id) const { return row(id)["stateText"].toString(); }
    QString toneOf(const QString& id) const { return row(id)["tone"].toString(); }

    // Declared before the card so that it is destroyed after it: the card refers to the model that
    // lives in the world.
    StudioWorld world;
    DisplayControlPresenter card;
};

// No pass has run, so no level is known and the text falls back to "Ready". With automatic
// brightness off the same row says that it is not controlled.
TEST_F(DisplayCard, StateTextBeforeControl) {
    EXPECT_EQ(stateOf("A"), "Ready");
    EXPECT_EQ(toneOf("A"), "secondary");
    EXPECT_TRUE(row("A")["on"].toBool());
    EXPECT_TRUE(row("A")["enabled"].toBool());
    EXPECT_EQ(row("B")["name"], "Right");
    model().setAutoBrightness(false);
    EXPECT_EQ(stateOf("A"), "Not controlled");
}

TEST_F(DisplayCard, OnlyAMonitorWhoseEdidIsDamagedHasANote) {
    EXPECT_EQ(row("A")["note"].toString(), "");
    // The new monitor has to be added in two places: the display list supplies its name and the
    // damaged flag, the fake monitors its level. The rows show it only after the refresh.
    world.displays.push_back({"C", "GSM 5BBF", true});
    world.monitors.add("C", {.level = 0.5});
    model().refreshDisplays();
    EXPECT_EQ(row("C")["note"].toString(), "EDID damaged — named from what could be read");
    EXPECT_EQ(row("C")["name"].toString(), "GSM 5BBF");
    EXPECT_EQ(row("B")["note"].toString(), "");
}

// Builds up the competing states one at a time, each while the weaker one still holds: a known
// level, then an error, then manual control, then a restore under way. The ASSERTs in between
// confirm that the weaker state is really present; without them the order of precedence would not
// be tested.
TEST_F(DisplayCard, StateTextPrecedence) {
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.625; });
    pass(0.5); // takes both baselines and reads the levels
    ASSERT_EQ(model().brightnessLevels().at("A"), 0.625);
    EXPECT_EQ(stateOf("A"), "63% brightness");
    EXPECT_EQ(toneOf("A"), "primary");

    // An error beats a known level. B was changed first, so it has something to restore.
    pass(0.25);
    world.monitors.update("B", [](auto& monitor) { monitor.failSet = true; });
    // Darker than the pass before, so B needs a new level and the failing write is actually tried.
    // The level known from earlier stays, which gives the error something to win over.
    pass(0.1);
    ASSERT_TRUE(model().brightnessLevels().contains("B"));
    EXPECT_EQ(stateOf("B"), QString::fromStdString(bridgeFailure));
    EXPECT_EQ(toneOf("B"), "warning");

    // "Manual" beats a known level.
    ASSERT_TRUE(finishes(model().setDisplayEnabled("A", false)));
    ASSERT_TRUE(model().brightnessLevels().contains("A"));
    EXPECT_EQ(stateOf("A"), "Manual");
    EXPECT_FALSE(row("A")["on"].toBool());

    // "Restoring…" beats an error: B's restore waits at the monitor while it is switched off.
    world.monitors.gate.close();
    // The gate is closed first, which holds the restore halfway for as long as the checks need.
    // Only B is locked meanwhile; A can still be switched.
    card.switchDisplay("B", false);
    ASSERT_TRUE(model().displayErrors().contains("B"));
    EXPECT_EQ(stateOf("B"), "Restoring…");
    EXPECT_FALSE(row("B")["enabled"].toBool());
    EXPECT_TRUE(row("A")["enabled"].toBool());
    EXPECT_TRUE(row("B")["on"].toBool() == false);
    world.monitors.gate.open();
    // Waits for the restore to end, after which the row can be used again.
    ASSERT_TRUE(eventually([&] { return model().togglingDisplays().empty(); }));
    EXPECT_TRUE(row("B")["enabled"].toBool());
}

// A level counts as set by hand when a pass finds the monitor elsewhere than the last pass left
// it. Here 0.8 is the original level and 0.55 the user's. In darker light the row names both the
// user's 55 % and the current 35 %, 20 points lower.
TEST_F(DisplayCard, AMonitorSetByHandSaysSoAndWhereItIsNow) {
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.8; });
    pass(0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.55; });
    pass(0.5); // seen at the next reading, in the same light
    EXPECT_EQ(stateOf("A"), "Set by hand to 55 % — learned");
    EXPECT_EQ(toneOf("A"), "primary");
    EXPECT_EQ(stateOf("B"), "50% brightness") << "the other one follows as before";
    pass(0.25); // darker: one step down from the user's level
    EXPECT_EQ(stateOf("A"), "Set by hand to 55 % — learned · now 35 %");
    // The monitors' restore ends the hand's part with the session.
    ASSERT_TRUE(finishes(model().restoreMonitors()));
    // The restore goes back to the level found before the first pass, 0.8, and not to the 0.55 set
    // by hand.
    EXPECT_EQ(stateOf("A"), "80% brightness");
}

// Curve and learned points share one scale: x runs from 0 to 1 and y is in percent, so the level
// 0.7 set by hand becomes 70. Before the first reading the curve is empty and the room's position
// is -1, a value outside that range.
TEST_F(DisplayCard, EachRowDrawsItsCurveItsLearnedLevelsAndTheRoomNow) {
    EXPECT_TRUE(row("A")["curve"].toList().isEmpty()) << "nothing can be said before the first reading";
    EXPECT_EQ(row("A")["now"].toDouble(), -1);
    pass(0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.7; });
    pass(0.5);
    const QVariantList line = row("A")["curve"].toList();
    ASSERT_GE(line.size(), 2);
    // Below any possible percentage, so the first point passes and the following ones are compared
    // with their neighbour.
    double previous = -1;
    for (const auto& sample : line) {
        const auto point = sample.toMap();
        EXPECT_GE(point["x"].toDouble(), 0);
        EXPECT_LE(point["x"].toDouble(), 1);
        EXPECT_GE(point["y"].toDouble(), previous) << "the curve never falls as the light rises";
        previous = point["y"].toDouble();
    }
    const QVariantList learned = row("A")["learned"].toList();
    ASSERT_EQ(learned.size(), 1);
    EXPECT_DOUBLE_EQ(learned[0].toMap()["y"].toDouble(), 70);
    EXPECT_TRUE(row("B")["learned"].toList().isEmpty());
    // Where the room was at the latest reading, on the same scale as the learned level's light.
    world.worker.setLuma(0.5);
    // The room's position comes from the latest reading, so one is taken in the same light, 0.5,
    // in which the level was learned. Both must then land at nearly the same x.
    takeReadings(world, {0.5});
    EXPECT_NEAR(row("A")["now"].toDouble(), learned[0].toMap()["x"].toDouble(), 0.02);
}

// The steps are those of a learned change, but with learning off the text must not claim that
// anything was learned.
TEST_F(DisplayCard, AHandLevelNotLearnedSaysOnlyWhereItWasSet) {
    model().setLearnFromChanges(false);
    pass(0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.55; });
    pass(0.5);
    EXPECT_EQ(stateOf("A"), "Set by hand to 55 %");
}

// At the end of a session all monitors are restored together, so both rows lock, unlike the switch
// of one display, which locks only its own. The gate has to be closed before the stop, or the
// restore could finish before the rows are read.
TEST_F(DisplayCard, EveryRowIsLockedWhileASessionRestoresTheMonitors) {
    world.worker.setCaptureSeconds(1);
    model().setSessionMinutes(5);
    model().start();
    ASSERT_TRUE(eventually([&] { return model().readings().size() == 1 && !model().capturing(); }));
    world.monitors.gate.close();
    model().requestStop();
    ASSERT_TRUE(eventually([&] { return model().restoringBrightness(); }));
    EXPECT_FALSE(row("A")["enabled"].toBool());
    EXPECT_FALSE(row("B")["enabled"].toBool());
    // The session keeps running until the restore gets through, so the gate must open before the
    // wait for its end.
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return !model().running(); }));
    EXPECT_TRUE(row("A")["enabled"].toBool());
}

TEST_F(DisplayCard, HeadingExplanationAndStatusLine) {
    EXPECT_EQ(card.title(), "Automatic brightness");
    EXPECT_EQ(card.countText(), "2 displays detected");
    EXPECT_FALSE(card.empty());
    EXPECT_EQ(card.explanation(),
              "Enabled monitors follow your room light. New monitors start enabled. Turn one "
              "off for manual control; its original brightness is restored.");
    model().setAutoBrightness(false);
    EXPECT_EQ(card.title(), "Sensor test only");
    EXPECT_EQ(card.explanation(),
              "Only camera readings are collected. Turn off Sensor test only in Preferences "
              "to control your monitors.");
    // The tool is looked for on every read: no model change is needed to notice it has gone.
    world.toolInstalled = false;
    // Automatic brightness is still off here, so this also shows that a missing tool takes
    // precedence over the sensor test explanation.
    EXPECT_EQ(card.explanation(), "Install ddcutil to enable monitor control.");

    EXPECT_FALSE(card.statusShown());
    // A failed read is enough to count the display as needing attention. The next pass that
    // succeeds clears the status line, so the error does not stick.
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    pass(0.5);
    EXPECT_TRUE(card.statusShown());
    EXPECT_EQ(card.statusText(), "1 display needs attention");
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = false; });
    pass(0.5);
    EXPECT_FALSE(card.statusShown());
    // A capture under way shows the status line as well, even with no display in trouble.
    holdInCapture(world);
    EXPECT_TRUE(card.statusShown());
}

TEST(DisplayCardStatus, EachStatusInWords) {
    using Kind = ControlStatus::Kind;
    // Only a count of 1 takes the singular, so 0 reads "0 displays", and the verb changes along
    // with the noun: "1 display needs" but "2 displays need". Kinds whose text has no number leave
    // the count out.
    const struct {
        ControlStatus status;
        const char* text;
    } cases[] = {
        {{Kind::Ready}, "Ready · all external displays"},
        {{Kind::Following, 0}, "Following 0 displays"},
        {{Kind::Following, 1}, "Following 1 display"},
        {{Kind::Following, 3}, "Following 3 displays"},
        {{Kind::NeedAttention, 1}, "1 display needs attention"},
        {{Kind::NeedAttention, 2}, "2 displays need attention"},
        {{Kind::Restored}, "Stopped · brightness restored"},
        {{Kind::RestoreNeedsAttention}, "Restore needs attention"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayControlPresenter::controlStatusText(c.status), c.text);
    }
}

TEST(DisplayCardEmpty, NoMonitors) {
    StudioWorld world;
    DisplayControlPresenter card;
    card.setModel(&world.model());
    EXPECT_TRUE(card.empty());
    EXPECT_TRUE(card.rows().isEmpty());
    EXPECT_EQ(card.countText(), "0 displays detected");
}

// mark(false) records the latest reading as the dim point and mark(true) as the bright one. A
// preview needs both points and enough distance between them: 20 and 21 percent are too close and
// bring the warning, 20 and 80 are accepted.
TEST(CalibrationCard, CaptionsPreviewAndWarning) {
    StudioWorld world;
    auto& model = world.model();
    CalibrationPresenter card;
    card.setModel(&model);
    EXPECT_FALSE(card.markingEnabled());
    EXPECT_EQ(card.dimCaption(), "Use latest reading");
    EXPECT_EQ(card.brightCaption(), "Use latest reading");
    EXPECT_EQ(card.previewText(), "—");
    EXPECT_FALSE(card.warningShown());
    EXPECT_EQ(card.badge(), "OPTIONAL CALIBRATION");

    takeReadings(world, {0.2});
    ASSERT_TRUE(card.markingEnabled());
    card.mark(false);
    EXPECT_EQ(card.dimCaption(), "20% recorded");
    EXPECT_EQ(card.brightCaption(), "Use latest reading");
    EXPECT_FALSE(card.warningShown()); // only one point, whatever its value
    EXPECT_EQ(card.previewText(), "—");

    takeReadings(world, {0.21});
    card.mark(true);
    EXPECT_EQ(card.brightCaption(), "21% recorded");
    EXPECT_TRUE(card.warningShown());
    EXPECT_EQ(card.previewText(), "—");

    takeReadings(world, {0.8});
    // Marking again replaces the earlier bright point of 21 percent, which is what clears the
    // warning.
    card.mark(true);
    EXPECT_FALSE(card.warningShown());
    // 0.8 is the bright point itself: the top of the 20–80 range.
    EXPECT_EQ(card.previewText(), "80%");
    // The latest reading still sits at the bright point, so the preview follows the new maximum
    // directly; 82.5 rounds up to 83.
    model.setMaximumBrightness(82.5);
    EXPECT_EQ(card.previewText(), "83%");

    model.setAutoBrightness(false);
    EXPECT_EQ(card.badge(), "PREVIEW ONLY");
}

// Whether a reading is fresh depends on the clock and not on a model change, so it can expire
// while nothing else happens. mark() checks this itself and leaves the caption alone, instead of
// relying on the page to disable its button.
TEST(CalibrationCard, StaleReadingCannotBeMarked) {
    StudioWorld world;
    CalibrationPresenter card;
    card.setModel(&world.model());
    takeReadings(world, {0.4});
    ASSERT_TRUE(card.markingEnabled());
    world.clock->advance(20); // interval 5 + 15 seconds
    EXPECT_FALSE(card.markingEnabled());
    card.mark(false);
    EXPECT_EQ(card.dimCaption(), "Use latest reading");
}

// Counts of 0 and 2 read "readings" and 1 reads "reading". The second reading has the same luma as
// the first and still counts, so equal values are not merged.
TEST(OverviewFooter, ModeAndCountWithoutASingular) {
    StudioWorld world;
    OverviewFooterPresenter footer;
    footer.setModel(&world.model());
    EXPECT_EQ(footer.countText(), "0 readings");
    EXPECT_EQ(footer.modeText(), "Auto brightness · Original level restored when the session stops.");
    takeReadings(world, {0.4});
    EXPECT_EQ(footer.countText(), "1 reading");
    takeReadings(world, {0.4});
    EXPECT_EQ(footer.countText(), "2 readings");
    world.model().setAutoBrightness(false);
    EXPECT_EQ(footer.modeText(), "Sensor test only · Monitor brightness stays unchanged.");
}

} // namespace
} // namespace lightwren::test
