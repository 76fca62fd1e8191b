// State, preferences, cameras and derived values of the model; calibration; export and clear.

#include "curve/light_calibration.h"
#include "studio/readings_export.h"
#include "studio_fakes.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QSignalSpy>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

namespace lightwren::test {
namespace {

// Fills the model with readings through real sessions of one reading each.
void takeReadings(StudioWorld& world, StudioModel& model, const std::vector<double>& lumas) {
    // With auto brightness off a session needs no monitor. One minute at an interval of 60 seconds
    // leaves room for one reading, so the lumas {0.2, 0.6} give two sessions and two readings. The
    // three settings stay on the model afterwards; a test that needs another interval has to set
    // it after this call.
    model.setAutoBrightness(false);
    model.setSessionMinutes(1);
    model.setInterval(60);
    for (double luma : lumas) {
        world.worker.setLuma(luma);
        // A failed ASSERT here returns from this helper but not from the calling test, which goes
        // on with fewer readings than it asked for.
        ASSERT_TRUE(runSessionToEnd(model));
    }
}

TEST(StudioModelState, FreshStoreStartsFromTheDefaults) {
    StudioWorld world;
    // Clearing comes before model() builds the model, so no camera is found at its start and the
    // camera choice stays empty.
    world.cameras.clear();
    auto& model = world.model();
    EXPECT_EQ(model.page(), "overview");
    EXPECT_EQ(model.interval(), 5);
    EXPECT_EQ(model.sessionMinutes(), 15);
    EXPECT_TRUE(model.autoBrightness());
    EXPECT_EQ(model.minimumBrightness(), 20.0);
    EXPECT_EQ(model.maximumBrightness(), 80.0);
    EXPECT_EQ(model.controlStatus(), ControlStatus{ControlStatus::Kind::Ready});
    EXPECT_TRUE(model.disabledDisplays().empty());
    EXPECT_EQ(model.cameraID(), "");
    EXPECT_EQ(model.cameraPermission(), "authorized");
    EXPECT_FALSE(model.showMenuBar());
    EXPECT_EQ(model.status(), "No webcam to read");
    EXPECT_EQ(model.statusSymbol(), "pause.circle");
    EXPECT_EQ(model.sessionActionLabel(), "Start Auto Brightness");
    EXPECT_FALSE(model.message());
    EXPECT_FALSE(model.latest());
    // No camera was ever chosen, so nothing was stored.
    EXPECT_FALSE(world.preferences->contains("cameraID"));
}

// A stored camera that is connected wins. Otherwise the first connected camera is chosen and
// written back. With nothing connected the choice is empty, but the stored "cam-2" is left as it
// was.
TEST(StudioModelState, StoredCameraChoiceIsKeptOrReplaced) {
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        std::vector<std::string> connected;
        QString chosen;
        std::optional<QString> storedAfter;
    };
    const std::vector<Case> cases{
        {"stored camera connected", QVariant("cam-2"), {"cam-1", "cam-2"}, "cam-2", "cam-2"},
        {"stored camera gone", QVariant("gone"), {"cam-1", "cam-2"}, "cam-1", "cam-1"},
        {"nothing stored", std::nullopt, {"cam-1", "cam-2"}, "cam-1", "cam-1"},
        {"mistyped value", QVariant(QStringList{"cam-2", "x"}), {"cam-1", "cam-2"}, "cam-1", "cam-1"},
        {"no camera at all", QVariant("cam-2"), {}, "", "cam-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.cameras.clear();
        for (const auto& id : c.connected) {
            world.cameras.push_back({id, "Camera " + id, false, false});
        }
        // The value must be in the store before model() builds the model, since the test is about
        // what the model makes of it at its start.
        if (c.stored) {
            world.preferences->setValue("cameraID", *c.stored);
        }
        auto& model = world.model();
        EXPECT_EQ(model.cameraID(), c.chosen);
        EXPECT_EQ(world.preferences->value("cameraID").toString(), c.storedAfter.value_or(""));
    }
}

// Differs from starting without a camera, where the stored choice survives: here the camera goes
// while the model is alive, and the empty choice is written over "cam-9".
TEST(StudioModelState, LosingTheChosenCameraStoresTheEmptyChoice) {
    StudioWorld world;
    world.cameras = {{"cam-9", "Only Camera", false, false}};
    auto& model = world.model();
    ASSERT_EQ(model.cameraID(), "cam-9");
    world.cameras.clear();
    model.refreshCameras();
    EXPECT_EQ(model.cameraID(), "");
    // A missing key would also read as an empty string, so the value alone could not show that the
    // empty choice was stored.
    EXPECT_TRUE(world.preferences->contains("cameraID"));
    EXPECT_EQ(world.preferences->value("cameraID").toString(), "");
    // A later refresh with cameras back picks the first one.
    world.cameras = {{"cam-3", "Back", false, false}, {"cam-9", "Only Camera", false, false}};
    model.refreshCameras();
    // The first camera in the list wins although "cam-9" is back too, because the loss replaced
    // the earlier choice with the empty one.
    EXPECT_EQ(model.cameraID(), "cam-3");
}

TEST(StudioModelState, ChangingTheCameraForgetsItsReadingsCalibrationAndMessage) {
    StudioWorld world;
    auto& model = world.model();
    takeReadings(world, model, {0.2, 0.6});
    // Marks the latest reading, 0.6, as the bright point, so that there is a calibration to
    // forget.
    model.markCalibration(true);
    ASSERT_EQ(model.readings().size(), 2u);
    ASSERT_TRUE(model.calibration().bright);

    // The same camera again changes nothing.
    model.setCameraID("cam-1");
    EXPECT_EQ(model.readings().size(), 2u);
    EXPECT_TRUE(model.calibration().bright);

    // A session without permission ends by itself and leaves a message, the third thing the camera
    // change has to take away. Permission returns before the switch, so that the switch itself has
    // no reason to raise a new message.
    world.setPermission("denied");
    model.start();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    ASSERT_TRUE(model.message());
    world.setPermission("authorized");

    // Created after the sessions, whose readings would otherwise count as well. The two readings
    // must go with one signal, not one for each.
    QSignalSpy readingsChanged(&model, &StudioModel::readingsChanged);
    model.setCameraID("cam-2");
    EXPECT_TRUE(model.readings().empty());
    EXPECT_EQ(readingsChanged.count(), 1);
    EXPECT_FALSE(model.calibration().bright);
    EXPECT_FALSE(model.message());
    EXPECT_EQ(world.preferences->value("cameraID").toString(), "cam-2");
}

TEST(StudioModelState, RefreshDuringASessionChangesNothing) {
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    // The closed gate holds the worker inside its capture, so the session is surely running when
    // the cameras and the permission change below.
    world.worker.gate.close();
    model.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    world.cameras = {{"cam-5", "Other", false, false}};
    world.setPermission("denied");
    model.refreshCameras();
    EXPECT_EQ(model.cameraID(), "cam-1");
    EXPECT_EQ(model.devices().size(), 2u);
    EXPECT_EQ(model.cameraPermission(), "authorized");
    // Lets the blocked worker go on, so that it is not left waiting when the world is torn down.
    world.worker.gate.open();
}

TEST(StudioModelState, DisabledDisplaysAreReadFromTheStore) {
    struct Case {
        const char* name;
        QVariant stored;
        std::set<std::string> expected;
    };
    // An INI file writes a list of one string like a plain string, so the one-element case must be
    // understood in that form too. A list with anything but strings in it counts as no list: {"A",
    // 3} disables nothing, not even "A".
    const std::vector<Case> cases{
        {"list", QVariant(QStringList{"B", "A"}), {"A", "B"}},
        {"one element", QVariant(QStringList{"A"}), {"A"}},
        {"number", QVariant(42), {}},
        {"mixed list", QVariant(QVariantList{QVariant("A"), QVariant(3)}), {}},
        {"absent", QVariant(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        // An invalid QVariant stands for a key that was never written.
        if (c.stored.isValid()) {
            world.preferences->setValue("disabledDisplays", c.stored);
            world.preferences->sync();
        }
        // Read back from the file, as at a real launch.
        world.preferences = std::make_shared<QSettings>(world.preferences->fileName(), QSettings::IniFormat);
        EXPECT_EQ(world.model().disabledDisplays(), c.expected);
    }
}

// The setting goes to the standard store and must not appear in the model's own preferences.
TEST(StudioModelState, ShowMenuBarLivesInTheStandardStoreAndSurvivesJunk) {
    StudioWorld world;
    auto& model = world.model();
    QSignalSpy changed(&model, &StudioModel::showMenuBarChanged);
    model.setShowMenuBar(true);
    EXPECT_TRUE(model.showMenuBar());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(world.preferences->contains("showMenuBar"));
    // No sync() is needed before this: QSettings objects on the same file within one process see
    // each other's changes.
    QSettings reread(world.standardPreferences->fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.value("showMenuBar").toBool());

    // QVariant::toBool() would turn "yes please" and 7.5 into true, so the model has to be
    // stricter than a plain conversion. The store is changed directly here, and the getter must
    // follow without a new model.
    for (const QVariant& junk : {QVariant("yes please"), QVariant(QStringList{"a", "b"}), QVariant(7.5)}) {
        world.standardPreferences->setValue("showMenuBar", junk);
        EXPECT_FALSE(model.showMenuBar());
    }
}

// The command line decides which store is used: with --display-smoke it is a separate file that
// starts empty, so a self-check can neither read nor change the user's choices.
TEST(StudioModelState, SelfCheckStoreIsSeparateAndEmptiedAtCreation) {
    auto standard = StudioModel::preferencesFor({"lightwren"});
    standard->setValue("cameraID", "kept");
    standard->sync();
    auto first = StudioModel::preferencesFor({"lightwren", "--display-smoke", "/tmp/out"});
    first->setValue("cameraID", "smoke");
    first->setValue("disabledDisplays", QStringList{"A"});
    first->sync();
    EXPECT_NE(first->fileName(), standard->fileName());
    EXPECT_TRUE(first->fileName().contains("local.tamsel.lightwren.display-smoke"));

    // The first store has already saved both keys with sync(), so their absence here shows that
    // creating the store again with the same flag emptied it. The standard store must still hold
    // "kept" afterwards.
    auto second = StudioModel::preferencesFor({"/usr/bin/lightwren", "--display-smoke", "/tmp/out"});
    EXPECT_FALSE(second->contains("cameraID"));
    EXPECT_FALSE(second->contains("disabledDisplays"));
    EXPECT_EQ(StudioModel::preferencesFor({"lightwren"})->value("cameraID").toString(), "kept");
    EXPECT_EQ(StudioModel::standardStore()->fileName(), standard->fileName());
}

TEST(StudioModelState, JunkInTheStoreFilesFallsBackToDefaults) {
    const std::vector<std::string> junk{
        "[General]\ncameraID=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10garbage)\ndisabledDisplays=@Invalid()\n"
        "showMenuBar=@ByteArray(true)\n",
        "[General]\ncameraID=@ByteArray(cam-2)\ndisabledDisplays=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)"
        "\nshowMenuBar=2\n",
        "\xff\xfe\x00garbage\n[[[\n=\n",
        "[General]\ncameraID=\ndisabledDisplays=\"unterminated\nshowMenuBar=\n",
    };
    for (const auto& contents : junk) {
        SCOPED_TRACE(contents);
        StudioWorld world;
        // The damaged text is written first and the stores are opened again on the same paths, so
        // that the model starts from these contents.
        world.dir.write("preferences.ini", contents);
        world.dir.write("standard.ini", contents);
        world.preferences = std::make_shared<QSettings>(world.preferences->fileName(), QSettings::IniFormat);
        world.standardPreferences =
            std::make_shared<QSettings>(world.standardPreferences->fileName(), QSettings::IniFormat);
        auto& model = world.model();
        // Either camera will do, since one of the texts holds "cam-2" in a form that may or may
        // not be read as a choice. What counts is that a connected camera is chosen.
        EXPECT_TRUE(model.cameraID() == "cam-1" || model.cameraID() == "cam-2");
        EXPECT_FALSE(model.showMenuBar());
        // A real session shows that the model still works after such a start, beyond having
        // fallback values.
        takeReadings(world, model, {0.3});
        EXPECT_EQ(model.readings().size(), 1u);
    }
}

// Idle, the pill says what stands in the way of a start instead of inviting one.
TEST(StudioModelDerived, IdleStatusNamesWhatStandsInTheWayOfAStart) {
    struct Case {
        const char* name;
        bool camera;
        bool busy;
        bool monitor;
        bool tool;
        bool automatic;
        const char* status;
    };
    // The first row has all that a start needs, and the next four change one thing in it. The
    // table therefore does not settle which obstacle is named when several are present. The last
    // row turns automatic mode off, which makes both the monitor and the tool unnecessary.
    const Case cases[] = {
        {"ready", true, false, true, true, true, "Ready when you are"},
        {"no camera", false, false, true, true, true, "No webcam to read"},
        {"busy camera", true, true, true, true, true, "Webcam in use elsewhere"},
        {"no brightness tool", true, false, true, false, true, "Monitor control not installed"},
        {"no monitor", true, false, false, true, true, "No monitor to follow"},
        {"sensor test needs no monitor", true, false, false, false, false, "Ready when you are"},
    };
    for (const auto& c : cases) {
        StudioWorld world;
        if (!c.camera) {
            world.cameras.clear();
        }
        for (auto& camera : world.cameras) {
            camera.busy = c.busy;
        }
        if (c.monitor) {
            world.connect("A", "Left", 0.5);
        }
        world.toolInstalled = c.tool;
        auto& model = world.model();
        model.setAutoBrightness(c.automatic);
        EXPECT_EQ(model.status(), c.status) << c.name;
        // Ties the two answers together: the ready text must appear exactly when a start is
        // possible, so a new obstacle needs both a status text and a place in canStart().
        EXPECT_EQ(model.canStart(), std::string(c.status) == "Ready when you are") << c.name;
    }
}

TEST(StudioModelDerived, StatusSymbolAndLabelFollowTheirTables) {
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    auto& model = world.model();

    // Idle with a message and readings.
    takeReadings(world, model, {0.4});
    // With readings present the idle text is "Session paused" instead of "Ready when you are".
    EXPECT_EQ(model.status(), "Session paused");
    EXPECT_EQ(model.sessionActionLabel(), "Start Sensor Test");
    model.setAutoBrightness(true);
    EXPECT_EQ(model.sessionActionLabel(), "Start Auto Brightness");

    // Capturing with a message present: the symbol says attention, the status says capturing.
    world.setPermission("denied");
    // The refused session ends without help, and its message then outranks the paused text even
    // though the earlier reading is still there.
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(model.status(), "Needs attention");
    EXPECT_EQ(model.statusSymbol(), "exclamationmark.circle");
    world.setPermission("authorized");

    world.worker.gate.close();
    model.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    EXPECT_EQ(model.status(), "Reading your room");
    EXPECT_EQ(model.statusSymbol(), "camera.fill");
    EXPECT_EQ(model.sessionActionLabel(), "Stop");
    // The clock is held before the gate opens. In the other order the rest could end on the next
    // turn of the event loop, and the resting state would be gone before it could be checked.
    world.clock->hold(true);
    world.worker.gate.open();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    EXPECT_EQ(model.status(), "Camera resting");
    EXPECT_EQ(model.statusSymbol(), "leaf");
    // The label and the status must change at once, before the event loop has run again.
    model.requestStop();
    EXPECT_EQ(model.sessionActionLabel(), "Stopping…");
    EXPECT_EQ(model.status(), "Finishing capture");
    // The clock is still held and nobody releases it, so the session can end only if the stop cuts
    // the rest short.
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
}

TEST(StudioModelDerived, CanStartNeedsAFreeCameraAndInAutomaticModeAToolAndAnEnabledDisplay) {
    struct Case {
        const char* name;
        bool busy;
        bool automatic;
        bool tool;
        bool display;
        bool disabled;
        bool expected;
    };
    const std::vector<Case> cases{
        {"sensor test needs no display", false, false, false, false, false, true},
        {"busy camera", true, false, true, true, false, false},
        {"automatic, all there", false, true, true, true, false, true},
        {"automatic, tool missing", false, true, false, true, false, false},
        {"automatic, no display", false, true, true, false, false, false},
        {"automatic, only display disabled", false, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.cameras = {{"cam-1", "Desk", false, c.busy}};
        world.toolInstalled = c.tool;
        if (c.display) {
            world.connect("A", "Left", 0.5);
        }
        if (c.disabled) {
            world.preferences->setValue("disabledDisplays", QStringList{"A"});
        }
        auto& model = world.model();
        model.setAutoBrightness(c.automatic);
        EXPECT_EQ(model.canStart(), c.expected);
        // start() must apply the same conditions as canStart() and refuse by itself. The event
        // loop does not run between the two lines, so running() has to be right as soon as start()
        // returns.
        model.start();
        EXPECT_EQ(model.running(), c.expected);
    }
}

TEST(StudioModelDerived, CanStartIsFalseWhileADisplayIsSwitchingOff) {
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    world.connect("B", "Right", 0.5);
    auto& model = world.model();
    ASSERT_TRUE(model.canStart());
    // A baseline makes the switch-off talk to the monitor; hold it there.
    ASSERT_TRUE(finishes(model.adjustMonitors(0.5)));
    // Closed only after the adjustment has finished; closed earlier, it would block that
    // adjustment and finishes() would run into its limit.
    world.monitors.gate.close();
    model.switchDisplay("A", false);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    // The switch-off is still waiting at the gate, so display "A" is in between on and off.
    // Display "B" alone would be enough for a start, yet the start has to wait until the toggle is
    // done.
    EXPECT_FALSE(model.canStart());
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return model.togglingDisplays().empty(); }));
    EXPECT_TRUE(model.canStart());
}

// isValid() judges the two points alone, and target() needs a sensible range and luma as well. A
// valid calibration can therefore have no target, as with a range of 60 to 40.
TEST(LightCalibration, ValidityAndTargetFollowTheTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        LightCalibration calibration;
        double luma, minimum, maximum;
        bool valid;
        std::optional<double> target;
    };
    // Half-way between these points, luma 0.5 gives (0.5 - 0.25) / 0.5 = 0.5 and so 20 + 0.5 * 60
    // = 50. Lumas outside the points are held at the ends of the range: 0.1 gives 20 and 0.9 gives
    // 80.
    const LightCalibration usual{0.25, 0.75};
    // In binary, 0.29 - 0.26 comes out slightly below 0.03, so the smallest span has to be
    // compared with a little tolerance. That tolerance must stay far below 0.001, because a span
    // of 0.029 is refused.
    const std::vector<Case> cases{
        {"span of exactly 3 points", {0.20, 0.23}, 0.2, 20, 80, true, 20.0},
        {"span of 3 points after rounding noise", {0.26, 0.29}, 0.29, 20, 80, true, 80.0},
        {"span just under 3 points", {0.20, 0.229}, 0.2, 20, 80, false, std::nullopt},
        {"points in the wrong order", {0.5, 0.2}, 0.3, 20, 80, false, std::nullopt},
        {"dim missing", {std::nullopt, 0.5}, 0.3, 20, 80, false, std::nullopt},
        {"point above 1", {0.5, 1.2}, 0.3, 20, 80, false, std::nullopt},
        {"point not a number", {nan, 0.5}, 0.3, 20, 80, false, std::nullopt},
        {"middle", usual, 0.5, 20, 80, true, 50.0},
        {"below dim", usual, 0.1, 20, 80, true, 20.0},
        {"above bright", usual, 0.9, 20, 80, true, 80.0},
        {"flat range", usual, 0.6, 30, 30, true, 30.0},
        {"range out of order", usual, 0.5, 60, 40, true, std::nullopt},
        {"range below 0", usual, 0.5, -5, 50, true, std::nullopt},
        {"range above 100", usual, 0.5, 20, 101, true, std::nullopt},
        {"luma not a number", usual, nan, 20, 80, true, std::nullopt},
        {"minimum infinite", usual, 0.5, -inf, 80, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.calibration.isValid(), c.valid);
        const auto target = c.calibration.target(c.luma, c.minimum, c.maximum);
        // Stops the test on a mismatch, so that the comparison below cannot read an expected
        // target that is not there.
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_NEAR(*target, *c.target, 1e-9);
        }
    }
}

TEST(StudioModelCalibration, MarksOnlyAFreshReadingAndKeepsTheOtherPoint) {
    StudioWorld world;
    auto& model = world.model();
    EXPECT_FALSE(model.canCalibrate());
    model.markCalibration(false); // nothing to mark
    EXPECT_EQ(model.calibration(), LightCalibration{});

    takeReadings(world, model, {0.2});
    model.setInterval(5);
    const double taken = model.latest()->date;
    // Fresh for interval + 15 seconds after its date.
    world.clock->advance(taken + 19.9 - world.clock->now());
    ASSERT_TRUE(model.canCalibrate());
    model.markCalibration(false);
    EXPECT_EQ(model.calibration().dim, 0.2);
    EXPECT_FALSE(model.calibration().bright);
    // One point gives no line to follow, so there is no preview until both are marked.
    EXPECT_FALSE(model.previewBrightness());

    world.worker.setLuma(0.3);
    // Back to 60 seconds, so that the next sessions again take one reading each.
    model.setInterval(60);
    ASSERT_TRUE(runSessionToEnd(model));
    model.markCalibration(false); // a second mark replaces its own point
    EXPECT_EQ(model.calibration().dim, 0.3);
    world.worker.setLuma(0.7);
    ASSERT_TRUE(runSessionToEnd(model));
    model.markCalibration(true);
    EXPECT_EQ(model.calibration(), (LightCalibration{0.3, 0.7}));
    // The latest reading is the bright point itself: the top of the range.
    EXPECT_EQ(model.previewBrightness(), 80.0);

    model.setInterval(5);
    // Exactly 20 seconds after the reading is already too old: the end of the fresh period does
    // not belong to it. The mark that follows is ignored, and the dim point stays at 0.3.
    world.clock->advance(model.latest()->date + 20 - world.clock->now());
    EXPECT_FALSE(model.canCalibrate());
    model.markCalibration(false);
    EXPECT_EQ(model.calibration().dim, 0.3);
}

TEST(StudioModelCalibration, ViewsHearWhenTheLatestReadingGoesStale) {
    StudioWorld world;
    auto& model = world.model();
    takeReadings(world, model, {0.4});
    // Move the clock to 50 ms before the reading is too old for a 40-second interval.
    world.clock->advance(model.latest()->date + 40 + 15 - 0.05 - world.clock->now());
    model.setInterval(40);
    ASSERT_TRUE(model.canCalibrate());
    // Created after setInterval(), so that a signal from that change is not taken for the one
    // about staleness.
    QSignalSpy stateChanged(&model, &StudioModel::stateChanged);
    // Runs the event loop for up to 2 seconds. Nothing else is asked of the model here, so the
    // signal has to come from the reading's age.
    ASSERT_TRUE(stateChanged.wait(2000));
    world.clock->advance(0.05);
    EXPECT_FALSE(model.canCalibrate());
}

TEST(ReadingsExport, SuggestedNameIsUtcWithDashes) {
    // 2025-03-04 10:20:30 UTC.
    const double date = 1741083630.0 - referenceDateOffset;
    EXPECT_EQ(suggestedExportName(date), "Lightwren-2025-03-04T10-20-30Z.json");
    // The fraction is cut off, not rounded: 30.999 seconds still reads 30.
    EXPECT_EQ(suggestedExportName(date + 0.999), "Lightwren-2025-03-04T10-20-30Z.json");
}

TEST(ReadingsExport, LocalTimeIsIso8601WithTheZonesOffset) {
    // 2025-03-04 10:20:30.250 UTC.
    const double date = 1741083630.25 - referenceDateOffset;
    const char* saved = std::getenv("TZ");
    // Copied because the pointer from getenv() may no longer hold the old value once setenv() has
    // changed the variable.
    const std::string before = saved != nullptr ? saved : "";
    // POSIX zone strings count the other way round from ISO 8601: "WIB-7" lies seven hours east
    // and reads +07:00. A zone without an offset gets "Z" and not +00:00.
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {{"WIB-7", "2025-03-04T17:20:30.250+07:00"},
                 {"EST5", "2025-03-04T05:20:30.250-05:00"},
                 {"UTC0", "2025-03-04T10:20:30.250Z"}};
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(localIsoTime(date), c.text) << c.zone;
    }
    // The zone belongs to the whole process, so it is put back, or unset if it was not set before,
    // to keep later tests independent of this one.
    if (saved != nullptr) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(ReadingsExport, WritesSortedKeysAndReportsTheCount) {
    StudioWorld world;
    auto& model = world.model();
    // Answers the first call alone, with a report that lacks format and size. The second reading
    // comes from the fake's usual report, so the export holds one incomplete and one complete
    // reading.
    world.worker.script([] {
        Json report = okReport(0.25);
        report.erase("outputPixelFormat");
        report.erase("outputWidth");
        report.erase("outputHeight");
        return report;
    });
    takeReadings(world, model, {0.25, 0.5});
    model.setInterval(30);
    const auto path = world.dir.file("out.json");
    // Stands for the user's answer in the file chooser.
    world.exportLocation = path.string();

    model.exportReadings();
    ASSERT_EQ(world.suggestedNames.size(), 1u);
    EXPECT_EQ(world.suggestedNames[0], suggestedExportName(world.clock->now()));
    EXPECT_EQ(model.savedNotice(), "Saved 2 readings to out.json.");
    EXPECT_FALSE(model.message());

    const std::string written = readFile(path);
    const Json document = Json::parse(written);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"camera", "intervalSeconds", "limits", "readings"}));
    // The order is checked in the raw text, since a parsed object may sort its keys by itself and
    // hide a wrong order in the file.
    EXPECT_LT(written.find("\"camera\""), written.find("\"intervalSeconds\""));
    EXPECT_EQ(document["camera"], "Desk Camera");
    EXPECT_EQ(document["intervalSeconds"], 30);
    EXPECT_EQ(document["limits"],
              "Relative image brightness, not lux. Worker CPU includes setup and teardown; memory is worker "
              "peak RSS. UI and system camera services are excluded. Auto brightness may control all "
              "connected external displays through DDC/CI.");
    ASSERT_EQ(document["readings"].size(), 2u);
    const Json& first = document["readings"][0];
    std::vector<std::string> readingKeys;
    for (const auto& [key, value] : first.items()) {
        readingKeys.push_back(key);
    }
    EXPECT_EQ(readingKeys, (std::vector<std::string>{"cpu", "date", "format", "height", "id", "localTime",
                                                     "luma", "lumaMean", "peakMemory", "width"}));
    const LightReading& kept = model.readings()[0];
    EXPECT_EQ(first["id"], kept.id);
    // Compared without tolerance: the date must survive being written as text and read back.
    EXPECT_EQ(first["date"].get<double>(), kept.date);
    EXPECT_EQ(first["localTime"], localIsoTime(kept.date));
    EXPECT_EQ(first["luma"].get<double>(), 0.25);
    // Missing report fields are exported with fallbacks, "Unknown" and 0, instead of being left
    // out, so readings keep the same set of keys.
    EXPECT_EQ(first["format"], "Unknown");
    EXPECT_EQ(first["width"], 0);
    EXPECT_EQ(first["height"], 0);
    EXPECT_EQ(document["readings"][1]["format"], "420v");

    // Replacing an existing file leaves no temporary behind.
    world.exportLocation = path.string();
    model.exportReadings();
    // The directory also holds the two preference stores, which explains the .ini files. Any other
    // name would be something the export left behind.
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.json" || name.ends_with(".ini")) << name;
    }
}

TEST(ReadingsExport, NothingToExportOrCancelledDoesNothing) {
    StudioWorld world;
    auto& model = world.model();
    // A usable location is set on purpose: if the export went ahead without readings, the chooser
    // would be asked and its list of names would not stay empty.
    world.exportLocation = world.dir.file("x.json").string();
    model.exportReadings();
    EXPECT_TRUE(world.suggestedNames.empty()); // no readings: no chooser

    takeReadings(world, model, {0.5});
    // An empty location is the cancelled chooser. The chooser is asked once, but there must be no
    // file, no notice and no error, because cancelling is not a failure.
    world.exportLocation.reset();
    model.exportReadings();
    EXPECT_EQ(world.suggestedNames.size(), 1u);
    EXPECT_EQ(model.savedNotice(), "");
    EXPECT_FALSE(model.message());
    EXPECT_FALSE(std::filesystem::exists(world.dir.file("x.json")));
}

TEST(ReadingsExport, FailureKeepsTheNoticeAndReportsTheError) {
    StudioWorld world;
    auto& model = world.model();
    takeReadings(world, model, {0.5});
    world.exportLocation = world.dir.file("good.json").string();
    model.exportReadings();
    ASSERT_EQ(model.savedNotice(), "Saved 1 reading to good.json.");

    world.exportLocation = world.dir.file("no/such/dir/bad.json").string();
    model.exportReadings();
    EXPECT_EQ(model.savedNotice(), "Saved 1 reading to good.json.");
    ASSERT_TRUE(model.message());
    // The error says where the file could not go.
    const std::string bad = world.dir.file("no/such/dir/bad.json").string();
    // Only the beginning is fixed, as the reason after it comes from the system and its wording
    // may differ. The size check below makes sure that some reason follows.
    EXPECT_TRUE(shownMessage(model)->startsWith(QString::fromStdString("Could not export: " + bad + ": ")))
        << shownMessage(model)->toStdString();
    EXPECT_GT(shownMessage(model)->size(), QString::fromStdString("Could not export: " + bad + ": ").size());
    // A failed export must not create the missing directories on its way.
    EXPECT_FALSE(std::filesystem::exists(world.dir.file("no")));

    // A later export that works takes the error away.
    world.exportLocation = world.dir.file("again.json").string();
    model.exportReadings();
    EXPECT_EQ(model.savedNotice(), "Saved 1 reading to again.json.");
    EXPECT_FALSE(model.message());

    world.exportLocation = world.dir.file("no/such/dir/bad.json").string();
    model.exportReadings();
    ASSERT_TRUE(model.message());
    // A new session's start empties the notice.
    model.start();
    // Both are checked right after start(), before the event loop runs, so they have to be emptied
    // by the call itself and not by the session's first reading.
    EXPECT_EQ(model.savedNotice(), "");
    EXPECT_FALSE(model.message());
}

TEST(ReadingsExport, ACameraNameCutInsideACharacterStillExports) {
    StudioWorld world;
    // A driver's fixed-size name field cut "Kamera Ruang Tamu \u00e9" after the first byte of é.
    world.cameras = {{"cam-1", "Kamera Ruang Tamu \xC3", true, false}};
    auto& model = world.model();
    // The lone first byte becomes U+FFFD, whose UTF-8 form is EF BF BD. This happens when the
    // model takes in the name, so what uses it later, such as the export, gets valid UTF-8 as JSON
    // requires.
    EXPECT_EQ(model.devices()[0].name, "Kamera Ruang Tamu \xEF\xBF\xBD");
    takeReadings(world, model, {0.5});
    const auto path = world.dir.file("named.json");
    world.exportLocation = path.string();
    model.exportReadings();
    // The text after << is evaluated only when the check fails, and then there is a message to
    // read.
    EXPECT_FALSE(model.message()) << shownMessage(model)->toStdString();
    EXPECT_EQ(model.savedNotice(), "Saved 1 reading to named.json.");
    EXPECT_EQ(Json::parse(readFile(path))["camera"], "Kamera Ruang Tamu \uFFFD");
}

TEST(ReadingsClear, ClearsOnlyBetweenSessions) {
    StudioWorld world;
    auto& model = world.model();
    takeReadings(world, model, {0.2});
    model.markCalibration(false);
    world.exportLocation = world.dir.file("a.json").string();
    model.exportReadings();

    // Holds the session in its capture, so that clear() meets a running one and has to leave the
    // earlier reading alone.
    world.worker.gate.close();
    model.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    model.clear();
    EXPECT_EQ(model.readings().size(), 1u);
    world.worker.gate.open();
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));

    // The refused session adds a message but no reading, so the clear below has readings, a
    // calibration and a message to remove together.
    world.setPermission("denied");
    ASSERT_TRUE(runSessionToEnd(model));
    ASSERT_TRUE(model.message());
    model.clear();
    EXPECT_TRUE(model.readings().empty());
    EXPECT_EQ(model.calibration(), LightCalibration{});
    EXPECT_FALSE(model.message());
    EXPECT_EQ(model.savedNotice(), "");
    // Without readings or a message the status returns to the ready text. No monitor is connected,
    // but auto brightness is still off from takeReadings(), so none is needed.
    EXPECT_EQ(model.status(), "Ready when you are");
}

} // namespace
} // namespace lightwren::test
