// The built probe measuring synthetic cameras, and the worker protocol against the real worker.

#include "platform/clock.h"
#include "platform/error.h"
#include "probe/capture_report.h"
#include "probe/worker_launcher.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using test::runLightwren;

// One synthetic camera at scene 0.42 with optional extra members.
std::string describe(const Json& extra = Json::object(), const Json& top = Json::object()) {
    // Braced pairs such as {"id", "desk-0001"} become the members of a JSON object, while the
    // lists need an explicit Json::array, because braces alone could be read as an object.
    Json camera{
        {"id", "desk-0001"},
        {"name", "Desk Camera"},
        {"formats", Json::array({Json{{"width", 1280}, {"height", 720}, {"minFps", 5}, {"maxFps", 30}},
                                 Json{{"width", 640}, {"height", 480}, {"minFps", 1}, {"maxFps", 30}}})},
        {"scene", 0.42}};
    // update() overwrites at the first level only: an extra "formats" would replace the whole
    // list, and a new member such as "busy" is added beside the defaults.
    camera.update(extra);
    Json description{{"cameras", Json::array({camera})}};
    // Applied last and to the outer object, so it sets members that stand beside "cameras", such
    // as "permission".
    description.update(top);
    return description.dump();
}

// Ties the description file to the directory that holds it, so the object has to stay in scope
// until the program reading the file has ended. A child started by runLightwren gets the path
// through environment(); the tests that call runWorkerExecutable put it into their own environment
// instead.
struct Cameras {
    explicit Cameras(const std::string& description) {
        dir.write("cameras.json", description);
        path = dir.file("cameras.json").string();
    }
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"LIGHTWREN_CAMERAS", path}};
    }

    test::TempDir dir;
    std::string path;
};

// Json::parse throws on text after the first value, so parsing also proves that standard output
// holds one report and nothing else. The newline needs its own check, since parsing would succeed
// without it. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Json reportOf(const test::ProgramResult& result) {
    EXPECT_FALSE(result.out.empty()) << result.err;
    EXPECT_EQ(result.out.back(), '\n');
    return Json::parse(result.out);
}

TEST(MeasureE2ETest, AWorkerMeasuresTheSceneAndRestoresTheCamera) {
    const Cameras cameras(describe());
    const auto result = runLightwren({"worker", "--camera-id", "desk-0001"}, cameras.environment());
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    const Json report = reportOf(result);
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["mode"], "sample");
    EXPECT_EQ(report["captureMode"], "efficient");
    // The command line gives no duration, so 1.2 is what the worker requests by itself.
    EXPECT_EQ(report["requestedSeconds"], 1.2);
    // Accepts 0.41 to 0.43. One step of an 8-bit level is 1/255, about 0.004, so rounding the
    // scene to such a level stays inside.
    EXPECT_NEAR(report["lumaMean"].get<double>(), 0.42, 0.01);
    EXPECT_EQ(report["cameraConfigurationRestored"], true);
    EXPECT_EQ(report["captureWidth"], 640);
    EXPECT_EQ(report["outputWidth"], 640);
    EXPECT_EQ(report["outputHeight"], 480);
    // One second per frame is 1 fps, which only the 640x480 format reaches; 1280x720 stops at 5
    // fps, or 0.2 s per frame. That ties the interval to the 640 width expected above.
    EXPECT_EQ(report["outputFrameIntervalSeconds"], 1.0);
    EXPECT_GE(report["samples"].size(), 1u);
    EXPECT_GE(report["setupSeconds"].get<double>(), 1.0); // the one-second warm-up
    // The field belongs to runs with --lock-exposure, which this one does not pass.
    EXPECT_FALSE(report.contains("exposureRestored"));
}

TEST(MeasureE2ETest, TheApplicationsCallTurnsAWorkerIntoAReading) {
    const Cameras cameras(describe());
    // runWorkerExecutable takes no environment, so the variable is set in this process before the
    // call and removed afterwards, or later tests would inherit it.
    setenv("LIGHTWREN_CAMERAS", cameras.path.c_str(), 1);
    const double start = clock::uptime();
    const Json report = runWorkerExecutable(LIGHTWREN_EXECUTABLE, {"worker", "--camera-id", "desk-0001"}, 25);
    // The elapsed time is taken around the whole call, so it includes starting the worker and its
    // warm-up, not just the sampling.
    const LightReading reading = CaptureReport::decode(report).reading(clock::uptime() - start);
    unsetenv("LIGHTWREN_CAMERAS");
    EXPECT_NEAR(reading.luma, 0.42, 0.01);
    EXPECT_EQ(reading.format, "420f");
    EXPECT_EQ(reading.pixelFormat, "NV12") << "the synthetic camera's format, as V4L2 names it";
    EXPECT_EQ(reading.width, 640);
    EXPECT_EQ(reading.height, 480);
    EXPECT_GT(reading.peakMemory, 0);
    EXPECT_GE(reading.cpu, 0);
}

// Runs each case twice: directly, to check the exit status and the printed report, then through
// runWorkerExecutable, to check that the same text and kind arrive as an Error.
TEST(MeasureE2ETest, WorkerFailuresReachTheCallerAsTheirTexts) {
    struct Case {
        std::string name;
        std::string description;
        std::vector<std::string> arguments;
        std::string error;
        FailureKind kind = FailureKind::Other;
    };
    // "Desk camera" differs from "Desk Camera" only in one capital, so names must match exactly. A
    // failed name and a failed identifier share one text, and only the kind tells them apart.
    const std::vector<Case> cases{
        {"busy",
         describe({{"busy", true}}),
         {"worker", "--camera-id", "desk-0001"},
         "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.",
         FailureKind::CameraBusy},
        {"unknown camera",
         describe(),
         {"worker", "--camera", "Desk camera"},
         "Kamera harus cocok dengan tepat satu nama dari inspect."},
        // The application names its camera by identifier: one that is not there was unplugged.
        {"camera gone",
         describe(),
         {"worker", "--camera-id", "desk-0002"},
         "Kamera harus cocok dengan tepat satu nama dari inspect.",
         FailureKind::CameraGone},
        {"no frames",
         describe({{"failures", {{"frameImage", true}}}}),
         {"worker", "--camera-id", "desk-0001"},
         "Frame tidak cukup: hanya 0 sampel. Hasil tidak sah."},
        {"no connection",
         describe({{"failures", {{"connection", true}}}}),
         {"worker", "--camera-id", "desk-0001"},
         "Koneksi kamera tidak mendukung pembatasan frame rate."},
        {"exposure",
         describe({{"exposureModes", Json::array({"continuous"})}}),
         {"worker", "--camera-id", "desk-0001", "--lock-exposure"},
         "Exposure lock tidak didukung kamera ini."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cameras cameras(c.description);
        const auto result = runLightwren(c.arguments, cameras.environment());
        EXPECT_EQ(result.exitStatus, 1);
        const Json report = reportOf(result);
        EXPECT_EQ(report["status"], "error");
        EXPECT_EQ(report["error"], c.error);
        // value() supplies a fallback when the report has no errorKind, so a missing field is
        // compared like any other instead of failing the lookup.
        EXPECT_EQ(report.value("errorKind", ""), failureKindName(c.kind));

        setenv("LIGHTWREN_CAMERAS", cameras.path.c_str(), 1);
        try {
            runWorkerExecutable(LIGHTWREN_EXECUTABLE, c.arguments, 25);
            ADD_FAILURE() << "the worker call succeeded";
        } catch (const Error& error) {
            // c.error is a std::string, so this compares characters; two plain C strings would
            // need EXPECT_STREQ.
            EXPECT_EQ(error.what(), c.error);
            EXPECT_EQ(error.kind(), c.kind);
        }
        // Reached both when the call returns and when it throws an Error, so the next case starts
        // without the variable.
        unsetenv("LIGHTWREN_CAMERAS");
    }
}

TEST(MeasureE2ETest, ARestoreThatCannotLockIsToldOnStandardErrorAndTheReadingRefused) {
    // The setup's one lock succeeds; every restore after it fails.
    const Cameras cameras(
        describe({{"failures", {{"lock", "Kamera dikunci aplikasi lain."}, {"lockSucceedsFirst", 1}}}}));
    const auto result = runLightwren({"worker", "--camera-id", "desk-0001"}, cameras.environment());
    // A failed restore changes neither the exit status nor the "ok" status. The report shows it
    // only by lacking cameraConfigurationRestored, and that gap is what makes the decoding below
    // throw.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "Gagal memulihkan konfigurasi kamera: Kamera dikunci aplikasi lain.\n");
    const Json report = reportOf(result);
    EXPECT_EQ(report["status"], "ok");
    EXPECT_FALSE(report.contains("cameraConfigurationRestored"));
    try {
        CaptureReport::decode(report).reading(2);
        ADD_FAILURE() << "an unrestored camera gave a reading";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The camera returned an incomplete measurement.");
    }
}

TEST(MeasureE2ETest, AWorkerThatHangsIsCutAtItsLimit) {
    // The permission prompt is never answered, so the worker would wait a minute.
    const Cameras cameras(
        describe(Json::object(), {{"permission", "notDetermined"}, {"promptAnswer", "none"}}));
    setenv("LIGHTWREN_CAMERAS", cameras.path.c_str(), 1);
    const double start = clock::uptime();
    // Stays empty if the call returns normally, and the comparison below then fails, so no
    // separate failure is needed in the try block.
    std::string error;
    try {
        runWorkerExecutable(LIGHTWREN_EXECUTABLE, {"worker", "--camera-id", "desk-0001"}, 1.0);
    } catch (const Error& failure) {
        error = failure.what();
    }
    unsetenv("LIGHTWREN_CAMERAS");
    // The worker answers the watchdog's SIGTERM with a stop report of its own; it still did not finish.
    EXPECT_EQ(error, "Worker tidak selesai dalam 1 detik.");
    // The message alone would not show when the call came back; this bound proves that it did not
    // sit out the prompt's minute.
    EXPECT_LT(clock::uptime() - start, 5.0);
}

TEST(MeasureE2ETest, AWorkerBurstWhoseAuthorizationFailsOpensNoCamera) {
    // The permission is a member of the whole description, not of a camera, so it goes in the
    // second argument and the camera keeps its defaults.
    const Cameras cameras(describe(Json::object(), {{"permission", "denied"}}));
    const auto result = runLightwren({"sample", "--camera", "Desk Camera", "--capture-mode", "worker-burst",
                                      "--seconds", "15", "--interval", "15"},
                                     cameras.environment());
    EXPECT_EQ(result.exitStatus, 1);
    const Json report = reportOf(result);
    EXPECT_EQ(report["error"],
              "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.");
}

} // namespace
} // namespace lightwren
