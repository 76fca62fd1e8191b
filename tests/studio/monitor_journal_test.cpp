// Monitor control and the restore journal: originals on disk before a monitor changes, gone once it has
// them back, and put back at the next start after a run that never restored them.

#include "display/restore_journal.h"
#include "studio_fakes.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace lightwren::test {
namespace {

using Entries = RestoreJournal::Entries;

// Journal ids are display ids.
const std::string A = "00000000-0000-5000-8000-00000000000A";
const std::string B = "00000000-0000-5000-8000-00000000000B";
const std::string C = "00000000-0000-5000-8000-00000000000C";

class MonitorJournal : public testing::Test {
protected:
    MonitorJournal() {
        world.journal = std::make_shared<RestoreJournal>(file(), warnings);
        world.connect(A, "Left", 0.6);
        world.connect(B, "Right", 0.3);
    }
    std::filesystem::path file() const { return world.dir.path() / "state" / "restore-journal.json"; }
    // What another process reading the file would find.
    Entries onDisk() { return RestoreJournal(file(), warnings).entries(); }
    // As a run that died left it; only the journal's owner may write it, and that may be us already.
    void record(const Entries& entries) {
        RestoreJournal writer(file(), warnings);
        RestoreJournal& owner = world.journal->owned() ? *world.journal : writer;
        for (const auto& [id, brightness] : entries) {
            owner.keep(id, brightness);
        }
    }
    MonitorController& start() {
        MonitorController& monitors = world.makeController();
        EXPECT_TRUE(finishes(monitors.idle()));
        return monitors;
    }
    void pass(double luma) { ASSERT_TRUE(finishes(world.controller().adjust(luma))); }

    std::ostringstream warnings;
    StudioWorld world;
};

TEST_F(MonitorJournal, TheOriginalIsOnDiskBeforeTheFirstChangeAndLeavesWithTheRestore) {
    MonitorController& monitors = start();
    pass(0.5);
    EXPECT_TRUE(onDisk().empty()) << "taking a baseline changes nothing, so nothing is owed";

    // Hold the first set at the monitor: its original must be durable by then.
    world.monitors.gateSetsOnly = true;
    world.monitors.gate.close();
    auto darker = monitors.adjust(0.25);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}}));
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(darker)));
    ASSERT_NEAR(world.monitors.level(A), 0.4, 1e-9);
    ASSERT_NEAR(world.monitors.level(B), 0.2, 1e-9);
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}, {B, 0.3}}));

    // Later changes keep the first original.
    pass(0.25);
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}, {B, 0.3}}));

    ASSERT_TRUE(finishes(monitors.setEnabled(B, false)));
    EXPECT_EQ(world.monitors.level(B), 0.3);
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}}));
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_TRUE(onDisk().empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(warnings.str(), "");
}

TEST_F(MonitorJournal, AControllerThatGoesWithMonitorsUnderControlLeavesNothingOwed) {
    start();
    pass(0.5);
    pass(0.25);
    ASSERT_EQ(onDisk().size(), 2u);
    world.monitors.update(B, [](auto& monitor) { monitor.failSet = true; });
    world.destroyController();
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(onDisk(), (Entries{{B, 0.3}}))
        << "only a monitor that got its original back leaves the journal";
}

TEST_F(MonitorJournal, AFailedRestoreStaysOnRecordForTheNextStart) {
    MonitorController& monitors = start();
    pass(0.5);
    pass(0.25);
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = true; });
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(monitors.controlStatus(), ControlStatus{ControlStatus::Kind::RestoreNeedsAttention});
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}}));

    // Met again in a later session, the monitor's baseline is the original on record, not its
    // dimmed level, so that session's end gives it its original back.
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = false; });
    pass(0.5);
    EXPECT_EQ(monitors.baselines().at(A).brightness, 0.6);
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_TRUE(onDisk().empty());
}

TEST_F(MonitorJournal, AnOriginalThatCannotBeKeptLeavesTheMonitorAlone) {
    // The journal's directory is taken by a file.
    world.dir.write("blocked", "");
    world.journal = std::make_shared<RestoreJournal>(world.dir.path() / "blocked" / "journal.json", warnings);
    MonitorController& monitors = start();
    pass(0.5);
    pass(0.25);
    EXPECT_TRUE(world.monitors.setsOf(A).empty());
    EXPECT_TRUE(world.monitors.setsOf(B).empty());
    ASSERT_EQ(monitors.displayErrors().count(A), 1u);
    EXPECT_NE(monitors.displayErrors().at(A).find("restore journal"), std::string::npos)
        << monitors.displayErrors().at(A);
    EXPECT_EQ(monitors.controlStatus(), (ControlStatus{ControlStatus::Kind::NeedAttention, 2}));
}

TEST_F(MonitorJournal, ANewStartPutsBackWhatAStoppedRunLeftChanged) {
    struct Monitor {
        double level;
        bool failSet = false;
    };
    struct Case {
        const char* name;
        Entries journal;
        Monitor left, right; // A and B
        Entries sets;        // what the start sends, one set a monitor
        Entries remaining;
        std::optional<QString> message;
        ControlStatus controlStatus; // when the recovery is over
    };
    const ControlStatus ready{ControlStatus::Kind::Ready};
    const std::vector<Case> cases{
        {"killed mid-session",
         {{A, 0.6}, {B, 0.3}},
         {0.4},
         {0.2},
         {{A, 0.6}, {B, 0.3}},
         {},
         QStringLiteral("Restored the brightness of 2 monitors after an unexpected stop."),
         ready},
        {"killed between the journal write and the first change",
         {{A, 0.6}},
         {0.6},
         {0.3},
         {{A, 0.6}},
         {},
         QStringLiteral("Restored the brightness of 1 monitor after an unexpected stop."),
         ready},
        {"a monitor that is unplugged stays on record",
         {{A, 0.6}, {C, 0.9}},
         {0.4},
         {0.3},
         {{A, 0.6}},
         {{C, 0.9}},
         QStringLiteral("Restored the brightness of 1 monitor after an unexpected stop."),
         ready},
        {"a restore that fails stays on record",
         {{A, 0.6}, {B, 0.3}},
         {0.4, true},
         {0.2},
         {{A, 0.6}, {B, 0.3}},
         {{A, 0.6}},
         QStringLiteral("Restored the brightness of 1 monitor after an unexpected stop."),
         ControlStatus{ControlStatus::Kind::RestoreNeedsAttention}},
        {"nothing owed", {}, {0.4}, {0.2}, {}, {}, std::nullopt, ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.destroyController();
        std::filesystem::remove(file());
        record(c.journal);
        world.monitors.update(
            A, [&](auto& monitor) { monitor = {.level = c.left.level, .failSet = c.left.failSet}; });
        world.monitors.update(
            B, [&](auto& monitor) { monitor = {.level = c.right.level, .failSet = c.right.failSet}; });
        world.monitors.forgetCalls();

        MonitorController& monitors = world.makeController();
        ControlStatus recovered = monitors.controlStatus();
        const QObject listening;
        QObject::connect(&monitors, &MonitorController::restoringChanged, &listening,
                         [&] { recovered = monitors.controlStatus(); });
        // A pass asked for at once runs only after the recovery: nothing else touches a monitor first.
        auto pass = monitors.adjust(0.5);
        EXPECT_TRUE(monitors.restoring() || c.journal.empty());
        ASSERT_TRUE(finishes(std::move(pass)));
        EXPECT_EQ(recovered, c.controlStatus);

        const auto calls = world.monitors.calls();
        Entries sent;
        for (std::size_t i = 0; i < c.sets.size() && i < calls.size(); ++i) {
            ASSERT_TRUE(calls[i].set) << "call " << i << " was a read";
            EXPECT_TRUE(sent.emplace(calls[i].id, *calls[i].set).second) << calls[i].id << " set twice";
        }
        EXPECT_EQ(sent, c.sets);
        EXPECT_EQ(onDisk(), c.remaining);
        EXPECT_EQ(world.messages, c.message ? std::vector<QString>{*c.message} : std::vector<QString>{});
        EXPECT_FALSE(monitors.restoring());
        if (!c.left.failSet) {
            EXPECT_EQ(world.monitors.level(A), c.sets.contains(A) ? c.sets.at(A) : c.left.level);
        }
    }
}

TEST_F(MonitorJournal, AMonitorThatRefusesEveryWriteIsNeitherRestoredNorOwed) {
    MonitorController& monitors = start();
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = true; });
    pass(0.5);
    pass(0.25);
    ASSERT_EQ(world.monitors.setsOf(A).size(), 1u) << "the pass tried it once";
    ASSERT_EQ(monitors.displayErrors().at(A), bridgeFailure);
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(world.monitors.setsOf(A).size(), 1u) << "it still has its original: nothing to restore";
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_TRUE(world.messages.empty());
    EXPECT_EQ(monitors.controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_TRUE(onDisk().empty());

    // The next start finds nothing owed, so it says nothing about an unexpected stop.
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = false; });
    start();
    EXPECT_TRUE(world.messages.empty());
    EXPECT_EQ(world.monitors.setsOf(A).size(), 1u);
}

TEST_F(MonitorJournal, AnExitPastTheStopLeavesNothingOwedForAMonitorThatRefusedEveryWrite) {
    start();
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = true; });
    pass(0.5);
    pass(0.25);
    ASSERT_EQ(world.monitors.setsOf(A).size(), 1u);
    ASSERT_EQ(onDisk().count(A), 1u) << "its original was kept before the refused write";

    // Gone without the session's stop, as when the quit handling is bypassed.
    world.destroyController();
    EXPECT_EQ(world.monitors.setsOf(A).size(), 1u) << "it still has its original: nothing to restore";
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(world.monitors.level(B), 0.3);
    EXPECT_TRUE(onDisk().empty());

    world.monitors.update(A, [](auto& monitor) { monitor.failSet = false; });
    start();
    EXPECT_TRUE(world.messages.empty()) << "nothing was left changed, so no unexpected stop to report";
}

TEST_F(MonitorJournal, AMonitorOnRecordIsPutBackWhenItIsSeenAgain) {
    record({{C, 0.9}});
    MonitorController& monitors = start();
    EXPECT_EQ(onDisk(), (Entries{{C, 0.9}}));
    EXPECT_TRUE(world.messages.empty());

    // Plugged in later, dimmed as the crash left it: its baseline is the original on record, and the
    // session's end gives it back.
    world.connect(C, "Far", 0.5);
    monitors.refreshDisplays();
    pass(0.5);
    EXPECT_EQ(monitors.baselines().at(C).brightness, 0.9);
    EXPECT_NEAR(world.monitors.level(C), 0.7, 1e-9) << "back toward its original, 20 points a pass";
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(world.monitors.level(C), 0.9);
    EXPECT_TRUE(onDisk().empty());
}

TEST_F(MonitorJournal, ACorruptJournalIsSetAsideAndNothingIsSent) {
    std::filesystem::create_directories(file().parent_path());
    world.dir.write("state/restore-journal.json", "{\"monitors\": {\"" + A + "\": 0.");
    start();
    EXPECT_TRUE(world.monitors.calls().empty());
    EXPECT_TRUE(world.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_NE(warnings.str().find(".corrupt-"), std::string::npos) << warnings.str();
}

TEST_F(MonitorJournal, AJournalHeldByAnotherRunningInstanceIsLeftToIt) {
    record({{A, 0.6}});
    RestoreJournal owner(file(), warnings);
    ASSERT_TRUE(owner.claim());
    start();
    EXPECT_TRUE(world.monitors.calls().empty());
    EXPECT_TRUE(world.messages.empty());
    EXPECT_EQ(onDisk(), (Entries{{A, 0.6}}));
}

// The status is a value: a language switched between the failure and its repair changes nothing.
TEST_F(MonitorJournal, ARestoreRepairedAfterTheLanguageChangedStillCountsAsRepaired) {
    MonitorController& monitors = start();
    pass(0.5);
    pass(0.25);
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = true; });
    ASSERT_TRUE(finishes(monitors.restore()));
    ASSERT_EQ(monitors.controlStatus(), ControlStatus{ControlStatus::Kind::RestoreNeedsAttention});

    const OtherLanguage other;
    QSignalSpy resolved(&monitors, &MonitorController::restoreFailureResolved);
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = false; });
    monitors.retryRestores();
    ASSERT_TRUE(eventually([&] { return !monitors.restoring() && onDisk().empty(); }));
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(monitors.controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_EQ(resolved.count(), 1);
}

// What is still owed is tried again while the application runs: when the connected monitors change
// (and every 30 s), a failed restore and an original whose monitor is back are given back, and the
// window's complaint goes with them.
TEST_F(MonitorJournal, WhatIsOwedIsGivenBackWhenTheMonitorsChange) {
    record({{C, 0.9}});
    world.worker.script([] { return okReport(0.5); });
    world.worker.setLuma(0.25);
    StudioModel& model = world.model();
    model.setMinimumBrightness(5);
    model.setMaximumBrightness(100);
    model.start();
    ASSERT_TRUE(eventually([&] { return !world.monitors.setsOf(A).empty(); }));
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = true; });
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    ASSERT_EQ(shownMessage(model), "Could not restore: Left.");
    ASSERT_EQ(onDisk(), (Entries{{A, 0.6}, {C, 0.9}}));
    const auto tries = world.monitors.setsOf(A).size();

    // Nothing changed for A: it is tried again and fails again, and still says so.
    model.displaysChangedOutside();
    ASSERT_TRUE(eventually([&] { return world.monitors.setsOf(A).size() > tries; }));
    EXPECT_EQ(shownMessage(model), "Could not restore: Left.");
    EXPECT_TRUE(model.displayErrors().contains(A));

    // A answers again, and C, dimmed by the run that left it on record, is plugged in.
    world.monitors.update(A, [](auto& monitor) { monitor.failSet = false; });
    world.connect(C, "Far", 0.5);
    model.displaysChangedOutside();
    ASSERT_TRUE(model.restoringBrightness());
    ASSERT_TRUE(eventually([&] { return !model.restoringBrightness(); }));
    EXPECT_TRUE(onDisk().empty());
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(world.monitors.level(C), 0.9);
    EXPECT_FALSE(model.displayErrors().contains(A));
    EXPECT_EQ(model.controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_EQ(shownMessage(model), "Restored the brightness of 1 monitor after an unexpected stop.");
}

// A start that finds the journal held (a restore still at work after a crash) changes nothing and
// says why; once it is let go, the originals on record are given back first and are the baselines.
TEST_F(MonitorJournal, AJournalHeldAtStartIsClaimedOnceLetGoAndItsOriginalsWin) {
    record({{A, 0.6}});
    world.monitors.update(A, [](auto& monitor) { monitor.level = 0.3; }); // as the crash left it
    auto restoring = std::make_unique<RestoreJournal>(file(), warnings);
    ASSERT_TRUE(restoring->claim());
    MonitorController& monitors = start();
    pass(0.5);
    pass(0.25);
    EXPECT_TRUE(world.monitors.setsOf(A).empty());
    EXPECT_TRUE(world.monitors.setsOf(B).empty());
    EXPECT_EQ(monitors.displayErrors().at(B), RestoreJournal::heldElsewhere);

    restoring.reset();
    pass(0.5);
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(monitors.baselines().at(A).brightness, 0.6) << "not the dimmed level read while it was held";
    EXPECT_FALSE(monitors.displayErrors().contains(B));
    pass(0.25);
    EXPECT_FALSE(world.monitors.setsOf(B).empty());
    ASSERT_TRUE(finishes(monitors.restore()));
    EXPECT_EQ(world.monitors.level(A), 0.6);
    EXPECT_EQ(world.monitors.level(B), 0.3);
    EXPECT_TRUE(onDisk().empty());
}

TEST(JournalFor, TheDisplaySelfCheckKeepsItsOwnBesideItsStore) {
    const auto user = StudioModel::journalFor({QStringLiteral("lightwren")});
    EXPECT_EQ(user->file(), RestoreJournal::standardFile());

    const QStringList smoke{QStringLiteral("lightwren"), QStringLiteral("--display-smoke"),
                            QStringLiteral("/tmp/out")};
    const auto own = StudioModel::journalFor(smoke);
    EXPECT_NE(own->file(), user->file());
    const QFileInfo store(StudioModel::preferencesFor(smoke)->fileName());
    EXPECT_EQ(own->file().parent_path(), store.dir().filesystemAbsolutePath());
}

} // namespace
} // namespace lightwren::test
