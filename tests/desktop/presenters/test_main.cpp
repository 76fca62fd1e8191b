// A GUI application (screens, QML) on the offscreen platform; settings in a throw-away home; times of
// day in UTC and in US English, so their texts can be written down.

#include "studio/translations.h"
#include "support/throwaway_home.h"

#include <QGuiApplication>
#include <QLocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    lightwren::test::ThrowawayHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
    QGuiApplication application(argc, argv);
    // The window's English texts, as a user meets them ("1 monitor", "2 monitors").
    lightwren::installTranslations(application, QLocale(QLocale::English));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
