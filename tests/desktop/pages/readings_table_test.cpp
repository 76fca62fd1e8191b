// The readings table inside a scroll view makes only the rows near what is in view, and each row it
// makes shows the reading of its place, also after scrolling and after a new reading.

#include "desktop/symbol_icons.h"
#include "presenter_world.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace lightwren::test {
namespace {

class ScrolledReadings {
public:
    explicit ScrolledReadings(StudioModel& model) : model_(model) {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
        QQmlComponent component(&engine_);
        component.setData(R"(
            import QtQuick
            import Lightwren
            Flickable {
                id: view
                required property StudioModel model
                width: 900; height: 600
                contentWidth: width; contentHeight: page.implicitHeight
                ReadingsPage { id: page; width: view.width; model: view.model }
            })",
                          QUrl(QStringLiteral("qrc:/scrolled-readings.qml")));
        view_ = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        if (view_ == nullptr) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window_.resize(900, 600);
        view_->setParentItem(window_.contentItem());
        view_->setParent(&window_);
        // Lists make their rows when the window polishes them, which it does while shown.
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
        settle();
    }

    void settle() {
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void scrollTo(double y) {
        view_->setProperty("contentY", y);
        settle();
    }

    // Each row made: its place in the table (0 is the top row) from where it is drawn, and the
    // reading it shows. Fails the test where the two disagree; returns the places.
    std::set<int> checkRows() {
        auto* list = view_->findChild<QQuickItem*>(QStringLiteral("readingRows"));
        auto* table = view_->findChild<QQuickItem*>(QStringLiteral("readingsTable"));
        EXPECT_TRUE(list && table);
        if (!list || !table) {
            return {};
        }
        const double rowHeight = table->property("rowHeight").toDouble();
        const auto& readings = model_.readings();
        std::set<int> places;
        auto* rows = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* row : rows ? rows->childItems() : QList<QQuickItem*>{}) {
            if (!row->objectName().startsWith(QStringLiteral("reading-")) || !row->isVisible()) {
                continue;
            }
            const double y = row->mapToItem(list->parentItem(), QPointF(0, 0)).y();
            const int place = static_cast<int>(std::lround(y / rowHeight));
            EXPECT_NEAR(y, place * rowHeight, 0.5);
            EXPECT_GE(place, 0);
            EXPECT_LT(place, static_cast<int>(readings.size()));
            if (place >= 0 && place < static_cast<int>(readings.size())) {
                EXPECT_EQ(row->objectName().mid(8).toStdString(), readings[readings.size() - 1 - place].id)
                    << "row at place " << place;
            }
            places.insert(place);
        }
        return places;
    }

    // The places of the rows that overlap the scroll view's visible part.
    std::pair<int, int> placesInView() {
        auto* list = view_->findChild<QQuickItem*>(QStringLiteral("readingRows"));
        auto* table = view_->findChild<QQuickItem*>(QStringLiteral("readingsTable"));
        const double rowHeight = table->property("rowHeight").toDouble();
        const double top = list->parentItem()->mapFromItem(view_, QPointF(0, 0)).y();
        const int count = static_cast<int>(model_.readings().size());
        const int first = std::clamp(static_cast<int>(std::floor(top / rowHeight)), 0, count);
        const int last =
            std::clamp(static_cast<int>(std::ceil((top + view_->height()) / rowHeight)), 0, count);
        return {first, last};
    }

    void expectEveryRowInViewMade() {
        const auto made = checkRows();
        const auto [first, last] = placesInView();
        for (int place = first; place < last; ++place) {
            EXPECT_TRUE(made.count(place)) << "no row at place " << place;
        }
        EXPECT_LT(made.size(), 100u) << "rows far from the view were made";
    }

private:
    StudioModel& model_;
    QQmlEngine engine_;
    QQuickWindow window_;
    QQuickItem* view_ = nullptr;
};

TEST(ReadingsTable, AFullListMakesOnlyTheRowsNearTheViewAndEachShowsItsReading) {
    StudioWorld world;
    fillReadings(world, static_cast<int>(StudioModel::maximumReadings), 0.4);
    ASSERT_EQ(world.model().readings().size(), StudioModel::maximumReadings);
    ScrolledReadings view(world.model());
    {
        SCOPED_TRACE("at the top");
        view.expectEveryRowInViewMade();
        EXPECT_TRUE(view.checkRows().count(0));
    }
    view.scrollTo(6000);
    {
        SCOPED_TRACE("scrolled into the middle");
        view.expectEveryRowInViewMade();
    }
    // One more: the newest row comes on top, the oldest leaves, and the rows in view move down.
    takeReadings(world, {0.7});
    view.settle();
    {
        SCOPED_TRACE("after a new reading");
        ASSERT_EQ(world.model().readings().size(), StudioModel::maximumReadings);
        view.expectEveryRowInViewMade();
    }
    view.scrollTo(0);
    {
        SCOPED_TRACE("back at the top");
        view.expectEveryRowInViewMade();
        EXPECT_TRUE(view.checkRows().count(0));
    }
}

} // namespace
} // namespace lightwren::test
