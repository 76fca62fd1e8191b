#pragma once

#include "desktop/quit_controller.h"
#include "desktop/tray_menu.h"
#include "studio/studio_model.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <functional>
#include <memory>

namespace lightwren {

// The window "main", its menus' quit and close paths, the tray and the appearance, around the one
// model. The model outlives the shell.
class ApplicationShell : public QObject {
    Q_OBJECT

public:
    // quitNow ends the event loop; the shell calls it once a quit may go ahead.
    ApplicationShell(StudioModel* model, QStringList arguments, std::function<void()> quitNow,
                     QObject* parent = nullptr);
    ~ApplicationShell() override;

    // Loads the window; false (with Qt's messages on stderr) when the QML cannot be loaded. With
    // "--background" among the arguments and the tray icon shown, the window stays hidden; with
    // "--background" and following from login switched on, a session starts.
    bool load();
    QQuickWindow* window() const { return window_; }
    QQmlApplicationEngine& engine() { return engine_; }
    QuitController& quitController() { return quit_; }
    TrayMenu& tray() { return *tray_; }

    // A quit from anywhere: deferred while a session or a display switch is under way.
    Q_INVOKABLE void requestQuit();
    // The window was closed. With the tray icon shown the application goes on in the tray, session
    // and all; without it closing is the stop request and a quit.
    Q_INVOKABLE void windowClosed();
    // Shows the window (again) and brings it in front.
    Q_INVOKABLE void showWindow();

private:
    void applyAppearance();
    void onVisibleChanged(bool visible);

    QPointer<StudioModel> model_;
    QStringList arguments_;
    QuitController quit_;
    QQmlApplicationEngine engine_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<TrayMenu> tray_;
    QPalette systemPalette_;
};

} // namespace lightwren
