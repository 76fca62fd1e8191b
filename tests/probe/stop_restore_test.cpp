// A stop signal in the middle of a measurement, on both camera backends: the run ends with the stop's
// text and the camera has its own settings back. Each case runs in a child process of its own,
// since a stop request lasts for the rest of a process.

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/signal_watch.h"
#include "probe/session_run.h"
#include "support/camera_test_support.h"
#include "support/fake_v4l2.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <thread>
#include <unistd.h>

namespace lightwren {
namespace {

using camera::CameraService;

// Each test builds a camera and records its state inside a lambda that EXPECT_EXIT runs in the
// child, then hands stopMidRun two predicates. The first tells a helper thread when the run has
// altered the camera and the signal may go out; the second compares the camera with the recorded
// state once the run is over. The outcome travels to the parent as an exit code alone, so the
// reason for a failure is printed before leaving. The state has to be recorded before stopMidRun,
// which starts the session.
enum class Exposure { Locked, Ranged };

// Runs a sample at a locked exposure or at one the run ranges, sends SIGTERM once `changed` holds and
// exits 0 only when the run ended with the stop's text, soon, and `restored` holds; otherwise says
// why on stderr.
[[noreturn]] void stopMidRun(CameraService& service, const std::function<bool()>& changed,
                             const std::function<bool()>& restored, Exposure exposure = Exposure::Locked) {
    // SIGTERM's default action would end the process on the spot, so the watch starts before the
    // thread that sends the signal exists.
    signal_watch::start();
    Options options;
    options.command = "sample";
    options.camera = service.devices().front()->localizedName();
    // Longer than the helper thread's wait, so the window is still open when the signal comes.
    options.seconds = 30;
    options.warmupSeconds = 0.5;
    options.lockExposure = exposure == Exposure::Locked;
    options.rangeExposure = exposure == Exposure::Ranged;

    std::thread stopper([&] {
        // Polls for about ten seconds at most (1000 times 10 ms). The signal goes out even if the
        // change never shows, so the run is not left to its full 30 seconds.
        for (int i = 0; i < 1000 && !changed(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(getpid(), SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    std::string error = "(no error)";
    try {
        runCameraSession(options, service, [&service] { return service.devices().front(); });
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // The helper thread calls `changed`, which reads the caller's objects, so it has to be
    // finished before the checks below. Destroying it unjoined would terminate the process.
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Text, time and settings are checked in that order, with exit codes 2, 3 and 4. A run that
    // returns normally leaves "(no error)" here and so ends with 2.
    if (error != "Dihentikan oleh sinyal SIGTERM.") {
        std::fprintf(stderr, "run ended with: %s\n", error.c_str());
        std::_Exit(2);
    }
    // The time includes the wait for `changed`: if that took 9 seconds, 6 would be left for the
    // stop itself.
    if (seconds > 15) {
        std::fprintf(stderr, "the stop took %.1f s\n", seconds);
        std::_Exit(3);
    }
    if (!restored()) {
        std::fprintf(stderr, "the camera was not restored\n");
        std::_Exit(4);
    }
    std::_Exit(0);
}

class StopRestoreTest : public ::testing::Test {
protected:
    // In this style the child runs the test binary afresh up to the death test instead of going on
    // from a bare fork, which copies just the calling thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopRestoreTest, SyntheticCamera) {
    const auto stop = [] {
        auto service = camera::test::syntheticService(R"({"cameras": [{"id": "desk", "name": "Desk Camera",
            "formats": [{"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
                        {"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
        const auto device = service->devices().front();
        const auto format = device->activeFormat().id;
        const auto minimum = device->activeVideoMinFrameDuration();
        const auto maximum = device->activeVideoMaxFrameDuration();
        stopMidRun(
            *service, [&] { return device->exposureMode() == camera::ExposureMode::Locked; },
            [&] {
                return device->activeFormat().id == format &&
                       device->activeVideoMinFrameDuration() == minimum &&
                       device->activeVideoMaxFrameDuration() == maximum &&
                       device->exposureMode() == camera::ExposureMode::ContinuousAuto;
            });
    };
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StopRestoreTest, V4l2Camera) {
    const auto stop = [] {
        auto fake = std::make_shared<camera::test::FakeV4l2System>();
        fake->addNode("/dev/video0", camera::test::uvcWebcam());
        const camera::test::FakeSettings before = fake->settings("/dev/video0");
        auto service = camera::makeV4l2CameraService(fake);
        stopMidRun(
            *service, [&] { return fake->settings("/dev/video0").exposure == V4L2_EXPOSURE_MANUAL; },
            [&] { return fake->settings("/dev/video0") == before; });
    };
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StopRestoreTest, V4l2CameraWhileTheRunChoosesItsExposure) {
    const auto stop = [] {
        auto fake = std::make_shared<camera::test::FakeV4l2System>();
        // Gain 90 is not the sensor's default of 64, so a restore that merely wrote defaults would
        // not pass the comparison with `before`.
        camera::test::FakeNode webcam = camera::test::sensorWebcam(50);
        webcam.sensor->time = 1800;
        webcam.sensor->gain = 90;
        fake->addNode("/dev/video0", webcam);
        const camera::test::FakeSettings before = fake->settings("/dev/video0");
        auto service = camera::makeV4l2CameraService(fake);
        stopMidRun(
            *service, [&] { return fake->settings("/dev/video0").exposure == V4L2_EXPOSURE_MANUAL; },
            [&] { return fake->settings("/dev/video0") == before; }, Exposure::Ranged);
    };
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lightwren
