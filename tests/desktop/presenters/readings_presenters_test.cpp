// The readings page's action row and table, and the preferences page.

#include "desktop/presenters/preferences_presenter.h"
#include "desktop/presenters/reading_table_model.h"
#include "desktop/presenters/readings_presenter.h"
#include "presenter_world.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

namespace lightwren::test {
namespace {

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
        EXPECT_EQ(table.data(table.index(row), ReadingTableModel::IdRole).toString().toStdString(),
                  readings[2 - static_cast<std::size_t>(row)].id);
    }
    const auto cell = [&](int row, int role) { return table.data(table.index(row), role).toString(); };
    EXPECT_EQ(cell(0, ReadingTableModel::ImageRole), "60.0%");
    EXPECT_EQ(cell(2, ReadingTableModel::ImageRole), "40.0%");
    // The fake worker: 0.02 s of CPU over a 2-second capture, 3.5 MiB peak, 640×480 420v.
    EXPECT_EQ(cell(0, ReadingTableModel::CpuRole), "1.0%");
    EXPECT_EQ(cell(0, ReadingTableModel::MemoryRole), "4 MB");
    EXPECT_EQ(cell(0, ReadingTableModel::FormatRole), "640×480 420v");
    EXPECT_EQ(cell(2, ReadingTableModel::TimeRole).replace(QChar(0x202F), u' '), "7:06:42 AM");
    EXPECT_FALSE(table.data(table.index(3), ReadingTableModel::ImageRole).isValid());
    EXPECT_EQ(table.roleNames().value(ReadingTableModel::FormatRole), "format");
}

TEST(ReadingsTable, ANewReadingMovesTwoRowsNotTheWholeTable) {
    StudioWorld world;
    ReadingTableModel table;
    table.setModel(&world.model());
    fillReadings(world, static_cast<int>(StudioModel::maximumReadings), 0.3);
    ASSERT_EQ(table.rowCount(), 360);
    const QString oldestKept = table.data(table.index(358), ReadingTableModel::IdRole).toString();

    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    takeReadings(world, {0.7});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 359);
    EXPECT_EQ(removed[0][2].toInt(), 359);
    EXPECT_EQ(table.rowCount(), 360);
    EXPECT_EQ(table.data(table.index(0), ReadingTableModel::ImageRole), "70.0%");
    EXPECT_EQ(table.data(table.index(359), ReadingTableModel::IdRole).toString(), oldestKept);
    EXPECT_EQ(table.data(table.index(0), ReadingTableModel::IdRole).toString().toStdString(),
              world.model().readings().back().id);

    world.model().clear();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(table.rowCount(), 0);
}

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

TEST(BrightnessRange, SliderRangesEndAtTheOtherValue) {
    const struct {
        double minimum, maximum;
        double dimFrom, dimTo, brightFrom, brightTo;
        bool adjustable;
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
        StudioWorld world;
        auto& model = world.model();
        model.setMinimumBrightness(c.minimum);
        model.setMaximumBrightness(c.maximum);
        PreferencesPresenter page([] { return QStringList(); });
        page.setModel(&model);
        SCOPED_TRACE(testing::Message() << c.minimum << " to " << c.maximum);
        EXPECT_EQ(page.rangeAdjustable(), c.adjustable);
        EXPECT_EQ(page.dimFrom(), c.dimFrom);
        EXPECT_EQ(page.dimTo(), c.dimTo);
        EXPECT_EQ(page.brightFrom(), c.brightFrom);
        EXPECT_EQ(page.brightTo(), c.brightTo);
        EXPECT_GE(page.dimValue(), page.dimFrom());
        EXPECT_LE(page.dimValue(), page.dimTo());
        EXPECT_GE(page.brightValue(), page.brightFrom());
        EXPECT_LE(page.brightValue(), page.brightTo());
        EXPECT_EQ(page.dimText(), QString::fromUtf8(c.dimText));
        EXPECT_EQ(page.brightText(), QString::fromUtf8(c.brightText));

        // An unsound range is never written, whatever the sliders are asked.
        QSignalSpy minimumWrites(&model, &StudioModel::minimumBrightnessChanged);
        QSignalSpy maximumWrites(&model, &StudioModel::maximumBrightnessChanged);
        page.setDim(10);
        page.setBright(90);
        EXPECT_EQ(minimumWrites.count() > 0, c.adjustable);
        EXPECT_EQ(maximumWrites.count() > 0, c.adjustable);
    }
}

TEST(BrightnessRange, MovesStayInsideTheirRangeSoTheValuesNeverCross) {
    StudioWorld world;
    auto& model = world.model();
    PreferencesPresenter page([] { return QStringList(); });
    page.setModel(&model);
    page.setDim(95);
    EXPECT_EQ(model.minimumBrightness(), 80);
    page.setBright(10);
    EXPECT_EQ(model.maximumBrightness(), 80);
    page.setDim(1);
    EXPECT_EQ(model.minimumBrightness(), 5);
    page.setBright(140);
    EXPECT_EQ(model.maximumBrightness(), 100);
    page.setDim(nan);
    EXPECT_EQ(model.minimumBrightness(), 5);
    page.setDim(37.25);
    EXPECT_EQ(model.minimumBrightness(), 37.25);
    EXPECT_EQ(page.brightFrom(), 37.25);
    EXPECT_EQ(page.dimText(), "37%");
}

TEST(PreferencesPage, SensorTestSwitchIsInvertedAndLockedDuringASession) {
    StudioWorld world;
    auto& model = world.model();
    PreferencesPresenter page([] { return QStringList(); });
    page.setModel(&model);
    EXPECT_FALSE(page.sensorTestOnly());
    EXPECT_TRUE(page.sensorTestEnabled());
    page.setSensorTestOnly(true);
    EXPECT_FALSE(model.autoBrightness());
    EXPECT_TRUE(page.sensorTestOnly());

    holdInCapture(world);
    EXPECT_FALSE(page.sensorTestEnabled());
    page.setSensorTestOnly(false);
    EXPECT_FALSE(model.autoBrightness());
    // The brightness range stays adjustable during a session.
    page.setBright(70);
    EXPECT_EQ(model.maximumBrightness(), 70);
}

TEST(PreferencesPage, PermissionTextIsExact) {
    const struct {
        const char* permission;
        const char* text;
    } cases[] = {{"authorized", "Granted"},        {"denied", "Not granted"},
                 {"notDetermined", "Not granted"}, {"restricted", "Not granted"},
                 {"Authorized", "Not granted"},    {"", "Not granted"}};
    StudioWorld world;
    PreferencesPresenter page([] { return QStringList(); });
    page.setModel(&world.model());
    for (const auto& c : cases) {
        world.setPermission(c.permission);
        world.model().refreshCameras();
        EXPECT_EQ(page.permissionText(), c.text) << c.permission;
    }
}

TEST(PreferencesPage, ConnectedScreens) {
    QStringList screens{"Built-in Panel", "Dell U2720Q"};
    PreferencesPresenter page([&] { return screens; });
    EXPECT_EQ(page.screenNames(), screens);
    QSignalSpy changed(&page, &PreferencesPresenter::screenNamesChanged);
    screens.removeFirst();
    page.refreshScreens();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.screenNames(), QStringList{"Dell U2720Q"});
    page.refreshScreens();
    EXPECT_EQ(changed.count(), 1);

    // The platform's own list: the offscreen platform has one screen.
    EXPECT_EQ(PreferencesPresenter::connectedScreenNames().size(), 1);
}

} // namespace
} // namespace lightwren::test
