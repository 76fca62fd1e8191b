// Turning a reading at a known exposure into the room's light, and choosing the next exposure.

#include "luma/scene_light.h"

#include <cmath>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

TEST(SceneLightTest, TheTransferRoundTripsAndMeetsTheSrgbFigures) {
    EXPECT_NEAR(linearFromEncoded(0.5), 0.2140, 1e-4);
    EXPECT_NEAR(encodedFromLinear(0.18), 0.4613, 1e-4);
    // The two pieces of the curve meet within 1e-7, as the published constants do.
    for (const double v : {0.0, 0.02, 0.04045, 0.3, 0.7, 1.0}) {
        EXPECT_NEAR(encodedFromLinear(linearFromEncoded(v)), v, 1e-7) << v;
    }
    EXPECT_EQ(linearFromEncoded(1.5), 1.0);
}

TEST(SceneLightTest, SceneLumaIsWhatTheCameraWouldReadAtOneThirtiethOfASecond) {
    // Twice the time at the same image mean means half the light.
    const double mean = 0.4;
    EXPECT_NEAR(sceneLuma(mean, 333), mean, 1e-12);
    EXPECT_NEAR(linearFromEncoded(sceneLuma(mean, 666)), linearFromEncoded(mean) / 2, 1e-12);
    EXPECT_EQ(sceneLuma(0.9, 10), 1.0) << "clipped at white";
    EXPECT_NEAR(sceneLevel(0.9, 10), linearFromEncoded(0.9) * 1000, 1e-9) << "never clipped";
}

TEST(SceneLightTest, NextExposureScalesByKnownRatiosWithinItsBounds) {
    struct Case {
        const char* name;
        double mean;
        std::int32_t time;
        std::int32_t expected;
    };
    const double toMid = linearFromEncoded(0.40);
    const Case cases[] = {
        {"dark image: longer by the ratio", 0.2, 100,
         static_cast<std::int32_t>(std::round(100 * toMid / linearFromEncoded(0.2)))},
        {"bright image: shorter by the ratio", 0.8, 1000,
         static_cast<std::int32_t>(std::round(1000 * toMid / linearFromEncoded(0.8)))},
        {"a clipped image only halves", 0.99, 1000, 500},
        {"black: at most sixteen times longer", 0.0, 10, 160},
        {"up to the upper end", 0.05, 1500, 2000},
        {"down to the lower end", 1.0, 5, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextExposure(c.mean, c.time, 3, 2000), c.expected) << c.name;
    }
    EXPECT_EQ(nextExposure(0.97, 1000, 3, 2000), 142) << "just below white, the ratio holds";
}

} // namespace
} // namespace lightwren
