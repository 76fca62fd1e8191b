// The display self-check over the model fakes, and over lightwren-ddc driving monitors on emulated buses.

#include "display/display_control.h"
#include "display/display_fixture.h"
#include "smoke/display_smoke.h"
#include "studio/studio_fakes.h"
#include "studio/studio_model.h"

#include <cstring>
#include <gtest/gtest.h>

namespace lightwren::test {
namespace {

using Outcome = std::optional<std::string>;

// Runs the check to its end; the outcome is empty when it passed.
Outcome runCheck(StudioModel& model, DisplaySmoke::BrightnessReader read, const std::filesystem::path& out) {
    // The reader is handed in separately from the model, so the same check can read its levels
    // from the fakes or through the real bridge.
    DisplaySmoke smoke(model, std::move(read));
    // Two layers of optional: the outer one is empty until the check ends, the inner one is empty
    // when it passed. A plain Outcome could not tell "passed" from "still running".
    std::optional<Outcome> outcome;
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine's own frame, while captures would vanish with this temporary lambda at the first
    // suspension. The two references stay valid because smoke and outcome are locals of runCheck,
    // which waits below.
    auto task = [](DisplaySmoke& smoke, std::filesystem::path out,
                   std::optional<Outcome>& outcome) -> QCoro::Task<> {
        outcome = co_await smoke.run(std::move(out));
    }(smoke, out, outcome);
    // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded here
    // and then also returned as a failure text, which no caller expects.
    EXPECT_TRUE(eventually([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(Outcome("check never finished"));
}

// Two nested folders that the test does not create here; the failure cases rely on the check to
// leave the directory in place.
std::filesystem::path outputOf(const StudioWorld& world) {
    return world.dir.path() / "out" / "smoke";
}

Outcome checkWithFakes(StudioWorld& world) {
    return runCheck(
        world.model(),
        [&world](const DisplayChoice& display) { return world.monitors.brightness(display, std::nullopt); },
        outputOf(world));
}

Json written(const std::filesystem::path& directory) {
    // Throws when the summary is absent or is not JSON, which fails the calling test.
    return Json::parse(readFile(directory / "displays.json"));
}

TEST(DisplaySmokeCheck, TwoMonitorsDimComeBackAndAreSummarised) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.3);
    ASSERT_EQ(checkWithFakes(world), std::nullopt);

    const Json summary = written(outputOf(world));
    EXPECT_EQ(summary["status"], "ok");
    EXPECT_EQ(summary["displayCount"], 2);
    EXPECT_EQ(summary["original"], (Json{{"A", 0.6}, {"B", 0.3}}));
    EXPECT_EQ(summary["restored"], (Json{{"A", 0.6}, {"B", 0.3}}));
    // 0.1 asks for a fifth of each baseline: Left is cut to a 20-point step, Right to the minimum.
    EXPECT_DOUBLE_EQ(summary["dimmed"]["A"].get<double>(), 0.4);
    // The factor is 0.1 / 0.5 = 0.2. Left would go to 0.6 * 0.2 = 0.12 but may fall by only 0.2,
    // to 0.4; Right would go to 0.06 and is held at 0.2. The comparison allows for rounding, since
    // 0.6 - 0.2 is not exactly 0.4 in doubles.
    EXPECT_DOUBLE_EQ(summary["dimmed"]["B"].get<double>(), 0.2);
    EXPECT_EQ(summary["cameraUsed"], false);
    EXPECT_EQ(summary["input"], "controlled luminance 0.5 → 0.1");
    EXPECT_EQ(summary["excludedMonitorStayedManual"], true);
    EXPECT_EQ(summary["monitorReenabled"], true);
    // Pins the exact set of members: each of the nine is checked above, so a new one needs its own
    // expectation and a new count.
    EXPECT_EQ(summary.size(), 9u);
    // Pretty-printed with sorted keys at every level.
    EXPECT_EQ(readFile(outputOf(world) / "displays.json"), json_text::serialize(summary) + "\n");

    // Left, excluded for the 0.05 and 0.9 readings, was dimmed, restored, and then left alone.
    const auto leftSets = world.monitors.setsOf("A");
    // Stops the test here when the count is off, because the lines below index into the list.
    ASSERT_EQ(leftSets.size(), 3u);
    EXPECT_DOUBLE_EQ(leftSets[0].set.value_or(-1), 0.4);
    EXPECT_EQ(leftSets[1].set, 0.6); // switched off
    EXPECT_EQ(leftSets[2].set, 0.6); // the final restore
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_EQ(world.monitors.level("B"), 0.3);
    // The exclusion is made through the model's own setting, so the check must also undo it.
    EXPECT_TRUE(world.model().disabledDisplays().empty());
}

TEST(DisplaySmokeCheck, OneMonitorIsBothDimmedAndExcluded) {
    StudioWorld world;
    world.connect("A", "Solo", 0.5);
    ASSERT_EQ(checkWithFakes(world), std::nullopt);
    const Json summary = written(outputOf(world));
    EXPECT_EQ(summary["displayCount"], 1);
    EXPECT_EQ(summary["original"], (Json{{"A", 0.5}}));
    // By the figures of the two-monitor test, 0.5 would be cut by one step to 0.3. The test asks
    // only for a clear drop below the baseline.
    EXPECT_LT(summary["dimmed"]["A"].get<double>(), 0.46);
    EXPECT_EQ(summary["restored"], (Json{{"A", 0.5}}));
    EXPECT_EQ(world.monitors.level("A"), 0.5);
}

TEST(DisplaySmokeCheck, FailuresRestoreEveryMonitorAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(StudioWorld&)> setUp;
        std::string failure;
        // Set for refusals that must come before the first brightness command. The other cases
        // fail midway, where commands are expected and only the final levels count.
        bool changesNothing = false;
    };
    const auto twoMonitors = [](StudioWorld& world) {
        world.connect("A", "Left", 0.6);
        world.connect("B", "Right", 0.6);
    };
    const std::vector<Case> cases{
        {"no monitor", [](StudioWorld&) {}, "No external displays ready for automatic control.", true},
        {"sensor-test mode",
         [&](StudioWorld& world) {
             twoMonitors(world);
             world.model().setAutoBrightness(false);
         },
         "No external displays ready for automatic control.", true},
        {"a session running",
         [&](StudioWorld& world) {
             twoMonitors(world);
             // The closed gate holds the worker back, so the session is still running when the
             // check begins.
             world.worker.gate.close();
             world.model().start();
         },
         "No external displays ready for automatic control.", true},
        {"a monitor at 8%",
         [](StudioWorld& world) {
             world.connect("A", "Left", 0.6);
             // One monitor that is too dark stops the whole check, even though Left alone would
             // qualify, and does so before Left is touched.
             world.connect("B", "Right", 0.08);
         },
         "This dimming test needs initial brightness above 10%.", true},
        {"a monitor that cannot be read",
         [&](StudioWorld& world) {
             twoMonitors(world);
             world.monitors.update("B", [](auto& monitor) { monitor.failRead = true; });
         },
         bridgeFailure, true},
        {"a monitor that ignores brightness commands",
         [&](StudioWorld& world) {
             twoMonitors(world);
             world.monitors.update("B", [](auto& monitor) { monitor.failSet = true; });
         },
         "Right did not dim."},
        {"the excluded monitor comes back off its level",
         [&](StudioWorld& world) {
             twoMonitors(world);
             world.monitors.update("A", [](auto& monitor) { monitor.answerOffset = 0.03; });
         },
         "An excluded monitor must restore and stay in manual control."},
        {"a monitor that lands off its target",
         [&](StudioWorld& world) {
             twoMonitors(world);
             // The same fault as in the case before, on the other monitor. Left is the one the
             // check excludes, so its error shows up in the exclusion step; on Right it shows up
             // as a failed restore.
             world.monitors.update("B", [](auto& monitor) { monitor.answerOffset = 0.03; });
         },
         "Right did not restore its original brightness."},
        {"readings the check did not take",
         [&](StudioWorld& world) {
             twoMonitors(world);
             // Automatic control is off while a session collects real readings, and on again
             // afterwards, since the check would otherwise stop at its first refusal and never get
             // to the readings.
             world.model().setAutoBrightness(false);
             world.model().setSessionMinutes(1);
             // A failed ASSERT leaves only this lambda; the loop body carries on and runs the
             // check regardless.
             ASSERT_TRUE(runSessionToEnd(world.model()));
             ASSERT_FALSE(world.model().readings().empty());
             world.model().setAutoBrightness(true);
         },
         "Hardware test invented camera readings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.model();
        c.setUp(world);
        // The set-up connects monitors after the model was first asked for, so the model's list is
        // brought up to date before the check looks at it.
        world.model().refreshDisplays();
        std::map<std::string, double> start;
        for (const auto& display : world.displays) {
            // Taken from the monitors themselves after the set-up, since the cases start from
            // different levels.
            start[display.id] = world.monitors.level(display.id);
        }
        // Drops whatever the set-up and the refresh sent, so that the calls examined below are the
        // check's own.
        world.monitors.forgetCalls();

        EXPECT_EQ(checkWithFakes(world), c.failure);
        // Holds even for the refusals at the start, so the directory is made before the monitors
        // are considered.
        EXPECT_TRUE(std::filesystem::is_directory(outputOf(world)));
        EXPECT_FALSE(std::filesystem::exists(outputOf(world) / "displays.json"));
        EXPECT_TRUE(world.model().monitorBaselines().empty());
        // A monitor that lands off every target stays within that error of where it began.
        for (const auto& [id, level] : start) {
            // The tolerance equals the fakes' answerOffset of 0.03, and 1e-9 absorbs rounding.
            EXPECT_NEAR(world.monitors.level(id), level, 0.03 + 1e-9) << id;
        }
        if (c.changesNothing) {
            for (const auto& call : world.monitors.calls()) {
                // Reads are recorded as calls too and are allowed here. The optional is tested for
                // presence, so a command to set 0 would count as a change.
                EXPECT_FALSE(call.set) << call.id;
            }
        }
        // Lets a held worker go on before the world is destroyed at the end of the loop body. The
        // cases that never closed the gate are not affected.
        world.worker.gate.open();
    }
}

TEST(DisplaySmokeCheck, AnOutputDirectoryBelowAFileFailsWithTheSystemsText) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    // A plain file stands where a parent folder is needed, so creating the directory fails with
    // ENOTDIR whatever the user's permissions are.
    world.dir.write("plain", "");
    const auto outcome = runCheck(
        world.model(), [](const DisplayChoice&) -> double { throw std::runtime_error("never read"); },
        world.dir.path() / "plain" / "out");
    // The outcome is the system's bare text, without a path or prefix. An empty outcome, meaning a
    // pass, would not equal the string either.
    EXPECT_EQ(outcome, std::string(std::strerror(ENOTDIR)));
    EXPECT_TRUE(world.monitors.calls().empty());
}

// The real bridge and lightwren-ddc driving the desk's two monitors on emulated buses.
class LiveDisplaySmoke : public testing::Test {
protected:
    LiveDisplaySmoke() {
        environment.push_back(std::make_unique<ScopedEnvironment>(
            "LIGHTWREN_CAMERAS",
            (std::filesystem::path(LIGHTWREN_TEST_DATA) / "cameras" / "two-cameras.json").string()));
        environment.push_back(std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL",
                                                                  std::string(LIGHTWREN_DDC_EXECUTABLE)));
        for (const auto& [name, value] : monitors.environment()) {
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
        // Comes after all the variables are set: a process gets its environment when it is
        // launched, so a helper started earlier would not know of the emulated buses. The tests
        // add their monitors later still.
        restartThisProcessHelper();
    }

    Outcome check() {
        // Settings go to a file in the test's folder, so a run neither depends on the user's own
        // preferences nor changes them.
        auto preferences = std::make_shared<QSettings>(
            QString::fromStdString(dir.file("preferences.ini").string()), QSettings::IniFormat);
        StudioModel model(systemServices(), preferences, preferences);
        return runCheck(
            model,
            [](const DisplayChoice& display) { return DisplayControl::brightness(display, std::nullopt); },
            dir.path() / "out");
    }

    // Members are destroyed in reverse order, so the environment variables are released while the
    // emulated monitors and the folder still exist.
    TempDir dir;
    DeskMonitors monitors;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
};

TEST_F(LiveDisplaySmoke, PassesAndLeavesTheMonitorsWhereTheyWere) {
    // A bus number, the current level and the maximum: 60 of 100 is what the summary reports as
    // 0.6.
    monitors.add(7, 60, 100); // Left, DP-1
    monitors.add(4, 30, 100); // Right, HDMI-A-1
    ASSERT_EQ(check(), std::nullopt);
    const Json summary = written(dir.path() / "out");
    EXPECT_EQ(summary["displayCount"], 2);
    EXPECT_EQ(summary["original"], (Json{{deskLeftId, 0.6}, {deskRightId, 0.3}}));
    // Plain equality works here, unlike with the fakes: the monitors hold whole steps, and 40 /
    // 100 gives the same double as the literal 0.4.
    EXPECT_EQ(summary["dimmed"], (Json{{deskLeftId, 0.4}, {deskRightId, 0.2}}));
    EXPECT_EQ(summary["restored"], (Json{{deskLeftId, 0.6}, {deskRightId, 0.3}}));
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
}

TEST_F(LiveDisplaySmoke, AMonitorThatKeepsItsLevelFailsAndTheOtherIsRestored) {
    monitors.add(7, 60, 100);
    monitors.add(4, 50, 100);
    monitors.misbehave(4, "stuck");
    const auto outcome = check();
    ASSERT_TRUE(outcome);
    // Only the ending is compared, because the text begins with the monitor's name.
    EXPECT_TRUE(outcome->ends_with(" did not dim.")) << *outcome;
    // One monitor's failure must not leave the other dimmed: the level has to be back at 60
    // although the check did not pass.
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 50);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "displays.json"));
}

} // namespace
} // namespace lightwren::test
