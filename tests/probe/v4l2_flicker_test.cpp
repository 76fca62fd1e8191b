// Lamps on the mains under a webcam: exposures of whole half periods, the camera's own mains filter
// set for the reading and put back.

#include "luma/scene_light.h"
#include "platform/camera/v4l2/v4l2_service.h"
#include "probe/session_run.h"
#include "support/fake_v4l2.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace lightwren {
namespace {

constexpr const char* node = "/dev/video0";

} // namespace
} // namespace lightwren

namespace lightwren {
namespace {

// Readings one after another, each from the last one's exposure, as a session takes them.
struct FlickerRun {
    double spread = 0; // (largest - smallest) / mean of the readings' scene luma
    std::vector<double> times;
};

FlickerRun readUnderFlicker(std::optional<int> mainsHz, camera::CameraService& service, int readings,
                            bool quick = true) {
    FlickerRun run;
    std::vector<double> levels;
    std::optional<double> hint;
    for (int i = 0; i < readings; ++i) {
        Options options;
        options.command = "sample";
        options.captureMode = "efficient";
        options.seconds = 1.2;
        options.warmupSeconds = 0.3;
        options.rangeExposure = true;
        options.exposureHint = hint;
        options.mainsHz = mainsHz;
        options.quickWithHint = quick;
        std::FILE* err = std::tmpfile();
        const Json report = runCameraSession(
            options, service, [&] { return service.devices().at(0); }, err);
        std::fclose(err);
        hint = report["exposureTime"].get<double>();
        run.times.push_back(*hint);
        levels.push_back(report["sceneLevel"].get<double>());
    }
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    double sum = 0;
    for (const double level : levels) {
        sum += level;
    }
    run.spread = (*high - *low) / (sum / static_cast<double>(levels.size()));
    return run;
}

TEST(FlickeringLight, ReadingsAtWholeMainsHalfPeriodsVaryByNoMoreThanThreePercentAndTheFilterIsPutBack) {
    for (const double lux : {300.0, 2000.0}) {
        SCOPED_TRACE(lux);
        auto fake = std::make_shared<camera::test::FakeV4l2System>();
        camera::test::FakeNode webcam = camera::test::sensorWebcam(lux);
        // PWM-dimmed LEDs on 50 Hz mains, fully modulated.
        webcam.sensor->flickerHz = 100;
        webcam.sensor->flickerDepth = 1.0;
        webcam.powerLineFrequency = 0;
        fake->addNode(node, webcam);
        const auto service = camera::makeV4l2CameraService(fake);

        // Without the mains frequency the exposures fall anywhere in the flicker's period.
        const FlickerRun unfiltered = readUnderFlicker(std::nullopt, *service, 4);
        std::printf("[ measured ] %.0f lux, flicker-blind: spread %.1f %%\n", lux, 100 * unfiltered.spread);
        const FlickerRun steady = readUnderFlicker(50, *service, 4);
        std::printf("[ measured ] %.0f lux, at whole half periods: spread %.1f %%\n", lux,
                    100 * steady.spread);
        EXPECT_LE(steady.spread, 0.03);
        const FlickerRun whole = readUnderFlicker(50, *service, 4, false);
        std::printf("[ measured ] %.0f lux, whole windows at whole half periods: spread %.1f %%\n", lux,
                    100 * whole.spread);
        EXPECT_LE(whole.spread, 0.03);
        // Each reading after the first starts from the last one's time, already a whole one.
        for (std::size_t i = 1; i < steady.times.size(); ++i) {
            EXPECT_EQ(static_cast<int>(steady.times[i]) % 100, 0)
                << steady.times[i] << " is no whole number of 10 ms";
        }
        // Set for the reading, and put back afterwards.
        EXPECT_EQ(fake->streamedSettings(node).back().powerLineFrequency, 1);
        EXPECT_EQ(fake->settings(node).powerLineFrequency, 0);
    }
}

TEST(FlickeringLight, SixtyHertzMainsGiveWholeEightPointThreeMillisecondSteps) {
    for (const auto& [time, expected] : std::vector<std::pair<int, int>>{
             {50, 50}, {83, 83}, {100, 83}, {130, 167}, {177, 167}, {2000, 2000}, {2047, 2000}}) {
        EXPECT_EQ(flickerFreeExposure(time, 60, 3, 2047), expected) << time;
    }
    for (const auto& [time, expected] :
         std::vector<std::pair<int, int>>{{51, 51}, {113, 100}, {177, 200}, {2040, 2000}, {333, 300}}) {
        EXPECT_EQ(flickerFreeExposure(time, 50, 3, 2047), expected) << time;
    }
    // Never beyond the camera's (or the frame's) longest time.
    EXPECT_EQ(flickerFreeExposure(190, 50, 3, 190), 100);
}

} // namespace
} // namespace lightwren
