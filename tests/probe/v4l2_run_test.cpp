// Whole measuring runs on emulated webcams that behave like real ones: refused changes, formats the
// backend does not offer, slow sensors, jittery timing and unplugging.

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "probe/session_run.h"
#include "support/fake_v4l2.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace lightwren {
namespace {

using camera::test::FakeNode;
using camera::test::FakeSettings;
using camera::test::FakeV4l2System;
using ::testing::HasSubstr;

// Runs complete sessions against a webcam whose misbehaviour is set up beforehand, then checks the
// report or the error text, the settings afterwards and what was written to the error file.
// WebcamRun holds the fake system, the service and that file; calling it returns the report, while
// failure() turns an exception into its text. Tests shape the FakeNode first, because WebcamRun
// moves it into the fake system, and take their `before` settings ahead of the run. From then on
// the camera is reached through run.fake, for instance to unplug it while a session is going.
constexpr const char* node = "/dev/video0";

// Members are set up in the order they are declared, so `fake` must come before the `service`
// built on it. Copying is off because the destructor closes `err`.
struct WebcamRun {
    explicit WebcamRun(FakeNode webcam) {
        fake->addNode(node, std::move(webcam));
        err = std::tmpfile();
    }
    ~WebcamRun() { std::fclose(err); }
    WebcamRun(const WebcamRun&) = delete;
    WebcamRun& operator=(const WebcamRun&) = delete;

    // Lets exceptions through, so a test that expects a report fails if the run ends with an
    // error.
    Json operator()(const Options& options) {
        return runCameraSession(
            options, *service, [this] { return service->devices().at(0); }, err);
    }
    // Returns a fixed text when nothing was thrown, so a run that succeeds cannot match an
    // expected reason.
    std::string failure(const Options& options) {
        try {
            (*this)(options);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(no error)";
    }
    std::string errText() const { return test::readAll(err); }

    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<camera::CameraService> service = camera::makeV4l2CameraService(fake);
    std::FILE* err;
};

// The short defaults keep the tests quick; a test about timing passes its own window and warm-up,
// both in seconds.
Options sampleOptions(const std::string& mode, double seconds = 1.2, double warmup = 0.2) {
    Options options;
    options.command = "sample";
    options.captureMode = mode;
    options.seconds = seconds;
    options.warmupSeconds = warmup;
    return options;
}

// A webcam another application left streaming H.264, which the backend does not offer.
void leftInH264(FakeNode& webcam) {
    // Adds H.264 to the node's list and then makes it the current format. Both are needed: the
    // list lets the camera be set back to it, the current values are what the session finds.
    webcam.formats.push_back({V4L2_PIX_FMT_H264, {{1920, 1080, {{1, 30}}}}});
    webcam.fourcc = V4L2_PIX_FMT_H264;
    webcam.width = 1920;
    webcam.height = 1080;
}

// The uvcWebcam's choice: its smallest format, YUYV 640x480, at its slowest rate.
const FakeSettings chosen{V4L2_PIX_FMT_YUYV, 640, 480, 1, 5, V4L2_EXPOSURE_APERTURE_PRIORITY};

// Runs five failures in three capture modes, 15 sessions in all; the reason given must not depend
// on the mode.
TEST(V4l2RunTest, ARefusedChangeOrStartEndsTheRunWithItsReasonAndTheCameraIsPutBack) {
    struct Case {
        std::string name;
        // Holds an errno value for a failing call, and 0 where the call works. The expected text
        // ends with the system's own words for that number, so EINVAL appears as "Invalid
        // argument".
        int sParmError = 0;
        int streamOnError = 0;
        bool unplug = false;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"rate refused as invalid", EINVAL, 0, false,
         "HD Webcam C270: cannot set the frame rate (Invalid argument)."},
        {"rate failed in the device", EIO, 0, false,
         "HD Webcam C270: cannot set the frame rate (Input/output error)."},
        {"rate control missing", ENOTTY, 0, false,
         "HD Webcam C270: cannot set the frame rate (Inappropriate ioctl for device)."},
        {"stream refused", 0, EIO, false,
         "Kamera gagal dimulai. HD Webcam C270: cannot start streaming (Input/output error)."},
        {"unplugged during the format change", 0, 0, true, "Kamera terputus saat pengukuran."},
    };
    for (const auto& c : cases) {
        for (const std::string mode : {"luma", "efficient", "held"}) {
            SCOPED_TRACE(c.name + " in " + mode);
            FakeNode webcam = camera::test::uvcWebcam();
            webcam.sParmError = c.sParmError;
            webcam.streamOnError = c.streamOnError;
            webcam.unplugOnFormatChange = c.unplug;
            WebcamRun run(webcam);
            const auto before = run.fake->settings(node);
            EXPECT_EQ(run.failure(sampleOptions(mode)), c.error);
            // After an unplug there are no settings left to compare, so the check is that the
            // restore does not complain.
            if (c.unplug) {
                EXPECT_EQ(run.errText(), "") << "an unplugged camera has nothing to put back";
            } else {
                EXPECT_EQ(run.fake->settings(node), before);
            }
            // The service is still alive at this point, so a count of zero means the run closed
            // its descriptors itself instead of leaving them to the service's destruction.
            EXPECT_EQ(run.fake->openDescriptors(), 0);
        }
    }
}

// Format and exposure are restored independently: the last case makes the format fail and still
// expects the exposure to come back.
TEST(V4l2RunTest, EverySnapshottedSettingIsPutBackOnItsOwn) {
    struct Case {
        std::string name;
        std::function<void(FakeNode&)> shape;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"a size inside a stepwise range",
         [](FakeNode& webcam) {
             // 800x600 lies between the two sizes given but is neither of them, so a restore that
             // could merely pick a listed size would miss it.
             webcam.formats = {{V4L2_PIX_FMT_MJPEG, {{320, 240, {{1, 30}, {1, 5}}}, {1920, 1080, {}}}, true}};
             webcam.fourcc = V4L2_PIX_FMT_MJPEG;
             webcam.width = 800;
             webcam.height = 600;
             webcam.period = {1, 30};
         },
         true},
        {"H.264, which the backend does not offer", leftInH264, true},
        {"a format the camera refuses on the way back",
         [](FakeNode& webcam) {
             leftInH264(webcam);
             // The node already starts in H.264, so the refusal first matters when the session
             // tries to go back to it.
             webcam.refusedFourcc = V4L2_PIX_FMT_H264;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode webcam = camera::test::uvcWebcam();
        c.shape(webcam);
        WebcamRun run(webcam);
        const auto before = run.fake->settings(node);
        Options options = sampleOptions("held");
        // Has the session change the exposure as well; otherwise the exposure check below would
        // hold without any restore.
        options.lockExposure = true;
        const Json report = run(options);
        EXPECT_EQ(report["status"], "ok");
        // The key is left out, not set to false, when something could not be put back.
        EXPECT_EQ(report.contains("cameraConfigurationRestored"), c.restored);
        const auto after = run.fake->settings(node);
        EXPECT_EQ(after.exposure, before.exposure) << "exposure goes back whatever the format does";
        if (c.restored) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(run.errText(), "");
        } else {
            EXPECT_NE(after.fourcc, before.fourcc);
            EXPECT_THAT(run.errText(),
                        HasSubstr("Gagal memulihkan konfigurasi kamera: HD Webcam C270: cannot "
                                  "set the format H264 1920x1080 (Invalid argument)."));
        }
    }
}

// Starting in the format the camera was found in and switching later would show up as a second
// stream, or as a failure where that format cannot be streamed.
TEST(V4l2RunTest, TheCameraStreamsOnceAndAtTheChosenFormatFromTheStart) {
    struct Case {
        std::string name;
        std::function<void(FakeNode&)> shape;
    };
    const std::vector<Case> cases = {
        {"found in a format it can stream", [](FakeNode&) {}},
        {"found in H.264", leftInH264},
        {"found in a format too big for the USB bus",
         [](FakeNode& webcam) { webcam.maxStreamPixels = 640 * 480; }},
    };
    for (const auto& c : cases) {
        for (const std::string mode : {"luma", "efficient"}) {
            SCOPED_TRACE(c.name + " in " + mode);
            FakeNode webcam = camera::test::uvcWebcam();
            webcam.scene = 0.3;
            c.shape(webcam);
            WebcamRun run(webcam);
            const Json report = run(sampleOptions(mode));
            EXPECT_EQ(report["status"], "ok");
            EXPECT_NEAR(report["lumaMean"].get<double>(), 0.3, 0.01);
            // Compares the whole list, so it checks the number of stream starts as well as the
            // settings of the one expected.
            EXPECT_EQ(run.fake->streamedSettings(node), std::vector<FakeSettings>{chosen});
        }
    }
}

TEST(V4l2RunTest, TheReportCountsTheDamagedFramesItLeftOut) {
    using Frame = FakeNode::Frame;
    FakeNode webcam = camera::test::uvcWebcam();
    // At 10 frames a second the 2-second window spans about 20 frames. With one good frame in
    // three, that is roughly 7 received and 13 skipped, which leaves room around both limits of
    // 10.
    webcam.formats = {{V4L2_PIX_FMT_MJPEG, {{320, 240, {{1, 10}}}}}};
    webcam.fourcc = 0;
    webcam.scene = 0.1;
    webcam.frames = {Frame::Truncated, Frame::Good, Frame::Empty};
    WebcamRun run(webcam);
    const Json report = run(sampleOptions("luma", 2.0));
    // A truncated or empty frame that counted as an image would pull the mean away from the
    // scene's 0.1.
    EXPECT_NEAR(report["lumaMean"].get<double>(), 0.1, 0.01);
    // The webcam's own format, as V4L2 names it, beside the one the worker measured.
    EXPECT_EQ(report["capturePixelFormat"], "MJPG");
    EXPECT_GE(report["skippedFrames"].get<int>(), 10);
    EXPECT_LE(report["receivedFrames"].get<int>(), 10);
}

TEST(V4l2RunTest, AJitteryOneFrameASecondCameraGivesASampleForEveryFrame) {
    for (const std::string mode : {"luma", "efficient"}) {
        SCOPED_TRACE(mode);
        FakeNode webcam = camera::test::uvcWebcam();
        webcam.formats = {{V4L2_PIX_FMT_YUYV, {{320, 240, {{1, 1}}}}}};
        webcam.fourcc = 0;
        webcam.jitter = 0.03; // frames 0.97 and 1.03 seconds apart by turns
        WebcamRun run(webcam);
        const Json report = run(sampleOptions(mode, 5.0, 0.5));
        // Five frames fall in the window; at least four are whole intervals inside it.
        EXPECT_GE(report["samples"].size(), 4u);
        // Allows one received frame without a sample at most: five frames need at least four
        // samples.
        EXPECT_GE(report["samples"].size() + 1,
                  static_cast<std::size_t>(report["receivedFrames"].get<int>()));
    }
}

TEST(V4l2RunTest, ASlowSensorsFirstFrameIsWaitedForUpToFiveSeconds) {
    // 2.2 seconds is as long as the warm-up and window together, so timing them from the start of
    // the stream would leave no frame to measure. 4.5 comes close to the five-second limit.
    for (const double delay : {2.2, 4.5}) {
        SCOPED_TRACE(delay);
        FakeNode webcam = camera::test::uvcWebcam();
        webcam.firstFrameDelay = delay;
        WebcamRun run(webcam);
        // As a worker runs: a 1-second warm-up and a 1.2-second window.
        const Json report = run(sampleOptions("efficient", 1.2, 1.0));
        EXPECT_EQ(report["status"], "ok");
        // The wait for the first frame is counted as setup and does not use up the warm-up or the
        // window.
        EXPECT_GE(report["setupSeconds"].get<double>(), delay);
        EXPECT_GE(report["samples"].size(), 1u);
    }
}

// The error text must be the same in warm-up and window and in the three capture modes, with
// nothing written about a restore that can no longer happen.
TEST(V4l2RunTest, AnUnplugEndsTheRunAtOnceAndItsRestoreQuietly) {
    struct Case {
        std::string name;
        std::string mode;
        double warmup;
        double unplugAfter;
    };
    // The warm-up places the unplug: with 2.0 seconds of it, a pull at 0.5 falls inside; with 0.1,
    // a pull at 1.0 falls in the window.
    const std::vector<Case> cases = {
        {"during the warm-up", "efficient", 2.0, 0.5},
        {"during the window", "efficient", 0.1, 1.0},
        {"during the window, lock held", "held", 0.1, 1.0},
        {"during the window, every frame delivered", "luma", 0.1, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebcamRun run(camera::test::uvcWebcam());
        // Taken before the thread starts, so the measured time includes the delay up to the
        // unplug.
        const double started = clock::uptime();
        std::thread unplug([&] {
            clock::sleepFor(c.unplugAfter);
            run.fake->unplug(node);
        });
        // The window of 10 seconds is what gives the limit below its meaning: a run unplugged
        // after 1 second has to end by 1.5, while one that sat out its window would take over 10.
        const std::string error = run.failure(sampleOptions(c.mode, 10.0, c.warmup));
        const double took = clock::uptime() - started;
        // The thread uses `run` and `c` by reference and must end before this pass of the loop
        // does. failure() catches the session's exception, so the join is reached.
        unplug.join();
        EXPECT_EQ(error, "Kamera terputus saat pengukuran.");
        EXPECT_LT(took, c.unplugAfter + 0.5) << "not after the whole window";
        EXPECT_EQ(run.errText(), "");
    }
}

} // namespace
} // namespace lightwren
