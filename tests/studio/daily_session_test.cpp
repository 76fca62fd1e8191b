// A model used every day: settings found again, sessions without an end, a locked screen, and a
// monitor the user set by hand.

#include "studio_fakes.h"

#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace lightwren::test {
namespace {

// Drives a StudioModel through sessions in a StudioWorld, which supplies a fake camera worker, a
// virtual clock, monitors and settings stores, then checks what the model reports and what the
// monitors were told. With the clock left free, rests pass by themselves and a session runs to its
// end quickly. With the clock held, the model stops in the rest after each reading, so a test can
// change the light or a monitor and then release exactly one more reading. World parts such as a
// store, journal or curves file are put in place before the model that uses them is built.
const std::string deskId = "0A1B2C3D-0000-5000-8000-000000000001";

TEST(KeptSettings, ComeBackInTheNextModelAndEachCameraKeepsItsCalibration) {
    StudioWorld world;
    {
        auto& model = world.model();
        model.setInterval(60);
        model.setSessionMinutes(5);
        model.setMinimumBrightness(12.5);
        model.setMaximumBrightness(90);
        model.setAutoBrightness(false);
        world.worker.setLuma(0.2);
        // Each mark takes the light of the latest reading, so a session has to finish between the
        // change of luma and the mark: 0.2 becomes the dim end (false), 0.7 the bright end (true).
        ASSERT_TRUE(runSessionToEnd(model));
        model.markCalibration(false);
        world.worker.setLuma(0.7);
        ASSERT_TRUE(runSessionToEnd(model));
        model.markCalibration(true);
        ASSERT_EQ(model.calibration(), (LightCalibration{0.2, 0.7}));
        // Set last, because 0 means no end and runSessionToEnd above needs a session that ends by
        // itself. It must also come back as 0 and not be taken for a missing value.
        model.setSessionMinutes(0);
    }
    auto& model = world.makeModel();
    EXPECT_EQ(model.interval(), 60);
    EXPECT_EQ(model.sessionMinutes(), 0);
    EXPECT_EQ(model.minimumBrightness(), 12.5);
    EXPECT_EQ(model.maximumBrightness(), 90.0);
    EXPECT_EQ(model.calibration(), (LightCalibration{0.2, 0.7}));

    // Another camera has none of its own; coming back finds the first one's again.
    model.setCameraID("cam-2");
    EXPECT_EQ(model.calibration(), LightCalibration{});
    model.setCameraID("cam-1");
    EXPECT_EQ(model.calibration(), (LightCalibration{0.2, 0.7}));
    // Clearing the session forgets it for good.
    model.clear();
    // A fresh model reads the store again, so this shows that clear() removed the saved
    // calibration and not just the one in memory.
    EXPECT_EQ(world.makeModel().calibration(), LightCalibration{});
    EXPECT_FALSE(world.model().message());
}

TEST(KeptSettings, ABadFileGivesTheDefaultsAndAWorkingModel) {
    StudioWorld world;
    // The sync before the file is written by hand leaves no pending change that could overwrite
    // it; the sync after makes QSettings reload what changed on disk.
    world.preferences->sync();
    std::ofstream(world.preferences->fileName().toStdString())
        << "[General]\ninterval=0\nsessionMinutes=-1\nminimumBrightness=95\nmaximumBrightness=10\n"
           "calibration/cam-1/dim=-3\ncalibration/cam-1/bright=\"\"\n";
    world.preferences->sync();
    auto& model = world.makeModel();
    EXPECT_EQ(model.interval(), 5);
    EXPECT_EQ(model.sessionMinutes(), 15);
    // The file's range is crossed, 95 at the low end and 10 at the high end, and both ends fall
    // back together to 20 and 80.
    EXPECT_EQ(model.minimumBrightness(), 20.0);
    EXPECT_EQ(model.maximumBrightness(), 80.0);
    EXPECT_EQ(model.calibration(), LightCalibration{});
    model.setAutoBrightness(false);
    EXPECT_TRUE(runSessionToEnd(model));
}

TEST(KeptSettings, APreferenceThatCannotBeSavedIsToldInTheBannerWithItsFile) {
    // One preference change and the store it is written to. The setup step defaults to doing
    // nothing, so a row names it only when its change needs something to exist first.
    struct Case {
        const char* change;
        bool standardStore; // the desktop-wide store rather than Lightwren's own
        std::function<void(StudioModel&)> make;
        std::function<void(StudioModel&)> before = [](StudioModel&) {}; // while the store still works
    };
    // Each row must be a real change from the starting value, otherwise nothing would be written
    // and no failure could show. That is why the menu bar row flips whatever the current state is.
    const Case cases[] = {
        {"interval", false, [](StudioModel& model) { model.setInterval(30); }},
        {"session length", false, [](StudioModel& model) { model.setSessionMinutes(5); }},
        {"lowest brightness", false, [](StudioModel& model) { model.setMinimumBrightness(30); }},
        {"highest brightness", false, [](StudioModel& model) { model.setMaximumBrightness(70); }},
        {"camera", false, [](StudioModel& model) { model.setCameraID("cam-2"); }},
        {"monitor switched off", false,
         [](StudioModel& model) { model.switchDisplay(QString::fromStdString(deskId), false); }},
        {"calibration mark", false, [](StudioModel& model) { model.markCalibration(false); },
         [](StudioModel& model) {
             model.setAutoBrightness(false);
             // Marking needs a reading to take the light from, so one session runs while the store
             // still works. A failed ASSERT here leaves only this lambda, not the test.
             ASSERT_TRUE(runSessionToEnd(model));
         }},
        {"menu bar", true, [](StudioModel& model) { model.setShowMenuBar(!model.showMenuBar()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // A new world for each row, so a banner left by one failed save cannot pass for the next
        // one's.
        StudioWorld world;
        world.connect(deskId, "Desk Monitor", 0.6);
        // The store gets a folder of its own inside the test directory, so that folder can be
        // broken later without touching anything else. It must be in the world before makeModel,
        // so that the model works on it.
        auto store = std::make_shared<QSettings>(
            QString::fromStdString((world.dir.file("config") / "lightwren.conf").string()),
            QSettings::IniFormat);
        (c.standardStore ? world.standardPreferences : world.preferences) = store;
        auto& model = world.makeModel();
        c.before(model);
        // Proves the setup saved without trouble, so the message expected below can only come from
        // the change. The streamed text is evaluated only on failure, when there is a message to
        // read.
        ASSERT_FALSE(model.message()) << shownMessage(model)->toStdString();

        // Root may write anywhere, so the store's folder is made impossible: a file stands in its place.
        std::filesystem::remove_all(world.dir.file("config"));
        world.dir.write("config", "not a folder");
        c.make(model);
        ASSERT_TRUE(model.message());
        EXPECT_TRUE(shownMessage(model)->startsWith("Could not save your preferences"))
            << shownMessage(model)->toStdString();
        EXPECT_TRUE(shownMessage(model)->contains(store->fileName())) << shownMessage(model)->toStdString();
    }

    // A model started on a store it cannot write says so at once and keeps the change for this run.
    StudioWorld world;
    world.dir.write("blocked", "not a folder");
    world.preferences = std::make_shared<QSettings>(
        QString::fromStdString((world.dir.file("blocked") / "lightwren.conf").string()),
        QSettings::IniFormat);
    auto& model = world.makeModel();
    model.setInterval(30);
    ASSERT_TRUE(model.message());
    EXPECT_TRUE(shownMessage(model)->contains(world.preferences->fileName()))
        << shownMessage(model)->toStdString();
    EXPECT_EQ(model.interval(), 30);
}

TEST(UntilStopped, RunsPastAnHourAndTheReadingsKeepTheirCap) {
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    model.setInterval(15);
    model.setSessionMinutes(0);
    model.start();
    // 400 readings at 15 s: 100 minutes of virtual time.
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() >= 400; }, 60000));
    EXPECT_TRUE(model.running());
    EXPECT_GT(world.clock->monotonic(), 99 * 60.0);
    // The list is exactly full while the session still runs: reaching the cap limits what is kept
    // and does not end the readings.
    EXPECT_EQ(model.readings().size(), StudioModel::maximumReadings);
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_FALSE(model.message());
}

// A session with one monitor, originally at 0.6, a reading every 60 seconds and no end, so that a
// pause comes from the lock and not from a deadline. Tests that need a deadline set their own
// length.
class LockedScreen : public testing::Test {
protected:
    LockedScreen() {
        world.connect(deskId, "Desk Monitor", 0.6);
        world.model().setInterval(60);
        world.model().setSessionMinutes(0);
    }
    StudioWorld world;
};

TEST_F(LockedScreen, PausesReadingsWithoutRestoringAndReadsAtOnceOnUnlock) {
    auto& model = world.model();
    world.clock->hold(true);
    world.worker.setLuma(0.25);
    model.start();
    // A pending rest means the first reading has been taken and dealt with, so the level noted
    // below is settled.
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    ASSERT_FALSE(model.monitorBaselines().empty());
    const double followed = world.monitors.level(deskId);
    EXPECT_EQ(world.worker.calls().size(), 1u);

    model.setScreenLocked(true);
    world.clock->release(); // the rest ends while locked
    // The condition is never true, so this simply waits out its limit and gives a wrong reading
    // time to happen. The result is ignored on purpose.
    eventually([] { return false; }, 100);
    EXPECT_EQ(world.worker.calls().size(), 1u) << "read while locked";
    EXPECT_TRUE(model.running());
    // While locked no next reading is planned, since it depends on the unlock and not on the
    // interval.
    EXPECT_FALSE(model.nextSample());
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), followed) << "restored while locked";

    // Worked out before the clock moves. The reading must carry exactly this time; one that waited
    // for another rest would start 60 seconds later.
    const double unlockedAt = world.clock->monotonic() + 3600; // an hour later
    world.clock->advance(3600);
    model.setScreenLocked(false);
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() == 2; }));
    EXPECT_EQ(world.worker.calls().back().startedAt, unlockedAt) << "not read at once";

    model.requestStop();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    // The original comes back only now: the lock postponed nothing but readings, and the stop
    // still owes the restore.
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
}

TEST_F(LockedScreen, ALockAndUnlockWithinOneRestStillReadsAtUnlock) {
    auto& model = world.model();
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    // Ten seconds into a 60-second rest. The rest is never released before the second reading, so
    // the unlock itself has to cut it short; the expected start is 10 seconds in, not 60.
    world.clock->advance(10);
    const double unlockedAt = world.clock->monotonic();
    model.setScreenLocked(true);
    model.setScreenLocked(false);
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() == 2; }));
    EXPECT_EQ(world.worker.calls().back().startedAt, unlockedAt);
    model.requestStop();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
}

TEST_F(LockedScreen, ATimedSessionStillEndsAtItsDeadlineWhileLocked) {
    auto& model = world.model();
    model.setSessionMinutes(5);
    model.setAutoBrightness(false);
    model.setScreenLocked(true);
    model.start();
    // Locked before the first reading: none is taken, and the deadline ends the session.
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_TRUE(world.worker.calls().empty());
    // The virtual clock starts at 0 and 5 minutes are 300 seconds. The exact match shows the wait
    // ends on the deadline and does not run on to a later interval.
    EXPECT_EQ(world.clock->monotonic(), 300);
    model.setScreenLocked(false);
}

// One reading of the session's 60-second rhythm, with the room at `luma`.
void readAgain(StudioWorld& world, double luma) {
    // The light is set before the rest is released, because the reading may start as soon as the
    // rest ends.
    world.worker.setLuma(luma);
    const auto calls = world.worker.calls().size();
    world.clock->release();
    // Waits for the new call and also for the next rest: the call alone would return while the
    // model may still be adjusting the monitors.
    ASSERT_TRUE(eventually(
        [&] { return world.worker.calls().size() == calls + 1 && world.clock->pendingRests() == 1; }));
}

// Starts an endless session and returns in the rest after its first reading. The clock is held
// before the start, or rests would pass unasked and further readings would follow. Builds the
// model first if the world has none.
void startReading(StudioWorld& world, double luma) {
    auto& model = world.model();
    model.setInterval(60);
    model.setSessionMinutes(0);
    world.clock->hold(true);
    world.worker.setLuma(luma);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
}

// Asks for the stop before releasing the rest; the other way round the ending rest could bring one
// more reading.
void stop(StudioWorld& world) {
    world.model().requestStop();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST(HandSetLevel, IsSeenAtTheNextReadingAtSteadyLightAndLearned) {
    StudioWorld world;
    world.connect(deskId, "Desk Monitor", 0.6);
    auto& model = world.model();
    startReading(world, 0.5);
    // The first reading ties the monitor's present level to the present light, 60 % at 0.5, so the
    // level wanted equals the level it has.
    EXPECT_TRUE(world.monitors.setsOf(deskId).empty()) << "the first reading's own light asks for no change";

    // The user turns the monitor down to 30 % and the light stays as it was.
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.3; });
    readAgain(world, 0.5);
    EXPECT_TRUE(world.monitors.setsOf(deskId).empty()) << "the user's level was overwritten";
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.3);
    // The flag in HandLevel tells whether the change was also learned into the curve; the level
    // itself is followed for the session either way.
    EXPECT_EQ(model.handLevels(), (std::map<std::string, HandLevel>{{deskId, HandLevel{0.3, true}}}));
    EXPECT_DOUBLE_EQ(model.brightnessLevels().at(deskId), 0.3);
    EXPECT_EQ(model.curveOf(deskId).points(), (std::vector<CurvePoint>{{0.5, 30}}));

    // Darker, the curve can only go down from the user's level: to the range's lower end.
    readAgain(world, 0.3);
    const auto sets = world.monitors.setsOf(deskId);
    ASSERT_EQ(sets.size(), 1u);
    // From 30 % to the default lower limit of 20 % is 10 points, within the 20 points allowed per
    // reading, so a single write gets there.
    EXPECT_NEAR(*sets[0].set, 0.2, 1e-9);
    EXPECT_FALSE(model.displayErrors().contains(deskId));
    // Its own write is no hand level.
    readAgain(world, 0.3);
    EXPECT_EQ(model.curveOf(deskId).points(), (std::vector<CurvePoint>{{0.5, 30}}));

    // The original comes back at the end; the session's hand levels go, what was learned stays.
    stop(world);
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
    EXPECT_TRUE(model.handLevels().empty());
    EXPECT_EQ(model.curveOf(deskId).points(), (std::vector<CurvePoint>{{0.5, 30}}));
}

TEST(HandSetLevel, ARestartKeepsWhatWasLearnedAndTheRestoredLevelIsNoNewAnchor) {
    StudioWorld world;
    // Gives the curves a file, set before the first model is built, so that the second model can
    // find what the first one learned.
    world.curves = world.dir.file("state") / "brightness-curves.json";
    world.connect(deskId, "Desk Monitor", 0.6);
    startReading(world, 0.5);
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.3; });
    readAgain(world, 0.5);
    stop(world);
    ASSERT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);

    // A new start, with the monitor at its restored original: the user's 30 % is followed at once.
    world.destroyModel();
    startReading(world, 0.5);
    const auto sets = world.monitors.setsOf(deskId);
    ASSERT_FALSE(sets.empty());
    EXPECT_NEAR(*sets.back().set, 0.4, 1e-9) << "one step of 20 points toward 30 %";
    readAgain(world, 0.5);
    EXPECT_NEAR(world.monitors.level(deskId), 0.3, 1e-9);
    EXPECT_TRUE(world.model().handLevels().empty()) << "its own steps are no hand";
    // Mind the member order: an anchor holds the percentage first and the light second, while a
    // CurvePoint holds the light first.
    EXPECT_EQ(world.model().curveOf(deskId).anchor(), (CurveAnchor{60, 0.5}));
    stop(world);
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
}

TEST(HandSetLevel, NothingIsLearnedAroundALockOrASleep) {
    StudioWorld world;
    world.connect(deskId, "Desk Monitor", 0.6);
    auto& model = world.model();
    startReading(world, 0.5);
    // The desktop fades the screen, then locks it; at unlock the level is still the faded one.
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.42; });
    // No rest is released here: the unlock alone brings the second reading, which finds 0.42
    // instead of 0.6. That level is followed, but with the learned flag false.
    model.setScreenLocked(true);
    model.setScreenLocked(false);
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 2 && world.clock->pendingRests() == 1; }));
    EXPECT_TRUE(model.curveOf(deskId).points().empty());
    ASSERT_TRUE(model.handLevels().contains(deskId));
    EXPECT_FALSE(model.handLevels().at(deskId).learned);

    // A minute on, the user's own change is learned; but one seen in the minute before the computer
    // sleeps is taken back.
    readAgain(world, 0.5);
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.2; });
    readAgain(world, 0.5);
    EXPECT_EQ(model.curveOf(deskId).points(), (std::vector<CurvePoint>{{0.5, 20}}));
    // The change to 20 % was seen less than a minute ago and could be a fade before sleep, so its
    // point is removed from the curve. The hand level stays for the session, no longer marked as
    // learned.
    model.setAsleep(true);
    EXPECT_TRUE(model.curveOf(deskId).points().empty());
    EXPECT_FALSE(model.handLevels().at(deskId).learned);
    model.setAsleep(false);
    stop(world);
}

TEST(HandSetLevel, NotLearningFollowsTheHandForTheSessionOnly) {
    StudioWorld world;
    world.connect(deskId, "Desk Monitor", 0.6);
    auto& model = world.model();
    model.setLearnFromChanges(false);
    startReading(world, 0.5);
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.3; });
    readAgain(world, 0.5);
    EXPECT_TRUE(world.monitors.setsOf(deskId).empty());
    EXPECT_EQ(model.handLevels(), (std::map<std::string, HandLevel>{{deskId, HandLevel{0.3, false}}}));
    stop(world);
    EXPECT_TRUE(model.curveOf(deskId).points().empty());
    // A second PreferenceStore over the same settings shows that the choice itself was saved.
    EXPECT_FALSE(PreferenceStore(world.preferences).learnFromChanges());
}

TEST(HandSetLevel, ForgettingAMonitorStartsItAgainFromWhereItIs) {
    StudioWorld world;
    world.connect(deskId, "Desk Monitor", 0.6);
    auto& model = world.model();
    startReading(world, 0.5);
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.3; });
    readAgain(world, 0.5);
    // Drops the learned points and the anchor together; without either, the next reading has to
    // anchor the monitor afresh.
    model.forgetLearned(QString::fromStdString(deskId));
    EXPECT_TRUE(model.curveOf(deskId).empty());
    readAgain(world, 0.25);
    // Anchored where it stands at the next reading, as on the first day.
    EXPECT_NEAR(world.monitors.level(deskId), 0.3, 1e-9);
    EXPECT_EQ(model.curveOf(deskId).anchor(), (CurveAnchor{30, 0.25}));
    readAgain(world, 0.5);
    // From the anchor of 30 % at 0.25, light of 0.5 asks for 60 %. One reading moves at most 20
    // points, so the monitor stands at 50 % here, still on its way.
    EXPECT_NEAR(world.monitors.level(deskId), 0.5, 1e-9) << "twice the light, twice the level";
    stop(world);
}

TEST(HandSetLevel, OriginalsComeBackAtTheEndAlsoForAMonitorSwitchedOffMeanwhile) {
    const std::string sideId = "0A1B2C3D-0000-5000-8000-000000000002";
    StudioWorld world;
    // Originals owed are retried only from the journal, as in the application.
    std::ostringstream warnings;
    world.journal = std::make_shared<RestoreJournal>(world.dir.file("journal.json"), warnings);
    world.connect(deskId, "Desk Monitor", 0.6);
    world.connect(sideId, "Side Monitor", 0.45);
    auto& model = world.model();
    startReading(world, 0.5);
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.3; });
    world.monitors.update(sideId, [](auto& monitor) { monitor.level = 0.7; });
    readAgain(world, 0.5);
    // The first reading learns both hand levels at steady light; this darker one makes the model
    // write to the side monitor, so that the session owes it an original.
    readAgain(world, 0.2);
    ASSERT_FALSE(world.monitors.setsOf(sideId).empty()) << "the side monitor was changed by the session too";

    // B is switched off at its power button before the session ends: its restore has to wait.
    world.monitors.update(sideId, [](auto& monitor) { monitor.failRead = monitor.failSet = true; });
    // The session ends even though one restore fails. The desk monitor is restored on its own, and
    // the side monitor's original stays owed and is reported.
    stop(world);
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
    ASSERT_TRUE(model.message());
    EXPECT_EQ(model.message()->kind, StudioMessage::Kind::RestoreFailed);

    // Back on, it gets its original, not what it was set to by hand.
    world.monitors.update(sideId, [](auto& monitor) { monitor.failRead = monitor.failSet = false; });
    model.displaysChangedOutside();
    ASSERT_TRUE(eventually([&] { return world.monitors.level(sideId) == 0.45; }));
    EXPECT_TRUE(eventually([&] { return !model.message(); })) << "the restore failure is resolved";
    // The restore to 45 % is the model's own write and adds no point; only the 70 % set by hand at
    // 0.5 remains.
    EXPECT_EQ(model.curveOf(sideId).points(), (std::vector<CurvePoint>{{0.5, 70}}));
}

TEST(HandSetLevel, AMonitorThatAnswersOnItsOwnStepIsNotTakenForAHand) {
    StudioWorld world;
    world.connect(deskId, "Desk Monitor", 0.6);
    // A coarse scale cannot hold every level asked for. In proportion to 60 % at 0.5, light of
    // 0.42 asks for 50.4 %, which reads back as a nearby step; that difference must not count as a
    // change by hand.
    world.monitors.update(deskId, [](auto& monitor) { monitor.scale = 10; });
    auto& model = world.model();
    // The session length keeps its default of 15 minutes, ample for the three 60-second rests
    // below.
    model.setInterval(60);
    world.clock->hold(true);
    world.worker.setLuma(0.5);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    for (const double luma : {0.42, 0.35, 0.3}) {
        world.worker.setLuma(luma);
        const auto calls = world.worker.calls().size();
        world.clock->release();
        ASSERT_TRUE(eventually(
            [&] { return world.worker.calls().size() == calls + 1 && world.clock->pendingRests() == 1; }));
    }
    EXPECT_TRUE(model.handLevels().empty());
    // Shows that the monitor really was moved; otherwise the empty hand levels above would prove
    // nothing.
    EXPECT_LT(world.monitors.level(deskId), 0.5);
    model.requestStop();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
}

} // namespace
} // namespace lightwren::test
