#include "desktop/application_shell.h"

#include "desktop/appearance.h"
#include "desktop/login_autostart.h"
#include "desktop/self_check_hooks.h"
#include "desktop/symbol_icons.h"
#include "platform/working_set.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmapCache>
#include <QUrl>

namespace lightwren {

namespace {

// Long enough that a window closed and opened again at once is not rebuilt.
constexpr std::chrono::seconds releaseAfter{5};

Q_LOGGING_CATEGORY(windowLog, "lightwren.window", QtInfoMsg)

} // namespace

ApplicationShell::ApplicationShell(StudioModel* model, QStringList arguments, std::function<void()> quitNow,
                                   QObject* parent)
    : QObject(parent), model_(model), arguments_(std::move(arguments)), quit_(model, std::move(quitNow)),
      systemPalette_(QGuiApplication::palette()) {
    connect(model, &StudioModel::testAppearanceChanged, this, &ApplicationShell::applyAppearance);
    // The system palette was captured in the initialiser list, before this call can replace the
    // application's palette. Later changes start from that copy, so leaving "dark" for an empty
    // appearance brings the desktop's colours back.
    applyAppearance();
    tray_ = std::make_unique<TrayMenu>(
        model, [this] { showWindow(); }, [this] { requestQuit(); });
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(releaseAfter);
    connect(&releaseTimer_, &QTimer::timeout, this, &ApplicationShell::release);
}

ApplicationShell::~ApplicationShell() {
    // The window tells of its hiding as it goes; nothing here is left to hear it.
    if (window_) {
        window_->disconnect(this);
    }
    // Done by hand because members are destroyed in reverse order of declaration, which would take
    // the tray away before the engine and its window.
    engine_.reset();
}

bool ApplicationShell::load() {
    const bool background = arguments_.contains(QStringLiteral("--background"));
    // A start at login with a tray stays there: the window is built unshown and released like any hidden one.
    const bool hidden = background && tray_->shown();
    if (!build(!hidden)) {
        return false;
    }
    if (hidden) {
        releaseTimer_.start();
    }
    LoginFollow follow;
    if (const auto error = follow.keep()) {
        qWarning("%s", qPrintable(*error));
    }
    if (background && follow.on()) {
        QMetaObject::invokeMethod(model_, &StudioModel::start, Qt::QueuedConnection);
    }
    return true;
}

bool ApplicationShell::build(bool visible) {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine_->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model_.data())},
                           {QStringLiteral("shell"), QVariant::fromValue<QObject*>(this)},
                           {QStringLiteral("visible"), visible}};
    if (geometry_.isValid()) {
        properties.insert({{QStringLiteral("x"), geometry_.x()},
                           {QStringLiteral("y"), geometry_.y()},
                           {QStringLiteral("width"), geometry_.width()},
                           {QStringLiteral("height"), geometry_.height()}});
    }
    engine_->setInitialProperties(properties);
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/Main.qml")));
    const auto roots = engine_->rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!window_) {
        return false;
    }
    if (states_ != Qt::WindowNoState) {
        window_->setWindowStates(states_);
    }
    connect(window_, &QWindow::visibleChanged, this, &ApplicationShell::onVisibleChanged);
    if (returning_.isValid()) {
        // Laid out by then, and not yet drawn: the first frame shows the page where it was left.
        connect(window_, &QQuickWindow::afterAnimating, this, &ApplicationShell::restoreView,
                Qt::SingleShotConnection);
    }
    if (window_->isVisible()) {
        onVisibleChanged(true);
    }
    return true;
}

void ApplicationShell::release() {
    if (!window_ || window_->isVisible()) {
        return;
    }
    states_ = window_->windowStates() & ~Qt::WindowMinimized;
    geometry_ = window_->geometry();
    viewState_ = WindowViewState::of(*window_, model_ ? model_->page() : QString());
    window_->disconnect(this);
    engine_.reset();
    // Pixmaps drawn for the window's icons and styles; drawn again if it comes back.
    QPixmapCache::clear();
    trimWorkingSet();
    qCDebug(windowLog, "Window released");
    Q_EMIT windowReleased();
}

void ApplicationShell::requestQuit() {
    quit_.requestQuit();
}

void ApplicationShell::windowClosed() {
    // Asked again now: what closing does must match what the desktop offers at this moment.
    if (tray_->refresh()) {
        return;
    }
    if (model_) {
        model_->requestStop();
    }
    requestQuit();
}

void ApplicationShell::showWindow() {
    if (!window_) {
        returning_.start();
        if (!build(true)) {
            returning_.invalidate();
            qWarning("The window could not be built again.");
            return;
        }
        qCDebug(windowLog, "Window built again in %lld ms", static_cast<long long>(returning_.elapsed()));
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void ApplicationShell::restoreView() {
    if (!window_ || !model_) {
        return;
    }
    viewState_.applyTo(*window_, model_->page());
    connect(
        window_, &QQuickWindow::frameSwapped, this,
        [this] {
            qCDebug(windowLog, "Window drawn again %lld ms after it was asked for",
                    static_cast<long long>(returning_.elapsed()));
            returning_.invalidate();
        },
        Qt::SingleShotConnection);
}

void ApplicationShell::applyAppearance() {
    if (model_) {
        QGuiApplication::setPalette(paletteForAppearance(model_->testAppearance(), systemPalette_));
    }
}

void ApplicationShell::onVisibleChanged(bool visible) {
    // Every way of hiding the window (closing it, hiding it to the tray) passes here.
    if (!visible) {
        releaseTimer_.start();
        return;
    }
    releaseTimer_.stop();
    if (!model_ || !window_) {
        return;
    }
    qCDebug(windowLog, "Window shown");
    // After the current event, so the window's first frame is on its way before a check looks at it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (model_ && window_ && window_->isVisible()) {
                startSelfChecks(*model_, *window_, arguments_);
            }
        },
        Qt::QueuedConnection);
}

} // namespace lightwren
