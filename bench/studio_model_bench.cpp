// Main-thread costs of the model that a window pays: the readings list as views bind it, and one
// monitor adjustment pass with an instant brightness tool.

#include "studio/studio_model.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace lightwren;

// Measures a StudioModel driven by stub services that answer at once, so the timings hold the
// model's own work and no camera, worker process or monitor. One benchmark runs a session until
// enough readings have been made, stops it, and then times only the conversion of the list for
// views. The other times whole monitor adjustment passes over two made-up displays. Both need the
// application object that main creates first, since sessions and coroutines advance through its
// event loop.
StudioServices instantServices(std::vector<DisplayChoice> displays) {
    StudioServices services;
    services.cameras = [] { return std::vector<CameraChoice>{{"cam-1", "Desk Camera", true, false}}; };
    services.cameraPermission = [] { return std::string("authorized"); };
    services.requestCameraAccess = [] {};
    services.runWorker = [](const std::vector<std::string>&, double) { return Json::object(); };
    services.makeReading = [](const Json&, double) { return LightReading{}; };
    services.connectedDisplays = [displays] { return displays; };
    // Nothing is remembered between calls: a set of 0.3 returns 0.3, while a plain read returns
    // 0.5 whatever was set before.
    services.brightness = [](const DisplayChoice&, std::optional<double> set) { return set.value_or(0.5); };
    services.brightnessToolInstalled = [] { return true; };
    return services;
}

// Member order matters: the settings path comes from the directory and the model takes the
// settings, so destruction in reverse ends the model before its directory is removed.
struct Fixture {
    explicit Fixture(std::vector<DisplayChoice> displays = {})
        : preferences(
              std::make_shared<QSettings>(directory.filePath("preferences.ini"), QSettings::IniFormat)),
          model(instantServices(std::move(displays)), preferences, preferences) {}
    QTemporaryDir directory;
    std::shared_ptr<QSettings> preferences;
    StudioModel model;
};

void readingsForViews(benchmark::State& state) {
    QTemporaryDir directory;
    auto preferences =
        std::make_shared<QSettings>(directory.filePath("preferences.ini"), QSettings::IniFormat);
    // A full list, filled through the model's own path: one session with an instant worker.
    auto services = instantServices({});
    // Declared before the model because the reading callback holds a reference to it.
    int taken = 0;
    services.makeReading = [&taken](const Json&, double) {
        ++taken;
        return LightReading{
            "0C7E3D1A-6E4F-4B7A-9A36-2B0C5F1D8E11", 0, 0.42, 1.5, 3.2, "420v", 640, 480, {}, {}, {}};
    };
    StudioModel model(services, preferences, preferences);
    model.setAutoBrightness(false);
    model.setInterval(0);
    model.setSessionMinutes(1);
    model.start();
    while (model.running() && taken < static_cast<int>(StudioModel::maximumReadings)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // The session must have ended before timing starts, or its remaining work would mix with the
    // measured calls.
    model.requestStop();
    while (model.running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.readingsValue());
    }
    state.counters["readings"] = static_cast<double>(model.readings().size());
}
BENCHMARK(readingsForViews)->Unit(benchmark::kMicrosecond);

void adjustmentPass(benchmark::State& state) {
    Fixture fixture({{"2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53", "Left"},
                     {"21C71DB3-97F9-5E17-85A3-DA3392A99271", "Right"}});
    double luma = 0.5;
    for (auto _ : state) {
        // Alternating rooms make every pass set both monitors.
        luma = luma == 0.5 ? 0.3 : 0.5;
        // Blocks until the coroutine finishes, so each iteration covers one complete pass and
        // passes never overlap.
        QCoro::waitFor(fixture.model.adjustMonitors(luma));
    }
}
BENCHMARK(adjustmentPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
