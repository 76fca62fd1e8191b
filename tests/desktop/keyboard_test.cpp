// The window by keyboard alone: menus by F10 and mnemonics, page shortcuts, and Tab through every
// control of every page, each brought into view.

#include "studio_fakes.h"
#include "support/gnome_desktop.h"
#include "window_fixture.h"

#include <QDir>
#include <QQmlListReference>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string_view>
#include <vector>

namespace lightwren::test {
namespace {

class KeyboardTest : public testing::Test {
protected:
    // The id comes back inside control names in the Tab test, as display-toggle- and forget-
    // followed by it, so the two have to stay the same.
    KeyboardTest() { world.connect("0A1B2C3D-0000-5000-8000-000000000001", "Desk Monitor", 0.6); }
    StudioWorld world;
};

// A control by its own name, or by the nearest named item around it and its type.
QString nameOf(QQuickItem* item) {
    // Focus may rest on no item; a readable name for that lets it turn up in a failed comparison
    // instead of crashing the test.
    if (item == nullptr) {
        return QStringLiteral("(nothing)");
    }
    if (!item->objectName().isEmpty()) {
        return item->objectName();
    }
    // A type defined in QML has a generated class name such as ChoiceBox_QMLTYPE_12; the part
    // before the first underscore stays the same between runs.
    QString type = QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    // The nearest named ancestor wins, so an unnamed ChoiceBox within intervalPicker becomes
    // intervalPicker/ChoiceBox, which tells it from the one in minutesPicker.
    for (QQuickItem* around = item->parentItem(); around != nullptr; around = around->parentItem()) {
        if (!around->objectName().isEmpty()) {
            return around->objectName() + QLatin1Char('/') + type;
        }
    }
    return type;
}

// Whether the item lies wholly inside what the detail column shows now.
bool inView(QQuickItem* item, QQuickItem* detail) {
    // Both rectangles are taken to scene coordinates, since the item may be nested deep in
    // scrolled content. A control cut off at an edge counts as out of view.
    const QRectF shown = detail->mapRectToScene(QRectF(0, 0, detail->width(), detail->height()));
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return shown.contains(rect);
}

TEST_F(KeyboardTest, TabReachesTheSidebarAndEveryUsableControlOfEachPageInView) {
    GnomeDesktop gnome;
    ASSERT_TRUE(runSessionToEnd(world.model()));
    // The monitor set by hand and learned, so Preferences offers to forget it.
    const std::string monitor = "0A1B2C3D-0000-5000-8000-000000000001";
    // The level is changed directly in the fake monitors between two adjustments, so the second
    // one meets a value the model did not set. The check on the curve's points proves that this
    // was learned before the window is loaded.
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    world.monitors.update(monitor, [](auto& desk) { desk.level = 0.9; });
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    ASSERT_FALSE(world.model().curveOf(monitor).points().empty());
    LoadedWindow view(world.model());
    // The smallest window, so that a page reaches below what it shows.
    view.window().resize(940, 650);
    view.window().requestActivate();
    auto* detail = qobject_cast<QQuickItem*>(view.find(QStringLiteral("detail")));
    ASSERT_NE(detail, nullptr);
    // Stops expected on each page besides the page's own controls. They are checked for being
    // reached, not for their order.
    const QStringList frame{"session-toggle", "exportButton", "page-overview", "page-readings",
                            "page-preferences"};
    struct Case {
        QString page;
        QStringList controls;
    };
    // The order within each list matters, as it is compared with the order of focus. Names with a
    // slash are those nameOf builds for controls without a name of their own.
    const std::vector<Case> cases{
        {"Overview",
         {"display-toggle-0A1B2C3D-0000-5000-8000-000000000001", "refreshCameras", "camera-picker",
          "intervalPicker/ChoiceBox", "minutesPicker/ChoiceBox", "markDim", "markBright"}},
        {"Readings", {"clearSession", "exportJson"}},
        {"Preferences",
         {"showMenuBar", "followAtLogin", "dimRoomTarget/Slider", "brightRoomTarget/Slider",
          "learnFromChanges", "forget-0A1B2C3D-0000-5000-8000-000000000001", "sensorTestOnly",
          "systemSettings", "readLessOften", "mainsFrequency"}},
    };
    for (const auto& c : cases) {
        world.model().setPage(c.page.toLower());
        // Gives the new page time to settle before the first Tab.
        QTest::qWait(50);
        std::vector<QString> order;
        std::set<QString> seen;
        // More than one trip round: Preferences has 10 controls and the frame 5, so at one press
        // each 60 presses go round four times. A control missed for want of presses is thus
        // unlikely to be the cause of a failure.
        for (int press = 0; press < 60; ++press) {
            view.press(Qt::Key_Tab, {});
            // Scrolling the focused control into view may take a turn of the event loop, so it
            // runs before the position is measured.
            QTest::qWait(5);
            QQuickItem* focused = view.window().activeFocusItem();
            const QString name = nameOf(focused);
            // Controls outside the detail column are exempt, since they do not scroll with the
            // page.
            if (focused != nullptr && detail->isAncestorOf(focused)) {
                EXPECT_TRUE(inView(focused, detail))
                    << c.page.toStdString() << ": " << name.toStdString() << " has focus out of view";
            }
            // Later trips round meet the same names again; keeping first visits alone leaves one
            // clean sequence.
            if (seen.insert(name).second) {
                order.push_back(name);
            }
        }
        std::set<QString> expected(frame.begin(), frame.end());
        expected.insert(c.controls.begin(), c.controls.end());
        std::set<QString> reached(order.begin(), order.end());
        // Equality works both ways: a control that Tab cannot reach fails, and so does an unlisted
        // stop, including "(nothing)" when focus is lost.
        EXPECT_EQ(reached, expected) << c.page.toStdString();
        // The page's own controls come in their reading order, top to bottom.
        std::vector<QString> pageOrder;
        // Frame stops are dropped before comparing. The order is that of first visits, so focus
        // has to enter the page at its first control: starting halfway down would give a rotated
        // list and fail.
        for (const auto& name : order) {
            if (c.controls.contains(name)) {
                pageOrder.push_back(name);
            }
        }
        EXPECT_EQ(pageOrder, std::vector<QString>(c.controls.begin(), c.controls.end()))
            << c.page.toStdString();
    }
}

TEST_F(KeyboardTest, PageShortcutsChooseAndStepThroughThePages) {
    LoadedWindow view(world.model());
    view.window().requestActivate();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString page;
    };
    // From the Overview: straight to a page, then one step either way, wrapping at both ends.
    const std::vector<Case> cases{
        {Qt::Key_2, Qt::ControlModifier, "Readings"},
        {Qt::Key_3, Qt::ControlModifier, "Preferences"},
        {Qt::Key_1, Qt::ControlModifier, "Overview"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Preferences"},
        {Qt::Key_PageDown, Qt::ControlModifier, "Overview"},
        {Qt::Key_PageDown, Qt::ControlModifier, "Readings"},
        {Qt::Key_Comma, Qt::ControlModifier, "Preferences"},
        {Qt::Key_PageUp, Qt::ControlModifier, "Readings"},
    };
    // The model is not reset between rows, so each step starts from the page the row before it
    // ended on. Ctrl+PageUp from the Overview gives Preferences, and the Ctrl+PageDown after it
    // leads back; reordering rows changes their expected pages.
    for (const auto& c : cases) {
        view.press(c.key, c.modifiers);
        // The model has to have changed by the time the press returns, while the window is given
        // time to show the page.
        EXPECT_EQ(world.model().page(), c.page.toLower())
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
        EXPECT_TRUE(eventually([&] { return view.pageShown() == c.page + "Page"; }));
    }
}

// Every menu title and every item in a menu has a mnemonic letter, none taken twice in one place.
TEST_F(KeyboardTest, EveryMenuAndItemHasAMnemonicOfItsOwn) {
    LoadedWindow view(world.model());
    auto* bar = view.window().property("menuBar").value<QObject*>();
    QQmlListReference menus(bar, "menus");
    // Captures the character after the first ampersand: "Close &Window" would give W. A doubled
    // ampersand stands for a literal one, so "A && B" does not match.
    const QRegularExpression mnemonic(QStringLiteral("^[^&]*&([^&])"));
    std::set<QChar> titles;
    QStringList structure;
    for (qsizetype m = 0; m < menus.count(); ++m) {
        QObject* menu = menus.at(m);
        const QString title = menu->property("title").toString();
        const auto titleMatch = mnemonic.match(title);
        ASSERT_TRUE(titleMatch.hasMatch()) << title.toStdString();
        // Mnemonics ignore case, so letters are compared in lower case; the insert reports false
        // when another title already holds the letter.
        EXPECT_TRUE(titles.insert(titleMatch.captured(1).at(0).toLower()).second) << title.toStdString();
        QStringList items;
        // Started afresh for each menu, as a letter need only be unique among the items open
        // together.
        std::set<QChar> letters;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            // The item stays null if the call fails, and is then skipped like a separator. The
            // comparison of the whole structure below still catches it, as the item's text would
            // be missing.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            const QString text = item != nullptr ? item->property("text").toString() : QString();
            if (text.isEmpty()) {
                continue; // a separator
            }
            const auto match = mnemonic.match(text);
            ASSERT_TRUE(match.hasMatch()) << text.toStdString();
            EXPECT_TRUE(letters.insert(match.captured(1).at(0).toLower()).second) << text.toStdString();
            items << QString(text).remove(QLatin1Char('&'));
        }
        structure << QString(title).remove(QLatin1Char('&')) + ": " + items.join(", ");
    }
    // Checks order and completeness too, so adding, moving or renaming a menu item means changing
    // this list.
    EXPECT_EQ(structure, QStringList({
                             "File: Export Readings…, Close Window, Quit",
                             "Edit: Preferences…",
                             "Session: Start Auto Brightness, Refresh Cameras",
                             "View: Overview, Readings, Preferences, Next Page, Previous Page",
                             "Help: About Lightwren",
                         }));
}

TEST_F(KeyboardTest, F10AndAltMnemonicsOpenTheMenusAndTheirItemsRun) {
    LoadedWindow view(world.model());
    view.window().requestActivate();
    auto menu = [&](const char* name) { return view.find(QString::fromLatin1(name)); };
    auto opened = [&](const char* name) {
        // Qt sets opened once the opening transition has finished, so keys pressed after this wait
        // reach a menu that is ready for them.
        return eventually([&] { return menu(name)->property("opened").toBool(); });
    };
    auto closed = [&](const char* name) {
        // Waits on visible rather than opened, because opened turns false as soon as closing
        // begins, while visible holds until the menu is gone.
        return eventually([&] { return !menu(name)->property("visible").toBool(); });
    };

    // F10 alone opens the first menu, without a mnemonic.
    view.press(Qt::Key_F10, {});
    ASSERT_TRUE(opened("fileMenu"));
    // The arrow keys go on along the bar.
    view.press(Qt::Key_Right, {});
    EXPECT_TRUE(opened("editMenu"));
    EXPECT_TRUE(closed("fileMenu"));
    view.press(Qt::Key_Escape, {});
    EXPECT_TRUE(closed("editMenu"));

    view.press(Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(opened("viewMenu"));
    // Inside an open menu the letter works without Alt. The page check after it shows that the
    // item ran, not merely that the menu closed.
    view.press(Qt::Key_R, {});
    EXPECT_TRUE(closed("viewMenu"));
    EXPECT_EQ(world.model().page(), "readings");

    view.press(Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(opened("helpMenu"));
    view.press(Qt::Key_A, {});
    // The window is held in a property of the main one; the cast gives null if the property is
    // missing or holds something else.
    auto* about = qobject_cast<QWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(eventually([&] { return about->isVisible(); }));
    EXPECT_EQ(about->title(), "About Lightwren");
}

// Escape and Ctrl+W close the About window and nothing else: the main window stays, and a quit is
// not asked for.
TEST_F(KeyboardTest, EscapeAndCtrlWCloseTheAboutWindowOnly) {
    LoadedWindow view(world.model());
    view.window().show();
    auto* about = qobject_cast<QQuickWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, {}}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    // Each key closes the window, so each round opens it again through its action.
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        QMetaObject::invokeMethod(view.action("aboutAction"), "trigger");
        ASSERT_TRUE(eventually([&] { return about->isVisible(); }));
        about->requestActivate();
        // Activation is asynchronous, and shortcuts belong to the active window; a key sent before
        // focus arrives could go unanswered.
        ASSERT_TRUE(eventually([&] { return QGuiApplication::focusWindow() == about; }));
        QTest::keyClick(about, key.key, key.modifiers);
        EXPECT_TRUE(eventually([&] { return !about->isVisible(); }));
        // Checked after the About window has gone, when a key that also acted on the main window
        // would have shown its effect.
        EXPECT_TRUE(view.window().isVisible());
        EXPECT_EQ(view.quits, 0);
    }
}

TEST_F(KeyboardTest, AboutTellsTheVersionLicenceSourceAndEveryFileKeptWithItsPath) {
    LoadedWindow view(world.model());
    QMetaObject::invokeMethod(view.action("aboutAction"), "trigger");
    auto* about = qobject_cast<QQuickWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(eventually([&] { return about->isVisible(); }));
    QStringList texts;
    // A std::function rather than auto, because the lambda calls itself by name.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        // isVisible also takes the ancestors into account, so text within a hidden section is left
        // out and cannot satisfy an expectation.
        if (item->isVisible() && !item->property("text").toString().isEmpty()) {
            texts << item->property("text").toString();
        }
        for (auto* child : item->childItems()) {
            collect(child);
        }
    };
    collect(about->contentItem());
    // Joined by line breaks, so an expected phrase has to stand within one item and cannot be
    // pieced together from two neighbours.
    const QString all = texts.join(QLatin1Char('\n'));
    for (const QString& expected :
         {QStringLiteral("Version " LIGHTWREN_TEST_VERSION), QStringLiteral("testing build"),
          QStringLiteral("Proprietary"),
          // A build configured with a homepage points there; any other says there is none.
          std::string_view(LIGHTWREN_TEST_HOMEPAGE).empty()
              ? QStringLiteral("Lightwren has no public home yet")
              : QStringLiteral("Source code: " LIGHTWREN_TEST_HOMEPAGE),
          StudioModel::standardStore()->fileName(), QStringLiteral("restore-journal.json"),
          QStringLiteral("brightness-curves.json"), QStringLiteral("camera-exposures.json"),
          QStringLiteral("autostart/lightwren.desktop"), QStringLiteral("no image is ever stored")}) {
        EXPECT_TRUE(all.contains(expected)) << expected.toStdString() << " not in:\n" << all.toStdString();
    }
    // The tests' own configuration folder, never the user's.
    EXPECT_FALSE(all.contains(QDir::homePath() + QStringLiteral("/.config/")));
}

} // namespace
} // namespace lightwren::test
