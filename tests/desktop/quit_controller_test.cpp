// The quit handling against the model: at once when idle, after the end sequence otherwise.

#include "desktop/quit_controller.h"
#include "studio_fakes.h"

#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// Both monitors are connected before a test builds its QuitController, and at different levels,
// 0.6 and 0.3, so a restore that mixed them up would fail the last checks.
class QuitControllerTest : public testing::Test {
protected:
    QuitControllerTest() {
        world.connect(leftId, "Left", 0.6);
        world.connect(rightId, "Right", 0.3);
    }
    static constexpr const char* leftId = "0A1B2C3D-0000-5000-8000-000000000001";
    static constexpr const char* rightId = "0A1B2C3D-0000-5000-8000-000000000002";
    StudioWorld world;
    int quits = 0;
};

TEST_F(QuitControllerTest, IdleQuitsAtOnce) {
    QuitController quit(&world.model(), [this] { ++quits; });
    EXPECT_TRUE(quit.requestQuit());
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitControllerTest, WithoutAModelQuitsAtOnce) {
    auto* model = &world.model();
    QuitController quit(model, [this] { ++quits; });
    // The model goes away while the controller was built with a pointer to it, so requestQuit has
    // to notice the loss instead of calling through that pointer.
    world.destroyModel();
    EXPECT_TRUE(quit.requestQuit());
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitControllerTest, DuringASessionWaitsForTheRestoreAndQuitsOnce) {
    QuitController quit(&world.model(), [this] { ++quits; });
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    // The closed gate holds up the restore, so the session stays in its stopping state while the
    // pending quit is checked.
    world.monitors.gate.close();
    EXPECT_FALSE(quit.requestQuit());
    EXPECT_FALSE(quit.requestQuit()); // asked twice, still one quit
    EXPECT_TRUE(world.model().stopping());
    EXPECT_TRUE(quit.quitPending());
    EXPECT_EQ(quits, 0);
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return quits > 0; }));
    // One more pass over the event loop lets a second, queued quit show itself before the count is
    // checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(world.model().running());
    EXPECT_DOUBLE_EQ(world.monitors.level(leftId), 0.6);
    EXPECT_DOUBLE_EQ(world.monitors.level(rightId), 0.3);
}

} // namespace
} // namespace lightwren::test
