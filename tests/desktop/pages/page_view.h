#pragma once

#include "studio/studio_model.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <memory>

namespace lightwren::test {

// One page of the window, made from its QML file with the given model, laid out in a window of the
// given width; lookups by object name reach into repeated delegates too.
class PageView {
public:
    PageView(StudioModel& model, const QString& page, int width = 720);
    ~PageView();

    QQuickItem* root() const { return root_; }
    QQuickWindow& window() { return window_; }
    QObject* find(const QString& name) const; // fails the test when absent
    QObject* maybeFind(const QString& name) const;
    QString text(const QString& name) const;
    bool enabled(const QString& name) const;
    bool shown(const QString& name) const; // visible, with every parent visible
    int count(const QString& name) const;  // a Repeater's count
    // The first item inside `name` whose class is (or derives from) `className`.
    QObject* inside(const QString& name, const char* className) const;
    // Settles bindings and layouts after a model change.
    void settle();

private:
    QQmlEngine engine_;
    QQuickWindow window_;
    QQuickItem* root_ = nullptr;
};

} // namespace lightwren::test
