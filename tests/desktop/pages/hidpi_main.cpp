// The page tests again at 200 %, scaled the way the build asks: every icon, row and line must keep
// its place and its proportion to the text.

#include "studio/translations.h"
#include "support/throwaway_home.h"

#include <QApplication>
#include <QLocale>
#include <QQuickStyle>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    lightwren::test::ThrowawayHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("TZ", "UTC", 1);
    setenv(LIGHTWREN_SCALE_VARIABLE, "2", 1);
    QApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The window's English texts, as at 100 % ("1 display", not "1 display(s)").
    lightwren::installTranslations(application, QLocale(QLocale::English));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
