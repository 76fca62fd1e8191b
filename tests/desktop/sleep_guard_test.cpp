// Sleep: the stop request, and a delay lock held exactly while monitors are under control.

#include "desktop/sleep_guard.h"
#include "studio_fakes.h"

#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// The three counters tell apart what a guard did: a refused request raises attempts alone, a
// granted one raises attempts, taken and held together, and held falls again when the lock is let
// go.
class FakeSleepNotices : public SleepNotices {
public:
    Lock takeDelayLock() override {
        ++attempts;
        if (refuse) {
            return nullptr;
        }
        ++taken;
        ++held;
        // The fake passes itself merely as a non-null pointer; the deleter ignores it and lowers
        // held. The deleter reaches back into the fake, so the fake has to outlive the locks it
        // gave out.
        return Lock(this, [this](void*) { --held; });
    }
    void announce(bool starting) { Q_EMIT prepareForSleep(starting); }

    int attempts = 0;
    int taken = 0;
    int held = 0;
    bool refuse = false;
};

// The world and the notices are members while each test makes its guard as a local, so the guard
// is destroyed first and can still release its lock into a living fake.
class SleepGuardTest : public testing::Test {
protected:
    SleepGuardTest() { world.connect(deskId, "Desk Monitor", 0.6); }
    static constexpr const char* deskId = "0A1B2C3D-0000-5000-8000-000000000001";
    StudioWorld world;
    FakeSleepNotices notices;
};

TEST_F(SleepGuardTest, SleepWhileIdleChangesNothing) {
    SleepGuard guard(&world.model(), &notices);
    notices.announce(true);
    notices.announce(false);
    EXPECT_FALSE(world.model().running());
    EXPECT_FALSE(world.model().message());
    EXPECT_EQ(notices.taken, 0);
}

TEST_F(SleepGuardTest, TheLockOutlastsTheSessionUntilMonitorsAreRestored) {
    SleepGuard guard(&world.model(), &notices);
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    // Recorded baselines show that the session has a brightness to give back, which is the state
    // the lock has to cover.
    ASSERT_FALSE(world.model().monitorBaselines().empty());
    EXPECT_EQ(notices.held, 1);

    world.monitors.gate.close(); // the restore waits here
    notices.announce(true);
    EXPECT_TRUE(world.model().stopping());
    ASSERT_TRUE(eventually([&] { return world.model().restoringBrightness(); }));
    EXPECT_EQ(notices.held, 1) << "released before the monitors got their brightness back";

    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
    EXPECT_DOUBLE_EQ(world.monitors.level(deskId), 0.6);
    EXPECT_EQ(notices.held, 0);

    // Awake again: a new session takes a new lock.
    notices.announce(false);
    EXPECT_EQ(notices.held, 0);
    world.model().start();
    // The first lock was already returned, so the second grant gives held 1 and taken 2; a lock
    // kept from the first session would give held 2.
    EXPECT_EQ(notices.held, 1);
    EXPECT_EQ(notices.taken, 2);
}

TEST_F(SleepGuardTest, ASensorTestHoldsNoLockButStillStopsForSleep) {
    SleepGuard guard(&world.model(), &notices);
    // With auto brightness off the session only reads the camera and has no monitor to restore, so
    // sleep need not be delayed for it.
    world.model().setAutoBrightness(false);
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    EXPECT_EQ(notices.taken, 0);
    notices.announce(true);
    ASSERT_TRUE(eventually([&] { return !world.model().running(); }));
}

TEST_F(SleepGuardTest, ARefusedLockDoesNotStopTheSession) {
    notices.refuse = true;
    SleepGuard guard(&world.model(), &notices);
    world.clock->hold(true);
    world.model().start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() > 0; }));
    EXPECT_TRUE(world.model().running());
    EXPECT_FALSE(guard.holdsLock());
    // Asked once for this session, not on every change of state since.
    EXPECT_EQ(notices.attempts, 1);
}

} // namespace
} // namespace lightwren::test
