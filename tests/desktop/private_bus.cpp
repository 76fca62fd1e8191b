/*
 * Runs a dbus-daemon as a child process and opens named connections to it. Each early return in
 * the constructor leaves the address empty, which is how started() tells failure.
 */
#include "private_bus.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lightwren::test {

PrivateBus::PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon is needed (package dbus)";
        return;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        ADD_FAILURE() << "the test's runtime folder (XDG_RUNTIME_DIR) is not set";
        return;
    }
    // With --nofork the daemon stays process_'s own child, so the destructor's kill() reaches it;
    // descriptor 1 puts the address on the output read below.
    process_.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--address=unix:dir=") + runtime, QStringLiteral("--print-address=1")});
    if (!process_.waitForReadyRead(10000)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    address_ = QString::fromUtf8(process_.readLine().trimmed());
}

PrivateBus::~PrivateBus() {
    // Qt holds connections by name process-wide, so they are dropped before their daemon dies.
    for (const auto& name : names_) {
        QDBusConnection::disconnectFromBus(name);
    }
    process_.kill();
    process_.waitForFinished();
}

QDBusConnection PrivateBus::connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace lightwren::test
