/*
 * Drives a world's model through real sessions, so that presenter tests can start from stored
 * readings or from a capture in progress. Two helpers run a session to its stop, one by stepping a
 * held clock and one by letting the session reach its end, and then put back the settings they
 * changed. The third leaves its session open at the worker's gate with automatic brightness off. A
 * failed ASSERT here returns from the helper, not from the calling test.
 */
#include "presenter_world.h"

#include <gtest/gtest.h>

namespace lightwren::test {

void takeReadings(StudioWorld& world, const std::vector<double>& lumas) {
    auto& model = world.model();
    const bool automatic = model.autoBrightness();
    // The list is capped, so adding one reading to a full list of 360 still leaves 360.
    const std::size_t expected =
        std::min(model.readings().size() + lumas.size(), StudioModel::maximumReadings);
    model.setAutoBrightness(false);
    for (double luma : lumas) {
        world.worker.script([luma] { return okReport(luma); });
    }
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(model.running());
    // The first reading needs no release, so three lumas take two.
    for (std::size_t i = 1; i < lumas.size(); ++i) {
        ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
        world.clock->release();
    }
    // On a full list the size is right before the capture even starts, so the count alone could
    // not show that the last reading arrived.
    ASSERT_TRUE(eventually([&] { return model.readings().size() == expected && model.nextSample(); }));
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    world.clock->hold(false);
    model.setAutoBrightness(automatic);
}

void fillReadings(StudioWorld& world, int count, double luma) {
    auto& model = world.model();
    const bool automatic = model.autoBrightness();
    const int interval = model.interval();
    const bool lessOften = model.readLessOften();
    model.setAutoBrightness(false);
    model.setReadLessOften(false);
    // One reading a minute for as many minutes: the session ends by itself after the last one.
    model.setInterval(60);
    model.setSessionMinutes(count);
    world.worker.setLuma(luma);
    ASSERT_TRUE(runSessionToEnd(model, 20000));
    model.setInterval(interval);
    model.setAutoBrightness(automatic);
    model.setReadLessOften(lessOften);
}

void holdInCapture(StudioWorld& world) {
    auto& model = world.model();
    // Sensor-test mode needs no monitor to start.
    model.setAutoBrightness(false);
    world.worker.gate.close();
    model.start();
    ASSERT_TRUE(model.running());
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
}

} // namespace lightwren::test
