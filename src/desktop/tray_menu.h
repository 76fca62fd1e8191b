#pragma once

#include "desktop/header_presenter.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace lightwren {

// The tray icon and its menu, shown exactly while the model's showMenuBar is on and the desktop has
// a tray. Without a tray nothing is shown; the Preferences page says so. With the window hidden the menu
// is all the user sees of a session: its state, its next reading and the session toggle.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    TrayMenu(StudioModel* model, std::function<void()> openWindow, std::function<void()> quit,
             QObject* parent = nullptr);
    ~TrayMenu() override;

    // Whether the desktop has a tray; replaceable where the platform has none (tests).
    static inline std::function<bool()> trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;

    // Whether the icon is in the tray now.
    bool shown() const;
    // Asks the desktop again whether it has a tray (a panel may have come or gone) and shows or
    // hides the icon to match; whether it is shown now.
    bool refresh();
    // The icon itself, for tests that click it.
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }

private:
    void update();
    void updateVisibility();

    QPointer<StudioModel> model_;
    HeaderPresenter presenter_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* status_ = nullptr;
    QAction* brightness_ = nullptr;
    QAction* nextReading_ = nullptr;
    QAction* session_ = nullptr;
};

} // namespace lightwren
