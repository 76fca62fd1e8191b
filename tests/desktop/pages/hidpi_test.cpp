// At 200 % the window draws everything twice as large in device pixels, icons included.

#include "page_view.h"
#include "presenter_world.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

TEST(HiDpi, EverySymbolIconKeepsItsSizeBesideTheText) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "the test runs scaled to 200 %";
    StudioWorld world;
    world.connect("A", "Left", 0.5);
    takeReadings(world, {0.4});
    int icons = 0;
    for (const char* page : {"OverviewPage", "ReadingsPage", "PreferencesPage"}) {
        PageView view(world.model(), QString::fromLatin1(page));
        view.window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view.window()));
        view.settle();
        QList<QQuickItem*> items{view.root()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            items.append(item->childItems());
            if (!item->inherits("QQuickIconImage") || !item->isVisible()) {
                continue;
            }
            const QSize asked = item->property("sourceSize").toSize();
            if (asked.isEmpty()) {
                continue;
            }
            ++icons;
            // The image's own size in logical pixels: what it asked for, not twice that.
            EXPECT_EQ(item->implicitWidth(), asked.width())
                << page << " " << item->property("source").toString().toStdString();
            EXPECT_EQ(item->implicitHeight(), asked.height()) << page;
        }
    }
    EXPECT_GE(icons, 10);
}

} // namespace
} // namespace lightwren::test
