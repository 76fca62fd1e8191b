// The whole window, offscreen, through its object tree: texts and enabled states for model states.

#include "desktop/self_check_hooks.h"
#include "display/restore_journal.h"
#include "studio_fakes.h"
#include "support/gnome_desktop.h"
#include "window_fixture.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>

namespace lightwren::test {
namespace {

// Maps the item's own box into scene coordinates, so that items with different parents can be
// compared edge by edge. An object that is null or not a QQuickItem gives an empty rectangle at
// the origin instead of a crash.
QRectF sceneRect(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item != nullptr ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// One constant for the toolbar button, the menu action and the tray entry; the action's text
// carries an extra "&" in front, which the tests add where they compare it.
const QString startLabel = QStringLiteral("Start Auto Brightness");

// Each test gets a new fixture and so its own world, with one monitor connected at 0.6 before the
// test body runs. A LoadedWindow local to the body is destroyed before the world, so the window
// does not outlive the model it shows.
class WindowTest : public testing::Test {
protected:
    WindowTest() { world.connect(deskId, "Desk Monitor", 0.6); }
    // Shared with the crash test, which writes its journal entry under this id so that the entry
    // concerns the connected monitor.
    static constexpr const char* deskId = "0A1B2C3D-0000-5000-8000-000000000001";
    StudioWorld world;
};

TEST_F(WindowTest, FreshStartShowsTheOverviewReadyToStart) {
    LoadedWindow view(world.model());
    EXPECT_EQ(view.window().title(), "Overview");
    EXPECT_EQ(view.window().width(), 1060);
    EXPECT_EQ(view.window().height(), 760);
    EXPECT_EQ(view.text("headerTitle"), "Light, at a glance.");
    EXPECT_EQ(view.text("headerSubtitle"), "Get to know the light around your desk.");
    EXPECT_EQ(view.text("statusText"), world.model().status());
    EXPECT_FALSE(view.shown("banner"));
    EXPECT_EQ(view.pageShown(), "OverviewPage");

    EXPECT_EQ(view.text("session-toggle"), startLabel);
    EXPECT_TRUE(view.enabled("session-toggle"));
    // There are no readings yet, so there is nothing to export; the test of a running session sees
    // both the button and its action enabled once one reading is taken.
    EXPECT_FALSE(view.enabled("exportButton"));
    EXPECT_EQ(view.action("sessionAction")->property("text").toString(), "&" + startLabel);
    EXPECT_FALSE(view.action("exportAction")->property("enabled").toBool());
    EXPECT_TRUE(view.action("refreshCamerasAction")->property("enabled").toBool());
}

TEST_F(WindowTest, SidebarAndPreferencesCommandChoosePages) {
    LoadedWindow view(world.model());
    // Emits the row's signal by name, with no pointer event. Neither the row's position nor its
    // enabled state is tested by this, only what follows a click.
    QMetaObject::invokeMethod(view.find("page-readings"), "clicked");
    EXPECT_EQ(world.model().page(), "readings");
    EXPECT_EQ(view.window().title(), "Readings");
    EXPECT_EQ(view.text("headerTitle"), "Readings");
    EXPECT_EQ(view.pageShown(), "ReadingsPage");

    // This goes through the keyboard, so it covers the shortcut as well as the command behind it.
    view.press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(world.model().page(), "preferences");
    EXPECT_EQ(view.text("headerSubtitle"), "A quieter rhythm for your workspace.");
    EXPECT_EQ(view.pageShown(), "PreferencesPage");

    // An unknown page, or a page's name in place of its id, shows the overview with no row selected.
    world.model().setPage("Readings");
    EXPECT_EQ(view.text("headerTitle"), "Light, at a glance.");
    EXPECT_EQ(view.pageShown(), "OverviewPage");
    // The overview is shown here only as a fallback, so its own row must stay unselected like the
    // other two.
    for (const char* row : {"page-overview", "page-readings", "page-preferences"}) {
        EXPECT_FALSE(view.property(row, "selected").toBool()) << row;
    }
}

TEST_F(WindowTest, RefusedCameraShowsTheBannerWithItsSettingsButtonWhereTheDesktopHasThem) {
    // The next test has the same set-up without this object and expects no settings button; the
    // desktop is the one difference between them.
    GnomeDesktop gnome;
    world.setPermission("denied");
    LoadedWindow view(world.model());
    // The window is loaded before the session fails, so the banner has to appear through a change
    // in the model, not because it was there at loading.
    ASSERT_TRUE(runSessionToEnd(world.model()));
    ASSERT_TRUE(world.model().message());
    EXPECT_TRUE(view.shown("banner"));
    EXPECT_EQ(view.text("bannerText"), *shownMessage(world.model()));
    EXPECT_TRUE(view.shown("openCameraSettings"));
    // Drawn in the orange that reads as text, not the brighter one of fills.
    EXPECT_NE(view.property("statusPill", "tint").value<QColor>(),
              view.property("headerTitle", "color").value<QColor>());

    // The button lies inside the banner, and the page starts below both, without a resize.
    QTest::qWait(50);
    // All three rectangles are in scene coordinates, where y grows downward: a smaller top is
    // higher up.
    const QRectF banner = sceneRect(view.find("banner"));
    const QRectF button = sceneRect(view.find("openCameraSettings"));
    EXPECT_GE(button.top(), banner.top());
    // The 8 keeps some of the banner below the button. With a banner ending at y = 120, the button
    // must end at 112 or above.
    EXPECT_LE(button.bottom(), banner.bottom() - 8);
    EXPECT_GE(sceneRect(view.find("pageLoader")).top(), banner.bottom());
}

TEST_F(WindowTest, ADesktopWithoutCameraSettingsGetsTheBannerAlone) {
    world.setPermission("denied");
    LoadedWindow view(world.model());
    ASSERT_TRUE(runSessionToEnd(world.model()));
    EXPECT_TRUE(view.shown("banner"));
    EXPECT_FALSE(view.shown("openCameraSettings"));
}

TEST_F(WindowTest, MonitorsPutBackAfterACrashAreToldAsANoticeNotAWarning) {
    const auto file = world.dir.path() / "state" / "restore-journal.json";
    std::ostringstream warnings;
    // The temporary journal writes its entry and is gone at the end of the statement. The entry
    // asks for 0.9 while the monitor stands at 0.6, so there is something to put back, as after a
    // crash.
    RestoreJournal(file, warnings).keep(deskId, 0.9);
    // A second journal on the same file finds the entry left there. It has to be in place before
    // makeModel(), so that the new model starts with it.
    world.journal = std::make_shared<RestoreJournal>(file, warnings);
    auto& model = world.makeModel();
    // The restore runs on its own after the model is made; the message checked next is there only
    // once it has finished.
    ASSERT_TRUE(finishes(model.adjustmentsFinished()));
    ASSERT_TRUE(model.message());
    ASSERT_TRUE(shownMessage(model)->startsWith("Restored the brightness of "))
        << shownMessage(model)->toStdString();
    LoadedWindow view(model);
    EXPECT_TRUE(view.shown("banner"));
    // The icon tells a notice from a warning, and the pill's tint goes with it: equal to the
    // title's colour for a notice, different for a warning.
    EXPECT_EQ(view.property("bannerIcon", "symbol").toString(), "info.circle");
    EXPECT_EQ(view.property("statusPill", "tint").value<QColor>(),
              view.property("headerTitle", "color").value<QColor>());

    // A real failure afterwards is a warning again.
    world.setPermission("denied");
    // The same model and window are used again, so the icon and the tint must change while the
    // banner is already up.
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(view.property("bannerIcon", "symbol").toString(), "exclamationmark.circle.fill");
    EXPECT_NE(view.property("statusPill", "tint").value<QColor>(),
              view.property("headerTitle", "color").value<QColor>());
}

TEST_F(WindowTest, EachPageOpensAtItsTop) {
    LoadedWindow view(world.model());
    // Small enough that the overview is taller than its view; in a window that shows the whole
    // page there would be nothing to scroll.
    view.window().resize(940, 650);
    QTest::qWait(50);
    // The scroll view's content item is the flickable whose contentY is the scroll offset, 0 at
    // the top.
    auto* flickable = view.property("detail", "contentItem").value<QObject*>();
    ASSERT_NE(flickable, nullptr);
    // Sends ten wheel notches of -120 each straight to the window, at a point inside its 940 by
    // 650 area, then waits for the movement to settle before the offset is read.
    const auto scrollDown = [&] {
        // The wheel, as a user scrolls; the pointer over the page.
        for (int i = 0; i < 10; ++i) {
            QWheelEvent wheel(QPointF(500, 600), QPointF(500, 600), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&view.window(), &wheel);
        }
        QTest::qWait(300);
    };
    // Scrolled down the overview, then to the preferences: their header is in view.
    scrollDown();
    // Guards the final check: if the overview had not scrolled, an offset of 0 on the next page
    // would prove nothing.
    ASSERT_GT(flickable->property("contentY").toDouble(), 20);
    world.model().setPage("preferences");
    QTest::qWait(50);
    EXPECT_EQ(flickable->property("contentY").toDouble(), 0);
}

TEST_F(WindowTest, TheSmallestWindowFitsA1920By1080ScreenAt200Percent) {
    LoadedWindow view(world.model());
    // In logical pixels at 200 %: the screen, less GNOME's top bar (32) and a title bar (37).
    constexpr int screenWidth = 1920 / 2;
    // At 200 % the screen is 960 by 540 logical pixels. The height left is 540 - 32 - 37 = 471,
    // and the width is held to 960 - 8 = 952.
    constexpr int usableHeight = 1080 / 2 - 32 - 37;
    EXPECT_LE(view.window().minimumWidth(), screenWidth - 8);
    EXPECT_LE(view.window().minimumHeight(), usableHeight);
    // And at that size the sidebar's three pages and the toolbar's session toggle are all on screen.
    view.window().resize(view.window().minimumSize());
    QTest::qWait(50);
    // The window's content begins at (0, 0) in the scene, so this rectangle compares directly with
    // sceneRect(). QRectF::contains() wants the whole item inside and refuses an empty rectangle,
    // so an item without a size fails too.
    const QRectF window(0, 0, view.window().width(), view.window().height());
    for (const char* name : {"page-overview", "page-readings", "page-preferences", "session-toggle"}) {
        EXPECT_TRUE(window.contains(sceneRect(view.find(name)))) << name;
    }
}

// In English the sidebar is just wide enough for its privacy note on one line; in a wordier
// language its texts wrap or end in "…" inside it, and the selected page's band stays inside too.
TEST_F(WindowTest, TheSidebarHoldsItsTextsInEnglishAndInAWordierLanguage) {
    for (const bool wordier : {false, true}) {
        SCOPED_TRACE(wordier ? "wordier" : "English");
        // Filled only in the second pass. Being declared before the window, the language is in
        // place when the window loads and is taken away only after the window is gone, at the end
        // of the pass.
        std::optional<WordierLanguage> language;
        if (wordier) {
            language.emplace();
        }
        LoadedWindow view(world.model());
        // The smallest size is where the sidebar's texts have the least room around them.
        view.window().resize(view.window().minimumSize());
        QTest::qWait(50);
        const QRectF sidebar = sceneRect(view.find("sidebar"));
        for (const char* name : {"page-overview", "page-readings", "page-preferences", "privacyNote"}) {
            EXPECT_LE(sceneRect(view.find(name)).right(), sidebar.right()) << name;
        }
        auto* note = view.find("privacyNote");
        // Checks both ways: one line in English, more than one in the wordier language. The second
        // half also shows that the longer text is long enough to put the layout to the test.
        EXPECT_EQ(note->property("lineCount").toInt() > 1, wordier);
        // contentWidth is the width the text really takes, which can exceed the item's own width
        // when it neither wraps nor is cut; the 0.5 allows for rounding.
        EXPECT_LE(note->property("contentWidth").toDouble(), sceneRect(note).width() + 0.5);
    }
}

TEST_F(WindowTest, MenusShowTheShortcutsThatWork) {
    LoadedWindow view(world.model());
    // Collects each visible shortcut under its item's text, "&" included. Comparing the whole map
    // at the end catches a missing or extra shortcut as well as a wrong one.
    std::map<QString, QString> shown;
    auto* bar = view.window().property("menuBar").value<QObject*>();
    // The menus are a QML list property, which this reference reads without a C++ type for the
    // menu bar.
    QQmlListReference menus(bar, "menus");
    for (qsizetype m = 0; m < menus.count(); ++m) {
        QObject* menu = menus.at(m);
        QMetaObject::invokeMethod(menu, "open");
        // Items in a closed menu are not visible and may not be laid out, so both the shortcut
        // lookup and the measuring below have to wait for the menu to be open.
        ASSERT_TRUE(eventually([&] { return menu->property("opened").toBool(); }));
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            QQuickItem* text = nullptr;
            QQuickItem* shortcut = nullptr;
            // An index without an item leaves the pointer null; the empty list then lets the loop
            // go on to the next index.
            for (auto* label : item != nullptr ? item->findChildren<QQuickItem*>() : QList<QQuickItem*>()) {
                if (label->objectName() == "shortcut" && label->isVisible()) {
                    shown[item->property("text").toString()] = label->property("text").toString();
                    shortcut = label;
                } else if (label->objectName() == "label") {
                    text = label;
                }
            }
            // The whole text stands clear of its shortcut, and both inside the menu.
            if (text != nullptr && shortcut != nullptr) {
                // Uses the implicit width, the room the full text asks for. The label's own width
                // could have been squeezed to fit, and a text cut short would then seem to stand
                // clear.
                const QRectF words = text->mapRectToScene(
                    QRectF(0, 0, text->property("implicitWidth").toDouble(), text->height()));
                const QRectF keys =
                    shortcut->mapRectToScene(QRectF(0, 0, shortcut->width(), shortcut->height()));
                const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                // At least 12 pixels must lie between the two: a text ending at x = 150 needs its
                // shortcut to start at 162 or later.
                EXPECT_LE(words.right() + 12, keys.left()) << item->property("text").toString().toStdString();
                EXPECT_LE(keys.right(), whole.right()) << item->property("text").toString().toStdString();
            }
        }
        QMetaObject::invokeMethod(menu, "close");
        // Waits on visible, not on opened: a menu stops being opened as soon as it begins to
        // close, but stays visible until it is really gone. The next menu should not open over it.
        ASSERT_TRUE(eventually([&] { return !menu->property("visible").toBool(); }));
    }
    // The map sorts its keys, so the order of these entries does not matter. A shortcut added to a
    // menu must be added here too.
    const std::map<QString, QString> expected{{"&Preferences…", "Ctrl+,"},
                                              {"&Quit", "Ctrl+Q"},
                                              {"&Close Window", "Ctrl+W"},
                                              {"&" + startLabel, "Ctrl+R"},
                                              {"&Export Readings…", "Ctrl+Shift+E"},
                                              {"&Overview", "Ctrl+1"},
                                              {"&Readings", "Ctrl+2"},
                                              {"&Preferences", "Ctrl+3"},
                                              {"&Next Page", "Ctrl+Page Down"},
                                              {"Pre&vious Page", "Ctrl+Page Up"}};
    EXPECT_EQ(shown, expected);
}

TEST_F(WindowTest, AMenuTitleLetsGoOfItsHighlightAfterEscape) {
    LoadedWindow view(world.model());
    auto* bar = view.window().property("menuBar").value<QQuickItem*>();
    ASSERT_NE(bar, nullptr);
    QQuickItem* title = nullptr;
    // Indexes start at 0, so this is the third title in the bar.
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 2));
    ASSERT_NE(title, nullptr);
    auto* menu = title->property("menu").value<QObject*>();
    // Desktops track the pointer over controls; the offscreen platform does not by default.
    bar->setProperty("hoverEnabled", true);
    title->setProperty("hoverEnabled", true);
    // Scene coordinates are relative to the window, which is what the QTest mouse calls expect.
    const QPointF centre = title->mapToScene(QPointF(title->width() / 2, title->height() / 2));
    // Escape while the pointer still rests on the title, as after a click.
    QTest::mouseMove(&view.window(), centre.toPoint());
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centre.toPoint());
    // Waits until the menu is fully open, so that the highlight is known to have been on before it
    // is expected to go off.
    ASSERT_TRUE(eventually([&] { return menu->property("opened").toBool(); }));
    EXPECT_TRUE(title->property("highlighted").toBool());
    QTest::keyClick(&view.window(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !menu->property("visible").toBool(); }));
    // The pointer has gone elsewhere meanwhile.
    QTest::mouseMove(&view.window(), QPoint(600, 400));
    // Gives the title time to learn that the pointer has left; its highlight is read just after.
    QTest::qWait(50);
    EXPECT_FALSE(title->property("highlighted").toBool());
}

TEST_F(WindowTest, ARunningSessionTurnsTheToggleIntoStopUntilItIsStopping) {
    LoadedWindow view(world.model());
    world.clock->hold(true); // the session rests between readings until released
    QMetaObject::invokeMethod(view.find("session-toggle"), "clicked");
    ASSERT_TRUE(world.model().running());
    // Both conditions are needed: the capture is over and the session rests on the held clock.
    // From here the session stays put, so the checks below do not race with a reading.
    ASSERT_TRUE(eventually([&] { return !world.model().capturing() && world.clock->pendingRests() > 0; }));
    EXPECT_EQ(view.text("session-toggle"), "Stop");
    EXPECT_TRUE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("refreshCamerasAction")->property("enabled").toBool());

    world.monitors.gate.close(); // hold the restore, so "stopping" lasts
    // The shortcut that starts a session stops a running one. The gate is already closed by now,
    // so the restore cannot finish before the stopping state is checked.
    view.press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(world.model().stopping());
    EXPECT_EQ(view.text("session-toggle"), "Stopping…");
    EXPECT_FALSE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("sessionAction")->property("enabled").toBool());
    world.monitors.gate.open();
    // The model counts as running until the restore is through, so this wait ends only after the
    // gate has been opened.
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    EXPECT_EQ(view.text("session-toggle"), startLabel);
    // The reading taken stays, so it can be exported.
    EXPECT_TRUE(view.enabled("exportButton"));
    EXPECT_TRUE(view.action("exportAction")->property("enabled").toBool());
}

TEST_F(WindowTest, NoCameraMeansNothingToStart) {
    // Emptied before the window is loaded. Both the button and the action are checked, since the
    // menu and the shortcut go through the action.
    world.cameras.clear();
    LoadedWindow view(world.model());
    EXPECT_FALSE(view.enabled("session-toggle"));
    EXPECT_FALSE(view.action("sessionAction")->property("enabled").toBool());
}

// Where no window manager places windows (or one leaves it to the program) it opens over the
// window, not in a corner of the screen.
TEST_F(WindowTest, TheAboutWindowOpensOverTheWindow) {
    LoadedWindow view(world.model());
    // Away from the screen's corner, so that a window left at the default corner would not pass
    // for one placed over this one.
    view.window().setPosition(200, 100);
    QMetaObject::invokeMethod(view.action("aboutAction"), "trigger");
    // The About window is a top-level window of its own, not an item in this one; it is read from
    // the property after the action has been triggered.
    auto* about = qobject_cast<QQuickWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(eventually([&] { return about->isVisible(); }));
    // Centres are whole pixels, so halving an odd sum can put them one apart. At x = 200 and 1060
    // wide, the centre is (200 + 1259) / 2 = 729, with the half dropped.
    EXPECT_NEAR(about->geometry().center().x(), view.window().geometry().center().x(), 1);
    EXPECT_TRUE(view.window().geometry().contains(about->geometry().topLeft()));
    about->close();
}

TEST_F(WindowTest, TestAppearanceForcesDarkAndBack) {
    LoadedWindow view(world.model());
    // Read before anything is forced, to compare with at the end. The palette belongs to the whole
    // application, so a forced one would carry over into later tests.
    const QColor system = QGuiApplication::palette().color(QPalette::Window);
    world.model().setTestAppearance("dark");
    // Lightness runs from 0 for black to 1 for white. The palette and the window's own colour are
    // checked apart, because one could follow the appearance without the other.
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
    EXPECT_LT(view.window().color().lightnessF(), 0.3);
    // The About window is one of its own: its button is drawn dark too, not in the platform's light.
    QMetaObject::invokeMethod(view.action("aboutAction"), "trigger");
    auto* about = qobject_cast<QQuickWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(eventually([&] { return about->isVisible(); }));
    // Searches depth first through the visual children and stops at the first match. It is a
    // std::function because the lambda has to call itself by name.
    std::function<QQuickItem*(QQuickItem*)> closeButton = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QStringLiteral("aboutClose")) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = closeButton(child)) {
                return found;
            }
        }
        return nullptr;
    };
    QQuickItem* close = closeButton(about->contentItem());
    ASSERT_NE(close, nullptr);
    // "palette.button" is a path through a grouped property; QObject::property() takes only a
    // plain name, so QQmlProperty resolves it.
    const QColor button = QQmlProperty::read(close, QStringLiteral("palette.button")).value<QColor>();
    EXPECT_LT(button.lightnessF(), 0.4) << button.name().toStdString();
    about->close();
    world.model().setTestAppearance("");
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), system);
}

// The window sets its controls' palette itself: a disabled button there takes the quieter fill too.
TEST_F(WindowTest, DisabledButtonsSinkTowardTheWindowInDark) {
    LoadedWindow view(world.model());
    world.model().setTestAppearance("dark");
    world.model().setPage("readings");
    auto* clear = qobject_cast<QQuickItem*>(view.find("clearSession"));
    ASSERT_NE(clear, nullptr);
    // The page changes through the model, and the button can be judged only once the readings page
    // is on screen.
    ASSERT_TRUE(eventually([&] { return clear->isVisible(); }));
    ASSERT_FALSE(clear->isEnabled()) << "no readings: nothing to clear";
    // The difference in lightness without its sign, so a fill may be lighter or darker than the
    // window.
    const auto distance = [&](const QColor& fill) {
        const QColor window = view.window().color();
        return std::abs(fill.lightnessF() - window.lightnessF());
    };
    const QColor disabled = QQmlProperty::read(clear, QStringLiteral("palette.button")).value<QColor>();
    // The application's active button colour stands for a usable button, so no enabled one is
    // needed on the page.
    const QColor usable = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    // The disabled fill must lie less than half as far from the window. With the window at 0.15
    // and a usable button at 0.35, it has to stay within 0.10 of the window.
    EXPECT_LT(distance(disabled), distance(usable) / 2)
        << disabled.name().toStdString() << " against " << usable.name().toStdString();
    world.model().setTestAppearance("");
}

// Beyond the pages (tested on their own), the window's frame and the About window say nothing in
// English in another language; names, numbers and paths are data.
TEST_F(WindowTest, TheFrameAndTheAboutWindowAreTranslatedToo) {
    // Declared before the window, so the translation is there when the texts are first made and
    // lasts until the window is gone.
    const OtherLanguage other;
    LoadedWindow view(world.model());
    QMetaObject::invokeMethod(view.action("aboutAction"), "trigger");
    auto* about = qobject_cast<QQuickWindow*>(view.window().property("aboutWindow").value<QObject*>());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(eventually([&] { return about->isVisible(); }));
    // Matches two words with something other than a slash between them. "Start Auto" matches,
    // while a single word or "usr/share" does not.
    const QRegularExpression sentence(QStringLiteral("[A-Za-z]+[^A-Za-z/]+[A-Za-z]+"));
    QStringList seen;
    // Walks the visual tree from an item down. An invisible item ends its branch, as does the page
    // area, while an item without a text property yields an empty text and its children are still
    // visited.
    std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        const QString text = item->property("text").toString();
        // The pages are walked by the page tests; paths and the camera's name are data.
        if (item->objectName() == QStringLiteral("detail")) {
            return;
        }
        if (!text.startsWith(QLatin1Char('/')) && !text.contains(QStringLiteral("Camera")) &&
            sentence.match(text).hasMatch()) {
            // This is the opening guillemet, which the test language puts around its translations;
            // a sentence without it was left in English.
            EXPECT_TRUE(text.contains(QChar(0x00AB))) << text.toStdString();
            seen << text;
        }
        for (QQuickItem* child : item->childItems()) {
            check(child);
        }
    };
    check(view.window().contentItem());
    check(about->contentItem());
    // The walk reached the frame (sidebar, toolbar, footer) and the About window's sentences.
    for (const char* expected :
         {"«Made for your desk»", "«Start Auto Brightness»", "«What it keeps on this computer»"}) {
        // Without these three, a walk that found no sentences at all would pass, since the check
        // inside it would never have run.
        EXPECT_TRUE(seen.contains(QString::fromUtf8(expected)))
            << expected << " not in " << seen.join(" | ").toStdString();
    }
    // The title belongs to the window and not to an item, so the walk does not meet it.
    EXPECT_EQ(about->title(), QStringLiteral("«About Lightwren»"));
    about->close();
}

TEST_F(WindowTest, ClosingTheWindowStopsTheSessionAndQuitsOnlyAfterTheRestore) {
    LoadedWindow view(world.model());
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    // A baseline is the evidence that a monitor has something to be put back to; without one, the
    // closed gate would have nothing to hold up.
    ASSERT_FALSE(world.model().monitorBaselines().empty());
    world.monitors.gate.close();
    // With the restore held at the gate, closing may only begin the stop. The quit count must stay
    // at 0 until the gate opens, or the application would leave with the monitors still changed.
    view.window().close();
    EXPECT_TRUE(world.model().stopping());
    EXPECT_EQ(view.quits, 0);
    world.monitors.gate.open();
    // Waits for exactly one quit, so a second one arriving at the same time would fail too.
    ASSERT_TRUE(eventually([&] { return view.quits == 1; }));
    EXPECT_FALSE(world.model().running());
}

TEST_F(WindowTest, WithTheTrayShownClosingKeepsTheApplication) {
    // The offscreen platform has no tray; pretend it has one.
    TrayMenu::trayAvailable = [] { return true; };
    LoadedWindow view(world.model());
    EXPECT_FALSE(view.shell().tray().shown()); // off on a fresh installation
    world.model().setShowMenuBar(true);
    EXPECT_TRUE(view.shell().tray().shown());
    view.window().close();
    // Lets anything queued by the close run first; a quit still waiting in the event queue would
    // otherwise go unseen by the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.quits, 0);
    view.shell().showWindow();
    EXPECT_TRUE(view.window().isVisible());
    // The hook is static and outlives this test, so the real query is put back for the tests that
    // follow.
    TrayMenu::trayAvailable = QSystemTrayIcon::isSystemTrayAvailable;
}

TEST_F(WindowTest, AWindowHiddenForAWhileIsReleasedAndComesBackAsItWas) {
    LoadedWindow view(world.model());
    view.shell().setReleaseDelay(std::chrono::milliseconds(50));
    // Set up before the window is hidden, so that the release cannot be missed.
    QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
    world.model().setPage("readings");
    // Differs from the 1060 by 760 of a fresh window, so the size check below shows that the size
    // was carried over.
    view.window().resize(1200, 820);
    QCoreApplication::processEvents();

    view.window().hide();
    ASSERT_TRUE(released.wait(2000));
    EXPECT_EQ(view.shell().window(), nullptr);
    // The model goes on meanwhile; the new window shows where it is now.
    world.worker.setLuma(0.427);
    // A whole session runs while there is no window, which shows that the model does not depend on
    // one.
    ASSERT_TRUE(runSessionToEnd(world.model()));

    view.shell().showWindow();
    ASSERT_NE(view.shell().window(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.shell().window()));
    EXPECT_EQ(view.pageShown(), "ReadingsPage");
    EXPECT_EQ(view.window().title(), "Readings");
    EXPECT_EQ(view.window().size(), QSize(1200, 820));
    EXPECT_FALSE(view.shown("readingsEmpty"));
    EXPECT_EQ(view.text("readingsCount"),
              QString("%1 readings this session").arg(world.model().readings().size()));

    // Hidden again, it goes again; and the quit paths still work without a window.
    view.window().hide();
    // wait() needs a further signal after the call, so the first release does not satisfy it.
    ASSERT_TRUE(released.wait(2000));
    view.shell().requestQuit();
    EXPECT_EQ(view.quits, 1);
}

TEST_F(WindowTest, AReleasedWindowComesBackScrolledAndFocusedAsItWasLeft) {
    // The view is kept only if the page is still the same: the old offset and focus mean nothing
    // on another page.
    struct Case {
        const char* name;
        QString pageWhileHidden; // empty: the page stays
        bool keepsView;
    };
    const Case cases[] = {
        {"same page", {}, true},
        {"page changed while hidden", "overview", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedWindow view(world.model());
        view.shell().setReleaseDelay(std::chrono::milliseconds(50));
        QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
        // The world is shared by both passes, so the page is set again each time, whatever the
        // last pass left.
        world.model().setPage("preferences");
        view.window().resize(940, 650);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.window().width() == 940; }));
        view.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view.window()));
        QTest::qWait(50); // laid out at its new width
        // A control far down the page takes the focus and scrolls into view; the page then goes
        // on a little further, the control still in view, where revealing it would not leave it.
        qobject_cast<QQuickItem*>(view.find("readLessOften"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(50);
        auto* flickable = view.property("detail", "contentItem").value<QObject*>();
        flickable->setProperty("contentY", flickable->property("contentY").toDouble() + 40);
        QTest::qWait(50);
        // Read back after the wait, not computed, because the flickable may have limited the
        // offset. The new window must match this value exactly.
        const double scrolled = flickable->property("contentY").toDouble();
        // Well away from 0, so that a view restored to its place can be told from one opened at
        // its top.
        ASSERT_GT(scrolled, 100);
        QQuickWindow* before = view.shell().window();

        view.window().hide();
        ASSERT_TRUE(released.wait(2000));
        if (!c.pageWhileHidden.isEmpty()) {
            world.model().setPage(c.pageWhileHidden);
        }
        view.shell().showWindow();
        ASSERT_NE(view.shell().window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.shell().window()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.shell().window()));
        QTest::qWait(50);
        EXPECT_NE(view.shell().window(), before);
        // Fetched again because the earlier pointer belonged to the window that has been released.
        flickable = view.property("detail", "contentItem").value<QObject*>();
        QQuickItem* focused = view.window().activeFocusItem();
        if (c.keepsView) {
            EXPECT_EQ(flickable->property("contentY").toDouble(), scrolled);
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->objectName(), "readLessOften");
            EXPECT_TRUE(focused->property("visualFocus").toBool())
                << "reached by keyboard, so it shows its ring";
        } else {
            EXPECT_EQ(flickable->property("contentY").toDouble(), 0);
            // Nothing need have the focus on the other page; only the control from the page left
            // behind must not.
            EXPECT_TRUE(focused == nullptr || focused->objectName() != "readLessOften");
        }
    }
}

TEST_F(WindowTest, AWindowShownAgainSoonIsKept) {
    LoadedWindow view(world.model());
    view.shell().setReleaseDelay(std::chrono::milliseconds(300));
    QSignalSpy released(&view.shell(), &ApplicationShell::windowReleased);
    QQuickWindow* before = view.shell().window();
    view.window().hide();
    QTest::qWait(100);
    view.shell().showWindow();
    // 100 ms hidden and 500 ms shown make 600 ms, twice the delay of 300, so a release timer still
    // running from the hide would have fired by now.
    QTest::qWait(500);
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(view.shell().window(), before);
    EXPECT_TRUE(view.window().isVisible());
}

TEST_F(WindowTest, TrayMenuFollowsTheModel) {
    LoadedWindow view(world.model());
    auto* menu = view.shell().tray().menu();
    // Leaves out separators and hidden entries, so the list is what a user would read in the menu,
    // in its order.
    const auto texts = [&] {
        QStringList shown;
        for (auto* action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible()) {
                shown << action->text();
            }
        }
        return shown;
    };
    EXPECT_EQ(texts(), (QStringList{world.model().status(), "Open Lightwren", startLabel, "Quit Lightwren"}));
    world.worker.setLuma(0.427);
    ASSERT_TRUE(runSessionToEnd(world.model()));
    // The 0.427 is shown as 42%, not as the nearest whole number, 43%. The brightness line appears
    // only once there is a reading.
    EXPECT_EQ(texts(), (QStringList{world.model().status(), "Image brightness: 42%", "Open Lightwren",
                                    startLabel, "Quit Lightwren"}));
}

TEST_F(WindowTest, SelfChecksStartWhenTheWindowComesOnScreenWithTheirFlagsOnly) {
    // Gathers the arguments of each start, so its size is also the number of starts. The callback
    // below holds a reference to it.
    std::vector<QStringList> started;
    registerSelfCheck("--ui-smoke",
                      [&](StudioModel& model, QQuickWindow& window, const QStringList& arguments) {
                          EXPECT_EQ(&model, &world.model());
                          EXPECT_TRUE(window.isVisible());
                          started.push_back(arguments);
                      });
    registerSelfCheck("--display-smoke", [&](StudioModel&, QQuickWindow&, const QStringList&) {
        ADD_FAILURE() << "started without its flag";
    });
    const QStringList arguments{"lightwren", "--ui-smoke", "/tmp/out"};
    // Loaded after the checks are registered, since they start when the window comes on screen.
    LoadedWindow view(world.model(), arguments);
    ASSERT_TRUE(eventually([&] { return !started.empty(); }));
    // Exactly one start, given the whole argument list with the program's name and the path after
    // the flag.
    EXPECT_EQ(started, std::vector<QStringList>{arguments});

    // Each time the window is shown again.
    view.window().hide();
    view.shell().showWindow();
    ASSERT_TRUE(eventually([&] { return started.size() == 2; }));
    // Replaces both callbacks before the test ends: they refer to this test's locals, and a later
    // window could otherwise call them.
    registerSelfCheck("--ui-smoke", {});
    registerSelfCheck("--display-smoke", {});
}

} // namespace
} // namespace lightwren::test
