// The whole window, offscreen, through its object tree: texts and enabled states for model states.

#include "desktop/self_check_hooks.h"
#include "studio_fakes.h"
#include "window_fixture.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

const QString startLabel = QStringLiteral("Start Auto Brightness");

class WindowTest : public testing::Test {
protected:
    WindowTest() { world.connect(deskId, "Desk Monitor", 0.6); }
    static constexpr const char* deskId = "0A1B2C3D-0000-5000-8000-000000000001";
    StudioWorld world;
};

TEST_F(WindowTest, FreshStartShowsTheOverviewReadyToStart) {
    LoadedWindow view(world.model());
    EXPECT_EQ(view.window().title(), "Overview");
    EXPECT_EQ(view.window().width(), 1060);
    EXPECT_EQ(view.window().height(), 760);
    EXPECT_EQ(view.window().minimumWidth(), 940);
    EXPECT_EQ(view.window().minimumHeight(), 650);
    EXPECT_EQ(view.text("headerTitle"), "Light, at a glance.");
    EXPECT_EQ(view.text("headerSubtitle"), "Get to know the light around your desk.");
    EXPECT_EQ(view.text("statusText"), world.model().status());
    EXPECT_FALSE(view.shown("banner"));
    EXPECT_EQ(view.pageShown(), "OverviewPage");

    EXPECT_EQ(view.text("session-toggle"), startLabel);
    EXPECT_TRUE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.enabled("exportButton"));
    EXPECT_EQ(view.action("sessionAction")->property("text").toString(), startLabel);
    EXPECT_FALSE(view.action("exportAction")->property("enabled").toBool());
    EXPECT_TRUE(view.action("refreshCamerasAction")->property("enabled").toBool());
}

TEST_F(WindowTest, SidebarAndPreferencesCommandChoosePages) {
    LoadedWindow view(world.model());
    QMetaObject::invokeMethod(view.find("page-Readings"), "clicked");
    EXPECT_EQ(world.model().page(), "Readings");
    EXPECT_EQ(view.window().title(), "Readings");
    EXPECT_EQ(view.text("headerTitle"), "Readings");
    EXPECT_EQ(view.pageShown(), "ReadingsPage");

    view.press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(world.model().page(), "Preferences");
    EXPECT_EQ(view.text("headerSubtitle"), "A quieter rhythm for your workspace.");
    EXPECT_EQ(view.pageShown(), "PreferencesPage");

    // An unknown page shows the overview under its own name, with no row selected.
    world.model().setPage("Calibration");
    EXPECT_EQ(view.text("headerTitle"), "Calibration");
    EXPECT_EQ(view.pageShown(), "OverviewPage");
    for (const char* row : {"page-Overview", "page-Readings", "page-Preferences"}) {
        EXPECT_FALSE(view.property(row, "selected").toBool()) << row;
    }
}

TEST_F(WindowTest, RefusedCameraShowsTheBannerWithItsSettingsButton) {
    world.setPermission("denied");
    LoadedWindow view(world.model());
    ASSERT_TRUE(runSessionToEnd(world.model()));
    ASSERT_TRUE(world.model().message());
    EXPECT_TRUE(view.shown("banner"));
    EXPECT_EQ(view.text("bannerText"), *world.model().message());
    EXPECT_TRUE(view.shown("openCameraSettings"));
    EXPECT_EQ(view.property("statusPill", "tint").value<QColor>(), QColor(0xff, 0x95, 0x00));
}

TEST_F(WindowTest, ARunningSessionTurnsTheToggleIntoStopUntilItIsStopping) {
    LoadedWindow view(world.model());
    world.clock->hold(true); // the session rests between readings until released
    QMetaObject::invokeMethod(view.find("session-toggle"), "clicked");
    ASSERT_TRUE(world.model().running());
    ASSERT_TRUE(eventually([&] { return !world.model().capturing() && world.clock->pendingRests() > 0; }));
    EXPECT_EQ(view.text("session-toggle"), "Stop");
    EXPECT_TRUE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("refreshCamerasAction")->property("enabled").toBool());

    world.monitors.gate.close(); // hold the restore, so "stopping" lasts
    view.press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(world.model().stopping());
    EXPECT_EQ(view.text("session-toggle"), "Stopping…");
    EXPECT_FALSE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("sessionAction")->property("enabled").toBool());
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    EXPECT_EQ(view.text("session-toggle"), startLabel);
    // The reading taken stays, so it can be exported.
    EXPECT_TRUE(view.enabled("exportButton"));
    EXPECT_TRUE(view.action("exportAction")->property("enabled").toBool());
}

TEST_F(WindowTest, NoCameraMeansNothingToStart) {
    world.cameras.clear();
    LoadedWindow view(world.model());
    EXPECT_FALSE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("sessionAction")->property("enabled").toBool());
}

TEST_F(WindowTest, TestAppearanceForcesDarkAndBack) {
    LoadedWindow view(world.model());
    const QColor system = QGuiApplication::palette().color(QPalette::Window);
    world.model().setTestAppearance("dark");
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
    EXPECT_LT(view.window().color().lightnessF(), 0.3);
    world.model().setTestAppearance("");
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), system);
}

TEST_F(WindowTest, ClosingTheWindowStopsTheSessionAndQuitsOnlyAfterTheRestore) {
    LoadedWindow view(world.model());
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    ASSERT_FALSE(world.model().monitorBaselines().empty());
    world.monitors.gate.close();
    view.window().close();
    EXPECT_TRUE(world.model().stopping());
    EXPECT_EQ(view.quits, 0);
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return view.quits == 1; }));
    EXPECT_FALSE(world.model().running());
}

TEST_F(WindowTest, WithTheTrayShownClosingKeepsTheApplication) {
    // The offscreen platform has no tray; pretend it has one.
    TrayMenu::trayAvailable = [] { return true; };
    LoadedWindow view(world.model());
    EXPECT_FALSE(view.shell().tray().shown()); // off on a fresh installation
    world.model().setShowMenuBar(true);
    EXPECT_TRUE(view.shell().tray().shown());
    view.window().close();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.quits, 0);
    view.shell().showWindow();
    EXPECT_TRUE(view.window().isVisible());
    TrayMenu::trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
}

TEST_F(WindowTest, AWindowHiddenForAWhileIsReleasedAndComesBackAsItWas) {
    LoadedWindow view(world.model());
    view.shell().setReleaseDelay(std::chrono::milliseconds(50));
    QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
    world.model().setPage("Readings");
    view.window().resize(1200, 820);
    QCoreApplication::processEvents();

    view.window().hide();
    ASSERT_TRUE(released.wait(2000));
    EXPECT_EQ(view.shell().window(), nullptr);
    // The model goes on meanwhile; the new window shows where it is now.
    world.worker.setLuma(0.427);
    ASSERT_TRUE(runSessionToEnd(world.model()));

    view.shell().showWindow();
    ASSERT_NE(view.shell().window(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.shell().window()));
    EXPECT_EQ(view.pageShown(), "ReadingsPage");
    EXPECT_EQ(view.window().title(), "Readings");
    EXPECT_EQ(view.window().size(), QSize(1200, 820));
    EXPECT_FALSE(view.shown("readingsEmpty"));
    EXPECT_EQ(view.text("readingsCount"),
              QString("%1 readings this session").arg(world.model().readings().size()));

    // Hidden again, it goes again; and the quit paths still work without a window.
    view.window().hide();
    ASSERT_TRUE(released.wait(2000));
    view.shell().requestQuit();
    EXPECT_EQ(view.quits, 1);
}

TEST_F(WindowTest, AWindowShownAgainSoonIsKept) {
    LoadedWindow view(world.model());
    view.shell().setReleaseDelay(std::chrono::milliseconds(300));
    QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
    QQuickWindow* before = view.shell().window();
    view.window().hide();
    QTest::qWait(100);
    view.shell().showWindow();
    QTest::qWait(500);
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(view.shell().window(), before);
    EXPECT_TRUE(view.window().isVisible());
}

TEST_F(WindowTest, TrayMenuFollowsTheModel) {
    LoadedWindow view(world.model());
    auto* menu = view.shell().tray().menu();
    const auto texts = [&] {
        QStringList shown;
        for (auto* action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible()) {
                shown << action->text();
            }
        }
        return shown;
    };
    EXPECT_EQ(texts(), (QStringList{world.model().status(), "Open Lightwren", startLabel, "Quit Lightwren"}));
    world.worker.setLuma(0.427);
    ASSERT_TRUE(runSessionToEnd(world.model()));
    EXPECT_EQ(texts(), (QStringList{world.model().status(), "Image brightness: 42%", "Open Lightwren",
                                    startLabel, "Quit Lightwren"}));
}

TEST_F(WindowTest, SelfChecksStartWhenTheWindowComesOnScreenWithTheirFlagsOnly) {
    std::vector<QStringList> started;
    registerSelfCheck("--ui-smoke",
                      [&](StudioModel& model, QQuickWindow& window, const QStringList& arguments) {
                          EXPECT_EQ(&model, &world.model());
                          EXPECT_TRUE(window.isVisible());
                          started.push_back(arguments);
                      });
    registerSelfCheck("--display-smoke", [&](StudioModel&, QQuickWindow&, const QStringList&) {
        ADD_FAILURE() << "started without its flag";
    });
    const QStringList arguments{"lightwren", "--ui-smoke", "/tmp/out"};
    LoadedWindow view(world.model(), arguments);
    ASSERT_TRUE(eventually([&] { return !started.empty(); }));
    EXPECT_EQ(started, std::vector<QStringList>{arguments});

    // Each time the window is shown again.
    view.window().hide();
    view.shell().showWindow();
    ASSERT_TRUE(eventually([&] { return started.size() == 2; }));
    registerSelfCheck("--ui-smoke", {});
    registerSelfCheck("--display-smoke", {});
}

} // namespace
} // namespace lightwren::test
