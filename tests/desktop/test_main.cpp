// The window and the tray need a QApplication; settings go to a throw-away home.

#include "support/temp_dir.h"

#include <QApplication>
#include <QQuickStyle>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    lightwren::test::TempDir home;
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
