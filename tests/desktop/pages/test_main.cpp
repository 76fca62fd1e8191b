// The pages as the application draws them: a widget application (for its palette) on the offscreen
// platform with the Fusion style; times in UTC and US English.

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
    QApplication application(argc, argv);
    // The window's English texts, as a user meets them ("1 monitor", "2 monitors").
    lightwren::installTranslations(application, QLocale(QLocale::English));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
