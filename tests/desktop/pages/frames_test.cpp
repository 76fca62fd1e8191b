// What a reading costs the screen: with the window shown, a capture's indicator may draw a few
// frames a second, not the display's full rate, and none while the window is hidden; where no GPU
// draws the window it draws none at all.

#include "page_view.h"
#include "presenter_world.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace lightwren::test {
namespace {

// A capture on the synthetic camera lasts about this long; the indicator turns all the while.
constexpr int captureMilliseconds = 2000;
// What one reading may draw, the capture and the new reading's update together.
constexpr int framesPerReading = 15;

// The overview shown at a size where the light card and its indicator are in view, one reading in.
class Frames : public testing::Test {
protected:
    void SetUp() override {
        takeReadings(world, {0.3});
        overview = std::make_unique<PageView>(world.model(), "OverviewPage", 900);
        overview->window().resize(900, 900);
        overview->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview->window()));
    }
    void stopSession() {
        world.worker.gate.open();
        world.model().requestStop();
        ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    }

    StudioWorld world;
    std::unique_ptr<PageView> overview;
};

TEST_F(Frames, OneReadingWithTheIndicatorTurningStaysWithinTheBudget) {
    // As on a GPU: the software renderer here would keep the spinner still.
    overview->find("captureIndicator")->setProperty("stepping", true);
    QTest::qWait(200);

    int frames = 0;
    QObject::connect(&overview->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const std::size_t before = world.model().readings().size();
    // After the reading the session rests until the next one, as it does between real readings.
    world.clock->hold(true);
    holdInCapture(world);
    overview->settle();
    ASSERT_TRUE(overview->shown("captureIndicator"));
    QTest::qWait(captureMilliseconds);
    const int framesWhileCapturing = frames;
    world.worker.gate.open();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    ASSERT_EQ(world.model().readings().size(), before + 1);
    QTest::qWait(300);

    // The counter sees the indicator turn: a still indicator would pass the budget by showing nothing.
    EXPECT_GE(framesWhileCapturing, 3);
    EXPECT_LE(frames, framesPerReading);
    stopSession();
}

// Where no GPU draws the window the indicator stands still: a capture then draws only its coming,
// not a frame a step.
TEST_F(Frames, AStillIndicatorDrawsNothingWhileTheCaptureLasts) {
    QObject* indicator = overview->find("captureIndicator");
    EXPECT_FALSE(indicator->property("stepping").toBool()) << "no GPU draws this window";
    QTest::qWait(200);

    int frames = 0;
    QObject::connect(&overview->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    world.clock->hold(true);
    holdInCapture(world);
    overview->settle();
    ASSERT_TRUE(overview->shown("captureIndicator"));
    QTest::qWait(300);
    const int framesAtStart = frames;
    const int phase = indicator->property("phase").toInt();
    QTest::qWait(captureMilliseconds);
    EXPECT_GE(framesAtStart, 1) << "the indicator's coming is drawn";
    EXPECT_EQ(frames, framesAtStart);
    EXPECT_EQ(indicator->property("phase").toInt(), phase);
    EXPECT_FALSE(indicator->property("turning").toBool());
    stopSession();
}

TEST_F(Frames, TheIndicatorRestsWhileTheWindowIsHidden) {
    QObject* indicator = overview->find("captureIndicator");
    indicator->setProperty("stepping", true);
    holdInCapture(world);
    overview->settle();
    EXPECT_TRUE(indicator->property("turning").toBool());

    overview->window().hide();
    overview->settle();
    EXPECT_FALSE(indicator->property("turning").toBool());
    const int phase = indicator->property("phase").toInt();
    QTest::qWait(600);
    EXPECT_EQ(indicator->property("phase").toInt(), phase);

    overview->window().show();
    overview->settle();
    EXPECT_TRUE(indicator->property("turning").toBool());
    stopSession();
}

} // namespace
} // namespace lightwren::test
