// The readings page's action row and table, and the preferences page.

#include "desktop/desktop_services.h"
#include "desktop/presenters/preferences_presenter.h"
#include "desktop/presenters/reading_table_model.h"
#include "desktop/presenters/readings_presenter.h"
#include "desktop/tray_menu.h"
#include "presenter_world.h"

#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

namespace lightwren::test {
namespace {

// Clearing and exporting both need readings, but a running session locks only clearing. The page
// must therefore keep two separate conditions, not one shared enabled flag.
TEST(ReadingsPage, ActionRowFollowsReadingsAndSession) {
    StudioWorld world;
    ReadingsPresenter page;
    page.setModel(&world.model());
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(page.countText(), "0 readings this session");
    EXPECT_FALSE(page.clearEnabled());
    EXPECT_FALSE(page.exportEnabled());

    takeReadings(world, {0.3, 0.4});
    EXPECT_EQ(page.countText(), "2 readings this session");
    EXPECT_TRUE(page.clearEnabled());
    EXPECT_TRUE(page.exportEnabled());

    holdInCapture(world);
    EXPECT_FALSE(page.clearEnabled());
    EXPECT_TRUE(page.exportEnabled());
    page.clear(); // locked: nothing happens
    // Still two: the locked clear removed nothing, and the capture held at the gate has not added
    // a third reading.
    EXPECT_EQ(world.model().readings().size(), 2u);
}

TEST(ReadingsPage, ExportNoticeAndClear) {
    StudioWorld world;
    ReadingsPresenter page;
    page.setModel(&world.model());
    takeReadings(world, {0.3});
    EXPECT_EQ(page.savedNotice(), "");
    world.exportLocation = world.dir.file("readings.json").string();
    page.exportReadings();
    EXPECT_FALSE(page.savedNotice().isEmpty());
    // The page passes on the model's own notice, so the wording is checked against the model and
    // not spelled out here.
    EXPECT_EQ(page.savedNotice(), world.model().savedNotice());
    page.clear();
    EXPECT_TRUE(page.empty());
    EXPECT_FALSE(page.exportEnabled());
}

TEST(ReadingsTable, NewestFirstWithTheCellFormats) {
    StudioWorld world;
    ReadingTableModel table;
    table.setModel(&world.model());
    EXPECT_EQ(table.rowCount(), 0);
    takeReadings(world, {0.4, 0.5, 0.6});
    const auto& readings = world.model().readings();
    ASSERT_EQ(table.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // Row r shows the reading at size - 1 - r. With three readings, row 0 is readings[2] and
        // row 2 is readings[0], the oldest.
        EXPECT_EQ(table.data(table.index(row), ReadingTableModel::IdRole).toString().toStdString(),
                  readings[2 - static_cast<std::size_t>(row)].id);
    }
    // The lambda reads the table at the time of the call, so the same helper sees the shifted rows
    // after the later reading.
    const auto cell = [&](int row, int role) { return table.data(table.index(row), role).toString(); };
    EXPECT_EQ(cell(0, ReadingTableModel::ImageRole), "60.0%");
    EXPECT_EQ(cell(2, ReadingTableModel::ImageRole), "40.0%");
    // The fake worker: 0.02 s of CPU over a 2-second capture, 3.5 MiB peak, 640×480 420v.
    EXPECT_EQ(cell(0, ReadingTableModel::CpuRole), "1.0%");
    // The 3.5 MiB peak is a half and rounds up to 4.
    EXPECT_EQ(cell(0, ReadingTableModel::MemoryRole), "4 MB");
    // The fake worker reports 420v, and the table turns that into the name NV12.
    EXPECT_EQ(cell(0, ReadingTableModel::FormatRole), "640×480 NV12");
    EXPECT_EQ(cell(2, ReadingTableModel::TimeRole).replace(QChar(0x202F), u' '), "7:06:42 AM");
    // With three rows, index(3) is outside the table and therefore an invalid index; data() must
    // answer it with an empty variant and not read past the readings.
    EXPECT_FALSE(table.data(table.index(3), ReadingTableModel::ImageRole).isValid());
    EXPECT_EQ(table.roleNames().value(ReadingTableModel::FormatRole), "format");

    // A worker that names the webcam's own format: the table shows it as V4L2 tools do.
    world.worker.script([] {
        Json report = okReport(0.7);
        report["capturePixelFormat"] = "YUYV";
        return report;
    });
    // takeReadings scripts a report of its own behind the YUYV one. The session takes a single
    // capture and uses the report scripted first, so the new row shows YUYV.
    takeReadings(world, {0.7});
    EXPECT_EQ(cell(0, ReadingTableModel::FormatRole), "640×480 YUYV");
    // The format belongs to the reading, so the older row moves down one place and keeps its NV12.
    EXPECT_EQ(cell(1, ReadingTableModel::FormatRole), "640×480 NV12");
}

// Views keep their scroll position and selection through row inserts and removals but lose them on
// a reset, so a full table must announce a new reading as one row in and one row out.
TEST(ReadingsTable, ANewReadingMovesTwoRowsNotTheWholeTable) {
    StudioWorld world;
    ReadingTableModel table;
    table.setModel(&world.model());
    fillReadings(world, static_cast<int>(StudioModel::maximumReadings), 0.3);
    ASSERT_EQ(table.rowCount(), 360);
    // Row 359 holds the oldest reading and is about to be dropped. Row 358 is the oldest that
    // survives, and it must end up last.
    const QString oldestKept = table.data(table.index(358), ReadingTableModel::IdRole).toString();

    // The spies are made after the table is filled, so they count only what the one extra reading
    // causes.
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    takeReadings(world, {0.7});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    // The index shows the order of the two steps. Removing first takes row 359 of 360; had the new
    // row gone in first, the oldest would have been at row 360.
    EXPECT_EQ(removed[0][1].toInt(), 359);
    EXPECT_EQ(removed[0][2].toInt(), 359);
    EXPECT_EQ(table.rowCount(), 360);
    EXPECT_EQ(table.data(table.index(0), ReadingTableModel::ImageRole), "70.0%");
    EXPECT_EQ(table.data(table.index(359), ReadingTableModel::IdRole).toString(), oldestKept);
    EXPECT_EQ(table.data(table.index(0), ReadingTableModel::IdRole).toString().toStdString(),
              world.model().readings().back().id);

    world.model().clear();
    // Clearing is the one step here that may reset the model, and it must do so once.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(table.rowCount(), 0);
}

// Readings from the earlier camera leave the table as soon as the camera changes, before the new
// one has delivered anything. The next reading then starts again at row 0.
TEST(ReadingsTable, ACameraChangeReplacesTheRows) {
    StudioWorld world;
    ReadingTableModel table;
    table.setModel(&world.model());
    takeReadings(world, {0.3, 0.4});
    world.model().setCameraID("cam-2");
    EXPECT_EQ(table.rowCount(), 0);
    takeReadings(world, {0.5});
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.data(table.index(0), ReadingTableModel::ImageRole), "50.0%");
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// For a sound range the dim slider runs from 5 to the maximum and the bright slider from the
// minimum to 100: 20 and 80 give 5 to 80 and 20 to 100. Equal values such as 30 and 30 are still
// sound. Otherwise both ends of a slider meet at its own value held within 5 to 100, so -5 becomes
// 5 and 101 becomes 100. A NaN falls to 5 for dim and to 100 for bright.
TEST(BrightnessRange, SliderRangesEndAtTheOtherValue) {
    const struct {
        double minimum, maximum;
        double dimFrom, dimTo, brightFrom, brightTo;
        bool adjustable;
        // The texts show the stored value, not the slider's position: -5 reads "-5%" although the
        // slider stands at 5. Fractions are truncated, so 54.9 reads "54%".
        const char* dimText;
        const char* brightText;
    } cases[] = {
        {20, 80, 5, 80, 20, 100, true, "20%", "80%"},
        {54.9, 80, 5, 80, 54.9, 100, true, "54%", "80%"},
        {30, 30, 5, 30, 30, 100, true, "30%", "30%"},
        {5, 100, 5, 100, 5, 100, true, "5%", "100%"},
        // Unsound stored ranges: each slider is held at one point inside its bounds.
        {60, 40, 60, 60, 40, 40, false, "60%", "40%"},
        {-5, 50, 5, 5, 50, 50, false, "-5%", "50%"},
        {20, 101, 20, 20, 100, 100, false, "20%", "101%"},
        {nan, 80, 5, 5, 80, 80, false, "—", "80%"},
        {20, nan, 20, 20, 100, 100, false, "20%", "—"},
    };
    for (const auto& c : cases) {
        // A new world for each row keeps one row's stored range out of the next.
        StudioWorld world;
        auto& model = world.model();
        model.setMinimumBrightness(c.minimum);
        model.setMaximumBrightness(c.maximum);
        PreferencesPresenter page;
        page.setModel(&model);
        SCOPED_TRACE(testing::Message() << c.minimum << " to " << c.maximum);
        EXPECT_EQ(page.rangeAdjustable(), c.adjustable);
        EXPECT_EQ(page.dimFrom(), c.dimFrom);
        EXPECT_EQ(page.dimTo(), c.dimTo);
        EXPECT_EQ(page.brightFrom(), c.brightFrom);
        EXPECT_EQ(page.brightTo(), c.brightTo);
        // The slider's value must lie within its ends even when the stored value is NaN or out of
        // bounds.
        EXPECT_GE(page.dimValue(), page.dimFrom());
        EXPECT_LE(page.dimValue(), page.dimTo());
        EXPECT_GE(page.brightValue(), page.brightFrom());
        EXPECT_LE(page.brightValue(), page.brightTo());
        EXPECT_EQ(page.dimText(), QString::fromUtf8(c.dimText));
        EXPECT_EQ(page.brightText(), QString::fromUtf8(c.brightText));

        // An unsound range is never written, whatever the sliders are asked.
        QSignalSpy minimumWrites(&model, &StudioModel::minimumBrightnessChanged);
        QSignalSpy maximumWrites(&model, &StudioModel::maximumBrightnessChanged);
        // No sound row stores 10 as its minimum or 90 as its maximum, so an accepted move does
        // change the model and its signal must fire. A missing signal therefore means the write
        // was refused.
        page.setDim(10);
        page.setBright(90);
        EXPECT_EQ(minimumWrites.count() > 0, c.adjustable);
        EXPECT_EQ(maximumWrites.count() > 0, c.adjustable);
    }
}

// Each move is clamped to its slider's current range, and that range ends at the other value. With
// the maximum at 80, a dim of 95 stops at 80; a bright of 10 then stops at 80 too, because the
// minimum now stands there.
TEST(BrightnessRange, MovesStayInsideTheirRangeSoTheValuesNeverCross) {
    StudioWorld world;
    auto& model = world.model();
    PreferencesPresenter page;
    page.setModel(&model);
    page.setDim(95);
    EXPECT_EQ(model.minimumBrightness(), 80);
    page.setBright(10);
    EXPECT_EQ(model.maximumBrightness(), 80);
    page.setDim(1);
    EXPECT_EQ(model.minimumBrightness(), 5);
    page.setBright(140);
    EXPECT_EQ(model.maximumBrightness(), 100);
    // NaN compares false with everything, so a plain clamp would let it through. The move has to
    // be dropped and the minimum stays at 5.
    page.setDim(nan);
    EXPECT_EQ(model.minimumBrightness(), 5);
    // The fraction is stored as given and becomes the bright slider's lower end; only the text
    // cuts it to 37%.
    page.setDim(37.25);
    EXPECT_EQ(model.minimumBrightness(), 37.25);
    EXPECT_EQ(page.brightFrom(), 37.25);
    EXPECT_EQ(page.dimText(), "37%");
}

// The switch shows the opposite of the model's automatic brightness: turning it on turns
// autoBrightness() off. During a session the setter itself must refuse the change, not just report
// the switch as disabled.
TEST(PreferencesPage, SensorTestSwitchIsInvertedAndLockedDuringASession) {
    StudioWorld world;
    auto& model = world.model();
    PreferencesPresenter page;
    page.setModel(&model);
    EXPECT_FALSE(page.sensorTestOnly());
    EXPECT_TRUE(page.sensorTestEnabled());
    page.setSensorTestOnly(true);
    EXPECT_FALSE(model.autoBrightness());
    EXPECT_TRUE(page.sensorTestOnly());

    // The helper turns automatic brightness off as well, which matches the switch set above, so
    // the refused change below would be visible in the model.
    holdInCapture(world);
    EXPECT_FALSE(page.sensorTestEnabled());
    page.setSensorTestOnly(false);
    EXPECT_FALSE(model.autoBrightness());
    // The brightness range stays adjustable during a session.
    page.setBright(70);
    EXPECT_EQ(model.maximumBrightness(), 70);
}

// The permission word is matched exactly, so "Authorized" with a capital counts as unknown, as an
// empty word does. Denied and restricted share one text.
TEST(PreferencesPage, CameraAccessIsToldAsLinuxGivesIt) {
    const struct {
        const char* permission;
        const char* text;
    } cases[] = {{"authorized", "Open to this user"},
                 {"denied", "Refused: this user is not in the video group"},
                 {"restricted", "Refused: this user is not in the video group"},
                 {"notDetermined", "Not known yet"},
                 {"Authorized", "Not known yet"},
                 {"", "Not known yet"}};
    // One page serves every row, so its text has to follow the model after each refresh and cannot
    // be worked out once when the model is set.
    StudioWorld world;
    PreferencesPresenter page;
    page.setModel(&world.model());
    for (const auto& c : cases) {
        world.setPermission(c.permission);
        world.model().refreshCameras();
        EXPECT_EQ(page.permissionText(), c.text) << c.permission;
    }
}

// Where the tray switch is on and the desktop has no tray, the page says that closing quits.
TEST(PreferencesPage, TheTrayNoteSaysWhatClosingTheWindowDoes) {
    const struct {
        const char* name;
        bool switchOn;
        bool trayExists;
        const char* note;
        bool warning;
    } cases[] = {
        {"off", false, true,
         "Closing the window stops the session, gives the monitors their brightness back and quits.", false},
        {"on with a tray", true, true,
         "Closing the window keeps Lightwren and its session in the system tray.", false},
        {"on without a tray", true, false,
         "This desktop shows no system tray, so there is no icon: closing the window stops the session, "
         "gives the "
         "monitors their brightness back and quits.",
         true},
    };
    for (const auto& c : cases) {
        // The tray check is a replaceable static function. It is swapped before the page exists,
        // so the page's first answer already uses it.
        TrayMenu::trayAvailable = [&] { return c.trayExists; };
        StudioWorld world;
        world.model().setShowMenuBar(c.switchOn);
        PreferencesPresenter page;
        page.setModel(&world.model());
        // Without the switch the tray does not matter. With it, a missing tray changes both the
        // text and the warning, because closing the window then quits although the user asked for
        // the tray.
        EXPECT_EQ(page.trayNote(), c.note) << c.name;
        EXPECT_EQ(page.trayNoteIsWarning(), c.warning) << c.name;
    }
    // A tray that comes later is seen the next time the page asks.
    bool trayExists = false;
    TrayMenu::trayAvailable = [&] { return trayExists; };
    StudioWorld world;
    world.model().setShowMenuBar(true);
    PreferencesPresenter page;
    page.setModel(&world.model());
    EXPECT_TRUE(page.trayNoteIsWarning());
    trayExists = true;
    QSignalSpy changed(&page, &PreferencesPresenter::changed);
    // The page asks about the tray again here and must signal the change once, so that bound views
    // read the new note.
    page.refreshDesktop();
    EXPECT_FALSE(page.trayNoteIsWarning());
    EXPECT_EQ(changed.count(), 1);
    // The replacement refers to a local variable and would outlive it in this static function, so
    // the real check goes back before the test ends.
    TrayMenu::trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
}

// GNOME's Settings has a Camera panel; no other desktop has camera privacy settings.
TEST(PreferencesPage, CameraSettingsOnlyWhereTheDesktopHasThem) {
    TempDir dir;
    dir.write("gnome-control-center", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(dir.file("gnome-control-center"), std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Both conditions must hold: a GNOME desktop and the program on PATH. XDG_CURRENT_DESKTOP is a
    // colon-separated list, so "ubuntu:GNOME" counts as GNOME, while KDE with the program
    // installed does not.
    const struct {
        const char* desktop;
        bool installed;
        bool available;
    } cases[] = {{"GNOME", true, true},   {"ubuntu:GNOME", true, true},
                 {"GNOME", false, false}, {"KDE", true, false},
                 {"", true, false},       {"XFCE", true, false}};
    for (const auto& c : cases) {
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        // The directory goes in front of the saved PATH, not of the current one, so it does not
        // pile up from row to row. Rows without the program use the machine's own PATH and expect
        // no gnome-control-center there.
        qputenv("PATH", c.installed ? QByteArray(dir.path().c_str()) + ':' + path : path);
        PreferencesPresenter page;
        EXPECT_EQ(page.cameraSettingsAvailable(), c.available)
            << c.desktop << (c.installed ? " installed" : "");
        // The page and the free function must agree, or the page could offer a button that leads
        // nowhere.
        EXPECT_EQ(cameraPrivacySettingsAvailable(), c.available) << c.desktop;
    }
    // Environment changes last for the whole process and would reach later tests.
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST(PreferencesPage, ConnectedDisplaysAreTheMonitorsLightwrenControls) {
    StudioWorld world;
    PreferencesPresenter page;
    page.setModel(&world.model());
    EXPECT_TRUE(page.monitorNames().isEmpty());
    world.connect("0A1B2C3D-0000-5000-8000-000000000001", "DELL U2723QE", 0.5);
    world.connect("0A1B2C3D-0000-5000-8000-000000000002", "LG HDR 4K", 0.5);
    world.model().refreshDisplays();
    // A monitor that is switched off for Lightwren stays in the list and is marked as manual, so
    // the page still names what is connected.
    ASSERT_TRUE(finishes(world.model().setDisplayEnabled("0A1B2C3D-0000-5000-8000-000000000002", false)));
    EXPECT_EQ(page.monitorNames(), (QStringList{"DELL U2723QE", "LG HDR 4K (manual)"}));
}

TEST(PreferencesPage, LearningCanBeTurnedOffAndEachMonitorForgotten) {
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    world.connect("B", "Right", 0.5);
    PreferencesPresenter page;
    page.setModel(&world.model());
    // The rows are fetched again on each call, so the checks see the current state. An unknown id
    // gives an empty map, whose missing texts fail the comparisons below.
    const auto rowOf = [&](const QString& id) {
        for (const auto& row : page.learnedDisplays()) {
            if (row.toMap()["id"] == id) {
                return row.toMap();
            }
        }
        return QVariantMap{};
    };
    EXPECT_TRUE(page.learnFromChanges());
    EXPECT_EQ(rowOf("A")["learnedText"], "Nothing learned yet");
    EXPECT_FALSE(rowOf("A")["canForget"].toBool());

    // The first adjustment gives both monitors a starting level. Moving A to 0.7 behind the
    // model's back then stands for a change by hand, which the second adjustment notices at the
    // same room value. B was not touched and keeps just its first level.
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.7; });
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    EXPECT_EQ(rowOf("A")["learnedText"], "Learned from your changes");
    EXPECT_EQ(rowOf("B")["learnedText"], "Follows the room from its first level");
    EXPECT_TRUE(rowOf("A")["canForget"].toBool());
    // A first level alone is taken again at the next reading: nothing to offer forgetting.
    EXPECT_FALSE(rowOf("B")["canForget"].toBool());
    EXPECT_EQ(rowOf("A")["forgetTitle"], "Forget what was learned for Left?");
    EXPECT_EQ(rowOf("A")["forgetDetails"],
              "The levels you set by hand on this monitor are forgotten, with every webcam. It then "
              "follows the room again from the level it has now.");

    // Forgetting takes A back to the state before its first adjustment, not to the first level
    // that B still has.
    page.forgetLearned("A");
    EXPECT_EQ(rowOf("A")["learnedText"], "Nothing learned yet");
    EXPECT_EQ(rowOf("B")["learnedText"], "Follows the room from its first level") << "only A forgets";

    page.setLearnFromChanges(false);
    EXPECT_FALSE(page.learnFromChanges());
    EXPECT_FALSE(world.model().learnFromChanges());
}

} // namespace
} // namespace lightwren::test
