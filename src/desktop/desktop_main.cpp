// The desktop application's entry, called by `lightwren` through dlopen.

#include "desktop/application_shell.h"
#include "desktop/desktop_services.h"
#include "desktop/display_change_watcher.h"
#include "desktop/lock_watcher.h"
#include "desktop/renderer_choice.h"
#include "desktop/self_check_hooks.h"
#include "desktop/single_instance.h"
#include "desktop/sleep_guard.h"
#include "desktop/unix_signals.h"
#include "desktop/wake_resume.h"
#include "desktop/wayland_workaround.h"
#include "display/brightness_helper.h"
#include "display/brightness_tool.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "probe/camera_catalogue.h"
#include "probe/worker_launcher.h"
#include "smoke/display_smoke.h"
#include "smoke/session_trace.h"
#include "smoke/ui_smoke.h"
#include "studio/studio_model.h"
#include "studio/translations.h"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The worker running now, so that a stop request ends it at once instead of waiting out its capture.
struct WorkerStops {
    std::mutex mutex;
    std::shared_ptr<lightwren::ChildStop> current;
    bool stopping = false;

    std::shared_ptr<lightwren::ChildStop> next() {
        auto stop = std::make_shared<lightwren::ChildStop>();
        const std::lock_guard lock(mutex);
        current = stop;
        if (stopping) {
            stop->request();
        }
        return stop;
    }
    void setStopping(bool now) {
        const std::lock_guard lock(mutex);
        stopping = now;
        if (now && current) {
            current->request();
        }
    }
};

// Whatever way this process ends, the helper every monitor is driven through puts back what the
// journal holds; it is started before the first original is kept, so it guards the first change.
void guardMonitors(lightwren::RestoreJournal& journal, bool selfCheck) {
    constexpr std::chrono::seconds restorePatience{5};
    lightwren::BrightnessHelper::guardJournal(journal.file());
    if (lightwren::BrightnessHelper* helper = lightwren::BrightnessHelper::shared()) {
        journal.watch(
            [helper] {
                try {
                    helper->ensureRunning();
                } catch (const lightwren::Error& error) {
                    // The journal and the next start still stand behind the monitors.
                    std::cerr << "lightwren: " << error.what() << '\n';
                }
            },
            [] {});
    }
    if (selfCheck) {
        return;
    }
    // A guard or a restore still putting monitors back finishes before this start reads them.
    try {
        if (!journal.claim(restorePatience)) {
            std::cerr << "lightwren: " << lightwren::RestoreJournal::heldElsewhere
                      << "; monitors are left alone until it lets go\n";
        }
    } catch (const lightwren::Error& error) {
        std::cerr << "lightwren: " << error.what() << '\n';
    }
}

// The one model of the run. Anything that must happen before the model first touches cameras or
// monitors belongs here, ahead of its construction.
std::unique_ptr<lightwren::StudioModel> createModel(const QStringList& arguments, bool selfCheck,
                                                    const std::shared_ptr<WorkerStops>& workers) {
    auto services = lightwren::desktopServices();
    services.runWorker = [workers](const std::vector<std::string>& arguments, double limit) {
        return lightwren::runStoppableWorker(arguments, limit, workers->next());
    };
    services.journal = lightwren::StudioModel::journalFor(arguments);
    services.curves = lightwren::StudioModel::curvesFor(arguments);
    services.exposures = lightwren::StudioModel::exposuresFor(arguments);
    guardMonitors(*services.journal, selfCheck);
    // Only the journal's owner drives monitors: another one's restore or session would undo its work.
    services.brightness = [journal = services.journal, drive = services.brightness](
                              const lightwren::DisplayChoice& display, std::optional<double> set) {
        if (set && !journal->owned()) {
            throw lightwren::Error(lightwren::RestoreJournal::heldElsewhere);
        }
        return drive(display, set);
    };
    return std::make_unique<lightwren::StudioModel>(std::move(services),
                                                    lightwren::StudioModel::preferencesFor(arguments),
                                                    lightwren::StudioModel::standardStore());
}

// Qt ends the process with exit() when the display server goes away. Tearing down statics under
// running threads then can crash; the guard restores the monitors, so leave at once instead.
bool leavingThroughMain = false;

void leaveQuietly() {
    if (!leavingThroughMain) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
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
    // Forks, so it comes while this process has one thread; the answer is awaited just before the
    // window is made.
    lightwren::GlRendererQuery glRendererQuery(argc, argv);
    lightwren::applyWaylandWorkaround();
    QApplication application(argc, argv);
    lightwren::installTranslations(application);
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

    const auto workers = std::make_shared<WorkerStops>();
    auto model = createModel(arguments, isSelfCheck(arguments), workers);
    // Every stop (toggle, quit, signal, sleep, last monitor off) ends the running worker's group, so
    // the restore need not wait for a capture, or for a worker that hangs.
    QObject::connect(model.get(), &lightwren::StudioModel::stoppingChanged, model.get(),
                     [workers, model = model.get()] { workers->setStopping(model->stopping()); });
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
        std::vector<lightwren::CameraChoice> cameras;
        try {
            cameras = lightwren::cameraChoices();
        } catch (const std::exception&) {
            // No camera source to read from: nothing to resume with.
            return false;
        }
        return std::any_of(cameras.begin(), cameras.end(), [&](const lightwren::CameraChoice& camera) {
            return QString::fromStdString(camera.id) == cameraId && !camera.busy;
        });
    });
    // A fade before suspend and the level after resume are no wish of the user's.
    QObject::connect(&sleepNotices, &lightwren::SleepNotices::prepareForSleep, model.get(),
                     &lightwren::StudioModel::setAsleep);
    lightwren::SleepGuard sleepGuard(model.get(), &sleepNotices);
    lightwren::LockWatcher lock;
    QObject::connect(&lock, &lightwren::LockWatcher::lockedChanged, model.get(),
                     &lightwren::StudioModel::setScreenLocked);
    QObject::connect(&lock, &lightwren::LockWatcher::idleChanged, model.get(),
                     &lightwren::StudioModel::setUserIdle);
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

    const auto glRenderer = glRendererQuery.result(std::chrono::seconds(5));
    lightwren::applyQuickRenderer(
        lightwren::chooseQuickRenderer([](const char* name) { return qEnvironmentVariable(name); },
                                       glRenderer),
        glRenderer);
    if (!shell.load()) {
        return 1;
    }
    std::atexit(leaveQuietly);
    std::optional<lightwren::SessionTrace> trace;
    if (const QString file = qEnvironmentVariable("LIGHTWREN_SESSION_TRACE"); !file.isEmpty()) {
        trace.emplace(*model, file);
    }
    // End-to-end tests and the demo's screenshot have no person to press the session toggle.
    if (qEnvironmentVariable("LIGHTWREN_START_SESSION") == QStringLiteral("1")) {
        QTimer::singleShot(0, model.get(), &lightwren::StudioModel::start);
    }
    const int status = QApplication::exec();
    leavingThroughMain = true;
    return status;
}
