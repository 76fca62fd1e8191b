/*
 * Holds a logind delay lock while monitors are under the model's control, so that sleep waits, for
 * a limited time, until brightness is restored. LogindSleepNotices talks to the system bus;
 * SleepGuard decides from the model's state and the sleep signal when to hold the lock. On a sleep
 * notice it asks the model to stop, but keeps the lock until an update finds that control has
 * ended.
 */
#include "desktop/sleep_guard.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace lightwren {

namespace {
const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int inhibitTimeoutMs = 2000;
} // namespace

LogindSleepNotices::LogindSleepNotices(QObject* parent) : SleepNotices(parent) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    // takeDelayLock depends on this result: without the signal, a lock would delay sleep while
    // nothing told the model to stop.
    connected_ = bus.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(onPrepareForSleep(bool)));
}

void LogindSleepNotices::onPrepareForSleep(bool starting) {
    Q_EMIT prepareForSleep(starting);
}

// Blocks for at most inhibitTimeoutMs. Null means no lock is held, be it for lack of a
// subscription, a refusal or an invalid descriptor.
SleepNotices::Lock LogindSleepNotices::takeDelayLock() {
    if (!connected_) {
        return nullptr;
    }
    auto call =
        QDBusMessage::createMethodCall(loginService, loginPath, loginManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Lightwren")
         << QCoreApplication::translate("SleepGuard", "Restoring monitor brightness")
         << QStringLiteral("delay");
    const auto reply = QDBusConnection::systemBus().call(call, QDBus::Block, inhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning("logind refused the sleep delay lock: %s", qPrintable(reply.errorMessage()));
        return nullptr;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        return nullptr;
    }
    // The descriptor object owns a duplicate of the lock's fd; dropping it releases the lock.
    return std::make_shared<QDBusUnixFileDescriptor>(descriptor);
}

SleepGuard::SleepGuard(StudioModel* model, SleepNotices* notices, QObject* parent)
    : QObject(parent), model_(model), notices_(notices) {
    connect(model, &StudioModel::stateChanged, this, &SleepGuard::update);
    connect(notices, &SleepNotices::prepareForSleep, this, &SleepGuard::onPrepareForSleep);
    update();
}

void SleepGuard::update() {
    // Control can outlast the session: remaining baselines, a restore in progress or a display
    // being switched each keep the lock.
    const bool underControl =
        model_ && ((model_->running() && model_->autoBrightness()) || !model_->monitorBaselines().empty() ||
                   model_->restoringBrightness() || !model_->togglingDisplays().empty());
    if (!underControl) {
        lock_.reset();
        refused_ = false;
    } else if (!lock_ && !sleeping_ && !refused_) {
        // Taking a lock while the machine is already going down would only be refused. A refusal
        // stands until control ends, rather than asking the bus again on every change.
        lock_ = notices_->takeDelayLock();
        refused_ = lock_ == nullptr;
    }
}

void SleepGuard::onPrepareForSleep(bool starting) {
    // Set before requestStop, so an update triggered by the stop cannot take a new lock on the way
    // down. After waking the flag is false, and update may lock again.
    sleeping_ = starting;
    refused_ = false;
    if (starting && model_) {
        model_->requestStop();
    }
    update();
}

} // namespace lightwren
