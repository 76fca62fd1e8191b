#include "desktop/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace lightwren {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::Role SingleInstance::claim(bool activate) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return Role::Alone;
    }
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so an activation that arrives right after the name is taken finds it.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(service, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return Role::First;
    }
    bus.unregisterObject(path);
    if (!reply.isValid()) {
        // The bus answered nothing sensible: running alone is better than not running.
        qWarning("Cannot claim the session bus name: %s", qPrintable(reply.error().message()));
        return Role::Alone;
    }
    if (!activate) {
        return Role::Later;
    }
    auto call = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interfaceName),
                                               QStringLiteral("Activate"));
    const auto answer = bus.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qWarning("The running Lightwren did not answer: %s", qPrintable(answer.errorMessage()));
    }
    return Role::Later;
}

void SingleInstance::Activate() {
    Q_EMIT activationRequested();
}

} // namespace lightwren
