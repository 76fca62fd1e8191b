/*
 * Builds the tray icon with its menu once, then keeps both in step with the session. Changes in
 * the model reach the menu through the header presenter, whose changed signal rewrites the texts
 * in update(), while showMenuBarChanged leads to updateVisibility() and touches only the icon.
 * Clicks go the other way, to the presenter's toggle or to the two callbacks given at
 * construction.
 */
#include "desktop/tray_menu.h"

#include "desktop/header_rules.h"
#include "desktop/presenters/page_text.h"
#include "desktop/symbol_icons.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace lightwren {

TrayMenu::TrayMenu(StudioModel* model, std::function<void()> openWindow, std::function<void()> quit,
                   QObject* parent)
    : QObject(parent), model_(model), menu_(std::make_unique<QMenu>()) {
    presenter_.setModel(model);
    menu_->setObjectName(QStringLiteral("trayMenu"));
    // The first three rows only inform, so they are disabled; their texts stay empty until
    // update() runs at the end of the constructor.
    status_ = menu_->addAction(QString());
    status_->setEnabled(false);
    brightness_ = menu_->addAction(QString());
    brightness_->setEnabled(false);
    nextReading_ = menu_->addAction(QString());
    nextReading_->setEnabled(false);
    menu_->addSeparator();
    // Copied, not moved, because the click handler below captures openWindow as well.
    menu_->addAction(QCoreApplication::translate("TrayMenu", "Open Lightwren"), this, openWindow);
    session_ = menu_->addAction(QString(), &presenter_, &HeaderPresenter::toggleSession);
    menu_->addSeparator();
    auto* quitAction =
        menu_->addAction(QCoreApplication::translate("TrayMenu", "Quit Lightwren"), this, std::move(quit));
    quitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    icon_ = new QSystemTrayIcon(symbolIcon(QStringLiteral("sun.max")), this);
    icon_->setToolTip(QStringLiteral("Lightwren"));
    icon_->setContextMenu(menu_.get());
    // A left click (StatusNotifier's Activate, XEmbed's click) shows the window, or raises it.
    connect(icon_, &QSystemTrayIcon::activated, this, [openWindow](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context click that opens the menu, must not bring up the
        // window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            openWindow();
        }
    });

    connect(&presenter_, &HeaderPresenter::changed, this, &TrayMenu::update);
    connect(model, &StudioModel::showMenuBarChanged, this, &TrayMenu::updateVisibility);
    // The signals report only later changes, so the initial state is filled in by hand.
    update();
    updateVisibility();
}

TrayMenu::~TrayMenu() {
    // A menu shown through a StatusNotifier tray has an item of the desktop's menu per action, which
    // Qt deletes when an action is removed but not when the menu itself goes.
    menu_->clear();
    // The icon refers to the menu: it goes first.
    delete icon_;
}

bool TrayMenu::shown() const {
    return icon_->isVisible();
}

void TrayMenu::update() {
    status_->setText(presenter_.statusText());
    const QString line = presenter_.brightnessLine();
    brightness_->setText(line);
    brightness_->setVisible(!line.isEmpty());
    // Without a model, or with no sample planned, the row is hidden instead of standing there
    // blank.
    const auto next = model_ ? model_->nextSample() : std::nullopt;
    nextReading_->setText(
        next ? QCoreApplication::translate("TrayMenu", "Next reading: %1").arg(timeOfDay(*next)) : QString());
    nextReading_->setVisible(next.has_value());
    session_->setText(model_ ? header_rules::namedSessionAction(presenter_.sessionActionLabel(),
                                                                model_->running(), model_->stopping(),
                                                                model_->autoBrightness())
                             : presenter_.sessionActionLabel());
    session_->setEnabled(presenter_.sessionToggleEnabled());
}

void TrayMenu::updateVisibility() {
    // The model pointer becomes null when the model is destroyed, and the icon then hides at the
    // next call.
    icon_->setVisible(model_ && model_->showMenuBar() && trayAvailable());
}

// No signal connected here tells of a tray that appears or vanishes, so the caller has to ask.
bool TrayMenu::refresh() {
    updateVisibility();
    return shown();
}

} // namespace lightwren
