// A session on a camera whose own automatic exposure evens every room out: the lights go on and
// off, and the monitors must still follow the room, by proportion and by a two-point calibration.

#include "display/display_fixture.h"
#include "luma/scene_light.h"
#include "probe/worker_launcher.h"
#include "studio/studio_model.h"
#include "studio_fakes.h"
#include "support/live_desk.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <QSettings>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace lightwren::test {
namespace {

// A webcam-like sensor: automatic exposure on at start, exposure and gain controls, 5 frames a second.
constexpr const char* roomCamera = R"({
  "cameras": [{
    "id": "room-0001", "name": "Room Camera",
    "formats": [{"width": 640, "height": 480, "minFps": 5, "maxFps": 30}],
    "sensor": {"exposureTime": 250, "gain": 64}
  }]
})";

class RoomLightSession : public testing::Test, protected LiveDesk {
protected:
    RoomLightSession() : LiveDesk(Json::parse(roomCamera)) {
        setLux(200);
        useInThisProcess();
        monitors.add(7, 60, 100); // Left, DP-1
    }

    void setLux(double lux) const { setScene(lux); }

    std::unique_ptr<StudioModel> makeModel() {
        auto model = liveModel(dir);
        model->setInterval(1);
        model->setSessionMinutes(5);
        model->setMinimumBrightness(20);
        model->setMaximumBrightness(80);
        return model;
    }

    // Lights 200 -> 20 -> 500 -> 5 -> 1000 lux, three readings each after the first. Gives the left
    // monitor's level when each stretch of light ended, and the lux of every reading.
    struct Run {
        std::vector<double> levelAfter; // per stretch
        std::vector<double> lux;        // per reading
    };
    Run runSession(StudioModel& model, const std::function<void(double lux)>& afterReading = {}) {
        const std::vector<std::pair<double, int>> stretches{{200, 1}, {20, 3}, {500, 3}, {5, 3}, {1000, 3}};
        std::vector<double> plan;
        std::vector<std::size_t> stretchEnds;
        for (const auto& [lux, readings] : stretches) {
            plan.insert(plan.end(), static_cast<std::size_t>(readings), lux);
            stretchEnds.push_back(plan.size());
        }
        Run run;
        QObject::connect(&model, &StudioModel::readingsChanged, [&] {
            const auto taken = model.readings().size();
            if (taken == 0 || taken > plan.size()) {
                return;
            }
            run.lux.push_back(plan[taken - 1]);
            if (afterReading) {
                afterReading(plan[taken - 1]);
            }
            if (taken < plan.size()) {
                setLux(plan[taken]);
            }
        });
        // The level the monitor had when the next stretch's first reading arrived, i.e. after the
        // previous stretch's last adjustment; the final one once the session has asked no more.
        QObject::connect(&model, &StudioModel::readingsChanged, [&] {
            const auto taken = model.readings().size();
            for (std::size_t end : stretchEnds) {
                if (taken == end + 1) {
                    run.levelAfter.push_back(model.brightnessLevels().at(deskLeftId));
                }
            }
            if (taken == plan.size() + 1) {
                model.requestStop();
            }
        });
        setLux(plan.front());
        model.start();
        EXPECT_TRUE(eventually([&] { return !model.running(); }, 300000));
        return run;
    }
};

TEST_F(RoomLightSession, MonitorsFollowTheLightsInProportion) {
    auto model = makeModel();
    ASSERT_EQ(model->cameraID(), "room-0001");
    const Run run = runSession(*model);
    EXPECT_FALSE(model->message()) << shownMessage(*model)->toStdString();
    // Dim at 20 lux, up at 500, at the minimum at 5, back up at 1000.
    EXPECT_EQ(run.levelAfter, (std::vector<double>{0.6, 0.2, 0.8, 0.2, 0.8}));
    // Each reading's luma follows the room: ten times the light, ten times the linear luma.
    const auto& readings = model->readings();
    for (std::size_t i = 1; i < run.lux.size(); ++i) {
        const double stops =
            std::log2(linearFromEncoded(readings[i].luma) / linearFromEncoded(readings[0].luma));
        EXPECT_NEAR(stops, std::log2(run.lux[i] / run.lux[0]), 0.2)
            << "reading " << i << " at " << run.lux[i];
        ASSERT_TRUE(readings[i].exposureTime);
        EXPECT_NE(readings[i].lumaMean, readings[i].luma);
    }
    EXPECT_EQ(monitors.state(7).first, 60) << "put back when the session ended";
}

TEST_F(RoomLightSession, MonitorsFollowTheLightsByACalibrationMadeAt20And500Lux) {
    auto model = makeModel();
    bool dimMarked = false;
    bool brightMarked = false;
    const Run run = runSession(*model, [&](double lux) {
        if (lux == 20 && !dimMarked) {
            model->markCalibration(false);
            dimMarked = true;
        } else if (lux == 500 && !brightMarked) {
            model->markCalibration(true);
            brightMarked = true;
        }
    });
    EXPECT_FALSE(model->message()) << shownMessage(*model)->toStdString();
    ASSERT_TRUE(model->calibration().isValid()) << "a dim and a bright room now read apart";
    EXPECT_GT(*model->calibration().bright - *model->calibration().dim, 0.3);
    // The monitor keeps the offset from the calibrated target it had when it was first met, so at
    // 5 lux it stays that far above the range's lower end.
    const std::vector<double> expected{0.6, 0.2, 0.8, 0.26, 0.8};
    ASSERT_EQ(run.levelAfter.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(run.levelAfter[i], expected[i], 0.005) << "stretch " << i;
    }
    EXPECT_EQ(model->previewBrightness(), 80.0) << "1000 lux is above the bright point";
}

} // namespace
} // namespace lightwren::test
