#pragma once

#include "desktop/quit_controller.h"
#include "desktop/tray_menu.h"
#include "desktop/window_view_state.h"
#include "studio/studio_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace lightwren {

// The window "main", its menus' quit and close paths, the tray and the appearance, around the one
// model. The model outlives the shell.
//
// A window hidden for a while (closed to the tray) is released: its scene and the QML engine are
// most of the process's memory, and the model keeps everything it shows. Showing the window again
// builds it anew from the model, where it was and as large as it was.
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
    // The window, or null while it is released.
    QQuickWindow* window() const { return window_; }
    QuitController& quitController() { return quit_; }
    TrayMenu& tray() { return *tray_; }

    // A quit from anywhere: deferred while a session or a display switch is under way.
    Q_INVOKABLE void requestQuit();
    // The window was closed. With the tray icon shown the application goes on in the tray, session
    // and all; without it closing is the stop request and a quit.
    Q_INVOKABLE void windowClosed();
    // Shows the window (again, built anew if it was released) and brings it in front.
    Q_INVOKABLE void showWindow();

    // How long a hidden window is kept before it is released.
    void setReleaseDelay(std::chrono::milliseconds delay) { releaseTimer_.setInterval(delay); }

Q_SIGNALS:
    void windowReleased();

private:
    bool build(bool visible);
    void restoreView();
    void release();
    void applyAppearance();
    void onVisibleChanged(bool visible);

    QPointer<StudioModel> model_;
    QStringList arguments_;
    QuitController quit_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    QTimer releaseTimer_;
    // Where the released window was and what it showed, to build it so again.
    QRect geometry_;
    Qt::WindowStates states_;
    WindowViewState viewState_;
    // From the request to show a released window to its first frame.
    QElapsedTimer returning_;
    std::unique_ptr<TrayMenu> tray_;
    QPalette systemPalette_;
};

} // namespace lightwren
