/*
 * Combines two D-Bus sources into one locked state and also tracks logind's idle hint. The
 * constructor subscribes to the screensaver's signal and asks for its current state, then asks
 * logind which session this process belongs to; that answer leads to watchSession, which
 * subscribes and reads LockedHint. Replies and signals about locking end in update(), which emits
 * lockedChanged only when the combined state flips. Calls are asynchronous, so a new watcher
 * reports unlocked and not idle until answers arrive.
 */
#include "desktop/lock_watcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <functional>
#include <unistd.h>

namespace lightwren {

namespace {
const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString loginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops publish the same interface on either path.
const QStringList screenSaverPaths{QStringLiteral("/org/freedesktop/ScreenSaver"),
                                   QStringLiteral("/ScreenSaver")};
const QString lockedHint = QStringLiteral("LockedHint");
const QString idleHint = QStringLiteral("IdleHint");

// Answers come back on the event loop, so a slow or absent service never holds up the start.
template <typename Handle>
void whenAnswered(QDBusConnection& bus, const QDBusMessage& call, QObject* context, Handle handle,
                  std::function<void()> failed = {}) {
    // The watcher is a child of the context, so destroying the context also drops the pending
    // answer and the handlers cannot run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, handle, failed](QDBusPendingCallWatcher*) {
                         // Deletion is deferred because this code runs inside the watcher's own
                         // signal and still reads its reply below.
                         watcher->deleteLater();
                         if (!watcher->isError()) {
                             handle(watcher->reply());
                         } else if (failed) {
                             // A caller that passes no failure handler has its errors dropped,
                             // which leaves the state as it was.
                             failed();
                         }
                     });
}
} // namespace

LockWatcher::LockWatcher(QObject* parent)
    : LockWatcher(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

LockWatcher::LockWatcher(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {
    if (session_.isConnected()) {
        for (const auto& path : screenSaverPaths) {
            // The empty service name accepts the signal from whichever sender emits it on that
            // path. The slot is found by its text at run time, so renaming it or changing its
            // parameters would break the link without a compile error.
            session_.connect(QString(), path, screenSaverInterface, QStringLiteral("ActiveChanged"), this,
                             SLOT(onScreenSaverActive(bool)));
        }
        // ActiveChanged tells only of changes, so a screensaver already active at the start has to
        // be asked for.
        auto call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPaths.constFirst(),
                                                   screenSaverInterface, QStringLiteral("GetActive"));
        whenAnswered(session_, call, this, [this](const QDBusMessage& reply) {
            if (!reply.arguments().isEmpty()) {
                // lockedHint_ is read when the answer arrives and not when the call was sent, so a
                // logind answer that came first is kept.
                update(lockedHint_, reply.arguments().constFirst().toBool());
            }
        });
    }
    if (system_.isConnected()) {
        auto call = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                   QStringLiteral("GetSessionByPID"));
        // The method takes an unsigned 32-bit number; D-Bus matches argument types exactly, so the
        // signed pid needs the cast.
        call << static_cast<uint>(::getpid());
        const auto watchAnswer = [this](const QDBusMessage& reply) {
            if (!reply.arguments().isEmpty()) {
                watchSession(qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path());
            }
        };
        // Started outside any login session (a user service): the seat's graphical session is ours.
        whenAnswered(system_, call, this, watchAnswer, [this, watchAnswer] {
            auto fallback = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                           QStringLiteral("GetSession"));
            fallback << QStringLiteral("auto");
            // No failure handler is given this time: if this call fails too, sessionPath_ stays
            // empty and logind contributes nothing.
            whenAnswered(system_, fallback, this, watchAnswer);
        });
    }
}

void LockWatcher::watchSession(const QString& path) {
    // Only the first path that is not empty is taken, which keeps one subscription for the life of
    // the object.
    if (path.isEmpty() || !sessionPath_.isEmpty()) {
        return;
    }
    sessionPath_ = path;
    // Subscribing comes before reading, so a lock that happens between the two still arrives as a
    // signal.
    system_.connect(loginService, sessionPath_, properties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
    readLockedHint();
}

void LockWatcher::readLockedHint() {
    auto call = QDBusMessage::createMethodCall(loginService, sessionPath_, properties, QStringLiteral("Get"));
    call << loginSession << lockedHint;
    whenAnswered(system_, call, this, [this](const QDBusMessage& reply) {
        if (!reply.arguments().isEmpty()) {
            // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped once
            // more before it is read as a bool.
            const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
            update(value.toBool(), screenSaverActive_);
        }
    });
}

void LockWatcher::onSessionProperties(const QString& interfaceName, const QVariantMap& changed,
                                      const QStringList& invalidated) {
    // The signal covers whichever interface of the session object changed, and only the Session
    // interface carries these hints.
    if (interfaceName != loginSession) {
        return;
    }
    if (changed.contains(idleHint) && changed.value(idleHint).toBool() != idleHint_) {
        // The field is set before the signal, so a receiver that calls idle() sees the new value.
        idleHint_ = changed.value(idleHint).toBool();
        Q_EMIT idleChanged(idleHint_);
    }
    if (changed.contains(lockedHint)) {
        update(changed.value(lockedHint).toBool(), screenSaverActive_);
    } else if (invalidated.contains(lockedHint)) {
        // An invalidated property is announced by name without its value, which must then be
        // fetched.
        readLockedHint();
    }
}

void LockWatcher::onScreenSaverActive(bool active) {
    update(lockedHint_, active);
}

void LockWatcher::update(bool lockedHint, bool screenSaverActive) {
    // The old state has to be taken before the fields change. If the hint is already true and the
    // screensaver starts, locked() stays true and nothing is emitted; the unlock is reported once
    // both are false.
    const bool before = locked();
    lockedHint_ = lockedHint;
    screenSaverActive_ = screenSaverActive;
    if (locked() != before) {
        Q_EMIT lockedChanged(locked());
    }
}

} // namespace lightwren
