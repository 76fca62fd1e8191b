#include "desktop/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lightwren {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (lock_ >= 0) {
        ::close(lock_);
    }
}

bool SingleInstance::lockRuntimeDirectory() {
    const QByteArray directory = qgetenv("XDG_RUNTIME_DIR");
    if (directory.isEmpty() || !QDir::isAbsolutePath(QString::fromLocal8Bit(directory))) {
        return true;
    }
    const QByteArray file = directory + "/lightwren.lock";
    // O_NOFOLLOW makes the open fail on a symbolic link. O_CLOEXEC matters because the lock
    // belongs to the open file: a program started from here would otherwise inherit it and could
    // keep it after this process ends.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Not a reason to refuse to run: the journal still keeps a second start off the monitors.
        qWarning("Cannot use the instance lock %s", file.constData());
        if (fd >= 0) {
            ::close(fd);
        }
        return true;
    }
    // The kernel drops the lock when the process ends, even by a crash, so a leftover file does
    // not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lock_ = fd;
    return true;
}

SingleInstance::Role SingleInstance::claim(bool activate) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        if (!lockRuntimeDirectory()) {
            std::fprintf(stderr, "lightwren: Lightwren is already running in this session; without a "
                                 "session bus its window cannot be brought forward from here\n");
            return Role::Later;
        }
        return Role::Alone;
    }
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so an activation that arrives right after the name is taken finds it.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        if (!lockRuntimeDirectory()) {
            // Another start runs without our bus (started from elsewhere); it cannot be asked to show.
            bus.unregisterService(service);
            bus.unregisterObject(path);
            std::fprintf(stderr, "lightwren: Lightwren is already running in this session\n");
            return Role::Later;
        }
        return Role::First;
    }
    bus.unregisterObject(path);
    if (!reply.isValid()) {
        // The bus answered nothing sensible: running alone is better than not running.
        qWarning("Cannot claim the session bus name: %s", qPrintable(reply.error().message()));
        return lockRuntimeDirectory() ? Role::Alone : Role::Later;
    }
    if (!activate) {
        return Role::Later;
    }
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    auto call = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interfaceName),
                                               QStringLiteral("ActivateWithToken"));
    call << token;
    auto answer = bus.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage &&
        answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
        // A running Lightwren from before tokens were passed.
        answer = bus.call(QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interfaceName),
                                                         QStringLiteral("Activate")),
                          QDBus::Block, 5000);
    }
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qWarning("The running Lightwren did not answer: %s", qPrintable(answer.errorMessage()));
    }
    return Role::Later;
}

// The slot's name is the D-Bus method name that claim() calls, so the two must match.
void SingleInstance::Activate() {
    Q_EMIT activationRequested();
}

void SingleInstance::ActivateWithToken(const QString& token) {
    // Qt's Wayland platform takes the token from here when the window next asks to be activated,
    // and clears it once used.
    if (!token.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    Q_EMIT activationRequested();
}

} // namespace lightwren
