// The desktop application's entry, called by `lightwren` through dlopen.

#include "desktop/appearance.h"
#include "desktop/symbol_icons.h"
#include "studio/studio_model.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <memory>

namespace {

// The one model of the run. Anything that must happen before the model first touches cameras or
// monitors belongs here, ahead of its construction.
std::unique_ptr<lightwren::StudioModel> createModel(const QStringList& arguments) {
    auto services = lightwren::systemServices();
    return std::make_unique<lightwren::StudioModel>(std::move(services),
                                                    lightwren::StudioModel::preferencesFor(arguments),
                                                    lightwren::StudioModel::standardStore());
}

} // namespace

extern "C" Q_DECL_EXPORT int lightwrenDesktopMain(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lightwren"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lightwren"));
    QApplication::setDesktopFileName(QStringLiteral("lightwren"));
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    auto model = createModel(QApplication::arguments());
    const QPalette systemPalette = QApplication::palette();
    const auto applyAppearance = [&] {
        QApplication::setPalette(lightwren::paletteForAppearance(model->testAppearance(), systemPalette));
    };
    QObject::connect(model.get(), &lightwren::StudioModel::testAppearanceChanged, &application,
                     applyAppearance);
    applyAppearance();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new lightwren::SymbolImageProvider);
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QApplication::exec();
}
