#include "desktop/window_view_state.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <algorithm>

namespace lightwren {

namespace {

// The page's scroll view keeps its position in the flickable it holds.
QObject* pageViewport(QQuickWindow& window) {
    auto* detail = window.findChild<QObject*>(QStringLiteral("detail"));
    return detail != nullptr ? detail->property("contentItem").value<QObject*>() : nullptr;
}

// The control that gets the keyboard focus when the window is active: the window's focus goes down
// through the focus scopes, active or not (a hidden window has none active).
QQuickItem* focusedControl(QQuickWindow& window) {
    QQuickItem* item = window.contentItem();
    while (item != nullptr && item->isFocusScope() && item->scopedFocusItem() != nullptr) {
        item = item->scopedFocusItem();
    }
    return item == window.contentItem() ? nullptr : item;
}

// A QML type's class name, without the number its engine gave it ("ToggleSwitch_QMLTYPE_37").
QByteArray typeName(const QQuickItem& item) {
    QByteArray name = item.metaObject()->className();
    const auto numbered = name.indexOf("_QML");
    return numbered < 0 ? name : name.left(numbered);
}

} // namespace

WindowViewState WindowViewState::of(QQuickWindow& window, QString page) {
    WindowViewState state;
    state.page_ = std::move(page);
    if (QObject* viewport = pageViewport(window)) {
        state.scrollY_ = viewport->property("contentY").toDouble();
    }
    QQuickItem* control = focusedControl(window);
    QList<int> path;
    for (QQuickItem* item = control; item != nullptr && item != window.contentItem();
         item = item->parentItem()) {
        QQuickItem* parent = item->parentItem();
        if (parent == nullptr) {
            return state; // not in the window's tree: nothing to find again
        }
        path.prepend(static_cast<int>(parent->childItems().indexOf(item)));
    }
    if (control != nullptr) {
        state.focusPath_ = path;
        state.focusType_ = typeName(*control);
        state.focusName_ = control->objectName();
        // A control reached by keyboard draws its focus ring; one clicked does not.
        if (const QVariant reason = control->property("focusReason"); reason.isValid()) {
            state.focusReason_ = static_cast<Qt::FocusReason>(reason.toInt());
        }
    }
    return state;
}

void WindowViewState::applyTo(QQuickWindow& window, const QString& page) const {
    if (page != page_) {
        return;
    }
    if (QObject* viewport = pageViewport(window); viewport != nullptr && scrollY_ > 0) {
        const double end =
            viewport->property("contentHeight").toDouble() - viewport->property("height").toDouble();
        viewport->setProperty("contentY", std::clamp(scrollY_, 0.0, std::max(0.0, end)));
    }
    QQuickItem* item = window.contentItem();
    for (const int index : focusPath_) {
        const auto children = item->childItems();
        if (index < 0 || index >= children.size()) {
            return;
        }
        item = children.at(index);
    }
    if (hasFocus() && focusType_ == typeName(*item) && focusName_ == item->objectName() &&
        item->isVisible() && item->isEnabled()) {
        item->forceActiveFocus(focusReason_);
    }
}

} // namespace lightwren
