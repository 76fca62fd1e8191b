// Renders every page in light and dark at the smallest and a large window size, with a long camera
// name, five monitors in different states and a full chart, for a person to look at.
//
// Usage: page_screenshots DIR [--empty | --troubled | --long-texts]   (needs a display: run it under
// xvfb-run). With --empty the model has no camera, monitor or reading; with --troubled the overview
// alone shows the banner of an export that failed; with --long-texts every window text is about 40 %
// longer, as in a wordier language.

#include "desktop/appearance.h"
#include "desktop/symbol_icons.h"
#include "presenter_world.h"
#include "studio/translations.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

using namespace lightwren;
using namespace lightwren::test;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(30);
    }
}

// Items of repeated delegates and popups are not all QObject children of the window.
QObject* findNamed(QObject* object, const QString& name) {
    if (object->objectName() == name) {
        return object;
    }
    for (QObject* child : object->children()) {
        if (QObject* found = findNamed(child, name)) {
            return found;
        }
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findNamed(child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

void fillWorld(StudioWorld& world) {
    world.cameras = {
        {"cam-1", "Logitech BRIO Ultra HD Pro Business Webcam with a very long product name", true, false},
        {"cam-2", "Room Camera", false, false}};
    const char* names[] = {"DELL U2720Q", "LG HDR 4K", "BenQ PD2705Q Designer Monitor With Long Name",
                           "ASUS PA278QV", "Samsung S27R650"};
    for (int i = 0; i < 5; ++i) {
        world.connect(std::string("D") + char('1' + i), names[i], 0.3 + 0.1 * i);
    }
    // Refuses every level, and sits where no pass would leave it: a pass only writes a level that
    // differs from the monitor's, and a pass with nothing to write clears an old error.
    world.monitors.update("D3", [](auto& monitor) {
        monitor.failSet = true;
        monitor.level = 0.9;
    });
    // Behind an adapter that garbles its EDID: named by its connector.
    world.displays.push_back({"D6", "HDMI-A-2", true});
    world.monitors.add("D6", {.level = 0.6});
}

} // namespace

int main(int argc, char** argv) {
    const bool empty = argc == 3 && std::string_view(argv[2]) == "--empty";
    const bool troubled = argc == 3 && std::string_view(argv[2]) == "--troubled";
    const bool longTexts = argc == 3 && std::string_view(argv[2]) == "--long-texts";
    if (argc != 2 && !empty && !troubled && !longTexts) {
        std::fprintf(stderr, "usage: page_screenshots DIR [--empty | --troubled | --long-texts]\n");
        return 2;
    }
    TempDir home;
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    QApplication application(argc, argv);
    lightwren::installTranslations(application, QLocale(QLocale::English));
    std::optional<WordierLanguage> wordier;
    if (longTexts) {
        wordier.emplace();
    }
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    StudioWorld world;
    if (empty) {
        world.cameras.clear();
    } else {
        fillWorld(world);
    }
    auto& model = world.model();
    if (troubled) {
        takeReadings(world, {0.4, 0.5});
        // A folder where the file should go: the export fails and the banner says why.
        world.exportLocation = home.path().string();
        model.exportReadings();
    } else if (!empty) {
        std::vector<double> lumas;
        for (int i = 0; i < 40; ++i) {
            lumas.push_back(0.45 + 0.3 * std::sin(i / 5.0));
        }
        takeReadings(world, lumas);
        model.markCalibration(false);
        // An adjustment gives levels, one monitor's error, and one monitor switched to manual.
        QCoro::waitFor(model.adjustMonitors(0.35));
        QCoro::waitFor(model.adjustMonitors(0.75));
        // One monitor set by hand, learned, and followed down as the room dims.
        world.monitors.update("D1", [](auto& monitor) { monitor.level = 0.55; });
        QCoro::waitFor(model.adjustMonitors(0.75));
        QCoro::waitFor(model.adjustMonitors(0.35));
        QCoro::waitFor(model.setDisplayEnabled("D5", false));
        world.exportLocation = home.file("readings.json").string();
        model.exportReadings();
    }

    const QPalette system = QApplication::palette();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->show();

    const QSize sizes[] = {{940, 650}, {1400, 900}, {940, 1900}};
    for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        model.setTestAppearance(appearance);
        QApplication::setPalette(paletteForAppearance(appearance, system));
        const QStringList pages = troubled
                                      ? QStringList{QStringLiteral("Overview")}
                                      : QStringList{QStringLiteral("Overview"), QStringLiteral("Readings"),
                                                    QStringLiteral("Preferences")};
        for (const QString& page : pages) {
            model.setPage(page.toLower());
            for (const QSize& size : sizes) {
                window->resize(size);
                settle();
                const QString file = QStringLiteral("%1/%2%3-%4-%5x%6.png")
                                         .arg(out, page.toLower(),
                                              empty       ? "-empty"
                                              : troubled  ? "-troubled"
                                              : longTexts ? "-long"
                                                          : "",
                                              appearance)
                                         .arg(size.width())
                                         .arg(size.height());
                if (!window->grabWindow().save(file)) {
                    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                    return 1;
                }
            }
        }
        // The question before a monitor's learned levels go, over the smallest window.
        if (!empty && !troubled) {
            model.setPage(QStringLiteral("preferences"));
            window->resize(sizes[0]);
            settle();
            QObject* forget = findNamed(window->contentItem(), QStringLiteral("forget-D1"));
            QObject* dialog = findNamed(window->contentItem(), QStringLiteral("forgetDialog"));
            if (forget == nullptr || dialog == nullptr) {
                std::fprintf(stderr, "no forget button or dialog\n");
                return 1;
            }
            QMetaObject::invokeMethod(forget, "clicked");
            settle();
            const QString file = QStringLiteral("%1/preferences-forget%2-%3-940x650.png")
                                     .arg(out, longTexts ? "-long" : "", appearance);
            if (!window->grabWindow().save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                return 1;
            }
            QMetaObject::invokeMethod(dialog, "reject");
            settle();
        }
    }
    return 0;
}
