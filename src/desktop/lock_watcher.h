#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace lightwren {

// Whether this login session's screen is locked or blanked, and whether its user is idle: logind's LockedHint
// on the system bus and the screensaver's ActiveChanged on the session bus. A bus that is missing, or a
// service that is not on it, simply never reports a lock.
class LockWatcher : public QObject {
    Q_OBJECT

public:
    // The buses are passed in so tests can put both on a private bus.
    LockWatcher(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
    // The user's buses.
    explicit LockWatcher(QObject* parent = nullptr);

    bool locked() const { return lockedHint_ || screenSaverActive_; }
    // logind's IdleHint: the desktop has seen no input for its idle time.
    bool idle() const { return idleHint_; }

Q_SIGNALS:
    void lockedChanged(bool locked);
    void idleChanged(bool idle);

private Q_SLOTS:
    void onSessionProperties(const QString& interfaceName, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onScreenSaverActive(bool active);

private:
    void watchSession(const QString& path);
    void readLockedHint();
    void update(bool lockedHint, bool screenSaverActive);

    QDBusConnection system_;
    QDBusConnection session_;
    QString sessionPath_;
    bool lockedHint_ = false;
    bool screenSaverActive_ = false;
    bool idleHint_ = false;
};

} // namespace lightwren
