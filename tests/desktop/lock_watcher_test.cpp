// Lock and blank notices from logind and the screensaver, on a private bus that stands in for both
// the system and the session bus.

#include "desktop/lock_watcher.h"
#include "private_bus.h"
#include "studio_fakes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>
#include <memory>

namespace lightwren::test {
namespace {

// Runs a LockWatcher against fake logind and screensaver objects and checks the locked and idle
// states it reports. One connection, services, owns the bus names and sends the signals, while the
// watcher listens on two more connections to the same private bus. Each fake keeps its state in
// plain fields, read when a question arrives, so a state meant to be found at start-up must be set
// before watch(). The fixture's setters change the field and then send the signal, so both ways of
// learning the state agree.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

// logind's manager and this login session, answering just what the watcher asks.
class FakeLogin : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Calls are told apart by member name alone, not by path or interface, so one object can
    // answer for both the manager and the session. Returning false hands the call back to QtDBus
    // as not handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusMessage reply;
        if (message.member() == QStringLiteral("GetSessionByPID")) {
            if (!inSession) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                 QStringLiteral("not in a session"));
            } else {
                reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
            }
        } else if (message.member() == QStringLiteral("GetSession")) {
            // Only noted for the test: the reply is the same path whatever was asked. A call
            // without arguments gives an empty string here and counts as not "auto".
            autoAsked = message.arguments().value(0).toString() == QStringLiteral("auto");
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
        } else if (message.member() == QStringLiteral("Get") &&
                   message.arguments().value(1).toString() == QStringLiteral("LockedHint")) {
            // A property's value travels as a D-Bus variant, hence the QDBusVariant around the
            // bool. Argument 1 is the property's name, after the interface; a Get for another
            // property, such as IdleHint, falls through to false.
            reply = message.createReply(QVariant::fromValue(QDBusVariant(lockedHint)));
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

    bool lockedHint = false;
    bool inSession = true;
    bool autoAsked = false;
};

class FakeScreenSaver : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("GetActive")) {
            return false;
        }
        // GetActive is an ordinary method, so its bool goes out bare, unlike the wrapped property
        // above.
        connection.send(message.createReply(active));
        return true;
    }
    bool active = false;
};

class LockWatcherTest : public testing::Test {
protected:
    LockWatcherTest() : services(bus.connect(QStringLiteral("services"))) {}

    void publishLogin() {
        services.registerService(QStringLiteral("org.freedesktop.login1"));
        services.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &login);
        // By default a virtual object answers for its exact path and not for those below it, so
        // the session's path needs a registration of its own.
        services.registerVirtualObject(sessionPath, &login);
    }
    void publishScreenSaver() {
        services.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        services.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver);
    }
    std::unique_ptr<LockWatcher> watch() {
        auto watcher = std::make_unique<LockWatcher>(bus.connect(QStringLiteral("system")),
                                                     bus.connect(QStringLiteral("session")));
        // Connected after construction, so a change emitted inside the constructor would not be
        // recorded. The tests hold the watcher as a local, which goes before the fixture's changes
        // that this lambda writes to.
        QObject::connect(watcher.get(), &LockWatcher::lockedChanged,
                         [this](bool locked) { changes.push_back(locked); });
        return watcher;
    }
    void setLockedHint(bool locked) {
        login.lockedHint = locked;
        auto signal =
            QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        // The body of PropertiesChanged is the interface, the changed properties with their
        // values, and the names of those changed without a value; the last list is empty because
        // the value is sent along.
        signal << QStringLiteral("org.freedesktop.login1.Session")
               << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList{};
        services.send(signal);
    }
    void setScreenSaver(bool active) {
        screenSaver.active = active;
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 QStringLiteral("org.freedesktop.ScreenSaver"),
                                                 QStringLiteral("ActiveChanged"));
        signal << active;
        services.send(signal);
    }
    // Lets the watcher's start-up questions be answered.
    static void settle() {
        // The condition never holds, so this waits out its whole limit; the result is of no
        // interest.
        eventually([] { return false; }, 300);
    }

    // Must stay above services, whose initialiser calls bus.connect: members are built in the
    // order they are declared.
    PrivateBus bus;
    QDBusConnection services;
    FakeLogin login;
    FakeScreenSaver screenSaver;
    std::vector<bool> changes;
};

TEST_F(LockWatcherTest, FollowsLogindLockedHint) {
    publishLogin();
    auto watcher = watch();
    settle();
    EXPECT_FALSE(watcher->locked());
    setLockedHint(true);
    ASSERT_TRUE(eventually([&] { return watcher->locked(); }));
    setLockedHint(false);
    ASSERT_TRUE(eventually([&] { return !watcher->locked(); }));
    // The start-up answer, false, matches the state the watcher began with and adds no entry of
    // its own.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(LockWatcherTest, FollowsLogindIdleHintApartFromTheLock) {
    publishLogin();
    auto watcher = watch();
    std::vector<bool> idle;
    QObject::connect(watcher.get(), &LockWatcher::idleChanged, [&](bool now) { idle.push_back(now); });
    settle();
    const auto setIdleHint = [&](bool value) {
        auto signal =
            QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session")
               << QVariantMap{{QStringLiteral("IdleHint"), value}} << QStringList{};
        services.send(signal);
    };
    setIdleHint(true);
    ASSERT_TRUE(eventually([&] { return watcher->idle(); }));
    EXPECT_FALSE(watcher->locked());
    // No wait is needed between these two: signals from one connection arrive in order, so once
    // idle() is false again the repeated true has been handled too. Sent true, true, false; told
    // true, false.
    setIdleHint(true);
    setIdleHint(false);
    ASSERT_TRUE(eventually([&] { return !watcher->idle(); }));
    EXPECT_EQ(idle, (std::vector<bool>{true, false})) << "an unchanged hint is not told again";
    // The signals carried IdleHint alone, and a missing LockedHint must not be taken for a change
    // of the lock.
    EXPECT_TRUE(changes.empty());
}

TEST_F(LockWatcherTest, ASessionAlreadyLockedAtStartCounts) {
    // No signal is sent in this test, so the lock can only be learned by asking.
    login.lockedHint = true;
    publishLogin();
    auto watcher = watch();
    EXPECT_TRUE(eventually([&] { return watcher->locked(); }));
}

TEST_F(LockWatcherTest, OutsideALoginSessionTheSeatsSessionIsWatched) {
    login.inSession = false;
    publishLogin();
    auto watcher = watch();
    ASSERT_TRUE(eventually([&] { return login.autoAsked; }));
    // The flag is set before the reply is even sent. The watcher still has to receive the path and
    // listen there, and a D-Bus signal sent earlier is not kept for late listeners.
    settle();
    setLockedHint(true);
    EXPECT_TRUE(eventually([&] { return watcher->locked(); }));
}

TEST_F(LockWatcherTest, TheScreenSaverBlanksAndEitherSourceKeepsItLocked) {
    publishLogin();
    publishScreenSaver();
    auto watcher = watch();
    settle();
    setScreenSaver(true);
    ASSERT_TRUE(eventually([&] { return watcher->locked(); }));
    setLockedHint(true);
    // locked() is already true and stays so, which leaves no change to wait for, only time to let
    // pass.
    settle();
    setScreenSaver(false);
    settle();
    EXPECT_TRUE(watcher->locked()) << "still locked by logind";
    setLockedHint(false);
    ASSERT_TRUE(eventually([&] { return !watcher->locked(); }));
    // Four signals, two changes: the screensaver locks, logind joining and the screensaver leaving
    // alter nothing, and logind's unlock ends it.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(LockWatcherTest, NoServicesMeanNeverLockedAndNoComplaint) {
    auto watcher = watch();
    settle();
    // Someone else on the bus talking about another object changes nothing.
    auto stray = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/_9"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("PropertiesChanged"));
    stray << QStringLiteral("org.freedesktop.login1.Session")
          << QVariantMap{{QStringLiteral("LockedHint"), true}} << QStringList{};
    // Without publishLogin this connection does not own logind's name, so the signal is foreign by
    // its sender as well as by its path, _9 instead of _3.
    services.send(stray);
    settle();
    EXPECT_FALSE(watcher->locked());
    EXPECT_TRUE(changes.empty());
}

// As the application wires it: the bus's lock pauses the session's readings, the unlock reads.
TEST_F(LockWatcherTest, TheSessionPausesWhileTheScreenSaverIsActive) {
    publishLogin();
    publishScreenSaver();
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    model.setInterval(60);
    auto watcher = watch();
    QObject::connect(watcher.get(), &LockWatcher::lockedChanged, &model, &StudioModel::setScreenLocked);
    settle();
    world.clock->hold(true);
    model.start();
    // One pending rest means the first reading is over and the session is waiting for its next.
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));

    setScreenSaver(true);
    ASSERT_TRUE(eventually([&] { return model.screenLocked(); }));
    world.clock->release();
    settle();
    // The rest was released while locked, yet the count is still 1: the session goes on running
    // but takes no reading.
    EXPECT_EQ(world.worker.calls().size(), 1u);
    EXPECT_TRUE(model.running());

    setScreenSaver(false);
    // The second reading comes from the unlock itself; the clock is not released again before it.
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() == 2; }));
    model.requestStop();
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
}

TEST(LockWatcherWithoutBus, NeverLocks) {
    // No connection was ever opened under this name, so both objects are disconnected from the
    // start.
    LockWatcher watcher(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    eventually([] { return false; }, 100);
    EXPECT_FALSE(watcher.locked());
}

} // namespace
} // namespace lightwren::test
