// Photo runs, which wait seconds between photos and up to eight seconds for a late one.

#include "platform/clock.h"
#include "probe/session_run.h"
#include "support/fake_camera.h"

#include <gtest/gtest.h>

namespace lightwren {
namespace {

using test::deviceFormat;
using test::FakeCameraService;
using test::FakeDevice;
using test::fpsRange;

// A camera with a single format and a session that answers photo requests. Tests change the
// options or the session settings first and then call run, which reads both.
struct PhotoFixture {
    PhotoFixture() {
        device = std::make_shared<FakeDevice>();
        device->deviceFormats = {deviceFormat("vga", 640, 480, {fpsRange(1, 30)})};
        device->active = device->deviceFormats[0];
        // 51 of 255 is 0.2, the mean that the window test expects.
        service.sessionConfig.sceneLuma = 51;
        options.command = "sample";
        options.camera = device->name;
        options.captureMode = "photo";
        options.warmupSeconds = 0.1;
    }

    Json run() {
        return runCameraSession(options, service, [this] { return device; });
    }

    std::shared_ptr<FakeDevice> device;
    FakeCameraService service;
    Options options;
};

TEST(PhotoRunTest, PhotosAreTakenEveryFiveSecondsOfTheWindow) {
    PhotoFixture fixture;
    // Half a second beyond the third photo at 10 s, so a small delay does not decide whether that
    // photo falls inside the window. The run still lasts the full 10.5 s.
    fixture.options.seconds = 10.5;
    const Json report = fixture.run();
    EXPECT_EQ(fixture.service.sessions.at(0)->photoRequests, 3); // at 0, 5 and 10 seconds
    EXPECT_EQ(report["receivedFrames"], 3);
    ASSERT_EQ(report["samples"].size(), 3u);
    EXPECT_NEAR(report["samples"][1]["seconds"].get<double>() - report["samples"][0]["seconds"].get<double>(),
                5.0, 0.3);
    EXPECT_NEAR(report["lumaMean"].get<double>(), 0.2, 1e-9);
    EXPECT_EQ(report["outputPixelFormat"], "420f"); // preferred over 420v
    EXPECT_FALSE(report.contains("outputFrameIntervalSeconds"));
    EXPECT_GE(report["elapsedSeconds"].get<double>(), 10.5);
    EXPECT_EQ(report["cameraConfigurationRestored"], true);
}

TEST(PhotoRunTest, APhotoThatNeverArrivesTimesOutAfterEightSeconds) {
    PhotoFixture fixture;
    // The window is shorter than the wait for a late photo, so lasting at least 8 s shows that the
    // end of the window does not cut the wait short.
    fixture.options.seconds = 5;
    fixture.service.sessionConfig.photoNeverAnswers = true;
    const double start = clock::uptime();
    try {
        fixture.run();
        // Reached if run returns normally; it records a failure without throwing, so the checks
        // below still run.
        ADD_FAILURE() << "the run succeeded";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Pengambilan foto melewati batas waktu.");
    }
    EXPECT_GE(clock::uptime() - start, 8.0);
    EXPECT_EQ(fixture.device->active.id, "vga");
    EXPECT_FALSE(fixture.device->locked);
    // The fake session's record outlives the run. It shows that the session was stopped before it
    // was destroyed, although the run ended in an exception.
    EXPECT_FALSE(fixture.service.sessions.at(0)->runningWhenDestroyed);
}

} // namespace
} // namespace lightwren
