// Burst timing and merging on a clock that only moves when the burst sleeps or a cycle runs.

#include "platform/error.h"
#include "probe/burst_run.h"

#include <gtest/gtest.h>

namespace lightwren {
namespace {

// Supplies the clock and the cycles for runBurst. Time moves only in measureCycle and sleepUntil,
// so the tests take no real seconds and can expect exact figures. The steps it hands out hold a
// pointer to it, so it must outlive them.
struct FakeBurst {
    double now = 1000.0;
    double cycleSeconds = 2.5;
    std::vector<double> cycleStarts;
    // Tests replace this to vary a single cycle; the argument counts cycles from 1.
    std::function<Json(int)> report = [](int) { return cycleReport(); };

    static Json cycleReport() {
        return Json{{"status", "ok"},
                    {"camera", "Desk Camera"},
                    {"setupSeconds", 1.25},
                    {"receivedFrames", 3},
                    {"samples", Json::array({Json{{"seconds", 0.0}, {"luma", 0.25}},
                                             Json{{"seconds", 1.0}, {"luma", 0.75}}})},
                    {"limits", Json::array({"cycle note"})},
                    {"cameraConfigurationRestored", true},
                    {"processPeakRSSMiB", 3.0},
                    {"lifetimeCPUSeconds", 0.02},
                    {"outputPixelFormat", "420f"}};
    }

    BurstSteps steps(bool workers = false) {
        BurstSteps steps;
        steps.prepare = [] {};
        steps.measureCycle = [this] {
            // The start is noted, relative to the clock's initial 1000, before the cycle's own
            // duration is added. Its entry is already in the list when report is called, which
            // makes the first cycle number 1.
            cycleStarts.push_back(now - 1000.0);
            now += cycleSeconds;
            return report(static_cast<int>(cycleStarts.size()));
        };
        steps.workerCycles = workers;
        steps.uptime = [this] { return now; };
        // Sleeping until a moment already past must not turn the clock back.
        steps.sleepUntil = [this](double until) { now = std::max(now, until); };
        return steps;
    }
};

Options burstOptions(double seconds, double interval, const std::string& mode = "burst") {
    Options options;
    options.command = "sample";
    options.camera = "Desk Camera";
    options.captureMode = mode;
    options.seconds = seconds;
    options.intervalSeconds = interval;
    return options;
}

TEST(BurstRunTest, CyclesStartEachIntervalAndTheBurstLastsItsLength) {
    struct Case {
        double seconds;
        double interval;
        std::vector<double> starts;
    };
    const std::vector<Case> cases{
        {20, 15, {0}},         {60, 30, {0, 30}}, {30, 30, {0}}, {65, 15, {0, 15, 30, 45}},
        {46, 15, {0, 15, 30}}, // 45 s into 46: less than 5 s remain
    };
    // Starts fall on multiples of the interval, but none is expected with 5 seconds or less to go:
    // 65 at 15 has no cycle at 60, and 20 at 15 has none at 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " at " + std::to_string(c.interval));
        FakeBurst burst;
        const Json report = runBurst(burstOptions(c.seconds, c.interval), burst.steps());
        EXPECT_EQ(burst.cycleStarts, c.starts);
        // The burst sleeps out its full length after the last cycle: with 20 seconds, that cycle
        // ends at 2.5 and the clock still reaches 20. Exact comparison works because these values
        // have exact binary forms.
        EXPECT_EQ(burst.now - 1000.0, c.seconds);
        EXPECT_EQ(report["captureCycles"], c.starts.size());
        EXPECT_EQ(report["elapsedSeconds"], c.seconds);
        EXPECT_EQ(report["measurementStartedUptime"], 1000.0);
        EXPECT_EQ(report["measurementEndedUptime"], 1000.0 + c.seconds);
        // Only time spent inside cycles counts here, so three cycles make 7.5 seconds however long
        // the burst lasts.
        EXPECT_DOUBLE_EQ(report["captureCycleSeconds"].get<double>(), 2.5 * c.starts.size());
    }
}

TEST(BurstRunTest, MergesTheCyclesIntoTheLastReport) {
    FakeBurst burst;
    burst.report = [](int cycle) {
        Json report = FakeBurst::cycleReport();
        report["camera"] = "cycle " + std::to_string(cycle);
        return report;
    };
    const Json report = runBurst(burstOptions(60, 30), burst.steps());

    EXPECT_EQ(report["camera"], "cycle 2"); // the last cycle's members stay
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["outputPixelFormat"], "420f");
    EXPECT_EQ(report["cameraConfigurationRestored"], true);
    EXPECT_EQ(report["captureMode"], "burst");
    EXPECT_EQ(report["intervalSeconds"], 30.0);
    EXPECT_EQ(report["requestedSeconds"], 60.0);
    // Json compares 0 and 0.0 as equal, so the type needs its own check. The 1.25 of the single
    // cycles must not survive in the merged report.
    EXPECT_TRUE(report["setupSeconds"].is_number_integer());
    EXPECT_EQ(report["setupSeconds"], 0);
    EXPECT_EQ(report["metricsIncludeCameraStartup"], true);
    // Counts are added up over the two cycles, 3 + 3, while the mean is taken over all four
    // samples: (0.25 + 0.75 + 0.25 + 0.75) / 4 = 0.5.
    EXPECT_EQ(report["receivedFrames"], 6);
    EXPECT_EQ(report["lumaMean"], 0.5);
    EXPECT_EQ(report["idleRSSMiB"].size(), 2u);
    EXPECT_TRUE(report["timestamp"].is_string());
    EXPECT_TRUE(report["processCPUPercentOfOneCore"].is_number());
    EXPECT_TRUE(report["processPeakRSSMiB"].is_number());
    // Samples count from the burst's start: cycle start + that cycle's setup + their own time.
    const Json expectedSamples = Json::array({
        Json{{"seconds", 1.25}, {"luma", 0.25}},
        Json{{"seconds", 2.25}, {"luma", 0.75}},
        Json{{"seconds", 31.25}, {"luma", 0.25}},
        Json{{"seconds", 32.25}, {"luma", 0.75}},
    });
    // The second cycle starts at 30, so its last sample lands at 30 + 1.25 + 1.0 = 32.25.
    EXPECT_EQ(report["samples"], expectedSamples);
    // The burst's own notes come first. Both cycles carry "cycle note", yet it is expected once.
    Json limits = burstLimits(30);
    limits.push_back("cycle note");
    EXPECT_EQ(report["limits"], limits);
    // These members belong to bursts whose cycles run in workers, and steps() leaves workerCycles
    // false here.
    for (const auto& member : {"parentCPUSeconds", "childCPUSeconds", "combinedCPUPercentOfOneCore",
                               "workerPeakRSSMiB", "workerLifetimeCPUSeconds"}) {
        EXPECT_FALSE(report.contains(member)) << member;
    }
}

TEST(BurstRunTest, WorkerCyclesReportEachWorkersFigures) {
    FakeBurst burst;
    burst.report = [](int cycle) {
        Json report = FakeBurst::cycleReport();
        // One figure is missing and the other is not a number. Both must be left out of the lists
        // without ending the burst, so four cycles yield three entries each.
        if (cycle == 2) {
            report.erase("processPeakRSSMiB");
            report["lifetimeCPUSeconds"] = "n/a";
        }
        return report;
    };
    const Json report = runBurst(burstOptions(65, 15, "worker-burst"), burst.steps(true));
    EXPECT_EQ(report["captureMode"], "worker-burst");
    EXPECT_EQ(report["workerPeakRSSMiB"], Json::array({3.0, 3.0, 3.0}));
    EXPECT_EQ(report["workerLifetimeCPUSeconds"], Json::array({0.02, 0.02, 0.02}));
    EXPECT_TRUE(report["parentCPUSeconds"].is_number());
    EXPECT_TRUE(report["childCPUSeconds"].is_number());
    EXPECT_TRUE(report["combinedCPUPercentOfOneCore"].is_number());
}

TEST(BurstRunTest, ACycleThatDidNotRestoreTheCameraEndsTheBurst) {
    // Only a JSON true counts as restored. Null stands for a report without the member, and the
    // string "true" shows that the type matters as well.
    for (const Json& restored : {Json(false), Json(nullptr), Json("true")}) {
        FakeBurst burst;
        burst.report = [&](int cycle) {
            Json report = FakeBurst::cycleReport();
            if (cycle == 2) {
                if (restored.is_null()) {
                    report.erase("cameraConfigurationRestored");
                } else {
                    report["cameraConfigurationRestored"] = restored;
                }
            }
            return report;
        };
        try {
            runBurst(burstOptions(60, 15), burst.steps());
            // ADD_FAILURE records the problem and lets the loop go on to the other values, where
            // FAIL would leave the test.
            ADD_FAILURE() << "burst succeeded with " << restored;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Konfigurasi kamera tidak berhasil dipulihkan.");
        }
        // A burst of 60 at 15 has time for more than two cycles, so a count of 2 shows that the
        // second one's report stopped it.
        EXPECT_EQ(burst.cycleStarts.size(), 2u);
    }
}

TEST(BurstRunTest, APreparationOrCycleFailureIsTheBurstsFailure) {
    FakeBurst burst;
    BurstSteps steps = burst.steps();
    steps.prepare = [] { throw Error("Izin kamera belum diberikan."); };
    EXPECT_THROW(runBurst(burstOptions(60, 30), steps), Error);
    // Preparation comes before the first cycle, so its failure must leave the camera unused.
    EXPECT_TRUE(burst.cycleStarts.empty());

    steps = burst.steps();
    // The body only throws, so the return type has to be spelled out; it would otherwise be
    // deduced as void.
    steps.measureCycle = []() -> Json { throw Error("Kamera gagal dimulai."); };
    EXPECT_THROW(runBurst(burstOptions(60, 30), steps), Error);
}

// The note must show the interval as 30.0 and not 30, the same form that decimals have in the
// reports.
TEST(BurstRunTest, TheIntervalNoteUsesTheShortestDecimal) {
    EXPECT_EQ(burstLimits(30)[0],
              "Burst berulang tiap 30.0 detik; kamera aktif sebentar lalu session dilepas. "
              "Indikator menyala berkala.");
    EXPECT_EQ(burstLimits(22.5)[0],
              "Burst berulang tiap 22.5 detik; kamera aktif sebentar lalu session dilepas. "
              "Indikator menyala berkala.");
    EXPECT_EQ(burstLimits(15).size(), 3u);
}

} // namespace
} // namespace lightwren
