// The desktop application's entry, called by `lightwren` through dlopen.

#include "desktop/application_shell.h"
#include "desktop/desktop_services.h"
#include "desktop/display_change_watcher.h"
#include "desktop/lock_watcher.h"
#include "desktop/self_check_hooks.h"
#include "desktop/single_instance.h"
#include "desktop/sleep_guard.h"
#include "desktop/unix_signals.h"
#include "desktop/wake_resume.h"
#include "probe/camera_catalogue.h"
#include "smoke/display_smoke.h"
#include "smoke/ui_smoke.h"
#include "studio/studio_model.h"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// The one model of the run. Anything that must happen before the model first touches cameras or
// monitors belongs here, ahead of its construction.
std::unique_ptr<lightwren::StudioModel> createModel(const QStringList& arguments) {
    auto services = lightwren::desktopServices();
    services.journal = lightwren::StudioModel::journalFor(arguments);
    return std::make_unique<lightwren::StudioModel>(std::move(services),
                                                    lightwren::StudioModel::preferencesFor(arguments),
                                                    lightwren::StudioModel::standardStore());
}

bool isSelfCheck(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--ui-smoke")) ||
           arguments.contains(QStringLiteral("--display-smoke"));
}

void quitEventLoop() {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

extern "C" Q_DECL_EXPORT int lightwrenDesktopMain(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lightwren"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lightwren"));
    QApplication::setDesktopFileName(QStringLiteral("lightwren"));
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("lightwren"), QIcon(QStringLiteral(":/qt/qml/Lightwren/icons/lightwren.svg"))));
    // Closing the window is a request the shell answers, not an automatic quit.
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }
    const QStringList arguments = QApplication::arguments();

    // Self-checks run beside a normal instance and never hand over to it. A start at login finds a
    // running one and leaves it as it is.
    const bool background = arguments.contains(QStringLiteral("--background"));
    lightwren::SingleInstance instance;
    if (!isSelfCheck(arguments) && instance.claim(!background) == lightwren::SingleInstance::Role::Later) {
        return 0;
    }

    auto model = createModel(arguments);
    // Screenshots and demos ask for one appearance without a self-check.
    if (const QString appearance = qEnvironmentVariable("LIGHTWREN_APPEARANCE"); !appearance.isEmpty()) {
        model->setTestAppearance(appearance);
    }
    lightwren::ApplicationShell shell(model.get(), arguments, quitEventLoop);
    QObject::connect(&instance, &lightwren::SingleInstance::activationRequested, &shell,
                     &lightwren::ApplicationShell::showWindow);

    lightwren::UnixSignalNotifier signals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&signals, &lightwren::UnixSignalNotifier::received, &shell,
                     &lightwren::ApplicationShell::requestQuit);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &shell,
                     [&shell](QSessionManager&) { shell.requestQuit(); });

    lightwren::LogindSleepNotices sleepNotices;
    // Ahead of the guard, which stops the session for sleep: it must see the session still running.
    lightwren::WakeResume wakeResume(model.get(), &sleepNotices, [](const QString& cameraId) {
        const auto cameras = lightwren::cameraChoices();
        return std::any_of(cameras.begin(), cameras.end(), [&](const lightwren::CameraChoice& camera) {
            return QString::fromStdString(camera.id) == cameraId && !camera.busy;
        });
    });
    lightwren::SleepGuard sleepGuard(model.get(), &sleepNotices);
    lightwren::LockWatcher lock;
    QObject::connect(&lock, &lightwren::LockWatcher::lockedChanged, model.get(),
                     &lightwren::StudioModel::setScreenLocked);
    lightwren::DisplayChangeWatcher displayChanges(model.get());

    // A passed self-check ends through the quit handling, like any other quit.
    const auto quitThroughShell = [&shell] { shell.requestQuit(); };
    lightwren::registerSelfCheck(
        QStringLiteral("--ui-smoke"),
        [quitThroughShell](lightwren::StudioModel& checked, QQuickWindow&, const QStringList& all) {
            lightwren::runUISmoke(checked, all, quitThroughShell);
        });
    lightwren::registerSelfCheck(
        QStringLiteral("--display-smoke"),
        [quitThroughShell](lightwren::StudioModel& checked, QQuickWindow&, const QStringList& all) {
            lightwren::runDisplaySmoke(checked, all, quitThroughShell);
        });

    if (!shell.load()) {
        return 1;
    }
    // End-to-end tests and the demo's screenshot have no person to press the session toggle.
    if (qEnvironmentVariable("LIGHTWREN_START_SESSION") == QStringLiteral("1")) {
        QTimer::singleShot(0, model.get(), &lightwren::StudioModel::start);
    }
    return QApplication::exec();
}
