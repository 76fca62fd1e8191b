// Single-session camera runs on the fake camera: report members, the sample minimum and restores.

#include "platform/camera/frame_duration_connection.h"
#include "platform/error.h"
#include "probe/report_writer.h"
#include "probe/session_run.h"
#include "support/fake_camera.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::MediaTime;
using test::deviceFormat;
using test::FakeCameraService;
using test::FakeDevice;
using test::fpsRange;

// A camera found at 720p that also offers a smaller format reaching down to 1 fps. A run is
// expected to switch to the smaller one, so finding 720p active afterwards is evidence of a
// restore and not of an untouched device.
struct Fixture {
    Fixture() {
        device = std::make_shared<FakeDevice>();
        device->name = "Desk Camera";
        device->deviceFormats = {deviceFormat("720p", 1280, 720, {fpsRange(5, 30)}),
                                 deviceFormat("vga", 640, 480, {fpsRange(1, 30)})};
        device->active = device->deviceFormats[0];
        service.fakeDevices = {device};
        service.sessionConfig.sceneLuma = 128;
        // A frame every 0.05 s whatever rate is configured, so a window of 1.2 s sees about 24
        // frames.
        service.sessionConfig.frameInterval = 0.05;
        err = std::tmpfile();
    }
    ~Fixture() { std::fclose(err); }

    Json run(const Options& options) {
        return runCameraSession(
            options, service, [this] { return device; }, err);
    }

    std::string errText() const { return test::readAll(err); }

    // The fixture sets the format but not the durations or the exposure mode, so those are the
    // values FakeDevice starts with. Call it after the run, also after a failed one.
    void expectAsFound() const {
        EXPECT_EQ(device->active.id, "720p");
        EXPECT_EQ(device->minDuration, (MediaTime{1, 30}));
        EXPECT_EQ(device->maxDuration, (MediaTime{1, 30}));
        EXPECT_EQ(device->exposure, camera::ExposureMode::ContinuousAuto);
        EXPECT_FALSE(device->locked);
    }

    std::shared_ptr<FakeDevice> device;
    FakeCameraService service;
    std::FILE* err;
};

Options sampleOptions(const std::string& mode, double seconds = 1.2) {
    Options options;
    options.command = "sample";
    options.camera = "Desk Camera";
    options.captureMode = mode;
    options.seconds = seconds;
    options.warmupSeconds = 0.1;
    return options;
}

// Turns success into a fixed text, so one comparison covers both outcomes and a missing error
// shows up as a readable mismatch. Exceptions not derived from std::exception pass through.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SessionRunTest, MinimumSamples) {
    struct Case {
        double seconds;
        bool photo;
        int minimum;
    };
    // The video rows fit half the seconds rounded down and the photo rows a tenth, both with a
    // floor of one. So 5.5 s gives 2, and 1.2 s, which would round down to 0, gives 1.
    for (const auto& c : std::vector<Case>{{30, false, 15},
                                           {5, false, 2},
                                           {1.2, false, 1},
                                           {5.5, false, 2},
                                           {30, true, 3},
                                           {5, true, 1},
                                           {300, true, 30}}) {
        EXPECT_EQ(minimumSamples(c.seconds, c.photo), c.minimum) << c.seconds << (c.photo ? " photo" : "");
    }
}

TEST(SessionRunTest, VideoModesReportWhatTheCameraRan) {
    struct Case {
        std::string mode;
        std::string pixelFormat;
        double luma;
        bool frameInterval;
    };
    const std::vector<Case> cases{
        {"reference", "BGRA", 0.9999999999999999 * 128 / 255, false},
        {"luma", "420f", 128.0 / 255, false},
        {"efficient", "420f", 128.0 / 255, true},
        {"held", "420f", 128.0 / 255, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Fixture fixture;
        Options options = sampleOptions(c.mode);
        // Asks for the lock so that the run also has an exposure to put back, which
        // exposureRestored reports.
        options.lockExposure = true;
        const Json report = fixture.run(options);

        EXPECT_EQ(report["status"], "ok");
        EXPECT_EQ(report["mode"], "sample");
        EXPECT_EQ(report["captureMode"], c.mode);
        EXPECT_EQ(report["camera"], "Desk Camera");
        EXPECT_EQ(report["captureWidth"], 640);
        EXPECT_EQ(report["captureHeight"], 480);
        // The slowest rate of the 640 by 480 format, whose range starts at 1 fps. The 720p format
        // could not go below 5.
        EXPECT_DOUBLE_EQ(report["configuredFPS"].get<double>(), 1.0);
        EXPECT_EQ(report["exposureLocked"], true);
        EXPECT_EQ(report["outputPixelFormat"], c.pixelFormat);
        EXPECT_EQ(report["outputWidth"], 640);
        EXPECT_EQ(report["outputHeight"], 480);
        EXPECT_EQ(report.contains("outputFrameIntervalSeconds"), c.frameInterval);
        if (c.frameInterval) {
            EXPECT_EQ(report["outputFrameIntervalSeconds"], 1.0);
        }
        // The scene is 128 of 255, about 0.502. The factor in the BGRA row changes that by far
        // less than the tolerance, so the modes have to agree.
        EXPECT_NEAR(report["lumaMean"].get<double>(), c.luma, 1e-9);
        EXPECT_EQ(report["cameraConfigurationRestored"], true);
        EXPECT_EQ(report["exposureRestored"], true);
        EXPECT_EQ(report["requestedSeconds"], 1.2);
        EXPECT_GE(report["elapsedSeconds"].get<double>(), 1.2);
        // Setup includes the warm-up of 0.1 s, which is kept apart from the elapsed time of the
        // window.
        EXPECT_GE(report["setupSeconds"].get<double>(), 0.1);
        // About 24 frames are due, and 10 leaves room for a slow machine. Far fewer become
        // samples, as the next check shows.
        EXPECT_GE(report["receivedFrames"].get<int>(), 10);
        ASSERT_EQ(report["samples"].size(), 2u); // at about 0 and 1 second
        EXPECT_LT(report["samples"][0]["seconds"].get<double>(), 0.2);
        // One second apart, less the slack the camera at 1 fps is allowed.
        EXPECT_GE(report["samples"][1]["seconds"].get<double>(), 1.0 - camera::spacingSlack(1.0));
        EXPECT_EQ(report["limits"], singleSessionLimits());
        EXPECT_TRUE(report["processCPUPercentOfOneCore"].is_number());
        EXPECT_GT(report["processPeakRSSMiB"].get<double>(), 0);
        EXPECT_EQ(fixture.errText(), "");
        fixture.expectAsFound();
        // One run makes one session, and it must have been stopped by the time it was destroyed.
        ASSERT_EQ(fixture.service.sessions.size(), 1u);
        EXPECT_FALSE(fixture.service.sessions[0]->runningWhenDestroyed);
    }
}

// A window of 1.2 s needs at least one sample, as the table in MinimumSamples shows. With frames
// ten seconds apart none falls inside it, so the run fails instead of reporting a mean of nothing,
// and the camera is still put back.
TEST(SessionRunTest, AWindowWithoutEnoughSamplesIsRefused) {
    Fixture fixture;
    fixture.service.sessionConfig.frameInterval = 10; // one frame, before the window opens
    EXPECT_EQ(failureOf([&] { fixture.run(sampleOptions("efficient")); }),
              "Frame tidak cukup: hanya 0 sampel. Hasil tidak sah.");
    fixture.expectAsFound();
}

TEST(SessionRunTest, AFailedRestoreLeavesTheReportUnmarkedAndSaysWhyOnStandardError) {
    Fixture fixture;
    fixture.device->failLocksFrom = 3; // format and exposure succeed, every restore fails
    Options options = sampleOptions("luma");
    options.lockExposure = true;
    const Json report = fixture.run(options);
    // The measurement itself was good, so the status stays ok. A reader has to look for the
    // restore members, which are left out and not set to false.
    EXPECT_EQ(report["status"], "ok");
    EXPECT_FALSE(report.contains("cameraConfigurationRestored"));
    EXPECT_FALSE(report.contains("exposureRestored"));
    // Both the format and the exposure stay unrestored, but a single line is expected.
    EXPECT_EQ(fixture.errText(), "Gagal memulihkan konfigurasi kamera: Perangkat tidak dapat dikunci.\n");
}

TEST(SessionRunTest, FailuresKeepTheirTextAndTheCameraIsPutBack) {
    Fixture fixture;
    // The lock is asked for but not supported, so the run ends with an error partway through, and
    // the device must still be as found.
    fixture.device->supportsLocked = false;
    Options options = sampleOptions("held");
    options.lockExposure = true;
    EXPECT_EQ(failureOf([&] { fixture.run(options); }), "Exposure lock tidak didukung kamera ini.");
    fixture.expectAsFound();

    Fixture chooserFails;
    EXPECT_EQ(failureOf([&] {
                  runCameraSession(
                      sampleOptions("luma"), chooserFails.service,
                      []() -> std::shared_ptr<camera::CameraDevice> {
                          throw Error("Kamera harus cocok dengan tepat satu nama dari inspect.");
                      },
                      chooserFails.err);
              }),
              "Kamera harus cocok dengan tepat satu nama dari inspect.");
    // The chooser threw before handing over a device, so nothing may have been written to one.
    EXPECT_TRUE(chooserFails.device->changes.empty());
}

TEST(SessionRunTest, APhotoErrorEndsTheRun) {
    struct Case {
        std::function<void(test::FakeSessionConfig&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {[](test::FakeSessionConfig& c) { c.photoError = "Foto gagal diproses."; }, "Foto gagal diproses."},
        {[](test::FakeSessionConfig& c) { c.photoWithoutBuffer = true; },
         "Foto tidak menyediakan pixel buffer."},
        {[](test::FakeSessionConfig& c) {
             // The first format offered is not one to fail on: with BGRA also in the list the run
             // is expected to succeed.
             c.photoPixelFormats = {camera::fourCC("yuvs"), camera::pixelFormatBGRA};
         },
         "(no error)"},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        // Applied before run, because the session takes its behaviour from this configuration. A
        // new fixture for each case keeps one arrangement from leaking into the next.
        c.arrange(fixture.service.sessionConfig);
        // Photos are five seconds apart, so the window of 1.2 s holds just the one at its start,
        // and that photo alone decides the outcome.
        EXPECT_EQ(failureOf([&] { fixture.run(sampleOptions("photo")); }), c.error);
        fixture.expectAsFound();
    }
}

} // namespace
} // namespace lightwren
