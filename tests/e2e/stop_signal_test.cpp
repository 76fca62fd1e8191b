// The built probe stopped by a signal, or losing its reader: the camera it changed is put back (the
// synthetic camera writes its settings to a file the test reads afterwards) and the run ends
// through its report.

#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace lightwren {
namespace {

// One synthetic camera that starts at 1280x720, 5-30 fps, continuous exposure.
class RecordingCamera {
public:
    // The relative settingsFile has to land beside cameras.json, because settings() looks for
    // settings.json in this same directory.
    RecordingCamera() {
        dir.write("cameras.json", R"({"cameras": [{"id": "desk-0001", "name": "Desk Camera", "scene": 0.42,
            "settingsFile": "settings.json",
            "formats": [{"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
                        {"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
    }
    test::Environment environment() const {
        return {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}};
    }

    // Whatever cannot be read and parsed becomes an empty object. The probe may be writing the
    // file while the test polls it, so a missing or half-written file has to mean "not yet" to
    // waitUntilLocked. In the final comparisons an empty object differs from original(), so a file
    // that never appeared still fails the test.
    Json settings() const {
        try {
            return Json::parse(test::readFile(dir.file("settings.json")));
        } catch (const std::exception&) {
            return Json::object();
        }
    }
    // Waits until the probe has locked the exposure, so the run is past its setup.
    bool waitUntilLocked() const {
        // 3000 tries with a 10 ms pause give the probe at least 30 seconds before the wait fails.
        for (int i = 0; i < 3000; ++i) {
            if (settings().value("exposureMode", "") == "locked") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The durations are the frame rates turned over: 30 fps gives the shortest frame, 1/30 s, and
    // 5 fps the longest, 1/5 s. Format 0 is the 1280x720 entry. The tests compare the whole
    // object, so a missing, extra or slightly different value counts as not restored.
    static Json original() {
        return {{"activeFormat", 0},
                {"exposureMode", "continuous"},
                {"minFrameDuration", 1.0 / 30.0},
                {"maxFrameDuration", 1.0 / 5.0}};
    }

    test::TempDir dir;
};

// Anything other than SIGINT and SIGTERM is called SIGHUP, so a further signal in the cases needs
// its own branch here.
std::string signalName(int number) {
    return number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
}

TEST(StopSignalTest, AStoppedSampleRestoresTheCameraAndReportsTheStop) {
    struct Case {
        int signal;
        bool toFile;
    };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGHUP, false}}) {
        SCOPED_TRACE(signalName(c.signal));
        const RecordingCamera camera;
        const std::string output = camera.dir.file("report.json").string();
        std::vector<std::string> arguments{"sample",    "--camera", "Desk Camera",
                                           "--seconds", "30",       "--lock-exposure"};
        if (c.toFile) {
            arguments.insert(arguments.end(), {"--output", output});
        }
        test::StartedProgram probe(LIGHTWREN_EXECUTABLE, arguments, camera.environment());
        // Signalling before the lock would prove nothing, since the camera would still have its
        // original settings.
        ASSERT_TRUE(camera.waitUntilLocked());
        const auto stopped = std::chrono::steady_clock::now();
        probe.signal(c.signal);
        const auto result = probe.wait();
        // The run was asked for 30 seconds of sampling, so an end within 10 shows that the signal
        // cut it short.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 10.0);

        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "");
        // With --output the report is read from the file, otherwise from standard output; a stop
        // has to leave complete JSON in both.
        const Json report = Json::parse(c.toFile ? test::readFile(output) : result.out);
        EXPECT_EQ(report["status"], "error");
        EXPECT_EQ(report["error"], "Dihentikan oleh sinyal " + signalName(c.signal) + ".");
        EXPECT_TRUE(report.contains("lifetimeCPUSeconds"));
        EXPECT_EQ(camera.settings(), RecordingCamera::original());
    }
}

TEST(StopSignalTest, AWorkerBurstPassesTheStopToItsWorker) {
    const RecordingCamera camera;
    test::StartedProgram probe(LIGHTWREN_EXECUTABLE,
                               {"sample", "--camera", "Desk Camera", "--capture-mode", "worker-burst",
                                "--seconds", "30", "--interval", "15", "--lock-exposure"},
                               camera.environment());
    // Only the worker touches the camera, so a locked exposure means a worker is measuring.
    ASSERT_TRUE(camera.waitUntilLocked());
    // The signal is sent through the probe's handle while the worker holds the changed camera. The
    // original settings expected below therefore depend on the worker being stopped in a way that
    // lets it clean up.
    probe.signal(SIGTERM);
    const auto result = probe.wait();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Json::parse(result.out)["error"], "Dihentikan oleh sinyal SIGTERM.");
    EXPECT_EQ(camera.settings(), RecordingCamera::original());
}

TEST(StopSignalTest, AReaderThatWentAwayIsAFailureToWriteTheReport) {
    const RecordingCamera camera;
    test::StartedProgram probe(LIGHTWREN_EXECUTABLE, {"inspect"}, camera.environment(), true);
    const auto result = probe.wait();
    // By default, writing to a pipe without a reader kills the process with SIGPIPE. No
    // terminating signal, together with the message below, means the write came back as an
    // ordinary error and the probe handled it.
    EXPECT_EQ(result.terminatingSignal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Gagal menulis laporan: Broken pipe\n");
}

} // namespace
} // namespace lightwren
