#include "desktop/application_shell.h"

#include "desktop/appearance.h"
#include "desktop/login_autostart.h"
#include "desktop/self_check_hooks.h"
#include "desktop/symbol_icons.h"

#include <QGuiApplication>
#include <QUrl>

namespace lightwren {

ApplicationShell::ApplicationShell(StudioModel* model, QStringList arguments, std::function<void()> quitNow,
                                   QObject* parent)
    : QObject(parent), model_(model), arguments_(std::move(arguments)), quit_(model, std::move(quitNow)),
      systemPalette_(QGuiApplication::palette()) {
    connect(model, &StudioModel::testAppearanceChanged, this, &ApplicationShell::applyAppearance);
    applyAppearance();
    tray_ = std::make_unique<TrayMenu>(
        model, [this] { showWindow(); }, [this] { requestQuit(); });
}

ApplicationShell::~ApplicationShell() = default;

bool ApplicationShell::load() {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine_.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    const bool background = arguments_.contains(QStringLiteral("--background"));
    const bool hidden = background && tray_->shown();
    engine_.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model_.data())},
                                  {QStringLiteral("shell"), QVariant::fromValue<QObject*>(this)},
                                  {QStringLiteral("visible"), !hidden}});
    engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/Main.qml")));
    const auto roots = engine_.rootObjects();
    window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!window_) {
        return false;
    }
    connect(window_, &QWindow::visibleChanged, this, &ApplicationShell::onVisibleChanged);
    if (window_->isVisible()) {
        onVisibleChanged(true);
    }
    if (background && LoginFollow().on()) {
        QMetaObject::invokeMethod(model_, &StudioModel::start, Qt::QueuedConnection);
    }
    return true;
}

void ApplicationShell::requestQuit() {
    quit_.requestQuit();
}

void ApplicationShell::windowClosed() {
    if (tray_->shown()) {
        return;
    }
    if (model_) {
        model_->requestStop();
    }
    requestQuit();
}

void ApplicationShell::showWindow() {
    if (!window_) {
        return;
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void ApplicationShell::applyAppearance() {
    if (model_) {
        QGuiApplication::setPalette(paletteForAppearance(model_->testAppearance(), systemPalette_));
    }
}

void ApplicationShell::onVisibleChanged(bool visible) {
    if (!visible || !model_ || !window_) {
        return;
    }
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
