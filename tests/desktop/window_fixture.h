#pragma once

#include "desktop/application_shell.h"
#include "studio/studio_model.h"

#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace lightwren::test {

// The real shell and window around a model, offscreen; a quit only counts how often it was allowed.
class LoadedWindow {
public:
    explicit LoadedWindow(StudioModel& model, QStringList arguments = {});

    ApplicationShell& shell() { return *shell_; }
    QQuickWindow& window() { return *shell_->window(); }
    // The named object in the window, failing the test when there is none.
    QObject* find(const QString& objectName);
    QVariant property(const QString& objectName, const char* name);
    QString text(const QString& objectName) { return property(objectName, "text").toString(); }
    bool shown(const QString& objectName) { return property(objectName, "visible").toBool(); }
    bool enabled(const QString& objectName) { return property(objectName, "enabled").toBool(); }
    // A menu command, by the window's alias for it.
    QObject* action(const char* alias);
    // The page the loader shows now.
    QString pageShown();
    // Sends a key press with modifiers to the active window.
    void press(int key, Qt::KeyboardModifiers modifiers);

    int quits = 0;
    // Runs at the moment a quit is allowed.
    std::function<void()> onQuit;

private:
    std::unique_ptr<ApplicationShell> shell_;
};

} // namespace lightwren::test
