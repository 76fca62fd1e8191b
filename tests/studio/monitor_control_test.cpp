// Monitor adjustment passes, restore, and switching monitors in and out of control.

#include "studio_fakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

// Drives a monitor controller against faked monitors and checks what each brightness pass reads,
// sends and records. The first fixture talks to the controller directly; the second goes through
// the model, which adds calibration, the stored list of switched-off monitors and the session. A
// first pass at usable light takes a monitor's level as its baseline, later passes move it with
// the room, and a restore or switch-off sends the baseline back. Tests about overlapping work
// close a gate, wait until a call is held there, queue the competing request, then open it.
struct Step {
    double luma;
    std::optional<double> expectedSet; // what the pass sends to monitor A, if anything
};

// GoogleTest builds a new fixture for every test, so baselines, errors and recorded calls start
// empty each time.
class MonitorAdjustment : public testing::Test {
protected:
    MonitorController& monitors() { return world.controller(); }
    // The widest range the proportional target allows: targets follow the room alone.
    MonitorController& widestRange() {
        monitors().setRange({.calibration = {}, .minimum = 5, .maximum = 100});
        return monitors();
    }
    // A fatal assertion leaves just the function it stands in. If a pass does not finish, this
    // helper returns and the test body carries on, so the checks after it may fail as well.
    void pass(double luma) { ASSERT_TRUE(finishes(monitors().adjust(luma))); }
    StudioWorld world;
};

TEST_F(MonitorAdjustment, NoMonitorsFollowsNone) {
    pass(0.5);
    // With nothing connected the pass still ends in Following, with a count of 0, rather than in
    // an error or in Ready.
    EXPECT_EQ(monitors().controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 0}));
    EXPECT_TRUE(world.monitors.calls().empty());
}

TEST_F(MonitorAdjustment, ToolMissingRecordsAnErrorPerMonitorAndTakesNoBaseline) {
    world.connect("A", "Left", 0.5);
    world.connect("B", "Right", 0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    world.monitors.update("B", [](auto& monitor) { monitor.failRead = true; });
    pass(0.5);
    EXPECT_EQ(monitors().displayErrors().size(), 2u);
    // A failed read must leave neither a level nor a baseline. A baseline made up here would later
    // be sent to the monitor as its original.
    EXPECT_TRUE(monitors().brightnessLevels().empty());
    EXPECT_TRUE(monitors().baselines().empty());
    EXPECT_EQ(monitors().controlStatus(), (ControlStatus{ControlStatus::Kind::NeedAttention, 2}));
    // The next pass tries again and succeeds.
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = false; });
    pass(0.5);
    EXPECT_EQ(monitors().baselines().count("A"), 1u);
    // A recovered and B still fails to read, so the count falls from 2 to 1. Errors belong to one
    // monitor and do not stop the others from being followed.
    EXPECT_EQ(monitors().controlStatus(), (ControlStatus{ControlStatus::Kind::NeedAttention, 1}));
}

TEST_F(MonitorAdjustment, FollowsTheRoomInProportionAtMost20PointsPerPass) {
    // The steps of a case run in order on one controller, so each starts from the level the last
    // one left. For "halving the light" the baseline is 0.6 at luma 0.5, and luma 0.25 asks for
    // 0.6 * 0.25 / 0.5 = 0.3. The 20 point limit gives 0.4 first, then 0.3, then nothing because
    // the target is reached.
    struct Case {
        const char* name;
        double minimum, maximum;
        double start;
        std::vector<Step> steps;
    };
    // Two rows need working out. Under "change under 2 points", luma 0.51 asks for 0.612, 1.2
    // points from 0.6. Under "dark baseline", luma 0.01 is too dark to scale from, so 0.4 becomes
    // the reference and sends nothing; luma 0.2 then asks for 0.3 and the limit makes it 0.4.
    const std::vector<Case> cases{
        {"halving the light",
         5,
         100,
         0.6,
         {{0.5, std::nullopt}, {0.25, 0.4}, {0.25, 0.3}, {0.25, std::nullopt}}},
        {"change under 2 points is not sent", 5, 100, 0.6, {{0.5, std::nullopt}, {0.51, std::nullopt}}},
        {"moved into the range on the first pass", 20, 80, 0.95, {{0.5, 0.8}}},
        {"far outside the range moves 20 points a pass",
         50,
         80,
         0.05,
         {{0.5, 0.25}, {0.5, 0.45}, {0.5, 0.5}}},
        {"dark baseline waits for light",
         5,
         100,
         0.6,
         {{0.01, std::nullopt}, {0.4, std::nullopt}, {0.2, 0.4}}},
        {"minimum below 5 never changes anything", 4, 100, 0.6, {{0.5, std::nullopt}, {0.1, std::nullopt}}},
        {"maximum above 100 never changes anything", 5, 101, 0.6, {{0.5, std::nullopt}, {0.1, std::nullopt}}},
        {"range out of order never changes anything",
         60,
         40,
         0.6,
         {{0.5, std::nullopt}, {0.1, std::nullopt}}},
        {"brighter room, capped by the maximum", 5, 70, 0.6, {{0.5, std::nullopt}, {1.0, 0.7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own world, because a baseline kept from the previous row would
        // change the targets of this one.
        StudioWorld local;
        local.connect("A", "Left", c.start);
        auto& control = local.controller();
        control.setRange({.calibration = {}, .minimum = c.minimum, .maximum = c.maximum});
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.luma);
            // Dropping the calls of earlier steps lets the count below speak for this step alone.
            local.monitors.forgetCalls();
            ASSERT_TRUE(finishes(control.adjust(step.luma)));
            const auto sets = local.monitors.setsOf("A");
            // This has to be fatal: the next lines index the first set, which does not exist if
            // nothing was sent.
            ASSERT_EQ(sets.size(), step.expectedSet ? 1u : 0u);
            if (step.expectedSet) {
                EXPECT_NEAR(*sets[0].set, *step.expectedSet, 1e-9);
                EXPECT_NEAR(control.brightnessLevels().at("A"), *step.expectedSet, 1e-9);
            }
            EXPECT_TRUE(control.displayErrors().empty());
        }
        // Compared exactly, since the baseline is the level as read and not a computed one. It
        // holds for the rows with an unusable range too: their monitor is met and counted as
        // followed, though nothing is sent.
        EXPECT_EQ(control.baselines().at("A").brightness, c.start);
        EXPECT_EQ(control.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));
    }
}

TEST_F(MonitorAdjustment, RecordsWhatTheMonitorReportsBackAndKeepsFailuresApart) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    // A answers a set with 0.01 more than it was asked. Sent 0.4, it reports 0.41, and that is the
    // level the controller must keep.
    world.monitors.update("A", [](auto& monitor) { monitor.answerOffset = 0.01; });
    widestRange();
    pass(0.5);
    world.monitors.update("B", [](auto& monitor) { monitor.failSet = true; });
    pass(0.25);
    EXPECT_NEAR(monitors().brightnessLevels().at("A"), 0.41, 1e-9);
    EXPECT_FALSE(monitors().displayErrors().contains("A"));
    EXPECT_EQ(monitors().displayErrors().at("B"), bridgeFailure);
    EXPECT_EQ(monitors().brightnessLevels().at("B"), 0.6); // the failed set keeps the last known level
    EXPECT_EQ(monitors().controlStatus(), (ControlStatus{ControlStatus::Kind::NeedAttention, 1}));

    // A pass that has nothing to send clears the monitor's old error.
    world.monitors.update("B", [](auto& monitor) { monitor.failSet = false; });
    pass(0.5);
    EXPECT_TRUE(monitors().displayErrors().empty());
    // The one recorded set is the refused attempt at luma 0.25. Back at 0.5 the target is 0.6,
    // where B still stands, so its error clears without a new write.
    EXPECT_EQ(world.monitors.setsOf("B").size(), 1u);
}

TEST_F(MonitorAdjustment, PassesRunOneAtATimeInCallOrder) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    auto& m = widestRange();
    // A closed gate holds calls to the monitors until it opens, which keeps the first pass
    // unfinished while the second is queued behind it.
    world.monitors.gate.close();
    auto first = m.adjust(0.5);
    auto second = m.adjust(0.25);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    // However long the first pass waits, the second does not begin.
    EXPECT_FALSE(eventually([&] { return world.monitors.calls().size() > 1; }, 100));
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(second)));
    ASSERT_TRUE(finishes(std::move(first)));
    // Each monitor is read before it is set, in case the user moved it.
    const auto calls = world.monitors.calls();
    ASSERT_EQ(calls.size(), 6u);
    // The flag tells a set from a read. The first pass takes baselines, so it is two reads; the
    // second reads and sets A, then reads and sets B. Interleaved passes would mix these up.
    const std::vector<std::pair<std::string, bool>> expected{{"A", false}, {"B", false}, {"A", false},
                                                             {"A", true},  {"B", false}, {"B", true}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].id, expected[i].first) << i;
        EXPECT_EQ(calls[i].set.has_value(), expected[i].second) << i;
    }
}

TEST_F(MonitorAdjustment, RestoreWithoutBaselinesChangesNothing) {
    world.connect("A", "Left", 0.6);
    auto& m = monitors();
    // The spy counts signals from its creation on, so it must exist before the restore is asked
    // for.
    QSignalSpy restoring(&m, &MonitorController::restoringChanged);
    ASSERT_TRUE(finishes(m.restore()));
    // Having nothing to give back ends in Ready, not in Restored, and without a message.
    EXPECT_EQ(m.controlStatus(), ControlStatus{ControlStatus::Kind::Ready});
    EXPECT_TRUE(world.messages.empty());
    EXPECT_EQ(restoring.count(), 0);
    EXPECT_TRUE(world.monitors.calls().empty());
}

TEST_F(MonitorAdjustment, RestoreNamesDisconnectedAndFailingMonitors) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.3);
    world.connect("C", "Centre", 0.5);
    auto& m = widestRange();
    pass(0.5);
    pass(0.25);
    // The list changes with no call to refreshDisplays, so the restore has to find out for itself
    // that Left is gone.
    world.displays.erase(world.displays.begin()); // Left unplugged
    world.monitors.update("B", [](auto& monitor) { monitor.failSet = true; });
    ASSERT_TRUE(finishes(m.restore()));
    EXPECT_EQ(m.controlStatus(), ControlStatus{ControlStatus::Kind::RestoreNeedsAttention});
    EXPECT_EQ(world.messages, std::vector<QString>{"Could not restore: Left disconnected, Right."});
    EXPECT_EQ(m.displayErrors().at("B"), bridgeFailure);
    // C went from 0.5 to 0.3 in the second pass. The failures of the other two must not keep it
    // from getting its original back.
    EXPECT_EQ(world.monitors.level("C"), 0.5);
    EXPECT_EQ(m.brightnessLevels().at("C"), 0.5);
    // Baselines go even for the monitors that could not be restored, which is why the second
    // restore below has nothing to send.
    EXPECT_TRUE(m.baselines().empty());
    EXPECT_FALSE(m.restoring());
    // Not tried again.
    world.monitors.forgetCalls();
    ASSERT_TRUE(finishes(m.restore()));
    EXPECT_TRUE(world.monitors.calls().empty());
}

TEST_F(MonitorAdjustment, RestoreWaitsForTheRunningPass) {
    world.connect("A", "Left", 0.6);
    auto& m = widestRange();
    pass(0.5);
    world.monitors.gate.close();
    auto adjusting = m.adjust(0.25);
    auto restoring = m.restore();
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    // A restore queued behind a pass does not count as running yet; the flag belongs to the time
    // it works on the monitors.
    EXPECT_FALSE(m.restoring());
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(restoring)));
    const auto sets = world.monitors.setsOf("A");
    // The pass under way is allowed to send its step of 0.4, and the restore then undoes it. In
    // the reverse order the monitor would be left dimmed after the stop.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_NEAR(*sets[0].set, 0.4, 1e-9);
    EXPECT_EQ(*sets[1].set, 0.6);
    EXPECT_EQ(world.monitors.level("A"), 0.6);
}

TEST_F(MonitorAdjustment, ASwitchOffDuringAStopsRestoreRestoresTheMonitorOnce) {
    world.connect("A", "Left", 0.6);
    auto& m = widestRange();
    pass(0.5);
    world.monitors.gate.close();
    auto adjusting = m.adjust(0.25);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    // The stop's restore and the switch-off both wait for the pass, then both want monitor A.
    auto restoring = m.restore();
    // Both requests must be queued while the gate is shut. Once one of them has sent the baseline
    // and dropped it, the other must find nothing left to do for A.
    auto switching = m.setEnabled("A", false);
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(restoring)));
    ASSERT_TRUE(finishes(std::move(switching)));
    // The switch-off came while the pass read the monitor: its step is not sent, and one restore is.
    const auto sets = world.monitors.setsOf("A");
    // Left uncoordinated, this could be three sets: the pass's step to 0.4 and a restore from each
    // request. Unlike a restore alone, the switch-off also cancels the step of the pass under way.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(*sets[0].set, 0.6);
    EXPECT_TRUE(m.baselines().empty());
}

TEST_F(MonitorAdjustment, AReplugStepsFromTheLevelTheMonitorCameBackWith) {
    world.connect("A", "Left", 0.6);
    auto& m = widestRange();
    pass(0.5);
    pass(0.25);
    pass(0.1);
    // The targets were 0.3 and then 0.12, each reached for by 20 points at most: 0.6, 0.4, 0.2.
    ASSERT_NEAR(world.monitors.level("A"), 0.2, 1e-9);
    const auto plugged = world.displays;
    world.displays.clear();
    // The controller has to see the empty list before the monitor returns. Without this refresh it
    // would not notice the unplugging at all.
    m.refreshDisplays();
    world.displays = plugged;
    m.refreshDisplays();
    world.monitors.forgetCalls();

    pass(0.75); // target 0.9, 20 points at most from the 0.2 it came back with
    const auto sets = world.monitors.setsOf("A");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NEAR(*sets[0].set, 0.4, 1e-9);
    EXPECT_EQ(m.baselines().at("A").brightness, 0.6); // a restore still goes back to the start

    // Unreadable when it comes back: recorded, and nothing sent.
    world.displays.clear();
    m.refreshDisplays();
    world.displays = plugged;
    m.refreshDisplays();
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    world.monitors.forgetCalls();
    // The target is 0.3 and the monitor was last set to 0.4, so a step would be due. It is
    // withheld because the level to step from cannot be read.
    pass(0.25);
    EXPECT_TRUE(world.monitors.setsOf("A").empty());
    EXPECT_EQ(m.displayErrors().at("A"), bridgeFailure);
}

TEST_F(MonitorAdjustment, ACoarseMonitorIsNotRewrittenAtConstantLight) {
    world.connect("A", "Left", 0.6);
    // With 20 steps over the whole range a level is a multiple of 0.05: 0.4275 * 20 = 8.55, which
    // lands on 9, or 0.45.
    world.monitors.update("A", [](auto& monitor) { monitor.scale = 20; });
    auto& m = widestRange();
    pass(0.5);
    pass(0.35625); // asks 0.4275; the monitor lands on its step 0.45
    ASSERT_EQ(world.monitors.setsOf("A").size(), 1u);
    EXPECT_EQ(m.brightnessLevels().at("A"), 0.45);

    world.monitors.forgetCalls();
    // These ask for 0.4275, 0.4272 and 0.432 while the monitor sits at 0.45. The first two are
    // more than 2 points away, so comparing the target with the level alone would write the same
    // value again on every pass.
    for (const double luma : {0.35625, 0.356, 0.36}) {
        pass(luma);
    }
    EXPECT_TRUE(world.monitors.setsOf("A").empty());
    EXPECT_EQ(m.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));

    pass(0.2); // a real change of the room still reaches it
    const auto sets = world.monitors.setsOf("A");
    ASSERT_EQ(sets.size(), 1u);
    // The target is 0.24, and the step counts from the 0.45 the monitor really has, so the limit
    // gives 0.25. Counted from the 0.4275 it was asked for, 0.24 would have been within reach.
    EXPECT_NEAR(*sets[0].set, 0.25, 1e-9);
}

// The helper answers a set with what it wrote; the next read shows the step the monitor took.
TEST_F(MonitorAdjustment, ACoarseMonitorsStepSeenAfterTheWriteIsItsAnswerNotAHandChange) {
    world.connect("A", "Left", 0.6);
    world.monitors.update("A", [](auto& monitor) {
        monitor.scale = 5;
        // The answer to a set repeats the value asked for, 0.4275, although the monitor took 0.4.
        // The next read is then 2.75 points off with nobody having touched it.
        monitor.answersAsked = true;
    });
    auto& m = widestRange();
    pass(0.5);
    pass(0.35625); // asks 0.4275; the monitor lands on its step 0.4
    ASSERT_EQ(world.monitors.setsOf("A").size(), 1u);
    world.monitors.forgetCalls();
    for (const double luma : {0.35625, 0.356}) {
        pass(luma);
    }
    // A level taken for the user's own would be listed here, so the monitor's rounding must not
    // end up in it.
    EXPECT_TRUE(m.handLevels().empty());
    EXPECT_EQ(m.brightnessLevels().at("A"), 0.4);
    EXPECT_TRUE(world.monitors.setsOf("A").empty()) << "it sits on the step it took";
    EXPECT_EQ(m.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));

    // A level the user sets afterwards is theirs, however coarse the monitor.
    world.monitors.update("A", [](auto& monitor) { monitor.level = 0.8; });
    pass(0.356);
    ASSERT_TRUE(m.handLevels().contains("A"));
    EXPECT_EQ(m.handLevels().at("A").level, 0.8);
}

TEST_F(MonitorAdjustment, DestroyingTheControllerPutsControlledMonitorsBack) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.3);
    widestRange();
    pass(0.5);
    pass(0.25);
    ASSERT_NEAR(world.monitors.level("A"), 0.4, 1e-9);
    world.displays.pop_back(); // B unplugged: nothing is sent to it
    world.monitors.forgetCalls();
    world.destroyController();
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_TRUE(world.monitors.setsOf("B").empty());
    // One call in all: the set that gives A its original. The destructor does not read the monitor
    // first.
    EXPECT_EQ(world.monitors.calls().size(), 1u);
}

TEST_F(MonitorAdjustment, SwitchOffRestoreFailureKeepsTheMonitorInManualControl) {
    world.connect("A", "Left", 0.6);
    auto& m = widestRange();
    pass(0.5);
    pass(0.25);
    ASSERT_NEAR(world.monitors.level("A"), 0.4, 1e-9);
    world.monitors.update("A", [](auto& monitor) { monitor.failSet = true; });
    ASSERT_TRUE(finishes(m.setEnabled("A", false)));
    EXPECT_EQ(m.displayErrors().at("A"), "Control is off, but restoring brightness failed: " + bridgeFailure);
    // The switch-off stands although the restore failed. The error text tells the user so, and the
    // baseline is dropped with it.
    EXPECT_TRUE(m.disabledDisplays().contains("A"));
    EXPECT_TRUE(m.baselines().empty());
}

TEST_F(MonitorAdjustment, UnpluggedMonitorLosesItsLevelsButKeepsItsBaselineAndDisabledState) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    auto& m = monitors();
    pass(0.5);
    ASSERT_TRUE(finishes(m.setEnabled("B", false)));
    world.monitors.update("A", [](auto& monitor) { monitor.failSet = true; });
    world.displays.clear();
    m.refreshDisplays();
    EXPECT_TRUE(m.brightnessLevels().empty());
    EXPECT_TRUE(m.displayErrors().empty());
    // The baseline outlives the unplugging so that a restore after the monitor returns can still
    // reach its original level. The last known level does not, as the monitor may come back with
    // another.
    EXPECT_EQ(m.baselines().count("A"), 1u);
    EXPECT_TRUE(m.disabledDisplays().contains("B"));
}

// Monitor control as the model wires it: the user's range and calibration, the stored list of
// monitors switched off, and the session.
class MonitorControlInTheModel : public testing::Test {
protected:
    StudioModel& model() { return world.model(); }
    StudioModel& widestRange() {
        model().setMinimumBrightness(5);
        model().setMaximumBrightness(100);
        return model();
    }
    // Passes go in through the model, so its stop state, calibration and list of disabled monitors
    // all apply.
    void pass(double luma) { ASSERT_TRUE(finishes(model().adjustMonitors(luma))); }
    StudioWorld world;
};

TEST_F(MonitorControlInTheModel, CalibrationGivesTheTarget) {
    world.connect("A", "Left", 0.5);
    auto& m = model();
    // Two readings marked as the dim and the bright room (0.25 and 0.75); range 20..80.
    m.setAutoBrightness(false);
    m.setInterval(60);
    m.setSessionMinutes(1);
    // Set the light, run a session to its end, then mark: the mark applies to the latest reading,
    // so the order matters. False marks the dim end and true the bright one.
    world.worker.setLuma(0.25);
    ASSERT_TRUE(runSessionToEnd(m));
    m.markCalibration(false);
    world.worker.setLuma(0.75);
    ASSERT_TRUE(runSessionToEnd(m));
    m.markCalibration(true);
    ASSERT_TRUE(m.calibration().isValid());

    // Met at 50 % where the calibration says 80 %: it keeps its 30 points below it.
    pass(0.75);
    EXPECT_NEAR(world.monitors.level("A"), 0.5, 1e-9);
    pass(0.5); // calibrated 50 %, so 20 %
    // The target is 20 %, 30 points below the present 50 %, so the step limit stops this pass at
    // 30 % and the next one finishes the way.
    EXPECT_NEAR(world.monitors.level("A"), 0.3, 1e-9);
    pass(0.5);
    EXPECT_NEAR(world.monitors.level("A"), 0.2, 1e-9);
    pass(0.7); // calibrated 74 %
    // The offset of 30 points makes the target 44 %, but 20 points up from 20 % is as far as one
    // pass goes.
    EXPECT_NEAR(world.monitors.level("A"), 0.4, 1e-9);
}

TEST_F(MonitorControlInTheModel, DisabledAndSwitchingMonitorsAreLeftAlone) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    // Stored before the model is first used here, as a list kept from an earlier run would be.
    world.preferences->setValue("disabledDisplays", QStringList{"B"});
    auto& m = widestRange();
    pass(0.5);
    pass(0.25);
    // Reads are recorded as well as sets, so this shows that a disabled monitor is not even
    // queried.
    for (const auto& call : world.monitors.calls()) {
        EXPECT_EQ(call.id, "A");
    }
    EXPECT_FALSE(m.brightnessLevels().contains("B"));
    EXPECT_EQ(m.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));
}

TEST_F(MonitorControlInTheModel, APassAskedForWhileStoppingIsSkipped) {
    world.connect("A", "Left", 0.6);
    auto& m = model();
    // Holding the worker's measurement keeps the session from ending, so the model is still
    // stopping when the pass is asked for.
    world.worker.gate.close();
    m.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    m.requestStop();
    const ControlStatus before = m.controlStatus();
    pass(0.3);
    EXPECT_TRUE(world.monitors.calls().empty());
    // A skipped pass must leave the status alone too, and not report Following during a stop.
    EXPECT_EQ(m.controlStatus(), before);
    world.worker.gate.open();
}

TEST_F(MonitorControlInTheModel, SwitchingOffRestoresTheMonitorAndSwitchingOnSendsNothing) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    auto& m = widestRange();
    pass(0.5);
    world.monitors.update("A", [](auto& monitor) { monitor.failSet = true; });
    pass(0.25);
    ASSERT_TRUE(m.displayErrors().contains("A"));
    world.monitors.update("A", [](auto& monitor) { monitor.failSet = false; });
    world.monitors.forgetCalls();

    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", false)));
    // A refused its one step and so never left 0.6. Switching it off must still clear its error
    // and its baseline.
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_FALSE(m.displayErrors().contains("A"));
    EXPECT_FALSE(m.monitorBaselines().contains("A"));
    EXPECT_EQ(m.disabledDisplays(), std::set<std::string>{"A"});
    EXPECT_EQ(world.preferences->value("disabledDisplays").toStringList(), QStringList{"A"});

    world.monitors.forgetCalls();
    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", true)));
    // Switching on does not even read the monitor; the level is taken by the next pass.
    EXPECT_TRUE(world.monitors.calls().empty());
    EXPECT_TRUE(m.disabledDisplays().empty());
    // The next pass takes a fresh baseline.
    pass(0.25);
    EXPECT_EQ(m.monitorBaselines().at("A").brightness, 0.6);
}

TEST_F(MonitorControlInTheModel, SwitchRequestsThatCannotBeHonouredAreIgnored) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    // Both changed, so both have something to restore.
    auto& m = widestRange();
    pass(0.5);
    pass(0.25);

    ASSERT_TRUE(finishes(m.setDisplayEnabled("GONE", false)));
    EXPECT_TRUE(m.disabledDisplays().empty());
    // An unknown id must not reach the preferences either: the key is not created.
    EXPECT_FALSE(world.preferences->contains("disabledDisplays"));

    // While A switches off, a second request for it is ignored.
    world.monitors.gate.close();
    auto switching = m.setDisplayEnabled("A", false);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    EXPECT_EQ(m.togglingDisplays(), std::set<std::string>{"A"});
    // This finishes while the gate is still shut, which shows that the request is dropped and not
    // queued behind the first.
    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", true)));
    // A counts as disabled from the start of the switch-off, before its brightness is back.
    EXPECT_TRUE(m.disabledDisplays().contains("A"));
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(switching)));
    EXPECT_TRUE(m.togglingDisplays().empty());

    // While a restore runs, nothing switches.
    world.monitors.gate.close();
    // A is already restored and off, but B is still at 0.4, so the restore has a call for the gate
    // to hold.
    auto restoring = m.restoreMonitors();
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    ASSERT_TRUE(m.restoringBrightness());
    ASSERT_TRUE(finishes(m.setDisplayEnabled("B", false)));
    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", true)));
    EXPECT_EQ(m.disabledDisplays(), std::set<std::string>{"A"});
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(restoring)));
}

TEST_F(MonitorControlInTheModel, NeverControlledMonitorOnlyChangesTheStoredSortedList) {
    // Connected and switched off in the order B, A, so that a list stored in order of arrival
    // would fail the check.
    world.connect("B", "Right", 0.6);
    world.connect("A", "Left", 0.6);
    auto& m = model();
    ASSERT_TRUE(finishes(m.setDisplayEnabled("B", false)));
    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", false)));
    // Without a baseline there is nothing to give back, so switching off makes no call to a
    // monitor.
    EXPECT_TRUE(world.monitors.calls().empty());
    QSettings reread(world.preferences->fileName(), QSettings::IniFormat);
    EXPECT_EQ(reread.value("disabledDisplays").toStringList(), (QStringList{"A", "B"}));
}

TEST_F(MonitorControlInTheModel, SwitchingOffTheLastEnabledMonitorStopsTheSession) {
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.4);
    auto& m = model();
    int stoppedCalls = 0;
    m.setOnStopped([&] { ++stoppedCalls; });
    world.clock->hold(true);
    m.start();
    // A pending rest means that the first round is over and the session is waiting, so both
    // baselines exist by now.
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    ASSERT_EQ(m.monitorBaselines().size(), 2u);

    ASSERT_TRUE(finishes(m.setDisplayEnabled("A", false)));
    EXPECT_TRUE(m.running());
    EXPECT_FALSE(m.stopping());

    ASSERT_TRUE(finishes(m.setDisplayEnabled("B", false)));
    EXPECT_TRUE(m.stopping());
    // The clock is still held, so the stop has to break off the rest and cannot wait for it to run
    // out.
    ASSERT_TRUE(eventually([&] { return !m.running(); }));
    EXPECT_FALSE(m.message());
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_EQ(world.monitors.level("B"), 0.4);
    EXPECT_EQ(stoppedCalls, 1);
}

TEST_F(MonitorControlInTheModel, AQuitWaitingForASwitchOffGoesOnWhenItEnds) {
    world.connect("A", "Left", 0.6);
    auto& m = model();
    // This gives A a baseline, so the switch-off has a call to make that the gate can hold. For a
    // monitor that was never controlled it would end at once.
    pass(0.5);
    int stoppedCalls = 0;
    m.setOnStopped([&] { ++stoppedCalls; });
    world.monitors.gate.close();
    auto switching = m.setDisplayEnabled("A", false);
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    EXPECT_EQ(stoppedCalls, 0);
    world.monitors.gate.open();
    ASSERT_TRUE(finishes(std::move(switching)));
    // The callback runs once when the switch-off ends, although no session was ever started here.
    EXPECT_EQ(stoppedCalls, 1);
}

} // namespace
} // namespace lightwren::test
