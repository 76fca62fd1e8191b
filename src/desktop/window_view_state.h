#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <Qt>
#include <utility>

class QQuickItem;
class QQuickWindow;

namespace lightwren {

// What a window shows beyond the model: how far its page is scrolled and which control has the
// keyboard focus. Taken from a window about to be released, given to the one built in its place,
// so that showing it again looks as it was left.
class WindowViewState {
public:
    // The window as it shows `page`.
    static WindowViewState of(QQuickWindow& window, QString page);

    // Once the new window's page is laid out, before its first frame is drawn. Another page opens
    // at its top as always; a control that is gone, or a scroll beyond the page's end, is not kept.
    void applyTo(QQuickWindow& window, const QString& page) const;

    double scrollY() const { return scrollY_; }
    bool hasFocus() const { return !focusPath_.isEmpty(); }

private:
    QString page_;
    double scrollY_ = 0;
    // Child indexes from the window's content item down to the control with the focus, and what
    // that control was, to tell it from another one at the same place.
    QList<int> focusPath_;
    QByteArray focusType_;
    QString focusName_;
    Qt::FocusReason focusReason_ = Qt::OtherFocusReason;
};

} // namespace lightwren
