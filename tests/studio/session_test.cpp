// The session loop: timing, stop requests, permission, failures and the end sequence.

#include "display/restore_journal.h"
#include "platform/error.h"
#include "studio_fakes.h"

#include <QSignalSpy>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {
namespace {

// Drives StudioModel's session loop through a StudioWorld of fake clock, worker, permission prompt
// and monitors, and checks what the user would see and what the fakes were asked to do. Rests
// normally pass at once in fake time, so sessions of minutes finish quickly. After
// clock->hold(true) the loop stays in its rest until release(), which lets a test look at the
// state between readings or change the room. Closed gates hold a capture, a prompt or a monitor
// call half done in the same way. Scripted worker answers are used up in order, one per reading,
// before the worker's standing answer applies.
const QString cameraAccessOff = "Camera access is off. Add your user to the video group, then log in again.";

// Start times of the worker calls in fake seconds; the clock starts at 0, so they also tell the
// time since the first session began.
std::vector<double> startTimes(const FakeWorker& worker) {
    std::vector<double> times;
    for (const auto& call : worker.calls()) {
        times.push_back(call.startedAt);
    }
    return times;
}

// The plain schedule: 5 minutes at 60 s gives readings at 0, 60, 120, 180 and 240. None starts at
// 300, because that is the deadline itself.
TEST(Session, FiveMinutesAtOneMinuteReadsAtEachMinuteAndEndsQuietly) {
    StudioWorld world;
    auto& model = world.model();
    model.setReadLessOften(false); // every reading at the chosen interval
    model.setAutoBrightness(false);
    model.setSessionMinutes(5);
    model.setMainsFrequency(60);
    model.setInterval(60);
    QSignalSpy stopped(&model, &StudioModel::runningChanged);
    int onStopped = 0;
    model.setOnStopped([&] { ++onStopped; });

    model.start();
    EXPECT_TRUE(model.running());
    EXPECT_TRUE(model.hasSessionTask());
    ASSERT_TRUE(eventually([&] { return !model.running(); }));

    EXPECT_EQ(startTimes(world.worker), (std::vector<double>{0, 60, 120, 180, 240}));
    EXPECT_EQ(world.clock->monotonic(), 300); // rested until the deadline
    const auto calls = world.worker.calls();
    // The worker gets the camera and the mains frequency on its command line. There is no exposure
    // hint, since this camera has not been read before.
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"worker", "--camera-id", "cam-1", "--mains-hz", "60"}));
    EXPECT_EQ(world.preferences->value("mainsFrequency").toInt(), 60);
    EXPECT_EQ(calls[0].timeoutSeconds, 25);
    ASSERT_EQ(model.readings().size(), 5u);
    // cpu is the worker's CPU over the call's wall time: 0.02 s over 2 s.
    EXPECT_DOUBLE_EQ(model.readings()[0].cpu, 1.0);
    // A reading is dated when its capture ends: the second starts at 60 s and takes 2 s, hence 62.
    EXPECT_EQ(model.readings()[1].date, FakeClock::start + 62);
    EXPECT_FALSE(model.message());
    EXPECT_EQ(model.status(), "Session paused");
    EXPECT_FALSE(model.nextSample());
    EXPECT_FALSE(model.stopping());
    EXPECT_FALSE(model.capturing());
    EXPECT_FALSE(model.hasSessionTask());
    EXPECT_EQ(onStopped, 1);
    // One signal for the start and one for the end.
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_TRUE(world.monitors.calls().empty());
}

// The gaps between starts tell the rule: 5, 5, then 10 three times, then 20 three times while the
// light is steady. The lamp seen at 100 s brings the gap back to 5, and it doubles again after the
// reading at 110 s.
TEST(Session, SteadyLightReadsLessOftenAndAChangeOrAnUnlockBringsTheIntervalBack) {
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    model.setInterval(5);
    // With 0 minutes the session has no deadline, so it runs until requestStop() below.
    model.setSessionMinutes(0);
    ASSERT_TRUE(model.readLessOften()); // on by default
    world.clock->hold(true);
    model.start();
    // Waits for both the call count and a pending rest, so the reading has been dealt with and the
    // loop is idle before the test acts on it.
    const auto restsAfter = [&](std::size_t readings) {
        return eventually(
            [&] { return world.worker.calls().size() == readings && world.clock->pendingRests() == 1; });
    };
    // Readings take 2 s in the fake; the rest runs from each one's start.
    for (std::size_t reading = 1; reading <= 8; ++reading) {
        ASSERT_TRUE(restsAfter(reading)) << reading;
        if (reading == 8) {
            // The header's next reading says when it really comes.
            ASSERT_TRUE(model.nextSample());
            // Reading 8 started at 80 s and the gap has grown to 20 s, so the next is due at 100
            // s.
            EXPECT_DOUBLE_EQ(*model.nextSample(), FakeClock::start + 100);
            world.worker.setLuma(0.7); // the lamp goes on
        }
        world.clock->release();
    }
    // Reading 9, at 100 s, is the first to see the new luma.
    ASSERT_TRUE(restsAfter(9));
    world.clock->release();
    ASSERT_TRUE(restsAfter(10));
    // Three steady readings at the chosen interval double it again; an unlock brings it back.
    for (std::size_t reading = 11; reading <= 12; ++reading) {
        world.clock->release();
        ASSERT_TRUE(restsAfter(reading));
    }
    // The clock stands at 122 s, 2 s into the rest after the reading at 120 s. Unlocking ends that
    // rest early, so reading 13 starts at 122 s.
    model.setScreenLocked(true);
    model.setScreenLocked(false);
    ASSERT_TRUE(eventually([&] { return world.worker.calls().size() == 13 && !model.capturing(); }));
    EXPECT_EQ(startTimes(world.worker),
              (std::vector<double>{0, 5, 10, 20, 30, 40, 60, 80, 100, 105, 110, 120, 122}));
    ASSERT_TRUE(model.nextSample());
    // The gap is back at the chosen 5 s, counted from the start at 122 s.
    EXPECT_DOUBLE_EQ(*model.nextSample(), FakeClock::start + 127);
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));

    // Turned off, every reading comes at the chosen interval.
    StudioWorld steady;
    auto& plain = steady.model();
    plain.setAutoBrightness(false);
    plain.setSessionMinutes(1);
    plain.setInterval(5);
    plain.setReadLessOften(false);
    ASSERT_TRUE(runSessionToEnd(plain));
    // One minute at 5 s: starts at 0, 5 and so on up to 55, which makes 12.
    EXPECT_EQ(steady.worker.calls().size(), 12u);
    EXPECT_FALSE(steady.preferences->value("readLessOften").toBool());
}

// When a capture of 8 s outlasts the 5 s interval, the next one starts as the last one ends;
// missed slots are not made up. The capture begun at 56 s runs past the 60 s deadline, and nothing
// starts at 64 s.
TEST(Session, CapturesLongerThanTheIntervalFollowWithoutPause) {
    StudioWorld world;
    auto& model = world.model();
    model.setReadLessOften(false); // every reading at the chosen interval
    model.setAutoBrightness(false);
    model.setSessionMinutes(1);
    model.setInterval(5);
    world.worker.setCaptureSeconds(8);
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(startTimes(world.worker), (std::vector<double>{0, 8, 16, 24, 32, 40, 48, 56}));
}

TEST(Session, RestShowsTheNextReadingTimeAndAStopEndsItAtOnce) {
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    model.setInterval(60);
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    EXPECT_EQ(model.status(), "Camera resting");
    ASSERT_TRUE(model.nextSample());
    // The 60 s run from the start of the reading, not from its end at 2 s.
    EXPECT_DOUBLE_EQ(*model.nextSample(), FakeClock::start + 60);

    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_EQ(world.clock->monotonic(), 2); // no time passed for the rest
    EXPECT_EQ(model.readings().size(), 1u);
    EXPECT_FALSE(model.message());
    EXPECT_FALSE(model.nextSample());
    EXPECT_EQ(world.clock->pendingRests(), 0u); // the rest's timer went with it
}

// A stop does not interrupt a running capture: the session stays up until the worker returns, then
// throws the result away. Automatic brightness stays on and a monitor is connected, so a result
// that slipped through would show as a monitor call.
TEST(Session, StopDuringACaptureWaitsForTheWorkerAndDropsItsReading) {
    StudioWorld world;
    auto& model = world.model();
    world.connect("A", "Left", 0.6);
    // The closed gate keeps the worker inside its call, so the stop is sure to arrive in the
    // middle of a capture.
    world.worker.gate.close();
    model.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    EXPECT_EQ(model.status(), "Reading your room");
    EXPECT_FALSE(model.nextSample());

    model.requestStop();
    // The stop waits for the worker.
    EXPECT_FALSE(eventually([&] { return !model.running(); }, 100));
    EXPECT_EQ(model.status(), "Finishing capture");
    world.worker.gate.open();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_TRUE(model.readings().empty());
    EXPECT_FALSE(model.message());
    EXPECT_TRUE(world.monitors.calls().empty()); // the dropped reading adjusted nothing
    EXPECT_EQ(world.worker.calls().size(), 1u);
}

// Once the user has asked to stop, a late failure is no news to them. Two come after the stop
// here: an error report from the worker, then a refused permission prompt.
TEST(Session, FailuresAfterAStopWriteNoMessage) {
    StudioWorld world;
    auto& model = world.model();
    model.setAutoBrightness(false);
    world.worker.gate.close();
    world.worker.script([] { return Json{{"status", "error"}, {"error", "Kamera rusak."}}; });
    model.start();
    ASSERT_TRUE(eventually([&] { return world.worker.gate.waiting(); }));
    model.requestStop();
    world.worker.gate.open();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_FALSE(model.message());

    // The second session needs an undecided permission, or it would go straight to the camera
    // without a prompt.
    world.setPermission("notDetermined");
    world.answerPromptWith("denied");
    world.prompt.close();
    model.start();
    ASSERT_TRUE(eventually([&] { return world.prompt.waiting(); }));
    model.requestStop();
    world.prompt.open();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_FALSE(model.message());
    // The message is held back, but the answer itself is still taken over.
    EXPECT_EQ(model.cameraPermission(), "denied");
}

// The first reading records the monitor's level, 0.6, as its baseline. Later readings move the
// monitor, and the end sequence writes the baseline back before running() turns false.
TEST(Session, AutomaticStopRestoresTheMonitorsBeforeItEnds) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    auto& model = world.model();
    model.setMinimumBrightness(5);
    model.setMaximumBrightness(100);
    world.clock->hold(true);
    world.worker.setLuma(0.5);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    EXPECT_EQ(model.controlStatus(), (ControlStatus{ControlStatus::Kind::Following, 1}));
    EXPECT_EQ(model.monitorBaselines().at("A").brightness, 0.6);
    // The room darkens by half: the monitor follows, at most 20 points per reading.
    world.worker.setLuma(0.25);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    // 0.6 less the largest step of 0.2 is 0.4, so the darker reading has used the whole step.
    EXPECT_NEAR(world.monitors.level("A"), 0.4, 1e-9);

    // Closed just before the stop, so that the restoring write blocks and the state in between can
    // be seen.
    world.monitors.gate.close();
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return world.monitors.gate.waiting(); }));
    EXPECT_EQ(model.status(), "Restoring brightness");
    EXPECT_TRUE(model.running());
    EXPECT_TRUE(model.restoringBrightness());
    world.monitors.gate.open();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_FALSE(model.restoringBrightness());
    // Compared exactly, unlike the level above: the stored original is written back, not a
    // computed one.
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_EQ(model.brightnessLevels().at("A"), 0.6);
    // The baselines go once they are restored, so the next session starts from the levels it finds
    // then.
    EXPECT_TRUE(model.monitorBaselines().empty());
    EXPECT_EQ(model.controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_EQ(model.status(), "Session paused");
}

namespace {

// Builds a scripted worker answer: a good reading of luma 0.4 that also tells the given exposure.
std::function<Json()> exposedReport(double time) {
    return [time] {
        Json report = okReport(0.4);
        report["exposureTime"] = time;
        return report;
    };
}

// The --exposure-hint a worker call was given, if any.
std::optional<std::string> hintOf(const StudioWorld& world, std::size_t call) {
    // at() throws when that call never happened, so a wrong index fails the test instead of
    // reading past the end.
    const auto arguments = world.worker.calls().at(call).arguments;
    const auto flag = std::find(arguments.begin(), arguments.end(), "--exposure-hint");
    if (flag == arguments.end()) {
        return std::nullopt;
    }
    // A flag without a value gives a text that matches no expected hint, which keeps it apart from
    // a missing flag.
    return flag + 1 == arguments.end() ? std::string("(no value)") : *(flag + 1);
}

// One minute at 30 s gives readings at 0 and 30 s. Reading less often may stay on, since two
// readings are too few to lengthen the interval.
void twoReadingSessions(StudioModel& model) {
    model.setAutoBrightness(false);
    model.setSessionMinutes(1);
    model.setInterval(30);
}

// A new model on the world's files, as after a restart, runs one two-reading session on the camera,
// each reading telling this exposure (none: a camera that cannot tell).
bool sessionAfterARestart(StudioWorld& world, const QString& camera, std::optional<double> exposure) {
    auto& model = world.makeModel();
    twoReadingSessions(model);
    model.setCameraID(camera);
    // Both answers are queued before the start, because the session runs to its end in one go.
    for (int reading = 0; reading < 2; ++reading) {
        world.worker.script(exposure ? exposedReport(*exposure) : [] { return okReport(0.4); });
    }
    return runSessionToEnd(model);
}

} // namespace

// The hint is kept per camera and replaced after every good reading. Each session here makes two
// calls, so the call numbers run 0 and 1, 2 and 3, 4 and 5, then 6 and 7.
TEST(Session, EachReadingStartsFromTheExposureOfTheSameCamerasLastOne) {
    StudioWorld world;
    auto& model = world.model();
    twoReadingSessions(model);

    // A reading without an exposure (a camera that cannot tell) leaves the next one without a hint.
    world.worker.script(exposedReport(420));
    world.worker.script([] { return okReport(0.4); });
    ASSERT_TRUE(runSessionToEnd(model));
    ASSERT_EQ(world.worker.calls().size(), 2u);
    EXPECT_EQ(hintOf(world, 0), std::nullopt) << "a camera's first reading ranges from its own exposure";
    EXPECT_EQ(hintOf(world, 1), "420");

    world.worker.script(exposedReport(37.4));
    world.worker.script(exposedReport(900));
    ASSERT_TRUE(runSessionToEnd(model));
    // Call 1 told no exposure, which dropped the 420 kept from call 0.
    EXPECT_EQ(hintOf(world, 2), std::nullopt);
    EXPECT_EQ(hintOf(world, 3), "37") << "whole 100 µs units";

    // Another camera's exposure says nothing about this one's, and does not replace it.
    model.setCameraID("cam-2");
    world.worker.script(exposedReport(1500));
    world.worker.script(exposedReport(1500));
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(hintOf(world, 4), std::nullopt);
    EXPECT_EQ(hintOf(world, 5), "1500");
    model.setCameraID("cam-1");
    // Nothing is scripted for this session, so the worker gives its standing answer. Only the hint
    // of its first call matters: 900, from call 3.
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(hintOf(world, 6), "900") << "a new session starts from the camera's own last exposure";
}

TEST(Session, TheLastExposureOutlivesTheApplication) {
    StudioWorld world;
    // Keeps the exposures in a file of the world's folder, so they outlast the model that wrote
    // them.
    world.exposures = world.dir.file("camera-exposures.json");
    twoReadingSessions(world.model());
    world.worker.script(exposedReport(640));
    world.worker.script(exposedReport(310));
    ASSERT_TRUE(runSessionToEnd(world.model()));

    // Calls 2 and 3. The first takes 310, the last exposure of the session before the restart, and
    // not the earlier 640; the second takes the 12 told by call 2.
    ASSERT_TRUE(sessionAfterARestart(world, "cam-1", 12));
    ASSERT_EQ(world.worker.calls().size(), 4u);
    EXPECT_EQ(hintOf(world, 2), "310");
    EXPECT_EQ(hintOf(world, 3), "12");

    ASSERT_TRUE(sessionAfterARestart(world, "cam-2", 5000));
    EXPECT_EQ(hintOf(world, 4), std::nullopt) << "another camera's exposure is never its hint";

    // A reading that cannot tell its exposure forgets the kept one for the next start too.
    ASSERT_TRUE(sessionAfterARestart(world, "cam-1", std::nullopt));
    EXPECT_EQ(hintOf(world, 6), "12") << "cam-1's exposure is still its own after cam-2's session";
    // Calls 6 and 7 told no exposure, so the stored 12 is gone and call 8 gets no hint.
    ASSERT_TRUE(sessionAfterARestart(world, "cam-1", 700));
    EXPECT_EQ(hintOf(world, 8), std::nullopt);
}

// The file may have been edited or cut short, so an entry counts just when it is a usable number
// in the expected place. Anything else means no hint, and it must neither stop the session nor
// survive the next write.
TEST(Session, AKeptExposureThatIsNotOursIsIgnored) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> hint;
    };
    // The last case shows that entries are judged one by one: the null for cam-2 does not cost
    // cam-1 its 77.
    const Case cases[] = {
        {"ours", R"({"exposures": {"cam-1": 250}})", "250"},
        {"not JSON", "{\"exposures\": {\"cam-1\": 25", std::nullopt},
        {"empty", "", std::nullopt},
        {"a list", "[250]", std::nullopt},
        {"no exposures", R"({"cam-1": 250})", std::nullopt},
        {"a text", R"({"exposures": {"cam-1": "250"}})", std::nullopt},
        {"zero", R"({"exposures": {"cam-1": 0}})", std::nullopt},
        {"beyond any camera", R"({"exposures": {"cam-1": 1e300}})", std::nullopt},
        {"negative", R"({"exposures": {"cam-1": -40}})", std::nullopt},
        {"a damaged neighbour", R"({"exposures": {"cam-2": null, "cam-1": 77}})", "77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.exposures = world.dir.file("camera-exposures.json");
        std::ofstream(*world.exposures) << c.content;
        ASSERT_TRUE(sessionAfterARestart(world, "cam-1", 480));
        ASSERT_EQ(world.worker.calls().size(), 2u);
        EXPECT_EQ(hintOf(world, 0), c.hint);
        // Whatever the file held, the first reading told 480, and the second one uses it.
        EXPECT_EQ(hintOf(world, 1), "480");
        // Written anew as ours, for the next start.
        ASSERT_TRUE(sessionAfterARestart(world, "cam-1", 480));
        // The new model has just the file to go by, so this shows that unusable content was
        // replaced by a valid entry.
        EXPECT_EQ(hintOf(world, 2), "480");
    }
}

// An undecided permission leads to one prompt, and the session waits for the answer before it
// touches the camera. Granted, it goes on to its reading; refused, it ends with the message and no
// worker call.
TEST(Session, PermissionPromptThenAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        bool reads;
    };
    for (const Case& c : {Case{"granted", "authorized", true}, Case{"refused", "denied", false}}) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.setPermission("notDetermined");
        world.answerPromptWith(c.answer);
        // Holds the answer back so that the waiting state can be checked.
        world.prompt.close();
        auto& model = world.model();
        EXPECT_EQ(model.cameraPermission(), "notDetermined");
        model.setAutoBrightness(false);
        model.setSessionMinutes(1);
        // One minute at 60 s leaves room for exactly one reading.
        model.setInterval(60);
        model.start();
        ASSERT_TRUE(eventually([&] { return world.prompt.waiting(); }));
        EXPECT_TRUE(model.awaitingPermission());
        EXPECT_EQ(model.status(), "Waiting for permission");
        world.prompt.open();
        ASSERT_TRUE(eventually([&] { return !model.running(); }));
        EXPECT_FALSE(model.awaitingPermission());
        EXPECT_EQ(model.cameraPermission(), QString::fromStdString(c.answer));
        EXPECT_EQ(model.readings().size(), c.reads ? 1u : 0u);
        EXPECT_EQ(model.message().has_value(), !c.reads);
        if (!c.reads) {
            EXPECT_EQ(shownMessage(model), cameraAccessOff);
            EXPECT_TRUE(world.worker.calls().empty());
        }
        EXPECT_EQ(world.prompts(), 1);
    }
}

// A permission already decided, or one not known, is not asked about again: the session ends with
// the same message as a refusal, before any worker call.
TEST(Session, PermissionOtherThanAuthorizedEndsWithoutAPrompt) {
    for (const char* permission : {"denied", "restricted", "unknown"}) {
        SCOPED_TRACE(permission);
        StudioWorld world;
        world.setPermission(permission);
        auto& model = world.model();
        model.setAutoBrightness(false);
        ASSERT_TRUE(runSessionToEnd(model));
        EXPECT_EQ(shownMessage(model), cameraAccessOff);
        EXPECT_EQ(world.prompts(), 0);
        EXPECT_TRUE(world.worker.calls().empty());
    }
}

// The list of readings is bounded: at 360 the oldest makes room for the newest. Reading n has luma
// n/1000, so after 420 readings numbers 61 to 420 remain and the first luma is 0.061.
TEST(Session, KeepsOnlyTheNewest360Readings) {
    StudioWorld world;
    int taken = 0;
    world.runWorker = [&](const std::vector<std::string>&, double) {
        // The function stands in for the fake worker, so it must move the clock itself. At 0.5 s a
        // capture stays within the 1 s interval and the count stays 7 × 60 = 420.
        world.clock->advance(0.5);
        return okReport(++taken / 1000.0);
    };
    auto& model = world.model();
    model.setReadLessOften(false); // every reading at the chosen interval
    model.setAutoBrightness(false);
    model.setInterval(1);
    model.setSessionMinutes(7); // 420 readings
    QSignalSpy readingsChanged(&model, &StudioModel::readingsChanged);
    ASSERT_TRUE(runSessionToEnd(model, 20000));
    ASSERT_EQ(taken, 420);
    ASSERT_EQ(model.readings().size(), 360u);
    EXPECT_DOUBLE_EQ(model.readings().front().luma, 0.061);
    EXPECT_DOUBLE_EQ(model.readings().back().luma, 0.420);
    // Dropping an old reading sends no signal of its own: one per reading taken.
    EXPECT_EQ(readingsChanged.count(), 420);
}

// The session works with the interval, length and automatic mode it had at its start. The changes
// are made during the first rest, yet readings still come every 60 s for 5 minutes and no monitor
// is touched.
TEST(Session, SettingsChangedDuringASessionWaitForTheNext) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    auto& model = world.model();
    model.setReadLessOften(false); // every reading at the chosen interval
    model.setAutoBrightness(false);
    model.setSessionMinutes(5);
    model.setInterval(60);
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    model.setInterval(5);
    model.setSessionMinutes(60);
    model.setAutoBrightness(true);
    // The hold is lifted before the release, so the later rests pass by themselves.
    world.clock->hold(false);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_EQ(startTimes(world.worker), (std::vector<double>{0, 60, 120, 180, 240}));
    EXPECT_TRUE(world.monitors.calls().empty());
}

// A busy camera is no failure of the session: the reading is skipped, the user is told, and the
// monitors stay where they are. It can be reported in two ways, as an error report with an
// errorKind or as a thrown Error of that kind, and both must end in the same notice.
TEST(Session, ABusyCameraSkipsTheReadingLeavesTheMonitorsAndTheSessionReadsOnWhenItIsFree) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.3);
    auto& model = world.model();
    model.setMinimumBrightness(5);
    model.setMaximumBrightness(100);
    model.setInterval(60);
    model.setSessionMinutes(5);
    const std::string busyText = "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.";
    world.worker.script([] { return okReport(0.5); });
    // A call starts: one reading finds the camera busy before it starts, the next one lets go of it.
    world.worker.script([&] {
        return Json{{"status", "error"}, {"error", busyText}, {"errorKind", "cameraBusy"}};
    });
    world.worker.script([]() -> Json {
        throw Error("Kamera dilepas untuk aplikasi lain; pengukuran dilewati.", FailureKind::CameraBusy);
    });
    world.worker.script([] { return okReport(0.25); });
    QSignalSpy troubles(&model, &StudioModel::readingTroubleChanged);
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 1 && world.clock->pendingRests() == 1; }));
    world.clock->release();

    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 2 && world.clock->pendingRests() == 1; }));
    // Taken in the rest after the first busy reading, to compare with the state after the second.
    const double afterFirst = world.monitors.level("A");
    const auto setsBefore = world.monitors.calls().size();
    EXPECT_TRUE(model.running());
    EXPECT_FALSE(model.message());
    EXPECT_EQ(model.readingNotice(), "Your webcam is in use by another app — waiting");
    // The notice is in the window's own words; the worker's text is kept apart as details.
    EXPECT_EQ(model.readingNoticeDetails(), QString::fromStdString(busyText));
    EXPECT_EQ(model.status(), "Your webcam is in use by another app — waiting");
    EXPECT_EQ(model.statusSymbol(), "video.slash");
    ASSERT_TRUE(model.nextSample());
    EXPECT_DOUBLE_EQ(*model.nextSample(), FakeClock::start + 120); // the next try comes at its interval

    world.clock->release();
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 3 && world.clock->pendingRests() == 1; }));
    EXPECT_EQ(model.readingNotice(), "Your webcam is in use by another app — waiting");
    EXPECT_EQ(troubles.count(), 2); // said once (the details changed), not once per reading
    EXPECT_EQ(world.monitors.calls().size(), setsBefore);
    EXPECT_EQ(world.monitors.level("A"), afterFirst);

    world.clock->release();
    ASSERT_TRUE(
        eventually([&] { return world.worker.calls().size() == 4 && world.clock->pendingRests() == 1; }));
    // One good reading clears the notice.
    EXPECT_EQ(model.readingNotice(), "");
    EXPECT_EQ(model.status(), "Camera resting");
    EXPECT_EQ(model.readings().size(), 2u);
    // Luma fell from 0.5 to 0.25, so the monitor is dimmed.
    EXPECT_LT(world.monitors.level("A"), afterFirst); // the free camera's reading moved them again

    world.clock->hold(false);
    world.clock->release();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    // Skipped readings use up their slots; they neither shift the schedule nor lengthen the
    // session.
    EXPECT_EQ(startTimes(world.worker), (std::vector<double>{0, 60, 120, 180, 240}));
    EXPECT_FALSE(model.message());
    EXPECT_EQ(world.monitors.level("A"), 0.6);
    EXPECT_EQ(world.monitors.level("B"), 0.3);
}

// Every case plays the same session: a good reading, the case's answer, then a good reading again.
// The middle one must add no reading and end nothing, and its notice must be gone at the end.
TEST(Session, EachKindOfSkippedReadingIsSaidInTheWindowsOwnWords) {
    // One unusable answer and what the window says about it. With empty details, a case about the
    // camera expects no details, while any other expects some text without fixing its wording.
    struct Case {
        const char* name;
        std::function<Json()> answer;
        QString notice;
        QString details; // empty: only that there is one
        bool aboutTheCamera;
    };
    const std::vector<Case> cases{
        {"camera unplugged",
         []() -> Json {
             throw Error("Kamera harus cocok dengan tepat satu nama dari inspect.", FailureKind::CameraGone);
         },
         "Your webcam is not connected — waiting for it",
         "Kamera harus cocok dengan tepat satu nama dari inspect.", true},
        {"unplugged while it streamed",
         [] {
             return Json{{"status", "error"},
                         {"error", "Kamera terputus saat pengukuran."},
                         {"errorKind", "cameraGone"}};
         },
         "Your webcam is not connected — waiting for it", "Kamera terputus saat pengukuran.", true},
        {"covered lens",
         [] {
             // The luma alone does not make this a covered lens: the report also says that the
             // camera reached the dark end of its range.
             Json report = okReport(0.003);
             report["rangeLimit"] = "dark";
             return report;
         },
         "The camera sees nothing — is it covered?", "", true},
        {"an error report",
         [] {
             return Json{{"status", "error"}, {"error", "Izin kamera ditolak."}};
         },
         "The last reading did not work — trying again", "Izin kamera ditolak.", false},
        {"an array",
         [] {
             return Json::array({1, 2});
         },
         "The last reading did not work — trying again", "", false},
        {"no status",
         [] {
             return Json{{"lumaMean", 0.5}};
         },
         "The last reading did not work — trying again", "", false},
        {"luma above 1", [] { return okReport(1.5); }, "The last reading did not work — trying again",
         "The camera returned an incomplete measurement.", false},
        {"luma as text",
         [] {
             Json report = okReport(0.5);
             report["lumaMean"] = "bright";
             return report;
         },
         "The last reading did not work — trying again", "", false},
        {"not restored",
         [] {
             Json report = okReport(0.5);
             // A report that lacks this key is refused even though its luma is good.
             report.erase("cameraConfigurationRestored");
             return report;
         },
         "The last reading did not work — trying again", "The camera returned an incomplete measurement.",
         false},
        {"zero memory",
         [] {
             Json report = okReport(0.5);
             report["processPeakRSSMiB"] = 0;
             return report;
         },
         "The last reading did not work — trying again", "The camera returned an incomplete measurement.",
         false},
        {"thrown probe error", []() -> Json { throw Error("Proses pekerja gagal."); },
         "The last reading did not work — trying again", "Proses pekerja gagal.", false},
        {"thrown parse error", [] { return Json::parse("{oops"); },
         "The last reading did not work — trying again", "", false},
        {"thrown non-exception", []() -> Json { throw 42; }, "The last reading did not work — trying again",
         "Unexpected failure.", false},
        // Finite, but its CPU share over a 2-second capture is not.
        {"cpu time overflowing",
         [] {
             // 1e308 s over 2 s would be 5e309 as a percentage, beyond the largest double of about
             // 1.8e308.
             Json report = okReport(0.5);
             report["lifetimeCPUSeconds"] = 1e308;
             return report;
         },
         "The last reading did not work — trying again", "The camera returned an incomplete measurement.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioWorld world;
        world.connect("A", "Left", 0.6);
        auto& model = world.model();
        // One minute at 20 s gives the three readings at 0, 20 and 40 s.
        model.setInterval(20);
        model.setSessionMinutes(1);
        world.worker.script([] { return okReport(0.4); });
        world.worker.script(c.answer);
        world.clock->hold(true);
        model.start();
        ASSERT_TRUE(
            eventually([&] { return world.worker.calls().size() == 1 && world.clock->pendingRests() == 1; }));
        world.clock->release();
        ASSERT_TRUE(
            eventually([&] { return world.worker.calls().size() == 2 && world.clock->pendingRests() == 1; }));
        const auto setsAfterFirst = world.monitors.setsOf("A").size();
        EXPECT_TRUE(model.running());
        EXPECT_FALSE(model.message());
        EXPECT_EQ(model.readingNotice(), c.notice);
        if (c.details.isEmpty() && !c.aboutTheCamera) {
            EXPECT_FALSE(model.readingNoticeDetails().isEmpty());
        } else {
            EXPECT_EQ(model.readingNoticeDetails(), c.details);
        }
        // Separates trouble with the camera itself, gone or covered, from a reading that merely
        // went wrong.
        EXPECT_EQ(model.cameraTroubled(), c.aboutTheCamera);
        EXPECT_EQ(model.readings().size(), 1u);

        // The next reading works again: the notice goes, the monitors follow again.
        world.clock->hold(false);
        world.clock->release();
        ASSERT_TRUE(eventually([&] { return !model.running(); }));
        EXPECT_EQ(world.worker.calls().size(), 3u);
        EXPECT_EQ(model.readings().size(), 2u);
        EXPECT_GT(world.monitors.setsOf("A").size(), setsAfterFirst);
        EXPECT_FALSE(model.message());
        EXPECT_EQ(model.readingNotice(), "");
        // What was kept still exports.
        world.exportLocation = world.dir.file("after.json").string();
        model.exportReadings();
        EXPECT_EQ(model.savedNotice(), "Saved 2 readings to after.json.");
    }
}

// The display vanishes during the capture, after the start has already accepted it. The reading is
// kept, but with nothing left to adjust the session ends with a message.
TEST(Session, AutomaticModeEndsWhenNoDisplayIsLeftAfterAReading) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    auto& model = world.model();
    world.worker.script([&] {
        world.displays.clear();
        return okReport(0.5);
    });
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(shownMessage(model), "No external displays connected. Connect a monitor and start again.");
    EXPECT_EQ(model.readings().size(), 1u);
    EXPECT_TRUE(world.monitors.calls().empty());
}

// When no monitor can be read after the first reading, automatic mode has nothing to control and
// ends. The error of each display stays available under its id.
TEST(Session, AutomaticModeEndsWhenEveryDisplayFails) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    world.monitors.update("B", [](auto& monitor) { monitor.failRead = true; });
    auto& model = world.model();
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(shownMessage(model), "Monitor control could not start. Check the display errors below and "
                                   "DDC/CI access (see lightwren-ddc detect).");
    EXPECT_EQ(model.displayErrors().size(), 2u);
    EXPECT_EQ(model.displayErrors().at("A"), bridgeFailure);
    EXPECT_EQ(model.controlStatus(),
              (ControlStatus{ControlStatus::Kind::NeedAttention, 2})); // no baselines: nothing restored
    EXPECT_EQ(world.worker.calls().size(), 1u);
}

// A monitor may be changed only once its original level is kept in the journal, so a journal that
// cannot be written means no monitor is set at all.
TEST(Session, AutomaticModeEndsWhenNoMonitorsOriginalCanBeKept) {
    StudioWorld world;
    // The journal's directory is taken by a file: no monitor may be changed.
    world.dir.write("blocked", "");
    // Takes the journal's warnings, which would otherwise clutter the test output.
    std::ostringstream warnings;
    world.journal = std::make_shared<RestoreJournal>(world.dir.path() / "blocked" / "journal.json", warnings);
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    world.worker.script([] { return okReport(0.5); });
    world.worker.setLuma(0.25); // asks every monitor to change from the second reading on
    auto& model = world.model();
    model.setMinimumBrightness(5);
    model.setMaximumBrightness(100);
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(shownMessage(model), "Monitor control could not start. Check the display errors below and "
                                   "DDC/CI access (see lightwren-ddc detect).");
    // The first reading, at 0.5, asks for no change and so needs no journal. The second, at 0.25,
    // does, and the session ends there.
    EXPECT_EQ(world.worker.calls().size(), 2u);
    EXPECT_TRUE(world.monitors.setsOf("A").empty());
    EXPECT_TRUE(world.monitors.setsOf("B").empty());
}

// Levels left from an earlier good session must not pass for a working display: the second session
// has to fail on its own first reading.
TEST(Session, EveryDisplayFailingAfterAGoodSessionStillEndsTheSession) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    auto& model = world.model();
    model.setSessionMinutes(1);
    model.setInterval(30);
    ASSERT_TRUE(runSessionToEnd(model));
    ASSERT_FALSE(model.message());
    ASSERT_TRUE(model.brightnessLevels().contains("A"));

    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_EQ(shownMessage(model), "Monitor control could not start. Check the display errors below and "
                                   "DDC/CI access (see lightwren-ddc detect).");
    EXPECT_EQ(world.worker.calls().size(), 3u); // two readings, then one
}

TEST(SystemClock, SessionTimeRunsOnWhileTheComputerSleeps) {
    // The kernel's uptime counts time spent in suspend; a clock that stops then drifts from it.
    std::ifstream uptime("/proc/uptime");
    double sinceBoot = 0;
    if (!(uptime >> sinceBoot)) {
        GTEST_SKIP() << "no /proc/uptime";
    }
    // Both count seconds since boot. Half a second allows for the time between reading the file
    // and asking the clock.
    EXPECT_NEAR(systemClock()->monotonic(), sinceBoot, 0.5);
}

// The counterpart of the case where every display fails: B's error is recorded, but A keeps the
// session going for both readings.
TEST(Session, OneWorkingDisplayIsEnoughToGoOn) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    world.connect("B", "Right", 0.6);
    world.monitors.update("B", [](auto& monitor) { monitor.failRead = true; });
    auto& model = world.model();
    model.setSessionMinutes(1);
    model.setInterval(30);
    ASSERT_TRUE(runSessionToEnd(model));
    EXPECT_FALSE(model.message());
    EXPECT_EQ(world.worker.calls().size(), 2u);
    EXPECT_EQ(model.displayErrors().at("B"), bridgeFailure);
}

TEST(Session, StartRefusesWhenItMayNotStartAndClearsTheLastSessionsState) {
    StudioWorld world;
    auto& model = world.model();
    // A refused start leaves no task behind, so nothing has to be stopped before the next try.
    model.start(); // automatic mode without a display
    EXPECT_FALSE(model.running());
    EXPECT_FALSE(model.hasSessionTask());

    world.connect("A", "Left", 0.6);
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = true; });
    ASSERT_TRUE(runSessionToEnd(model)); // a display appeared: start re-reads them
    ASSERT_EQ(model.displayErrors().size(), 1u);
    world.monitors.update("A", [](auto& monitor) { monitor.failRead = false; });
    world.clock->hold(true);
    model.start();
    // Checked before any waiting: start() itself clears the errors of the last session, not the
    // first reading.
    EXPECT_TRUE(model.displayErrors().empty());
    EXPECT_FALSE(model.message());
    model.start(); // a second start while running does nothing
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    // One call from the failed session and one from this one; the second start() added none.
    EXPECT_EQ(world.worker.calls().size(), 2u);
}

// The callback is the signal that it is now all right to quit, so it must come once, after the end
// sequence, when running() is already false.
TEST(Session, QuitWaitsForTheEndSequence) {
    StudioWorld world;
    world.connect("A", "Left", 0.6);
    auto& model = world.model();
    std::vector<bool> runningWhenCalled;
    model.setOnStopped([&] { runningWhenCalled.push_back(model.running()); });
    world.clock->hold(true);
    model.start();
    ASSERT_TRUE(eventually([&] { return world.clock->pendingRests() == 1; }));
    model.requestStop();
    ASSERT_TRUE(eventually([&] { return !model.running(); }));
    EXPECT_EQ(runningWhenCalled, std::vector<bool>{false});
    // A stop without a session must not call back again, nor leave stopping() set for the next
    // start.
    model.requestStop(); // nothing is running: nothing happens
    EXPECT_EQ(runningWhenCalled.size(), 1u);
    EXPECT_FALSE(model.stopping());
}

} // namespace
} // namespace lightwren::test
