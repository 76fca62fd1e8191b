#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lightwren::test {

// A dbus-daemon of the test's own, standing in for the system or the session bus. Its socket lives
// in the test's runtime folder, so nothing is left in /tmp when the daemon is killed.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A named connection of this process, closed when the bus goes.
    QDBusConnection connect(const QString& name);

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

} // namespace lightwren::test
