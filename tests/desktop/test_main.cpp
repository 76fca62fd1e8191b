// The window and the tray need a QApplication; settings go to a throw-away home.

#include "studio/translations.h"
#include "support/throwaway_home.h"

#include <QApplication>
#include <QQuickStyle>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    lightwren::test::ThrowawayHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    // The window's English texts, as a user meets them ("1 monitor", "2 monitors").
    lightwren::installTranslations(application, QLocale(QLocale::English));
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
