// What one new reading costs the main thread once the list is full (360 readings): the model alone,
// and the model with the overview and readings pages drawn from it (presenters, chart, table rows,
// bindings and layout).

#include "desktop/symbol_icons.h"
#include "studio/studio_model.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

using namespace lightwren;

// A session that never ends and reads as fast as the event loop turns: each reading is a new one.
struct Feed {
    Feed() {
        StudioServices services;
        services.cameras = [] { return std::vector<CameraChoice>{{"cam-1", "Desk Camera", true, false}}; };
        services.cameraPermission = [] { return std::string("authorized"); };
        services.requestCameraAccess = [] {};
        services.runWorker = [](const std::vector<std::string>&, double) { return Json::object(); };
        services.makeReading = [this](const Json&, double) {
            const int n = ++made;
            char id[40];
            std::snprintf(id, sizeof id, "0C7E3D1A-6E4F-4B7A-9A36-%012d", n);
            return LightReading{
                id, 760000000.0 + n, 0.3 + (n % 50) / 100.0, 1.5, 3.2, "420v", 640, 480, {}, {}, {}};
        };
        services.connectedDisplays = [] { return std::vector<DisplayChoice>{}; };
        services.brightness = [](const DisplayChoice&, std::optional<double> set) {
            return set.value_or(0.5);
        };
        services.brightnessToolInstalled = [] { return true; };
        auto preferences =
            std::make_shared<QSettings>(directory.filePath("preferences.ini"), QSettings::IniFormat);
        model = std::make_unique<StudioModel>(services, preferences, preferences);
        model->setAutoBrightness(false);
        model->setInterval(0);
        model->setSessionMinutes(600);
        model->start();
        while (model->readings().size() < StudioModel::maximumReadings) {
            next();
        }
    }
    ~Feed() {
        model->requestStop();
        while (model->running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
    }
    // Runs the event loop until one more reading has arrived.
    void next() {
        const std::string before = model->readings().empty() ? std::string() : model->readings().back().id;
        while (model->readings().empty() || model->readings().back().id == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
    }

    QTemporaryDir directory;
    std::atomic<int> made = 0;
    std::unique_ptr<StudioModel> model;
};

QQuickItem* page(QQmlEngine& engine, QQuickWindow& window, StudioModel& model, const char* name) {
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Lightwren/qml/pages/%1.qml").arg(name)));
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    if (item == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::abort();
    }
    item->setParentItem(window.contentItem());
    item->setWidth(900);
    return item;
}

// The readings page as the window holds it: in a scroll view, which lets its table make only the rows
// in view.
QQuickItem* scrolledReadingsPage(QQmlEngine& engine, QQuickWindow& window, StudioModel& model) {
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Lightwren
        Flickable {
            id: view
            required property StudioModel model
            width: 900; height: 900
            contentWidth: width; contentHeight: page.implicitHeight
            ReadingsPage { id: page; width: view.width; model: view.model }
        })",
                      QUrl(QStringLiteral("qrc:/bench/scrolled-readings.qml")));
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    if (item == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::abort();
    }
    item->setParentItem(window.contentItem());
    return item;
}

void newReadingModelOnly(benchmark::State& state) {
    Feed feed;
    for (auto _ : state) {
        feed.next();
    }
    state.counters["readings"] = static_cast<double>(feed.model->readings().size());
}
BENCHMARK(newReadingModelOnly)->Unit(benchmark::kMicrosecond);

// With `painted`, the window is shown and each update also draws a frame (software renderer).
void newReadingWithPages(benchmark::State& state, bool painted) {
    Feed feed;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    QQuickWindow window;
    window.resize(1000, 900);
    std::unique_ptr<QQuickItem> overview(page(engine, window, *feed.model, "OverviewPage"));
    std::unique_ptr<QQuickItem> readings(scrolledReadingsPage(engine, window, *feed.model));
    readings->setY(2000);
    if (painted) {
        window.show();
    }
    for (auto _ : state) {
        feed.next();
        // Layouts are polished before the next frame; count that work as part of the update.
        overview->polish();
        readings->polish();
        QCoreApplication::processEvents();
    }
    state.counters["readings"] = static_cast<double>(feed.model->readings().size());
}
BENCHMARK_CAPTURE(newReadingWithPages, bindingsAndLayout, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(newReadingWithPages, painted, true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
