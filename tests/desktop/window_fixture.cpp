/*
 * Loads the real shell and window around a model and lets tests reach objects by name.
 * Construction shows and activates the window; after that, property reads and page lookups go
 * through find, which searches both the QObject tree and the item tree. A missing object is
 * recorded as a test failure and yields null or an empty value, so the test goes on to its next
 * check instead of crashing.
 */
#include "window_fixture.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace lightwren::test {

LoadedWindow::LoadedWindow(StudioModel& model, QStringList arguments) {
    shell_ = std::make_unique<ApplicationShell>(&model, std::move(arguments), [this] {
        ++quits;
        if (onQuit) {
            onQuit();
        }
    });
    // window() dereferences the shell's window, so a failed load has to return before the first
    // use of it.
    if (!shell_->load()) {
        ADD_FAILURE() << "the window did not load";
        return;
    }
    // A start in the background may keep the window hidden.
    if (!window().isVisible()) {
        return;
    }
    // Key presses are sent to this window, and shortcuts need it active, so the constructor waits
    // for both exposure and activation.
    window().requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
}

namespace {

// Views made by a ListView or Loader hang in the item tree, not always in the QObject tree.
QObject* findIn(QObject* object, const QString& objectName) {
    if (object == nullptr) {
        return nullptr;
    }
    if (object->objectName() == objectName) {
        return object;
    }
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, objectName)) {
            return found;
        }
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            // A child item whose QObject parent is this object was already searched by the loop
            // above; skipping it avoids walking the same subtree twice at each level.
            if (child->parent() != object) {
                if (QObject* found = findIn(child, objectName)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

} // namespace

QObject* LoadedWindow::find(const QString& objectName) {
    QObject* found = findIn(&window(), objectName);
    if (found == nullptr) {
        // The window itself is no QQuickItem, so the first search follows only its QObject
        // children; starting again at the content item makes sure the visual children are covered.
        found = findIn(window().contentItem(), objectName);
    }
    if (found == nullptr) {
        ADD_FAILURE() << "no object named " << objectName.toStdString();
    }
    return found;
}

QVariant LoadedWindow::property(const QString& objectName, const char* name) {
    QObject* object = find(objectName);
    return object != nullptr ? object->property(name) : QVariant();
}

QObject* LoadedWindow::action(const char* alias) {
    auto* found = window().property(alias).value<QObject*>();
    if (found == nullptr) {
        ADD_FAILURE() << "no menu command " << alias;
    }
    return found;
}

QString LoadedWindow::pageShown() {
    auto* loader = find(QStringLiteral("pageLoader"));
    // The loader's item is null while nothing is loaded, and the page name is then an empty
    // string.
    auto* page = loader != nullptr ? loader->property("item").value<QObject*>() : nullptr;
    return page != nullptr ? page->objectName() : QString();
}

void LoadedWindow::press(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&window(), static_cast<Qt::Key>(key), modifiers);
}

} // namespace lightwren::test
