// Whole probe runs of several seconds: every single-session mode and both burst modes.

#include "platform/clock.h"
#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace lightwren {
namespace {

using test::runLightwren;

// GoogleTest builds a new fixture for each test, so each one gets its own directory, and a scene
// changed by one test cannot reach another.
class SlowProbeTest : public testing::Test {
protected:
    void SetUp() override {
        // The scene is a file name here, not a number, so a test can change the light by rewriting
        // scene.txt and leave the description alone.
        dir.write("cameras.json", R"({"cameras": [{"id": "desk-0001", "name": "Desk Camera",
            "formats": [{"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
                        {"width": 640, "height": 480, "minFps": 1, "maxFps": 30}],
            "scene": "scene.txt"}]})");
        dir.write("scene.txt", "0.3\n");
    }

    test::ProgramResult probe(const std::vector<std::string>& arguments) {
        return runLightwren(arguments, {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}});
    }

    test::TempDir dir;
};

// Each of the five modes must report at least 5 s elapsed, so the test takes 25 s or more. The
// exposure fields are expected because every run passes --lock-exposure.
TEST_F(SlowProbeTest, SampleWorksInEverySingleSessionMode) {
    struct Case {
        std::string mode;
        std::string format;
        std::size_t minimumSamples;
    };
    for (const auto& c : std::vector<Case>{{"reference", "BGRA", 2},
                                           {"luma", "420f", 2},
                                           {"efficient", "420f", 2},
                                           {"held", "420f", 2},
                                           {"photo", "420f", 1}}) {
        SCOPED_TRACE(c.mode);
        const auto result = probe({"sample", "--camera", "Desk Camera", "--seconds", "5", "--capture-mode",
                                   c.mode, "--lock-exposure"});
        // ASSERT leaves the whole test, not just this pass of the loop, so the modes after a
        // failed one are not run.
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const Json report = Json::parse(result.out);
        EXPECT_EQ(report["captureMode"], c.mode);
        EXPECT_EQ(report["outputPixelFormat"], c.format);
        EXPECT_NEAR(report["lumaMean"].get<double>(), 0.3, 0.01);
        EXPECT_GE(report["samples"].size(), c.minimumSamples);
        EXPECT_EQ(report["cameraConfigurationRestored"], true);
        EXPECT_EQ(report["exposureRestored"], true);
        EXPECT_EQ(report["exposureLocked"], true);
        EXPECT_GE(report["elapsedSeconds"].get<double>(), 5.0);
        EXPECT_GE(report["setupSeconds"].get<double>(), 3.0); // the probe's warm-up
    }
}

// Only whole intervals count as cycles: 20 s holds one interval of 15 s, and the 5 s left over
// start no second one. The run still lasts its full 20 s, checked by the test's own clock as well
// as by the report.
TEST_F(SlowProbeTest, ABurstOfTwentySecondsAtFifteenMakesOneCycle) {
    const double start = clock::uptime();
    const auto result = probe({"sample", "--camera", "Desk Camera", "--capture-mode", "burst", "--seconds",
                               "20", "--interval", "15"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_GE(clock::uptime() - start, 20.0);
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["captureMode"], "burst");
    EXPECT_EQ(report["captureCycles"], 1);
    EXPECT_GE(report["elapsedSeconds"].get<double>(), 20.0);
    EXPECT_NEAR(report["lumaMean"].get<double>(), 0.3, 0.01);
    EXPECT_EQ(report["cameraConfigurationRestored"], true);
    EXPECT_EQ(report["idleRSSMiB"].size(), 1u);
    EXPECT_EQ(report["limits"].size(), 7u);
    // Worker figures appear only when children do the measuring, as in the worker-burst test
    // below.
    EXPECT_FALSE(report.contains("workerPeakRSSMiB"));
    // The cycle's samples count from the burst's start, after its one-second warm-up.
    ASSERT_GE(report["samples"].size(), 1u);
    EXPECT_GE(report["samples"][0]["seconds"].get<double>(), 1.0);
}

TEST_F(SlowProbeTest, AWorkerBurstRunsRealChildrenAndFollowsTheLight) {
    // Replaces the 0.3 from SetUp before the probe starts, so a mean near 0.6 shows that the
    // workers read the file's current content.
    dir.write("scene.txt", "0.6\n");
    const auto result = probe({"sample", "--camera", "Desk Camera", "--capture-mode", "worker-burst",
                               "--seconds", "30", "--interval", "15"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["captureMode"], "worker-burst");
    // 30 s at an interval of 15 s makes two cycles, each with one worker, hence the two entries in
    // both per-worker lists.
    EXPECT_EQ(report["captureCycles"], 2);
    EXPECT_EQ(report["workerPeakRSSMiB"].size(), 2u);
    EXPECT_EQ(report["workerLifetimeCPUSeconds"].size(), 2u);
    EXPECT_GT(report["childCPUSeconds"].get<double>(), 0);
    EXPECT_NEAR(report["lumaMean"].get<double>(), 0.6, 0.01);
    // Each worker's samples lie just after its cycle's start (0 and 15 s) and its warm-up.
    int first = 0;
    int second = 0;
    // Sorts samples into 1 to 5 s and 16 to 20 s, the second window being the first moved by the
    // 15 s interval. A worker's time left uncorrected, say 1.5 s instead of 16.5 s, would land in
    // the first window and leave the second empty.
    for (const auto& sample : report["samples"]) {
        const double seconds = sample["seconds"].get<double>();
        first += seconds >= 1.0 && seconds < 5.0 ? 1 : 0;
        second += seconds >= 16.0 && seconds < 20.0 ? 1 : 0;
    }
    EXPECT_GE(first, 1);
    EXPECT_GE(second, 1);
    // A sample outside both windows, say at 10 s, is counted in neither, so the sum would fall
    // short of the number of samples.
    EXPECT_EQ(first + second, static_cast<int>(report["samples"].size()));
}

} // namespace
} // namespace lightwren
