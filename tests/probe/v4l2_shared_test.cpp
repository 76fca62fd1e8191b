// A webcam shared with other programs, as a video call shares it: busy across processes, a call
// that starts while a reading streams, unplugging and coming back, infrared nodes.

#include "luma/scene_light.h"
#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "probe/session_run.h"
#include "support/fake_v4l2.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace lightwren {
namespace {

using camera::test::FakeNode;
using camera::test::FakeOtherProgram;
using camera::test::FakeV4l2System;

constexpr const char* node = "/dev/video0";
const std::string busyText = "Kamera sedang dipakai aplikasi lain; probe tidak dimulai.";

bool waitUntil(const std::function<bool()>& condition, double ceilingSeconds) {
    const double until = clock::uptime() + ceilingSeconds;
    while (!condition()) {
        if (clock::uptime() > until) {
            return false;
        }
        clock::sleepFor(0.002);
    }
    return true;
}

// A webcam whose node stands as a file in the test's folder, so two emulations of it see each other.
struct SharedWebcam {
    SharedWebcam() {
        std::ofstream(dir.file("video0"));
        webcam.sharedFile = dir.file("video0").string();
        fake->addNode(node, webcam);
        err = std::tmpfile();
    }
    ~SharedWebcam() { std::fclose(err); }
    SharedWebcam(const SharedWebcam&) = delete;
    SharedWebcam& operator=(const SharedWebcam&) = delete;

    // A worker's reading: the camera chosen and found free first, as the worker does.
    Json read(double seconds = 1.2) {
        Options options;
        options.command = "sample";
        options.captureMode = "efficient";
        options.seconds = seconds;
        options.warmupSeconds = 0.2;
        return runCameraSession(
            options, *service,
            [this] {
                auto device = service->devices().at(0);
                if (checkBusy && device->isInUseByAnotherApplication()) {
                    throw Error(busyText, FailureKind::CameraBusy);
                }
                return device;
            },
            err);
    }
    // The failure's kind and text; Other and "(no error)" when the reading worked.
    std::pair<FailureKind, std::string> failure(double seconds = 1.2) {
        try {
            read(seconds);
        } catch (const Error& error) {
            return {error.kind(), error.what()};
        } catch (const std::exception& error) {
            return {FailureKind::Other, error.what()};
        }
        return {FailureKind::Other, "(no error)"};
    }

    bool checkBusy = true;
    test::TempDir dir;
    FakeNode webcam = camera::test::uvcWebcam();
    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<camera::CameraService> service = camera::makeV4l2CameraService(fake);
    std::FILE* err;
};

TEST(SharedWebcam, AnotherProgramsStreamMakesTheReadingSkipAndIsLeftAlone) {
    SharedWebcam shared;
    FakeOtherProgram call(shared.webcam);
    ASSERT_EQ(call.startStreaming(), 0);
    const auto settingsBefore = shared.fake->settings(node);

    EXPECT_EQ(shared.failure(), std::pair(FailureKind::CameraBusy, busyText));
    EXPECT_TRUE(call.streaming());
    EXPECT_EQ(shared.fake->settings(node), settingsBefore);
    EXPECT_EQ(shared.fake->streamStarts(node), 0);

    // Only keeping the node open, as a media server does, is not using it.
    call.stop();
    FakeV4l2System idle;
    idle.addNode(node, shared.webcam);
    const int held = idle.open(node);
    ASSERT_GE(held, 0);
    EXPECT_EQ(shared.failure().second, "(no error)");
    idle.close(held);

    // A camera that answers busy only once the reading is under way is just as busy.
    EXPECT_EQ(call.startStreaming(), 0);
    shared.checkBusy = false;
    EXPECT_EQ(shared.failure().first, FailureKind::CameraBusy);
    EXPECT_TRUE(call.streaming());
}

TEST(SharedWebcam, ACallThatStartsWhileAReadingStreamsGetsTheCameraAndTheReadingIsSkipped) {
    SharedWebcam shared;
    FakeOtherProgram call(shared.webcam);
    std::pair<FailureKind, std::string> reading;
    std::thread worker([&] { reading = shared.failure(10.0); });
    ASSERT_TRUE(waitUntil([&] { return shared.fake->streamStarts(node) == 1; }, 5.0));

    const double opened = clock::uptime();
    call.lookAtFormats(); // the browser's first look is what the reading notices
    // The call's own set-up comes after its look; by then the camera is free.
    clock::sleepFor(0.02);
    EXPECT_EQ(call.startStreaming(), 0);
    worker.join();
    const double readingEnded = clock::uptime() - opened;

    EXPECT_EQ(reading.first, FailureKind::CameraBusy) << reading.second;
    EXPECT_EQ(reading.second, "Kamera dilepas untuk aplikasi lain; pengukuran dilewati.");
    EXPECT_LT(readingEnded, 2.0) << "not after the whole window";
    EXPECT_TRUE(call.streaming());
    EXPECT_EQ(shared.fake->openDescriptors(), 0);
}

TEST(SharedWebcam, AReadingWithoutAnotherProgramIsNotDisturbedByItsOwnOpens) {
    SharedWebcam shared;
    const Json report = shared.read();
    EXPECT_EQ(report["cameraConfigurationRestored"], true);
    EXPECT_EQ(shared.fake->openDescriptors(), 0);
}

TEST(SharedWebcam, UnpluggedThenBackTheNextReadingWorks) {
    SharedWebcam shared;
    std::thread unplug([&] {
        waitUntil([&] { return shared.fake->streamStarts(node) == 1; }, 5.0);
        shared.fake->unplug(node);
    });
    const auto gone = shared.failure(10.0);
    unplug.join();
    EXPECT_EQ(gone, std::pair(FailureKind::CameraGone, std::string("Kamera terputus saat pengukuran.")));
    shared.fake->replug(node);
    EXPECT_EQ(shared.failure().second, "(no error)");
}

TEST(SharedWebcam, AReadingOpensItsOwnCamerasNodeOnceAndNoOtherCamerasNode) {
    auto system = std::make_shared<FakeV4l2System>();
    system->addNode("/dev/video0", camera::test::uvcWebcam("Integrated Camera", "usb-0000:00:14.0-5"));
    system->addNode("/dev/video2", camera::test::uvcWebcam("HD Webcam C270", "usb-0000:00:14.0-1"));
    system->addByIdLink("usb-Integrated_Camera-video-index0", "/dev/video0");
    system->addByIdLink("usb-Logitech_HD_Webcam_C270-video-index0", "/dev/video2");
    const auto service = camera::makeV4l2CameraService(system);
    Options options;
    options.command = "sample";
    options.captureMode = "efficient";
    options.seconds = 1.2;
    options.warmupSeconds = 0.2;
    std::FILE* err = std::tmpfile();
    const Json report = runCameraSession(
        options, *service,
        [&] {
            auto device = service->device("usb-Logitech_HD_Webcam_C270-video-index0");
            EXPECT_FALSE(device->isInUseByAnotherApplication());
            EXPECT_EQ(service->authorizationStatus(), camera::PermissionStatus::Authorized);
            return device;
        },
        err);
    std::fclose(err);
    EXPECT_EQ(report["camera"], "HD Webcam C270");
    EXPECT_EQ(system->opens("/dev/video2"), 1);
    EXPECT_EQ(system->opens("/dev/video0"), 0);
    EXPECT_EQ(system->openDescriptors(), 0);
    // An identifier without a link of its own is looked for among all cameras.
    EXPECT_EQ(service->device("usb-0000:00:14.0-1"), nullptr);
    EXPECT_EQ(service->device("nothing"), nullptr);
}

TEST(SharedWebcam, AnInfraredNodeIsNoLightSensorAndIsNotOffered) {
    auto system = std::make_shared<FakeV4l2System>();
    system->addNode("/dev/video0", camera::test::infraredNode());
    system->addNode("/dev/video2", camera::test::uvcWebcam());
    const auto service = camera::makeV4l2CameraService(system);
    const auto devices = service->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->localizedName(), "HD Webcam C270");
}

} // namespace
} // namespace lightwren
