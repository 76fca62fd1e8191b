// Sessions against the real parts: the worker child on a synthetic camera, DRM discovery from a
// fixture tree, and lightwren-ddc driving the fake ddcutil.

#include "display/display_fixture.h"
#include "probe/worker_launcher.h"
#include "studio/studio_model.h"
#include "studio_fakes.h"
#include "support/temp_dir.h"

#include <QSettings>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>

namespace lightwren::test {
namespace {

class LiveSession : public testing::Test {
protected:
    LiveSession() {
        dir.write("scene.txt", "0.5\n");
        Json description = Json::parse(
            readFile(std::filesystem::path(LIGHTWREN_TEST_DATA) / "cameras" / "two-cameras.json"));
        description["cameras"][0]["scene"] = dir.file("scene.txt").string();
        dir.write("cameras.json", description.dump());
        environment.push_back(
            std::make_unique<ScopedEnvironment>("LIGHTWREN_CAMERAS", dir.file("cameras.json").string()));
        environment.push_back(std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL",
                                                                  std::string(LIGHTWREN_DDC_EXECUTABLE)));
        for (const auto& [name, value] : monitors.environment()) {
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
    }

    std::unique_ptr<StudioModel> makeModel(StudioServices services) {
        auto preferences = std::make_shared<QSettings>(
            QString::fromStdString(dir.file("preferences.ini").string()), QSettings::IniFormat);
        return std::make_unique<StudioModel>(std::move(services), preferences, preferences);
    }

    static StudioServices services() {
        StudioServices services = systemServices();
        // The test binary is not lightwren: run the real one as the worker.
        services.runWorker = [](const std::vector<std::string>& arguments, double limit) {
            return runWorkerExecutable(LIGHTWREN_EXECUTABLE, arguments, limit);
        };
        return services;
    }

    void setScene(double luma) const {
        std::ofstream(dir.file("scene.txt"), std::ios::trunc) << luma << "\n";
    }

    TempDir dir;
    FakeMonitors monitors; // the display fixture's fake ddcutil state
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
};

TEST_F(LiveSession, MonitorsFollowTheRoomAndGetTheirBrightnessBack) {
    monitors.add(7, 60, 100); // Left, DP-1
    monitors.add(4, 30, 100); // Right, HDMI-A-1
    auto model = makeModel(services());
    ASSERT_EQ(model->cameraID(), "desk-0001");
    ASSERT_EQ(model->displays().size(), 2u);
    ASSERT_TRUE(model->canStart());
    model->setInterval(1);
    model->setSessionMinutes(1);

    // The room darkens after the first reading; stop after the fourth.
    const std::vector<double> scenes{0.5, 0.1, 0.1, 0.1};
    QObject::connect(model.get(), &StudioModel::readingsChanged, [&] {
        const auto taken = model->readings().size();
        if (taken < scenes.size()) {
            setScene(scenes[taken]);
        } else {
            model->requestStop();
        }
    });
    std::map<std::string, std::vector<double>> followed;
    QObject::connect(model.get(), &StudioModel::brightnessLevelsChanged, [&] {
        if (model->stopping() || model->restoringBrightness()) {
            return;
        }
        for (const auto& [id, level] : model->brightnessLevels()) {
            auto& levels = followed[id];
            if (levels.empty() || levels.back() != level) {
                levels.push_back(level);
            }
        }
    });

    model->start();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 90000));
    EXPECT_FALSE(model->message()) << model->message()->toStdString();
    ASSERT_EQ(model->readings().size(), 4u);
    EXPECT_NEAR(model->readings()[0].luma, 0.5, 0.02);
    EXPECT_NEAR(model->readings()[3].luma, 0.1, 0.02);
    EXPECT_GT(model->readings()[0].peakMemory, 0);

    // Left went 60 -> 40 -> 20 and Right 30 -> 20: never more than 20 points at a time.
    EXPECT_EQ(followed[deskLeftId], (std::vector<double>{0.6, 0.4, 0.2}));
    EXPECT_EQ(followed[deskRightId], (std::vector<double>{0.3, 0.2}));
    for (const auto& [id, levels] : followed) {
        for (std::size_t i = 1; i < levels.size(); ++i) {
            EXPECT_LE(std::abs(levels[i] - levels[i - 1]), 0.2 + 1e-9) << id;
        }
    }
    // Back where they were.
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
    EXPECT_EQ(model->controlStatus(), "Stopped · brightness restored");
    EXPECT_TRUE(model->displayErrors().empty());
}

TEST_F(LiveSession, AHungWorkerIsCutAtItsLimit) {
    const auto script =
        writeScript(dir, "hung-worker", "echo $$ > '" + dir.file("pid").string() + "'\nsleep 30\n");
    StudioServices hung = services();
    hung.runWorker = [script](const std::vector<std::string>& arguments, double limit) {
        return runWorkerExecutable(script.string(), arguments, limit);
    };
    hung.workerTimeoutSeconds = 0.5;
    auto model = makeModel(std::move(hung));
    model->setAutoBrightness(false);
    model->start();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 20000));
    ASSERT_TRUE(model->message());
    EXPECT_TRUE(model->message()->contains("Worker tidak selesai dalam 0.5 detik."))
        << model->message()->toStdString();
    EXPECT_TRUE(model->readings().empty());
    const pid_t pid = std::stoi(dir.read("pid"));
    EXPECT_NE(kill(pid, 0), 0); // terminated and reaped, not left behind
}

TEST_F(LiveSession, NothingAWorkerPrintsCanBreakTheModel) {
    struct Case {
        const char* name;
        std::string body;    // what the stand-in worker does
        std::string message; // the model's message, when it is fixed
    };
    const std::vector<Case> cases{
        {"nothing", "exit 0", ""},
        {"an array", "echo '[1, 2]'", "Pekerja tidak menghasilkan laporan JSON."},
        {"an empty object", "echo '{}'", "Proses pekerja gagal."},
        {"an error without text", "echo '{\"status\": \"error\"}'; exit 1", "Proses pekerja gagal."},
        {"a foreign error", "echo '{\"status\": \"error\", \"error\": \"Kamera hilang.\"}'; exit 1",
         "Kamera hilang."},
        {"binary noise", "head -c 4096 /dev/urandom", ""},
        {"deep nesting", "head -c 1000000 /dev/zero | tr '\\0' '['", ""},
        {"a flood", "head -c 40000000 /dev/zero | tr '\\0' ' '; echo '{}'", ""},
        {"an overflowing number",
         "echo '{\"status\": \"ok\", \"lumaMean\": 1e999, \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         ""},
        {"members of the wrong type",
         "echo '{\"status\": \"ok\", \"lumaMean\": \"0.5\", \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         ""},
        {"an implausible measurement",
         "echo '{\"status\": \"ok\", \"lumaMean\": -0.5, \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         "The camera returned an incomplete measurement."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = writeScript(dir, "worker", c.body + "\n");
        StudioServices stand = services();
        stand.runWorker = [script](const std::vector<std::string>& arguments, double limit) {
            return runWorkerExecutable(script.string(), arguments, limit);
        };
        stand.workerTimeoutSeconds = 10;
        auto model = makeModel(std::move(stand));
        model->setAutoBrightness(false);
        model->start();
        ASSERT_TRUE(eventually([&] { return !model->running(); }, 20000));
        ASSERT_TRUE(model->message());
        EXPECT_FALSE(model->message()->isEmpty());
        if (!c.message.empty()) {
            EXPECT_EQ(model->message()->toStdString(), c.message);
        }
        EXPECT_TRUE(model->readings().empty());
    }
}

} // namespace
} // namespace lightwren::test
