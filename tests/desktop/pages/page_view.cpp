/*
 * Builds one QML page in a window without showing it and lets tests read its items by object name.
 * The constructor loads the component, hangs the page under the window and settles it; if loading
 * fails, a test failure is recorded and root_ stays null. Later lookups then report a missing item
 * instead of crashing. The readers all go through find(), which starts at root_, so after a model
 * change settle() has to run before they see updated delegates and layouts.
 */
#include "page_view.h"

#include "desktop/symbol_icons.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <gtest/gtest.h>

namespace lightwren::test {

namespace {

// Goes depth first through QObject children, then through visual children. Both walks are needed
// because a Repeater's delegates hang under their visual parent without being its QObject
// children.
QObject* search(QObject* object, const QString& name) {
    if (object->objectName() == name) {
        return object;
    }
    for (QObject* child : object->children()) {
        if (QObject* found = search(child, name)) {
            return found;
        }
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = search(child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

QObject* firstOf(QObject* object, const char* className) {
    if (object->inherits(className)) {
        return object;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = firstOf(child, className)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

PageView::PageView(StudioModel& model, const QString& page, int width) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider, so there is no delete for it here.
    engine_.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    QQmlComponent component(&engine_,
                            QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/pages/%1.qml").arg(page)));
    if (!component.isReady()) {
        ADD_FAILURE() << page.toStdString() << ": " << component.errorString().toStdString();
        return;
    }
    QObject* object =
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    root_ = qobject_cast<QQuickItem*>(object);
    if (root_ == nullptr) {
        ADD_FAILURE() << page.toStdString() << ": " << component.errorString().toStdString();
        delete object;
        return;
    }
    window_.resize(width, 2400);
    root_->setParentItem(window_.contentItem());
    root_->setParent(&window_);
    root_->setWidth(width);
    settle();
}

PageView::~PageView() {
    // Runs before the members are destroyed, so the page goes while its engine and window still
    // exist. Deleting it also takes it off the window's child list, which prevents a second
    // delete.
    delete root_;
}

void PageView::settle() {
    // One round can post work for the next, such as a binding that creates delegates which then
    // need layout, hence several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (root_ != nullptr) {
            root_->polish();
            window_.contentItem()->polish();
        }
        // processEvents() leaves deferred deletes waiting when no event loop runs, so they are
        // sent explicitly; otherwise lookups could still find removed delegates.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QObject* PageView::maybeFind(const QString& name) const {
    return root_ == nullptr ? nullptr : search(root_, name);
}

QObject* PageView::find(const QString& name) const {
    QObject* found = maybeFind(name);
    if (found == nullptr) {
        ADD_FAILURE() << "no item named " << name.toStdString();
        static QObject none;
        return &none;
    }
    return found;
}

QString PageView::text(const QString& name) const {
    return find(name)->property("text").toString();
}

bool PageView::enabled(const QString& name) const {
    return find(name)->property("enabled").toBool();
}

bool PageView::shown(const QString& name) const {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    return item != nullptr && item->isVisible();
}

int PageView::count(const QString& name) const {
    return find(name)->property("count").toInt();
}

QObject* PageView::inside(const QString& name, const char* className) const {
    QObject* found = firstOf(find(name), className);
    if (found == nullptr) {
        ADD_FAILURE() << "no " << className << " inside " << name.toStdString();
        static QObject none;
        return &none;
    }
    return found;
}

} // namespace lightwren::test
