// Everyday use: the login entry, the start in the background, the tray keeping a session, wake.

#include "desktop/login_autostart.h"
#include "desktop/sleep_guard.h"
#include "desktop/wake_resume.h"
#include "studio_fakes.h"
#include "window_fixture.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <fstream>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

const std::string deskId = "0A1B2C3D-0000-5000-8000-000000000001";

// ---- the login entry ----

QString entryOf(const TempDir& home) {
    QFile file(QString::fromStdString(home.file("autostart/lightwren.desktop").string()));
    // A missing entry reads as empty text, so a check on its contents fails in the ordinary way.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

TEST(LoginAutostart, OnWritesTheEntryAndOffRemovesIt) {
    TempDir home;
    const LoginAutostart autostart(QString::fromStdString(home.path().string()));
    EXPECT_FALSE(autostart.present());
    EXPECT_EQ(autostart.set(true, QStringLiteral("/usr/bin/lightwren")), std::nullopt);
    EXPECT_TRUE(autostart.present());
    const QString entry = entryOf(home);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
    // The newlines on both sides pin the whole line; a bare "Exec=" would also be found inside
    // "TryExec=".
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/lightwren --background\n")))
        << entry.toStdString();
    // A removed program is not started at login.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nTryExec=/usr/bin/lightwren\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));

    // Written again over itself, then gone; removing what is not there is no error.
    EXPECT_EQ(autostart.set(true, QStringLiteral("/usr/bin/lightwren")), std::nullopt);
    EXPECT_EQ(autostart.set(false, {}), std::nullopt);
    EXPECT_FALSE(autostart.present());
    EXPECT_EQ(autostart.set(false, {}), std::nullopt);
}

TEST(LoginAutostart, AFolderThatCannotBeMadeIsToldNotHidden) {
    TempDir home;
    // A plain file under the folder's name blocks it for any user, root included, where withdrawn
    // permissions would not stop root.
    home.write("autostart", "a file where the folder belongs");
    const LoginAutostart autostart(QString::fromStdString(home.path().string()));
    const auto error = autostart.set(true, QStringLiteral("/usr/bin/lightwren"));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("lightwren.desktop"))) << error->toStdString();
}

// word is the text expected in the Exec line for the path in executable; name becomes part of the
// test's name.
struct ExecCase {
    const char* name;
    const char* executable;
    const char* word;
};

class ExecWord : public testing::TestWithParam<ExecCase> {};

// The Exec line must run exactly this file, whatever its path holds.
TEST_P(ExecWord, QuotesOnlyWhatTheFormatReserves) {
    EXPECT_EQ(LoginAutostart::execWord(QString::fromUtf8(GetParam().executable)).toStdString(),
              GetParam().word);
}

// Two layers of escaping apply. For "/opt/$x/lightwren" quoting puts a backslash before the dollar
// sign, and the entry file's own string rules double that backslash, so the file holds two; a
// backslash in the path becomes four. A percent sign is doubled because the Exec line reads a
// single one as a field code, and it calls for no quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecWord,
    testing::Values(ExecCase{"Plain", "/usr/bin/lightwren", "/usr/bin/lightwren"},
                    ExecCase{"Space", "/home/a b/lightwren", "\"/home/a b/lightwren\""},
                    ExecCase{"Dollar", "/opt/$x/lightwren", "\"/opt/\\\\$x/lightwren\""},
                    ExecCase{"Quote", "/opt/a\"b/lightwren", "\"/opt/a\\\\\"b/lightwren\""},
                    ExecCase{"Percent", "/opt/100%/lightwren", "/opt/100%%/lightwren"},
                    ExecCase{"Backslash", "/opt/a\\b/lightwren", "\"/opt/a\\\\\\\\b/lightwren\""},
                    ExecCase{"Unicode", "/home/zoë/lightwren", "/home/zoë/lightwren"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the start in the background and the tray ----

class TrayWorld : public testing::Test {
protected:
    // trayAvailable is shared by the whole process and here holds a lambda bound to this fixture.
    // It reads trayExists at the time of the call, so a test can make the tray vanish midway.
    TrayWorld() {
        world.connect(deskId, "Desk Monitor", 0.6);
        // The offscreen platform has no tray; each case says whether there is one.
        TrayMenu::trayAvailable = [this] { return trayExists; };
    }
    // Must give the real function back, or later tests would call a lambda whose fixture is gone.
    ~TrayWorld() override { TrayMenu::trayAvailable = QSystemTrayIcon::isSystemTrayAvailable; }

    StudioWorld world;
    bool trayExists = true;
};

struct BackgroundCase {
    const char* name;
    bool tray;
    bool menuBarIcon;
    bool followAtLogin;
    bool windowShown;
};

class BackgroundStart : public TrayWorld, public testing::WithParamInterface<BackgroundCase> {
protected:
    // The choice lies in the standard store, which outlives the fixture; left on, it could start a
    // session in a later test.
    ~BackgroundStart() override { EXPECT_EQ(LoginFollow().set(false), std::nullopt); }
};

TEST_P(BackgroundStart, ShowsTheWindowOnlyWithoutATrayIconAndFollowsWhenAskedTo) {
    // All three settings must stand before the window is loaded, because the start under test acts
    // on them.
    trayExists = GetParam().tray;
    world.model().setShowMenuBar(GetParam().menuBarIcon);
    // The user's own setting: the standard store under the test's XDG_CONFIG_HOME.
    ASSERT_EQ(LoginFollow().set(GetParam().followAtLogin), std::nullopt);
    LoadedWindow view(world.model(), {QStringLiteral("lightwren"), QStringLiteral("--background")});
    EXPECT_EQ(view.window().isVisible(), GetParam().windowShown);
    if (GetParam().followAtLogin) {
        EXPECT_TRUE(eventually([&] { return world.model().running(); }));
        // Waiting for a reading shows that the session works and not just that it was flagged as
        // running. It is then stopped and seen to end before the window and the world go.
        ASSERT_TRUE(eventually([&] { return !world.model().readings().empty(); }));
        world.model().requestStop();
        ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    } else {
        // The condition cannot come true, so this just gives an unwanted session time to start
        // before the check.
        eventually([] { return false; }, 100);
        EXPECT_FALSE(world.model().running());
    }
    // From the tray it opens as usual.
    view.shell().showWindow();
    EXPECT_TRUE(view.window().isVisible());
}

// The columns are tray, icon setting, follow and window shown. The last is false just where the
// first two are both true, whatever follow says: with the window hidden and no icon, the user
// would see nothing to open the application from.
INSTANTIATE_TEST_SUITE_P(Trays, BackgroundStart,
                         testing::Values(BackgroundCase{"TrayIconShownFollowing", true, true, true, false},
                                         BackgroundCase{"TrayIconShownNotFollowing", true, true, false,
                                                        false},
                                         BackgroundCase{"IconSwitchedOffFollowing", true, false, true, true},
                                         BackgroundCase{"NoTrayFollowing", false, true, true, true},
                                         BackgroundCase{"NoTrayNotFollowing", false, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoginFollow, TheSwitchWritesTheEntryAndTheStoreTogether) {
    TempDir home;
    // A store and an entry folder inside the temporary directory keep the user's own settings out
    // of this test.
    auto store = std::make_shared<QSettings>(QString::fromStdString(home.file("lightwren.conf").string()),
                                             QSettings::IniFormat);
    const LoginAutostart autostart(QString::fromStdString(home.path().string()));
    LoginFollow follow(store, autostart, QStringLiteral("/opt/lightwren/lightwren"));
    EXPECT_FALSE(follow.on());
    EXPECT_EQ(follow.set(true), std::nullopt);
    EXPECT_TRUE(follow.on());
    EXPECT_TRUE(entryOf(home).contains(QStringLiteral("Exec=/opt/lightwren/lightwren --background")));
    EXPECT_EQ(follow.set(false), std::nullopt);
    EXPECT_FALSE(follow.on());
    EXPECT_FALSE(autostart.present());

    // An entry that cannot be written leaves the switch off and says why.
    std::filesystem::remove_all(home.file("autostart"));
    home.write("autostart", "a file where the folder belongs");
    const auto error = follow.set(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(follow.on());
}

// While the choice is on, every start puts back an entry that went missing or names another program.
TEST(LoginFollow, AnEntryLostWhileTheChoiceIsOnIsWrittenAgain) {
    TempDir home;
    auto store = std::make_shared<QSettings>(QString::fromStdString(home.file("lightwren.conf").string()),
                                             QSettings::IniFormat);
    const LoginAutostart autostart(QString::fromStdString(home.path().string()));
    LoginFollow follow(store, autostart, QStringLiteral("/opt/lightwren/lightwren"));
    EXPECT_EQ(follow.keep(), std::nullopt);
    EXPECT_FALSE(autostart.present()) << "off: nothing is written";

    ASSERT_EQ(follow.set(true), std::nullopt);
    const QString written = entryOf(home);
    // The file goes while the choice stays on in the store, so keep() has to restore the text
    // exactly.
    std::filesystem::remove(home.file("autostart/lightwren.desktop"));
    EXPECT_EQ(follow.keep(), std::nullopt);
    EXPECT_EQ(entryOf(home), written);

    // The program moved: the entry follows it.
    LoginFollow moved(store, autostart, QStringLiteral("/usr/libexec/lightwren/lightwren"));
    // Shares the store, so it finds the choice on, and the entry there still names the /opt
    // program; keep() must look at the contents and not just at whether a file exists.
    EXPECT_EQ(moved.keep(), std::nullopt);
    EXPECT_TRUE(entryOf(home).contains(QStringLiteral("\nTryExec=/usr/libexec/lightwren/lightwren\n")));
}

TEST(LoginFollow, AStoreThatCannotBeWrittenTakesTheEntryBack) {
    TempDir home;
    // A plain file used as the store's folder makes the store impossible to write, while the
    // entry's folder is still writable. So the entry can be written and has to be taken back when
    // the store fails.
    home.write("blocked", "not a folder");
    auto store = std::make_shared<QSettings>(
        QString::fromStdString((home.file("blocked") / "lightwren.conf").string()), QSettings::IniFormat);
    const LoginAutostart autostart(QString::fromStdString(home.path().string()));
    LoginFollow follow(store, autostart, QStringLiteral("/opt/lightwren/lightwren"));
    const auto error = follow.set(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(store->fileName())) << error->toStdString();
    EXPECT_FALSE(autostart.present()) << "login would start what the switch says is off";
}

TEST_F(TrayWorld, AnOrdinaryStartShowsTheWindowWithATray) {
    world.model().setShowMenuBar(true);
    LoadedWindow view(world.model(), {QStringLiteral("lightwren")});
    EXPECT_TRUE(view.window().isVisible());
}

// Hidden actions are left out, so a text missing from the list may still belong to an action of
// the menu.
QStringList shownTexts(QMenu* menu) {
    QStringList shown;
    for (auto* action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible()) {
            shown << action->text();
        }
    }
    return shown;
}

// Returns the first match, hidden ones included, or nullptr. Look the action up again after the
// session's state changes, as the text to look for goes from Stop to Start.
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (auto* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

TEST_F(TrayWorld, ClosingWithTheTrayKeepsTheSessionAndTheMenuRunsIt) {
    world.model().setShowMenuBar(true);
    LoadedWindow view(world.model());
    // With the clock held, the session stops at its first rest and stays there, so the window is
    // closed at a known point. A pending rest is the sign that it got that far.
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));

    view.window().close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.window().isVisible());
    EXPECT_TRUE(world.model().running());
    EXPECT_FALSE(world.model().stopping());
    EXPECT_EQ(view.quits, 0);

    // The menu tells the state and the next reading, and stops the session with no window.
    QMenu* menu = view.shell().tray().menu();
    const QStringList texts = shownTexts(menu);
    EXPECT_TRUE(texts.contains(QStringLiteral("Camera resting"))) << texts.join(u'|').toStdString();
    const auto next = std::find_if(texts.begin(), texts.end(),
                                   [](const QString& text) { return text.startsWith("Next reading: "); });
    EXPECT_NE(next, texts.end()) << texts.join(u'|').toStdString();
    QAction* stop = actionNamed(menu, QStringLiteral("Stop Auto Brightness"));
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    // Lets the held rest go so that the session can run to its end.
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    // The level the monitor was connected with: a stop from the menu has to leave it there.
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
    EXPECT_FALSE(shownTexts(menu).join(u'|').contains(QStringLiteral("Next reading")));

    // And starts one again.
    QAction* start = actionNamed(menu, QStringLiteral("Start Auto Brightness"));
    ASSERT_NE(start, nullptr);
    start->trigger();
    EXPECT_TRUE(world.model().running());
    EXPECT_FALSE(view.window().isVisible());
    world.model().requestStop();
    world.clock->hold(false);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST_F(TrayWorld, ClosingWithoutATrayStaysAStopAndAQuit) {
    trayExists = false;
    world.model().setShowMenuBar(true);
    LoadedWindow view(world.model());
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    // Here closing asks for a stop, and the quit comes once the session has ended; holding the
    // clock makes the stopping state visible in between.
    view.window().close();
    EXPECT_TRUE(world.model().stopping());
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return view.quits == 1; }));
    EXPECT_FALSE(world.model().running());
}

// A tray that goes away while the application runs: closing follows what the desktop offers then.
TEST_F(TrayWorld, ClosingAfterTheTrayWentAwayQuitsAsThePageThenSays) {
    world.model().setShowMenuBar(true);
    LoadedWindow view(world.model());
    ASSERT_TRUE(view.shell().tray().shown());
    // Nothing is signalled: just the answer of the hook changes, so closing has to ask again and
    // not rely on what held when the window was loaded. No session runs, so the quit is there at
    // once.
    trayExists = false;
    view.window().close();
    EXPECT_EQ(view.quits, 1);
    EXPECT_FALSE(view.shell().tray().shown());
}

// A left click on the icon (StatusNotifier's Activate, XEmbed's click) shows a hidden or released
// window and raises a shown one; the menu's own click does nothing more.
TEST_F(TrayWorld, ALeftClickOnTheIconShowsTheWindow) {
    world.model().setShowMenuBar(true);
    LoadedWindow view(world.model());
    view.shell().setReleaseDelay(std::chrono::milliseconds(10));
    // Set up before the close, since a spy counts just the signals sent after it is made. The
    // short delay above has the closed window released soon.
    QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
    view.window().close();
    ASSERT_TRUE(eventually([&] { return released.count() == 1; }));
    ASSERT_EQ(view.shell().window(), nullptr);
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool shows;
    } cases[] = {{QSystemTrayIcon::Context, false},
                 {QSystemTrayIcon::MiddleClick, false},
                 {QSystemTrayIcon::Trigger, true},
                 {QSystemTrayIcon::DoubleClick, true}};
    for (const auto& c : cases) {
        // Hiding an open window first means that one seen afterwards was shown by the click. In
        // the order given, the first three reasons meet a released window and DoubleClick meets a
        // hidden one.
        if (view.shell().window() != nullptr) {
            view.shell().window()->hide();
        }
        Q_EMIT view.shell().tray().icon()->activated(c.reason);
        QCoreApplication::processEvents();
        const bool shown = view.shell().window() != nullptr && view.shell().window()->isVisible();
        EXPECT_EQ(shown, c.shows) << c.reason;
    }
}

// ---- wake ----

class FakeSleepNotices : public SleepNotices {
public:
    // Points at the fake itself with a deleter that does nothing: the lock is not null, and
    // dropping it does not destroy the fake.
    Lock takeDelayLock() override {
        return Lock(this, [](void*) {});
    }
    // True says the machine is about to sleep and false that it woke.
    void announce(bool starting) { Q_EMIT prepareForSleep(starting); }
};

class WakeTest : public testing::Test {
protected:
    WakeTest() {
        world.connect(deskId, "Desk Monitor", 0.6);
        world.model().setInterval(30);
        world.model().setSessionMinutes(60);
    }
    // The camera is back once the system lists it again.
    WakeResume::CameraReady ready() {
        // Reads cameraBack at the time of the call, so a test can take the camera away and bring
        // it back while the wait goes on. The answer is yes for cam-1 alone.
        return [this](const QString& id) { return cameraBack && id == QStringLiteral("cam-1"); };
    }
    StudioWorld world;
    FakeSleepNotices notices;
    bool cameraBack = true;
};

TEST_F(WakeTest, ASessionStoppedBySleepStartsAgainOnceTheCameraIsBack) {
    WakeResume resume(&world.model(), &notices, ready(), 10, 5000);
    SleepGuard guard(&world.model(), &notices);
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    // Moved off its start level, so that 0.6 after the stop proves a restore and not a level left
    // untouched.
    world.monitors.update(deskId, [](auto& monitor) { monitor.level = 0.4; });

    notices.announce(true);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6) << "restored before sleep";
    // The count is taken with the session ended, so a higher one later must come from the resumed
    // session.
    const auto workersBefore = world.worker.calls().size();

    // The camera must be gone before the wake is announced, or the session could start at once.
    cameraBack = false;
    notices.announce(false);
    eventually([] { return false; }, 100);
    EXPECT_FALSE(world.model().running()) << "started before the camera answered";
    EXPECT_TRUE(resume.pending());

    cameraBack = true;
    ASSERT_TRUE(eventually([&] { return world.model().running(); }));
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() > workersBefore; }));
    // The same camera, interval and length as before the sleep.
    EXPECT_EQ(world.worker.calls().back().arguments,
              (std::vector<std::string>{"worker", "--camera-id", "cam-1", "--mains-hz",
                                        std::to_string(world.model().mainsFrequency())}));
    EXPECT_EQ(world.model().interval(), 30);
    EXPECT_TRUE(world.model().autoBrightness());
    EXPECT_FALSE(resume.pending());

    world.model().requestStop();
    world.clock->hold(false);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST_F(WakeTest, NothingStartsAfterWakeWhenNoSessionRanOrItWasBeingStopped) {
    WakeResume resume(&world.model(), &notices, ready(), 10, 200);
    SleepGuard guard(&world.model(), &notices);
    notices.announce(true);
    notices.announce(false);
    EXPECT_FALSE(resume.pending());

    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    world.monitors.gate.close(); // the user's stop is still restoring when the machine sleeps
    world.model().requestStop();
    notices.announce(true);
    // Opened after the sleep notice, so the notice arrives while the user's own stop is
    // unfinished; a session in that state must not be taken for one that sleep interrupted.
    world.monitors.gate.open();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    notices.announce(false);
    eventually([] { return false; }, 100);
    EXPECT_FALSE(world.model().running());
}

TEST_F(WakeTest, ACameraThatNeverComesBackEndsTheWaitQuietly) {
    WakeResume resume(&world.model(), &notices, ready(), 10, 100);
    SleepGuard guard(&world.model(), &notices);
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    notices.announce(true);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    cameraBack = false;
    notices.announce(false);
    ASSERT_TRUE(eventually([&] { return !resume.pending(); }));
    EXPECT_FALSE(world.model().running());
    // Quiet means no message to the user and, below, the chosen camera left as it was.
    EXPECT_FALSE(world.model().message());
    EXPECT_EQ(world.model().cameraID(), QStringLiteral("cam-1")) << "the choice must survive the wait";
}

} // namespace
} // namespace lightwren::test
