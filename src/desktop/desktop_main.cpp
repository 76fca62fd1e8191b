// The desktop application's entry, called by `lightwren` through dlopen.

#include "desktop/application_shell.h"
#include "desktop/desktop_services.h"
#include "desktop/display_change_watcher.h"
#include "desktop/single_instance.h"
#include "desktop/sleep_guard.h"
#include "desktop/unix_signals.h"
#include "studio/studio_model.h"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QSessionManager>
#include <csignal>
#include <memory>

namespace {

// The one model of the run. Anything that must happen before the model first touches cameras or
// monitors belongs here, ahead of its construction.
std::unique_ptr<lightwren::StudioModel> createModel(const QStringList& arguments) {
    return std::make_unique<lightwren::StudioModel>(lightwren::desktopServices(),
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

    // Self-checks run beside a normal instance and never hand over to it.
    lightwren::SingleInstance instance;
    if (!isSelfCheck(arguments) && instance.claim() == lightwren::SingleInstance::Role::Later) {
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
    lightwren::SleepGuard sleepGuard(model.get(), &sleepNotices);
    lightwren::DisplayChangeWatcher displayChanges(model.get());

    if (!shell.load()) {
        return 1;
    }
    return QApplication::exec();
}
