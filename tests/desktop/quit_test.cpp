// Quitting during a session, against the real parts: the worker child on a synthetic camera, DRM
// discovery from the desk fixture and lightwren-ddc driving monitors on emulated buses.

#include "desktop/unix_signals.h"
#include "display/display_fixture.h"
#include "probe/worker_launcher.h"
#include "studio_fakes.h"
#include "support/live_desk.h"
#include "window_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

class LiveWorld : public LiveDesk {
public:
    LiveWorld() {
        useInThisProcess();
        monitors.add(7, 60, 100); // Left, DP-1
        monitors.add(4, 30, 100); // Right, HDMI-A-1
    }

    std::unique_ptr<StudioModel> makeModel() { return liveModel(dir); }
};

struct QuitCase {
    const char* name;
    std::function<void(LoadedWindow&, StudioModel&)> quit;
};

class QuitDuringASession : public testing::TestWithParam<QuitCase> {};

TEST_P(QuitDuringASession, EndsOnlyAfterTheMonitorsAreRestored) {
    LiveWorld world;
    auto model = world.makeModel();
    ASSERT_TRUE(model->canStart());
    model->setInterval(1);
    LoadedWindow view(*model);
    UnixSignalNotifier signals({SIGTERM});
    QObject::connect(&signals, &UnixSignalNotifier::received, &view.shell(), &ApplicationShell::requestQuit);
    std::pair<int, int> levelsAtQuit{-1, -1};
    view.onQuit = [&] { levelsAtQuit = {world.monitors.state(7).first, world.monitors.state(4).first}; };

    // The room darkens after the first reading, and the monitors follow it down.
    QObject::connect(model.get(), &StudioModel::readingsChanged, [&] { world.setScene(0.1); });
    model->start();
    ASSERT_TRUE(eventually([&] { return world.monitors.state(7).first < 60; }, 60000));

    GetParam().quit(view, *model);
    EXPECT_EQ(view.quits, 0) << "quit before the session ended";
    EXPECT_TRUE(model->stopping());
    EXPECT_TRUE(model->status() == "Finishing capture" || model->status() == "Restoring brightness")
        << model->status().toStdString();
    ASSERT_TRUE(eventually([&] { return view.quits == 1; }, 60000));
    EXPECT_EQ(levelsAtQuit, std::make_pair(60, 30));
    EXPECT_FALSE(model->running());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuitDuringASession,
    testing::Values(QuitCase{"CtrlQ", [](LoadedWindow& view,
                                         StudioModel&) { view.press(Qt::Key_Q, Qt::ControlModifier); }},
                    QuitCase{"Sigterm",
                             [](LoadedWindow&, StudioModel& model) {
                                 ::kill(::getpid(), SIGTERM);
                                 // The signal arrives through the event loop.
                                 EXPECT_TRUE(eventually([&] { return model.stopping(); }));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuitIdle, CtrlQQuitsAtOnce) {
    LiveWorld world;
    auto model = world.makeModel();
    LoadedWindow view(*model);
    view.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(view.quits, 1);
}

// The executable itself: no session bus is no obstacle, and SIGTERM ends it cleanly.
TEST(Executable, RunsWithoutASessionBusAndEndsOnSigterm) {
    LiveWorld world;
    QProcess application;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") +
                           QString::fromStdString(world.dir.file("no-bus").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(world.dir.file("home").string()));
    // Its own instance lock: another start under test must not make it leave.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(world.dir.path().string()));
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(LIGHTWREN_EXECUTABLE), {});
    ASSERT_TRUE(application.waitForStarted());
    // Still running after a while: it did not give up for want of a bus.
    EXPECT_FALSE(application.waitForFinished(3000));
    ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
    ASSERT_TRUE(application.waitForFinished(10000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

} // namespace
} // namespace lightwren::test
