// What the pages look like beyond their texts: controls that work through the real QML, geometry
// that must not jump or drift, disabled controls that look disabled, and text contrast.

#include "desktop/appearance.h"
#include "page_view.h"
#include "presenter_world.h"
#include "support/gnome_desktop.h"

#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string_view>

namespace lightwren::test {
namespace {

QQuickItem* item(const PageView& view, const QString& name) {
    return qobject_cast<QQuickItem*>(view.find(name));
}

QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Layouts place their items when the window draws a frame, so geometry is read from a shown window.
void show(PageView& view) {
    view.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window()));
    view.settle();
}

void redraw(PageView& view) {
    view.settle();
    view.window().requestUpdate();
    QTest::qWait(50);
}

// ---- the brightness range, moved as a user moves it ----

TEST(PreferencesSliders, ClickingATrackOrPressingAnArrowMovesTheRange) {
    StudioWorld world;
    auto& model = world.model();
    PageView preferences(model, "PreferencesPage");
    preferences.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preferences.window()));

    struct Case {
        const char* row;
        double fraction;  // where on the track to click
        double low, high; // where the value lands
        std::function<double()> value;
        int key;
        double afterKey;
    };
    const std::vector<Case> cases{
        // Dim: 5 to the bright value 80; three quarters along lands near 61.
        {"dimRoomTarget", 0.75, 52, 70, [&] { return model.minimumBrightness(); }, Qt::Key_Left, -1},
        // Bright: the dim value to 100; a tenth along lands not far above the dim value.
        {"brightRoomTarget", 0.9, 85, 100, [&] { return model.maximumBrightness(); }, Qt::Key_Left, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto* slider = qobject_cast<QQuickItem*>(preferences.inside(c.row, "QQuickSlider"));
        ASSERT_NE(slider, nullptr);
        const double before = c.value();
        const QRectF track = sceneRect(slider);
        QTest::mouseClick(&preferences.window(), Qt::LeftButton, {},
                          QPoint(int(track.left() + c.fraction * track.width()), int(track.center().y())));
        preferences.settle();
        const double clicked = c.value();
        EXPECT_NE(clicked, before);
        EXPECT_GT(clicked, c.low);
        EXPECT_LT(clicked, c.high);
        // The slider shows the model's value, and the label its whole number.
        EXPECT_NEAR(slider->property("value").toDouble(), clicked, 1e-9);

        slider->forceActiveFocus();
        QTest::keyClick(&preferences.window(), Qt::Key(c.key));
        preferences.settle();
        EXPECT_NEAR(c.value(), clicked + c.afterKey, 1e-9);
    }
    // The two ranges follow each other: the bright slider cannot go below the dim value.
    auto* bright = preferences.inside("brightRoomTarget", "QQuickSlider");
    EXPECT_DOUBLE_EQ(bright->property("from").toDouble(), model.minimumBrightness());
}

// ---- forgetting what a monitor learned ----

// Only a monitor that learned something offers it; the question names the monitor and what goes,
// Cancel (which has the focus) keeps it, and Forget forgets that monitor alone.
TEST(ForgetLearned, AsksFirstAndForgetsOnlyThatMonitor) {
    StudioWorld world;
    world.connect("A", "BenQ PD2705Q Designer Monitor With Long Name", 0.5);
    world.connect("B", "Right", 0.5);
    auto& model = world.model();
    ASSERT_TRUE(finishes(model.adjustMonitors(0.5)));
    for (const char* id : {"A", "B"}) {
        world.monitors.update(id, [](auto& monitor) { monitor.level = 0.7; });
    }
    ASSERT_TRUE(finishes(model.adjustMonitors(0.5)));
    ASSERT_FALSE(model.curveOf("A").points().empty());
    ASSERT_FALSE(model.curveOf("B").points().empty());
    PageView preferences(model, "PreferencesPage");
    show(preferences);
    EXPECT_FALSE(item(preferences, "learnedName-A")->property("truncated").toBool());

    auto* dialog = preferences.find("forgetDialog");
    const auto ask = [&] {
        auto* button = item(preferences, "forget-A");
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(&preferences.window(), Qt::LeftButton, {}, sceneRect(button).center().toPoint());
        ASSERT_TRUE(eventually([&] { return dialog->property("opened").toBool(); }, 5000));
    };
    ask();
    EXPECT_EQ(preferences.text("forgetTitle"),
              "Forget what was learned for BenQ PD2705Q Designer Monitor With Long Name?");
    EXPECT_EQ(preferences.text("forgetDetails"),
              "The levels you set by hand on this monitor are forgotten, with every webcam. It then follows "
              "the room again from the level it has now.");
    EXPECT_EQ(preferences.window().activeFocusItem(), item(preferences, "forgetCancel"));
    QTest::keyClick(&preferences.window(), Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return !dialog->property("visible").toBool(); }, 5000));
    EXPECT_FALSE(model.curveOf("A").points().empty()) << "cancelled";

    ask();
    auto* forget = item(preferences, "forgetConfirm");
    QTest::mouseClick(&preferences.window(), Qt::LeftButton, {}, sceneRect(forget).center().toPoint());
    ASSERT_TRUE(eventually([&] { return !dialog->property("visible").toBool(); }, 5000));
    preferences.settle();
    EXPECT_TRUE(model.curveOf("A").points().empty());
    EXPECT_FALSE(model.curveOf("B").points().empty()) << "only A forgets";
    EXPECT_FALSE(item(preferences, "forget-A")->isVisible()) << "nothing left to forget";
    EXPECT_TRUE(item(preferences, "forget-B")->isVisible());
}

// ---- geometry ----

TEST(PageGeometry, TheLightCardKeepsItsHeightWhileCapturing) {
    StudioWorld world;
    takeReadings(world, {0.4});
    PageView overview(world.model(), "OverviewPage");
    show(overview);
    // The display card above grows a status line while a session runs; what lies below the light
    // card keeps its distance from it.
    const auto historyOffset = [&] {
        return sceneRect(item(overview, "historyCard")).top() - sceneRect(item(overview, "lightCard")).top();
    };
    const double idle = item(overview, "lightCard")->height();
    const double historyTop = historyOffset();
    holdInCapture(world);
    redraw(overview);
    ASSERT_TRUE(overview.shown("captureIndicator"));
    EXPECT_EQ(item(overview, "lightCard")->height(), idle);
    EXPECT_EQ(historyOffset(), historyTop);
    world.worker.gate.open();
    world.model().requestStop();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST(PageGeometry, TheCaptureIndicatorIsDrawnAtItsSizeWhileCapturing) {
    StudioWorld world;
    takeReadings(world, {0.4});
    PageView overview(world.model(), "OverviewPage");
    show(overview);
    EXPECT_FALSE(overview.shown("captureIndicator"));
    holdInCapture(world);
    redraw(overview);
    ASSERT_TRUE(overview.shown("captureIndicator"));

    auto* indicator = item(overview, "captureIndicator");
    const QRectF box = sceneRect(indicator);
    EXPECT_GE(box.width(), 10);
    EXPECT_GE(box.height(), 10);
    int spokes = 0;
    for (QQuickItem* part : indicator->childItems()) {
        if (part->inherits("QQuickRectangle")) {
            ++spokes;
            EXPECT_TRUE(part->isVisible());
            EXPECT_GE(part->width(), 1);
            EXPECT_GE(part->height(), 2);
            EXPECT_GT(part->opacity(), 0.2);
        }
    }
    EXPECT_GE(spokes, 4);

    // What reaches the screen spans the indicator, not a dot in its middle: the pixels that differ
    // from the card around it.
    const QImage shot = overview.window().grabWindow();
    const QRect around = box.toAlignedRect().adjusted(-3, -3, 3, 3);
    const QColor card = shot.pixelColor(around.topLeft());
    QRect drawn;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            const int difference = std::abs(pixel.red() - card.red()) +
                                   std::abs(pixel.green() - card.green()) +
                                   std::abs(pixel.blue() - card.blue());
            if (difference > 48) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_GE(drawn.width(), 9) << "drawn " << drawn.width() << "x" << drawn.height();
    EXPECT_GE(drawn.height(), 9) << "drawn " << drawn.width() << "x" << drawn.height();

    world.worker.gate.open();
    world.model().requestStop();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST(PageGeometry, DisplayStatesSitLevelWithTheirMonitorNames) {
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    world.connect("B", "Right With A Name Long Enough", 0.5);
    world.monitors.update("B", [](auto& monitor) { monitor.failRead = true; });
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    PageView overview(world.model(), "OverviewPage");
    show(overview);
    for (const QString id : {"A", "B"}) {
        SCOPED_TRACE(id.toStdString());
        auto* toggle = item(overview, "display-toggle-" + id);
        auto* state = qobject_cast<QQuickItem*>(overview.find("displayState-" + id));
        // The name's text and the state's first line share a centre line.
        auto* name = qobject_cast<QQuickItem*>(overview.inside("display-toggle-" + id, "QQuickText"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(toggle, nullptr);
        const double nameCentre = sceneRect(name).center().y();
        const double lineHeight = state->height() / std::max(1, state->property("lineCount").toInt());
        const double stateCentre = sceneRect(state).top() + lineHeight / 2;
        EXPECT_NEAR(stateCentre, nameCentre, 1.5);
    }
}

// The text of the tooltip shown in the window, if any: popups draw their items in the window's overlay.
QString shownToolTip(QQuickItem* item) {
    QObject* popup = item->parent();
    if (popup != nullptr && popup->inherits("QQuickToolTip") && popup->property("visible").toBool()) {
        return popup->property("text").toString();
    }
    for (QQuickItem* child : item->childItems()) {
        if (const QString text = shownToolTip(child); !text.isEmpty()) {
            return text;
        }
    }
    return {};
}

QString shownToolTip(PageView& view) {
    return shownToolTip(view.window().contentItem());
}

// A monitor's name is cut only when the row cannot hold it beside its state, wrapped; then it ends
// in "…" and its tooltip holds it whole. Nothing reaches past the card.
TEST(PageGeometry, MonitorNamesShowWholeWhereTheRowHoldsThem) {
    const QString fits = "BenQ PD2705Q Designer Monitor With Long Name";
    const QString tooLong =
        "BenQ PD2705Q Designer Monitor With A Name Far Longer Than Any Row Could Ever Hold";
    StudioWorld world;
    world.connect("A", fits.toStdString(), 0.5);
    world.connect("B", tooLong.toStdString(), 0.5);
    world.connect("C", "LG", 0.5);
    for (const char* id : {"A", "B"}) {
        world.monitors.update(id, [](auto& monitor) { monitor.failRead = true; });
    }
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    PageView overview(world.model(), "OverviewPage");
    show(overview);
    const QRectF card = sceneRect(item(overview, "displayControlCard"));
    struct Case {
        QString id;
        QString name;
        bool cut;
        bool stateWraps;
    };
    const std::vector<Case> cases{
        {"A", fits, false, true}, {"B", tooLong, true, true}, {"C", "LG", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        auto* name = item(overview, "displayName-" + c.id);
        auto* state = item(overview, "displayState-" + c.id);
        ASSERT_TRUE(name && state);
        EXPECT_EQ(name->property("truncated").toBool(), c.cut);
        EXPECT_EQ(state->property("lineCount").toInt() > 1, c.stateWraps);
        EXPECT_LE(sceneRect(state).right(), card.right() - 1);
        EXPECT_LE(sceneRect(name).right(), sceneRect(state).left());

        const QPointF over = sceneRect(name).center();
        QTest::mouseMove(&overview.window(), over.toPoint());
        if (c.cut) {
            EXPECT_TRUE(eventually([&] { return shownToolTip(overview) == c.name; }, 5000));
        } else {
            QTest::qWait(700); // past the tooltip's delay: none comes for a name shown whole
            EXPECT_EQ(shownToolTip(overview), "");
        }
        QTest::mouseMove(&overview.window(), QPoint(1, 1));
    }
}

// Every shown text of the item lies inside `bounds` and, unless it ends in "…", within its own
// item, so nothing runs under a neighbour or past a card.
void expectTextsFit(QQuickItem* item, const QRectF& bounds, const std::string& where) {
    if (!item->isVisible()) {
        return;
    }
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
        const QString text = item->property("text").toString();
        const QRectF rect = sceneRect(item);
        EXPECT_LE(rect.right(), bounds.right() + 0.5) << where << ": " << text.toStdString();
        EXPECT_GE(rect.left(), bounds.left() - 0.5) << where << ": " << text.toStdString();
        if (item->property("elide").toInt() == Qt::ElideNone) {
            EXPECT_LE(item->property("contentWidth").toDouble(), item->width() + 0.5)
                << where << ": " << text.toStdString();
        }
    }
    for (QQuickItem* child : item->childItems()) {
        expectTextsFit(child, bounds, where);
    }
}

// At the smallest window's page width, in English and in a language 40 % wordier, with long camera
// and monitor names and a monitor's error.
TEST(PageGeometry, EveryTextFitsInEnglishAndInAWordierLanguage) {
    StudioWorld world;
    world.cameras = {
        {"cam-1", "Logitech BRIO Ultra HD Pro Business Webcam with a very long product name", true, false}};
    world.connect("A", "BenQ PD2705Q Designer Monitor With Long Name", 0.5);
    world.connect("B", "LG", 0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    world.model().refreshCameras();
    takeReadings(world, {0.4, 0.6});
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    world.monitors.update("B", [](auto& monitor) { monitor.level = 0.8; });
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    for (const bool wordier : {false, true}) {
        std::optional<WordierLanguage> language;
        if (wordier) {
            language.emplace();
        }
        for (const char* page : {"OverviewPage", "ReadingsPage", "PreferencesPage"}) {
            const std::string where = std::string(page) + (wordier ? ", wordier" : ", English");
            PageView view(world.model(), page, 660);
            show(view);
            expectTextsFit(view.root(), sceneRect(view.root()), where);
        }
    }
}

TEST(PageGeometry, TheSamplingPickersLineUp) {
    StudioWorld world;
    PageView overview(world.model(), "OverviewPage");
    show(overview);
    const QRectF interval =
        sceneRect(qobject_cast<QQuickItem*>(overview.inside("intervalPicker", "QQuickComboBox")));
    const QRectF minutes =
        sceneRect(qobject_cast<QQuickItem*>(overview.inside("minutesPicker", "QQuickComboBox")));
    EXPECT_EQ(interval.left(), minutes.left());
    EXPECT_EQ(interval.right(), minutes.right());
}

TEST(PageGeometry, ALongCameraNameEndsInAnEllipsis) {
    StudioWorld world;
    world.cameras = {
        {"cam-1", "Logitech BRIO Ultra HD Pro Business Webcam with a very long product name", true, false}};
    world.model().refreshCameras();
    PageView overview(world.model(), "OverviewPage");
    QObject* shown = overview.find("camera-picker")->property("contentItem").value<QObject*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->property("elide").toInt(), int(Qt::ElideRight));
    EXPECT_TRUE(shown->property("truncated").toBool());
    // The list of choices holds it whole.
    QObject* picker = overview.find("camera-picker");
    auto* popup = picker->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    const QFontMetricsF metrics(picker->property("font").value<QFont>());
    EXPECT_GT(popup->property("width").toDouble(),
              metrics.horizontalAdvance(
                  "Logitech BRIO Ultra HD Pro Business Webcam with a very long product name"));
    // A short one is shown whole.
    world.cameras = {{"cam-1", "Desk Camera", true, false}};
    world.model().refreshCameras();
    overview.settle();
    EXPECT_FALSE(shown->property("truncated").toBool());
}

// ---- the learned curve ----

// "Now" reads clearly wherever the room is and whatever the curve does: beside its line, clear of
// the plot the curve is drawn in and of every axis label.
TEST(CurveChart, TheNowLabelSitsOverItsLineClearOfTheCurveAndTheAxes) {
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    takeReadings(world, {0.5});
    // The pass gives the monitor the curve it follows.
    ASSERT_TRUE(finishes(world.model().adjustMonitors(0.5)));
    PageView overview(world.model(), "OverviewPage", 940);
    ASSERT_TRUE(overview.shown("displayCurve-A"));
    QQuickItem* chart = item(overview, "displayCurve-A");
    ASSERT_NE(chart, nullptr);
    const auto flat = [](double level) {
        return QVariantList{QVariantMap{{"x", 0.0}, {"y", level}}, QVariantMap{{"x", 1.0}, {"y", level}}};
    };
    const auto rectOf = [&](const char* name) { return sceneRect(item(overview, name)); };
    for (const double now : {0.0, 0.03, 0.5, 0.97, 1.0}) {
        for (const double level : {0.0, 50.0, 100.0}) {
            SCOPED_TRACE(QStringLiteral("now %1, curve at %2").arg(now).arg(level).toStdString());
            chart->setProperty("now", now);
            chart->setProperty("line", flat(level));
            overview.settle();
            ASSERT_TRUE(overview.shown("curveNowLabel"));
            const QRectF label = rectOf("curveNowLabel");
            const QRectF line = rectOf("curveNow");
            EXPECT_LE(label.left(), line.center().x());
            EXPECT_GE(label.right(), line.center().x());
            EXPECT_LE(label.bottom(), rectOf("curvePlot").top());
            EXPECT_TRUE(sceneRect(chart).contains(label));
            // The line, caps included, stays inside the plot's edge (1 px) at both ends and levels.
            const QRectF inside = rectOf("curvePlot").adjusted(1, 1, -1, -1);
            const double half = chart->property("lineWidth").toDouble() / 2;
            for (const QVariant& point : chart->property("linePath").toList()) {
                const QPointF at = chart->mapToScene(point.toPointF());
                EXPECT_TRUE(inside.contains(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half)))
                    << at.x() << "," << at.y() << " in " << inside.left() << ".." << inside.right() << ", "
                    << inside.top() << ".." << inside.bottom();
            }
            for (const char* axis :
                 {"curveDimLabel", "curveBrightLabel", "curveScale0", "curveScale50", "curveScale100"}) {
                EXPECT_FALSE(label.intersects(rectOf(axis))) << axis;
            }
        }
    }
}

// ---- the readings table ----

// Where each cell's text is drawn: left-aligned at its start, right-aligned at its end.
std::vector<std::pair<double, double>> textSpans(QQuickItem* cells) {
    std::vector<std::pair<double, double>> spans;
    for (QQuickItem* cell : cells->childItems()) {
        if (!cell->inherits("QQuickText") || !cell->isVisible()) {
            continue;
        }
        const QRectF box = sceneRect(cell);
        const double text = cell->property("implicitWidth").toDouble();
        const bool right = cell->property("horizontalAlignment").toInt() == Qt::AlignRight;
        spans.emplace_back(right ? box.right() - text : box.left(), right ? box.right() : box.left() + text);
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

// At the smallest and a wide window the columns line up under their headings, no text is cut, and
// the space between columns is shared out rather than left in one gap after the time.
TEST(ReadingsTableLayout, ColumnsLineUpUncutAndShareTheWidth) {
    StudioWorld world;
    takeReadings(world, {0.4, 0.75});
    for (const int width : {680, 1140}) {
        SCOPED_TRACE(width);
        PageView readings(world.model(), "ReadingsPage", width);
        show(readings);
        const auto heading = textSpans(item(readings, "readingsHeading"));
        const QString id = QString::fromStdString(world.model().readings().back().id);
        auto* row = item(readings, "reading-" + id);
        ASSERT_NE(row, nullptr);
        QQuickItem* rowCells = row->childItems().first();
        const auto cells = textSpans(rowCells);
        ASSERT_EQ(heading.size(), 5u);
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_NEAR(heading[0].first, cells[0].first, 1) << "time starts under its heading";
        for (std::size_t column = 1; column < 5; ++column) {
            EXPECT_NEAR(heading[column].second, cells[column].second, 1) << "column " << column;
        }
        for (QQuickItem* cell : rowCells->childItems()) {
            EXPECT_LE(cell->property("implicitWidth").toDouble(), cell->width() + 0.5)
                << cell->property("text").toString().toStdString() << " is cut";
        }
        std::vector<double> gaps;
        for (std::size_t column = 1; column < 5; ++column) {
            gaps.push_back(cells[column].first - cells[column - 1].second);
        }
        const auto [narrowest, widest] = std::minmax_element(gaps.begin(), gaps.end());
        EXPECT_GE(*narrowest, 16) << "columns stand apart";
        EXPECT_LE(*widest, 2.5 * *narrowest)
            << "one gap takes the width: " << *widest << " vs " << *narrowest;
    }
}

// ---- what the display card says ----

// Decided on the status's value: the same in English and after the language changed meanwhile.
TEST(DisplayStatus, ANewSessionDoesNotShowTheLastOnesStop) {
    for (const bool switchLanguage : {false, true}) {
        SCOPED_TRACE(switchLanguage ? "language switched after the stop" : "English");
        StudioWorld world;
        world.connect("A", "Left", 0.5);
        auto& model = world.model();
        world.clock->hold(true);
        model.start();
        ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
        model.requestStop();
        ASSERT_TRUE(eventually([&] { return !model.running(); }));
        ASSERT_EQ(model.controlStatus(), ControlStatus{ControlStatus::Kind::Restored});

        std::optional<OtherLanguage> other;
        if (switchLanguage) {
            other.emplace();
        }
        PageView overview(model, "OverviewPage");
        world.worker.gate.close();
        model.start();
        ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
        overview.settle();
        EXPECT_FALSE(overview.shown("controlStatus"));

        // Once the session's own first pass has run, its status shows, in the language of the day.
        world.worker.gate.open();
        ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
        overview.settle();
        EXPECT_TRUE(overview.shown("controlStatus"));
        EXPECT_EQ(model.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));
        EXPECT_EQ(overview.text("controlStatus"),
                  switchLanguage ? "«Following 1 display(s)»" : "Following 1 display");
        model.requestStop();
        ASSERT_TRUE(eventually([&] { return !model.running(); }));
    }
}

// ---- disabled controls ----

double contrast(const QColor& text, const QColor& background);

QColor textColour(const PageView& view, const QString& name) {
    return view.inside(name, "QQuickText")->property("color").value<QColor>();
}

TEST(DisabledControls, LookDisabled) {
    StudioWorld world;
    PageView overview(world.model(), "OverviewPage");
    // No reading: nothing to mark.
    ASSERT_FALSE(overview.enabled("markDim"));
    const QColor disabledMark = textColour(overview, "markDim");
    const auto iconColour = [&] {
        return QQmlProperty::read(overview.find("refreshCameras"), "icon.color").value<QColor>();
    };
    const QColor refreshIdle = iconColour();

    takeReadings(world, {0.4});
    overview.settle();
    ASSERT_TRUE(overview.enabled("markDim"));
    EXPECT_LT(disabledMark.alphaF(), textColour(overview, "markDim").alphaF());

    holdInCapture(world);
    overview.settle();
    ASSERT_FALSE(overview.enabled("refreshCameras"));
    EXPECT_LT(iconColour().alphaF(), refreshIdle.alphaF());
    // The settings in force stay readable on their card while the session locks their pickers.
    const QColor card = QApplication::palette().color(QPalette::Base);
    for (const char* picker : {"camera-picker", "intervalPicker", "minutesPicker"}) {
        auto* box = qobject_cast<QQuickItem*>(overview.inside(picker, "QQuickComboBox"));
        if (box == nullptr) {
            box = item(overview, picker);
        }
        ASSERT_NE(box, nullptr) << picker;
        EXPECT_FALSE(box->isEnabled()) << picker;
        auto* shown = box->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr) << picker;
        EXPECT_FALSE(shown->property("text").toString().isEmpty()) << picker;
        EXPECT_GE(contrast(shown->property("color").value<QColor>(), card), 4.5) << picker;
    }
    world.worker.gate.open();
    world.model().requestStop();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

// ---- contrast ----

QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `top` with its opacity laid over an opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double contrast(const QColor& text, const QColor& background) {
    const QColor seen = over(text, background);
    const double a = luminance(seen);
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

class Contrast : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        system_ = QApplication::palette();
        QApplication::setPalette(paletteForAppearance(QString::fromLatin1(GetParam()), system_));
    }
    void TearDown() override { QApplication::setPalette(system_); }
    QPalette system_;
};

TEST_P(Contrast, TextAndOutlinesReadOnEveryBackground) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Lightwren\nQtObject { readonly property QtObject theme: Theme }",
                      QUrl());
    std::unique_ptr<QObject> holder(component.create());
    ASSERT_TRUE(holder) << component.errorString().toStdString();
    auto* theme = holder->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    const auto colour = [&](const char* name) { return theme->property(name).value<QColor>(); };
    ASSERT_EQ(theme->property("dark").toBool(), std::string(GetParam()) == "dark");

    const QColor window = colour("window");
    const QColor card = colour("controlBackground");
    const std::vector<std::pair<const char*, QColor>> backgrounds{
        {"card", card},
        {"window", window},
        {"sidebar", over(colour("sidebar"), window)},
        {"status pill", over(faded(colour("quaternaryFill"), 0.5), window)},
        {"banner", over(faded(colour("orange"), 0.08), window)},
        {"light card", over(faded(colour("orange"), 0.07), card)},
    };
    struct Pair {
        const char* foreground;
        double least;
    };
    const std::vector<Pair> pairs{{"primary", 4.5},
                                  {"secondary", 4.5},
                                  {"warningText", 4.5},
                                  {"controlOutline", 3.0},
                                  {"focusRing", 3.0}};
    for (const auto& pair : pairs) {
        for (const auto& [where, background] : backgrounds) {
            EXPECT_GE(contrast(colour(pair.foreground), background), pair.least)
                << pair.foreground << " on " << where;
        }
    }
    // The chart is a graphic on its card; the session toggle's label is text on its own fill.
    EXPECT_GE(contrast(colour("chartLine"), card), 3.0) << "the chart's line";
    EXPECT_GE(contrast(colour("prominentText"), colour("prominentFill")), 4.5)
        << "the session toggle's label";
}

// The edges of the buttons, pickers and slider handles a user can use, as the pages really draw them.
TEST_P(Contrast, UsableButtonsPickersAndSlidersShowTheirEdge) {
    StudioWorld world;
    takeReadings(world, {0.3, 0.6}); // something to mark, clear and export
    const QColor card = QApplication::palette().color(QPalette::Base);
    // System Settings is offered only where the desktop has camera privacy settings.
    GnomeDesktop gnome;
    int checked = 0;
    for (const char* page : {"OverviewPage", "ReadingsPage", "PreferencesPage"}) {
        PageView view(world.model(), QString::fromLatin1(page));
        // Controls take a palette change as the window does when the appearance changes.
        QApplication::setPalette(system_);
        QApplication::setPalette(paletteForAppearance(QString::fromLatin1(GetParam()), system_));
        view.settle();
        QList<QQuickItem*> items{view.root()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            items.append(item->childItems());
            if (item->inherits("QQuickSlider") && item->isVisible() && item->isEnabled()) {
                ++checked;
                auto* handle = item->property("handle").value<QQuickItem*>();
                ASSERT_NE(handle, nullptr);
                const QColor edge = QQmlProperty::read(handle, "border.color").value<QColor>();
                EXPECT_GE(contrast(edge, card), 3.0)
                    << page << " slider handle " << edge.name().toStdString();
                continue;
            }
            const bool control = item->inherits("QQuickButton") || item->inherits("QQuickComboBox");
            auto* background = item->property("background").value<QQuickItem*>();
            if (!control || !item->isVisible() || !item->isEnabled() || !background ||
                !background->isVisible()) {
                continue;
            }
            ++checked;
            const QColor edge = QQmlProperty::read(background, "border.color").value<QColor>();
            EXPECT_GE(contrast(edge, card), 3.0)
                << page << " " << item->objectName().toStdString() << " "
                << edge.name(QColor::HexArgb).toStdString() << " on " << card.name().toStdString() << " "
                << item->metaObject()->className();
        }
    }
    // Mark dim and bright, the three pickers, Clear and Export, System Settings, the two sliders.
    EXPECT_GE(checked, 10);
}

// A disabled button sits quieter than a usable one: its fill nearer the card, its label fainter,
// yet still legible.
TEST_P(Contrast, DisabledButtonsAreQuieterThanUsableOnes) {
    StudioWorld world;
    PageView view(world.model(), "ReadingsPage");
    QApplication::setPalette(system_);
    QApplication::setPalette(paletteForAppearance(QString::fromLatin1(GetParam()), system_));
    // The readings page's buttons sit on the window.
    const QColor behind = QApplication::palette().color(QPalette::Window);
    const auto look = [&] {
        view.settle();
        auto* button = item(view, "clearSession");
        auto* background = button->property("background").value<QQuickItem*>();
        // The style paints the fill as a gradient (with none, its plain colour): judged at its middle.
        const auto stop = [&](int index) {
            auto* gradient = background->property("gradient").value<QObject*>();
            const QQmlListReference stops(gradient, "stops");
            QObject* at = stops.isValid() && stops.count() > index ? stops.at(index) : nullptr;
            return (at ? at : background)->property("color").value<QColor>();
        };
        const QColor top = stop(0), bottom = stop(1);
        const QColor fill =
            QColor::fromRgbF((top.redF() + bottom.redF()) / 2, (top.greenF() + bottom.greenF()) / 2,
                             (top.blueF() + bottom.blueF()) / 2);
        const QColor label =
            button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
        const QColor edge = QQmlProperty::read(background, "border.color").value<QColor>();
        return std::tuple{button->isEnabled(), fill, label, edge};
    };
    const auto [disabledNow, disabledFill, disabledLabel, disabledEdge] = look();
    ASSERT_FALSE(disabledNow) << "no readings yet: nothing to clear";
    takeReadings(world, {0.4});
    const auto [enabledNow, enabledFill, enabledLabel, enabledEdge] = look();
    ASSERT_TRUE(enabledNow);
    // In light the usable fill is all but the window's colour already: there, never louder.
    const bool dark = std::string_view(GetParam()) == "dark";
    EXPECT_LE(contrast(disabledFill, behind), contrast(enabledFill, behind) - (dark ? 0.1 : 0.0))
        << GetParam() << " disabled fill " << disabledFill.name().toStdString() << ", usable "
        << enabledFill.name().toStdString() << " on " << behind.name().toStdString();
    EXPECT_LT(contrast(disabledLabel, disabledFill), contrast(enabledLabel, enabledFill));
    EXPECT_LT(contrast(disabledEdge, behind), contrast(enabledEdge, behind));
    EXPECT_GE(contrast(disabledLabel, disabledFill), 2.0) << "a disabled label still reads";
}

INSTANTIATE_TEST_SUITE_P(Appearances, Contrast, testing::Values("light", "dark"));

} // namespace
} // namespace lightwren::test
