/*
 * Tests the V4L2 camera service from end to end against emulated /dev/video nodes, so no hardware
 * or kernel driver takes part. A test describes its nodes, adds them to the fake, then works
 * through the public interface: it lists devices, locks and configures one, builds a session with
 * an input and an output, starts it and waits for a recording delegate. Results are checked from
 * both ends, through what the interface reports and through the settings, stream starts and open
 * descriptors the fake records. One test drives the fake's ioctls directly instead, to pin down
 * the emulation itself.
 */
#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "support/camera_test_support.h"
#include "support/fake_v4l2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace lightwren::camera {
namespace {

using test::FakeNode;
using test::FakeV4l2System;
using test::RecordingDelegate;
using ::testing::HasSubstr;

class V4l2CameraTest : public ::testing::Test {
protected:
    // Shared with the service built from it, so a test can change the hardware (unplug a node,
    // say) or inspect its settings while the service is using it.
    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<CameraService> service;

    // Builds the service on first use and keeps it, bound to whichever fake is current at that
    // moment. A test that replaces the fake must therefore reset the service too, or later calls
    // would still go to the old nodes.
    CameraService& cameras() {
        if (!service) {
            service = makeV4l2CameraService(fake);
        }
        return *service;
    }
    // Lists the devices anew on each call. The size expectation does not end the test, so with an
    // empty list it is at(0) that stops it, by throwing instead of reading past the end.
    std::shared_ptr<CameraDevice> only() {
        auto devices = cameras().devices();
        EXPECT_EQ(devices.size(), 1u);
        return devices.at(0);
    }
    // A fresh system with this one webcam, for each case of a table.
    std::shared_ptr<CameraDevice> onlyWebcam(const FakeNode& webcam) {
        // Replacing the fake and resetting the service belong together: the next cameras() call
        // then builds a service on the new system, and nothing is carried over from the previous
        // case.
        fake = std::make_shared<FakeV4l2System>();
        service.reset();
        fake->addNode("/dev/video0", webcam);
        return only();
    }

    // Members are destroyed in reverse order, so this reference to the output goes before the
    // session does.
    struct VideoSession {
        std::unique_ptr<CaptureSession> session;
        std::shared_ptr<VideoOutput> output;
    };
    // A session with the device's input and a video output delivering to the delegate; not started.
    VideoSession videoSession(const std::shared_ptr<CameraDevice>& device, VideoFrameDelegate& delegate,
                              SerialQueue& queue, std::optional<VideoSettings> settings = std::nullopt) {
        // The delegate and queue are passed on as plain pointers and stay owned by the caller.
        // Tests declare both before the returned session, so that they are destroyed after it.
        VideoSession result{cameras().makeSession(), nullptr};
        result.session->addInput(result.session->makeInput(device));
        result.output = result.session->makeVideoOutput();
        result.session->addOutput(result.output);
        // Without settings the output is left at its own default format and size, which is enough
        // for tests that only care whether frames arrive.
        if (settings) {
            result.output->setVideoSettings(*settings);
        }
        result.output->setSampleBufferDelegate(&delegate, &queue);
        return result;
    }
};

FrameRateRange exactRate(std::uint32_t fps) {
    return {static_cast<double>(fps),
            static_cast<double>(fps),
            {1, static_cast<std::int32_t>(fps)},
            {1, static_cast<std::int32_t>(fps)}};
}

TEST_F(V4l2CameraTest, ListsCaptureNodesOnlyInNodeOrderWithStableIds) {
    fake->addNode("/dev/video0", test::uvcWebcam("HD Webcam C270", "usb-0000:00:14.0-1"));
    fake->addNode("/dev/video1", test::metadataNode());
    fake->addNode("/dev/video2", test::nv12Camera());
    // Four of the nodes added here must not be listed: the metadata node, one that disappears
    // after being opened, one whose open fails with ENOENT, and the codec. None of them may make
    // the listing of the others fail.
    FakeNode vanishing = test::uvcWebcam("Gone Cam", "usb-0000:00:14.0-3");
    vanishing.vanishAfterOpen = true;
    fake->addNode("/dev/video3", vanishing);
    FakeNode removed = test::uvcWebcam("Removed Cam", "usb-0000:00:14.0-4");
    removed.openError = ENOENT;
    fake->addNode("/dev/video4", removed);
    FakeNode codec = test::uvcWebcam("Codec", "platform:codec");
    // The memory-to-memory bit is added to the webcam's ordinary capabilities, so the codec still
    // looks like a capture node. Checking for the capture bit alone would let it through.
    codec.caps |= V4L2_CAP_VIDEO_M2M;
    fake->addNode("/dev/video5", codec);
    // A second capture node of the first camera (an infrared sensor, say) shares its bus.
    fake->addNode("/dev/video12", test::uvcWebcam("HD Webcam C270", "usb-0000:00:14.0-1"));
    // Ids come from the by-id link where a node has one and from the bus string otherwise. That
    // keeps video0 and video12 apart although they share a bus: the first is known by its link,
    // the second by "usb-0000:00:14.0-1".
    fake->addByIdLink("usb-Logitech_HD_Webcam_C270_1A2B3C-video-index0", "/dev/video0");
    fake->addByIdLink("usb-Logitech_HD_Webcam_C270_1A2B3C-video-index1", "/dev/video1");

    const auto devices = cameras().devices();
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& device : devices) {
        listed.emplace_back(device->uniqueID(), device->localizedName());
    }
    // The order is by node number: video0, video2, video12. Sorting the paths as plain text would
    // put video12 before video2.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"usb-Logitech_HD_Webcam_C270_1A2B3C-video-index0", "HD Webcam C270"},
                          {"platform:nv12-cam", "NV12 Camera"},
                          {"usb-0000:00:14.0-1", "HD Webcam C270"}}));
    // The device objects are still held here, so this also shows that merely having a device keeps
    // no node open.
    EXPECT_EQ(fake->openDescriptors(), 0) << "enumeration closes what it opened";

    // Listing again gives the same ids.
    std::vector<std::string> again;
    for (const auto& device : cameras().devices()) {
        again.push_back(device->uniqueID());
    }
    EXPECT_EQ(again.front(), listed.front().first);
}

TEST_F(V4l2CameraTest, FormatsBecomeOneEntryPerPixelFormatAndSizeWithDiscreteRates) {
    FakeNode webcam = test::uvcWebcam();
    // Added after the webcam's own formats, so that the expected list shows it dropped without
    // disturbing the order of the others.
    webcam.formats.push_back({V4L2_PIX_FMT_H264, {{1920, 1080, {{1, 30}}}}});
    fake->addNode("/dev/video0", webcam);
    const auto formats = only()->formats();
    std::vector<std::string> ids;
    for (const auto& format : formats) {
        ids.push_back(format.id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"YUYV 640x480", "YUYV 1280x720", "MJPG 640x480", "MJPG 1280x720"}))
        << "H.264 cannot be converted and is left out";
    EXPECT_EQ(formats[0].width, 640);
    EXPECT_EQ(formats[0].height, 480);
    // Each discrete rate stays a range of its own, in the order 30, 15, 5. Merging them into one
    // range of 5 to 30 would offer rates such as 20 that the camera does not list.
    EXPECT_EQ(formats[0].frameRateRanges,
              (std::vector<FrameRateRange>{exactRate(30), exactRate(15), exactRate(5)}));
    EXPECT_EQ(formats[1].frameRateRanges, (std::vector<FrameRateRange>{exactRate(10), exactRate(5)}));
    // Nothing has been set through the interface, so this is the format the emulated camera was
    // already in. It differs from the first one listed, which shows that the current state is read
    // and not assumed.
    EXPECT_EQ(only()->activeFormat().id, "MJPG 1280x720");
    EXPECT_EQ(only()->activeVideoMinFrameDuration(), (MediaTime{1, 30}));
    EXPECT_EQ(only()->activeVideoMaxFrameDuration(), (MediaTime{1, 30}));
}

// The supported modes follow from the menu entries, while the current mode follows from the
// control's value: manual reads as Locked, and the automatic values in the table read as
// ContinuousAuto.
TEST_F(V4l2CameraTest, ExposureAutoMenuGivesTheModes) {
    struct Case {
        std::vector<std::int32_t> menu;
        std::int32_t current;
        bool locked;
        bool continuous;
        ExposureMode mode;
    };
    // The last row has no exposure control at all. Neither mode is then supported, yet the current
    // mode still reads as ContinuousAuto, so callers must not take the current mode as proof that
    // it can be set.
    const std::vector<Case> cases = {
        {{V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY},
         V4L2_EXPOSURE_APERTURE_PRIORITY,
         true,
         true,
         ExposureMode::ContinuousAuto},
        {{V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_APERTURE_PRIORITY},
         V4L2_EXPOSURE_MANUAL,
         true,
         true,
         ExposureMode::Locked},
        {{V4L2_EXPOSURE_AUTO}, V4L2_EXPOSURE_AUTO, false, true, ExposureMode::ContinuousAuto},
        {{V4L2_EXPOSURE_MANUAL}, V4L2_EXPOSURE_MANUAL, true, false, ExposureMode::Locked},
        {{}, 0, false, false, ExposureMode::ContinuousAuto},
    };
    int node = 0;
    for (const auto& c : cases) {
        // Traced before the increment below, so the number shown with a failure is both the row's
        // index and the node's number.
        SCOPED_TRACE(node);
        fake = std::make_shared<FakeV4l2System>();
        service.reset();
        FakeNode webcam = test::uvcWebcam();
        webcam.exposureMenu = c.menu;
        webcam.exposure = c.current;
        fake->addNode("/dev/video" + std::to_string(node++), webcam);
        const auto device = only();
        EXPECT_EQ(device->isExposureModeSupported(ExposureMode::Locked), c.locked);
        EXPECT_EQ(device->isExposureModeSupported(ExposureMode::ContinuousAuto), c.continuous);
        EXPECT_EQ(device->exposureMode(), c.mode);
    }
}

TEST_F(V4l2CameraTest, LockingExposureAndUnlockingItPutsBackTheCamerasOwnAutomaticMode) {
    FakeNode webcam = test::uvcWebcam();
    // With three automatic entries in the menu, picking the first one or the common aperture
    // priority when unlocking would be noticed. Only remembering the value found before locking
    // gives shutter priority back.
    webcam.exposureMenu = {V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL, V4L2_EXPOSURE_SHUTTER_PRIORITY,
                           V4L2_EXPOSURE_APERTURE_PRIORITY};
    webcam.exposure = V4L2_EXPOSURE_SHUTTER_PRIORITY;
    fake->addNode("/dev/video0", webcam);
    const auto device = only();
    EXPECT_THROW(device->setExposureMode(ExposureMode::Locked), CameraError) << "needs the lock";
    device->lockForConfiguration();
    device->setExposureMode(ExposureMode::Locked);
    // Checked while the configuration lock is still held: with no stream running, the exposure
    // reaches the camera at once and does not wait for the unlock.
    EXPECT_EQ(fake->settings("/dev/video0").exposure, V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(device->exposureMode(), ExposureMode::Locked);
    device->setExposureMode(ExposureMode::ContinuousAuto);
    EXPECT_EQ(fake->settings("/dev/video0").exposure, V4L2_EXPOSURE_SHUTTER_PRIORITY);
    device->unlockForConfiguration();
}

// Access counts as denied only when there are nodes and all of them refuse with a permission
// error. One node that opens is enough (EACCES, 0), and neither an empty system nor a missing node
// (ENOENT) says anything about permission.
TEST_F(V4l2CameraTest, PermissionFollowsWhetherTheNodesOpen) {
    struct Case {
        std::vector<int> openErrors; // one node each
        PermissionStatus status;
    };
    const std::vector<Case> cases = {
        {{}, PermissionStatus::Authorized},          {{0}, PermissionStatus::Authorized},
        {{EACCES}, PermissionStatus::Denied},        {{EPERM, EACCES}, PermissionStatus::Denied},
        {{EACCES, 0}, PermissionStatus::Authorized}, {{ENOENT}, PermissionStatus::Authorized},
    };
    for (const auto& c : cases) {
        fake = std::make_shared<FakeV4l2System>();
        service.reset();
        for (std::size_t i = 0; i < c.openErrors.size(); ++i) {
            FakeNode node = test::uvcWebcam();
            // Zero means that the open succeeds; other values are the errno it fails with.
            node.openError = c.openErrors[i];
            fake->addNode("/dev/video" + std::to_string(i), node);
        }
        EXPECT_EQ(cameras().authorizationStatus(), c.status) << ::testing::PrintToString(c.openErrors);
        bool answered = false;
        bool granted = false;
        // The callback writes to locals by reference, which relies on the answer arriving before
        // requestAccess returns.
        cameras().requestAccess([&](bool answer) {
            answered = true;
            granted = answer;
        });
        EXPECT_TRUE(answered) << "no prompt on Linux: the answer comes at once";
        EXPECT_EQ(granted, c.status == PermissionStatus::Authorized);
    }
}

// What counts is who streams, not who has the node open. Each case is checked twice, by the
// device's own query and by really starting a session, so that the two cannot disagree.
TEST_F(V4l2CameraTest, BusyOnlyWhileAnotherProcessOwnsTheStream) {
    struct Case {
        std::string name;
        bool openedElsewhere;
        bool streamedElsewhere;
        bool busy;
    };
    const std::vector<Case> cases = {
        {"free", false, false, false},
        // Desktop services keep idle nodes open; the camera is still usable.
        {"held open while idle", true, false, false},
        {"streamed elsewhere", false, true, true},
        {"held open and streamed elsewhere", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode node = test::uvcWebcam();
        node.openedElsewhere = c.openedElsewhere;
        node.streamedElsewhere = c.streamedElsewhere;
        const auto device = onlyWebcam(node);
        EXPECT_EQ(device->isInUseByAnotherApplication(), c.busy);

        RecordingDelegate delegate;
        SerialQueue queue("lightwren.samples");
        auto [session, output] = videoSession(device, delegate, queue);
        session->startRunning();
        // A busy camera does not make startRunning throw. The session simply stays stopped and
        // keeps the reason in startError.
        EXPECT_EQ(session->isRunning(), !c.busy);
        if (c.busy) {
            // Asserted, not just expected, because the next line dereferences the optional.
            ASSERT_TRUE(session->startError());
            EXPECT_THAT(*session->startError(), HasSubstr("in use by another application"));
        } else {
            EXPECT_TRUE(delegate.waitFor(1, 2.0));
        }
        session->stopRunning();
    }
}

// The lock maps to V4L2's priority mechanism: if another application holds the record priority,
// locking fails with an error that names the camera. A driver that lacks priorities cannot tell,
// so there the lock succeeds and configuration goes ahead.
TEST_F(V4l2CameraTest, ConfigurationLockIsRecordPriority) {
    FakeNode contested = test::uvcWebcam();
    contested.configuredElsewhere = true;
    fake->addNode("/dev/video0", contested);
    FakeNode old = test::uvcWebcam("Old Driver", "usb-9");
    old.priorities = false;
    fake->addNode("/dev/video1", old);
    const auto devices = cameras().devices();
    // Caught by hand because EXPECT_THROW would check the type only and discard the message, which
    // is the part that matters here.
    try {
        devices[0]->lockForConfiguration();
        FAIL() << "locked a camera another application is configuring";
    } catch (const CameraError& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("HD Webcam C270: the camera is being configured by another application"));
    }
    EXPECT_NO_THROW(devices[1]->lockForConfiguration()) << "a driver without priorities still configures";
    devices[1]->setActiveFormat(devices[1]->formats()[0]);
    // Read before the unlock: on a camera that is not streaming, a new format is written straight
    // away.
    EXPECT_EQ(fake->settings("/dev/video1").fourcc, V4L2_PIX_FMT_YUYV);
    devices[1]->unlockForConfiguration();
}

// The emulated webcam answers a request it cannot meet as uvcvideo does: a format it lacks becomes its
// default one (the first it lists), and a size it lacks the nearest of that format's sizes.
TEST_F(V4l2CameraTest, TheEmulatedWebcamSettlesAFormatAsUvcvideoDoes) {
    struct Case {
        const char* name;
        std::uint32_t fourcc;
        std::uint32_t width, height;
        std::uint32_t settledFourcc;
        std::uint32_t settledWidth, settledHeight;
    };
    // The two sizes in between are chosen to need both dimensions. 1024x576 is closer to 1280 than
    // to 640 in width (256 against 384), but differs from 1280x720 by 331776 pixels and from
    // 640x480 by only 282624, so the smaller size wins. 1100x640 is 217600 pixels from the larger
    // size and 396800 from the smaller.
    const Case cases[] = {
        {"listed", V4L2_PIX_FMT_MJPEG, 640, 480, V4L2_PIX_FMT_MJPEG, 640, 480},
        {"a format it lacks keeps the size", V4L2_PIX_FMT_NV12, 1280, 720, V4L2_PIX_FMT_YUYV, 1280, 720},
        {"a size between, nearer the larger", V4L2_PIX_FMT_MJPEG, 1100, 640, V4L2_PIX_FMT_MJPEG, 1280, 720},
        {"a size between, nearer the smaller", V4L2_PIX_FMT_YUYV, 1024, 576, V4L2_PIX_FMT_YUYV, 640, 480},
        {"beyond the largest", V4L2_PIX_FMT_YUYV, 3840, 2160, V4L2_PIX_FMT_YUYV, 1280, 720},
        {"nothing asked", 0, 0, 0, V4L2_PIX_FMT_YUYV, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service needs no reset here, since this test talks to the fake directly and never
        // builds one.
        fake = std::make_shared<FakeV4l2System>();
        FakeNode webcam = test::uvcWebcam();
        // The starting state is neither the default format nor the default size, so a TRY_FMT that
        // wrongly changed the camera would show in the G_FMT below.
        webcam.fourcc = V4L2_PIX_FMT_MJPEG;
        webcam.width = 1280;
        webcam.height = 720;
        fake->addNode("/dev/video0", webcam);
        const int fd = fake->open("/dev/video0");
        ASSERT_GE(fd, 0);
        // The try must come first. After S_FMT the camera is no longer in its starting state, and
        // the check that a try changes nothing would have nothing to compare with.
        for (const unsigned long request : {VIDIOC_TRY_FMT, VIDIOC_S_FMT}) {
            SCOPED_TRACE(request == VIDIOC_TRY_FMT ? "TRY_FMT" : "S_FMT");
            v4l2_format format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            format.fmt.pix.pixelformat = c.fourcc;
            format.fmt.pix.width = c.width;
            format.fmt.pix.height = c.height;
            // The request structure is also the answer: the settled format and size are written
            // back into it, which is why it is filled anew for each request.
            ASSERT_EQ(fake->ioctl(fd, request, &format), 0);
            EXPECT_EQ(format.fmt.pix.pixelformat, c.settledFourcc);
            EXPECT_EQ(format.fmt.pix.width, c.settledWidth);
            EXPECT_EQ(format.fmt.pix.height, c.settledHeight);
            v4l2_format current{};
            current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            ASSERT_EQ(fake->ioctl(fd, VIDIOC_G_FMT, &current), 0);
            if (request == VIDIOC_TRY_FMT) {
                EXPECT_EQ(current.fmt.pix.pixelformat, V4L2_PIX_FMT_MJPEG) << "a try changes nothing";
                EXPECT_EQ(current.fmt.pix.width, 1280u);
            } else {
                EXPECT_EQ(current.fmt.pix.pixelformat, c.settledFourcc);
                EXPECT_EQ(current.fmt.pix.width, c.settledWidth);
                EXPECT_EQ(current.fmt.pix.height, c.settledHeight);
            }
        }
        fake->close(fd);
    }
}

TEST_F(V4l2CameraTest, FrameDurationsMustFitTheActiveFormat) {
    fake->addNode("/dev/video0", test::uvcWebcam());
    const auto device = only();
    device->lockForConfiguration();
    device->setActiveFormat(device->formats()[1]); // YUYV 1280x720: 10 or 5 fps
    // Selecting a format also resets the durations, to the fastest rate that format has. Here that
    // is 1/10 s, although the camera ran at 1/30 s before.
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (MediaTime{1, 10}));
    device->setActiveVideoMinFrameDuration({1, 5});
    EXPECT_EQ(fake->settings("/dev/video0").periodDenominator, 5u);
    // 30 frames a second exists for this webcam in other formats but not in YUYV 1280x720.
    // Durations are checked against the active format, so a caller must set the format first.
    EXPECT_THROW(device->setActiveVideoMaxFrameDuration({1, 30}), CameraError);
    device->unlockForConfiguration();
}

// One conversion to try. Leaving out width and height asks for the camera's own size; giving them
// asks for scaling to exactly that size, even when the proportions differ, as with 1280x720 to
// 320x240.
struct RoundTrip {
    std::string format; // the device format's id
    FourCC output;
    std::optional<int> width;
    std::optional<int> height;
    int expectedWidth;
    int expectedHeight;
};

TEST_F(V4l2CameraTest, FramesRoundTripThroughEveryConversion) {
    FakeNode webcam = test::uvcWebcam();
    // The two cameras show different brightnesses, so a frame from the wrong one cannot pass the
    // check on luma.
    webcam.scene = 0.3;
    fake->addNode("/dev/video0", webcam);
    FakeNode nv12 = test::nv12Camera();
    nv12.scene = 0.7;
    fake->addNode("/dev/video1", nv12);
    // The table pairs each camera format (YUYV, MJPG, NV12) with full-range 420f, video-range 420v
    // and BGRA. The same brightness is expected from all of them, so mixing up the two ranges
    // shows as a shift in luma.
    const std::vector<RoundTrip> cases = {
        {"YUYV 640x480", pixelFormat420f, std::nullopt, std::nullopt, 640, 480},
        {"YUYV 640x480", pixelFormat420v, std::nullopt, std::nullopt, 640, 480},
        {"YUYV 640x480", pixelFormatBGRA, std::nullopt, std::nullopt, 640, 480},
        {"YUYV 1280x720", pixelFormat420v, 320, 180, 320, 180},
        {"MJPG 640x480", pixelFormat420f, std::nullopt, std::nullopt, 640, 480},
        {"MJPG 640x480", pixelFormat420v, std::nullopt, std::nullopt, 640, 480},
        {"MJPG 640x480", pixelFormatBGRA, std::nullopt, std::nullopt, 640, 480},
        {"MJPG 1280x720", pixelFormat420f, 320, 240, 320, 240},
        {"MJPG 1280x720", pixelFormatBGRA, 200, 100, 200, 100},
        {"NV12 320x240", pixelFormat420f, std::nullopt, std::nullopt, 320, 240},
        {"NV12 320x240", pixelFormat420v, 160, 120, 160, 120},
        {"NV12 320x240", pixelFormatBGRA, std::nullopt, std::nullopt, 320, 240},
    };
    const auto devices = cameras().devices();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " to " + fourCCText(c.output));
        // True when the id starts with "NV12": a reverse search limited to position 0 can match
        // nowhere else.
        const auto& device = c.format.rfind("NV12", 0) == 0 ? devices[1] : devices[0];
        const double scene = device == devices[1] ? 0.7 : 0.3;
        const auto formats = device->formats();
        const auto format =
            std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.id == c.format; });
        ASSERT_NE(format, formats.end());
        device->lockForConfiguration();
        device->setActiveFormat(*format);
        device->unlockForConfiguration();

        RecordingDelegate delegate;
        // The pixel buffers are looked at after the session has stopped, so the delegate has to
        // hold on to them.
        delegate.keepBuffers = true;
        SerialQueue queue("lightwren.samples");
        auto [session, output] =
            videoSession(device, delegate, queue, VideoSettings{c.output, c.width, c.height});
        session->startRunning();
        ASSERT_TRUE(session->isRunning()) << session->startError().value_or("");
        ASSERT_TRUE(delegate.waitFor(1, 2.0));
        session->stopRunning();
        const auto frame = delegate.frames().front();
        ASSERT_TRUE(frame.buffer);
        EXPECT_EQ(frame.buffer->pixelFormat(), c.output);
        EXPECT_EQ(frame.buffer->width(), c.expectedWidth);
        EXPECT_EQ(frame.buffer->height(), c.expectedHeight);
        // A missing luma becomes -1, which is far from any scene value and fails the check instead
        // of dereferencing an empty optional.
        EXPECT_NEAR(frame.luma.value_or(-1), scene, 0.01);
    }
    // The twelve sessions have gone out of scope, and what they opened is closed again. Only the
    // two device objects still hold a descriptor, opened when they were configured.
    EXPECT_EQ(fake->openDescriptors(), 2) << "one descriptor per device object, kept for configuration";
}

// The format of a running V4L2 stream cannot be changed in place, so changes made under the lock
// are collected and applied together at the unlock: stop, set, start again. Three setters must
// cost one restart, not three.
TEST_F(V4l2CameraTest, SettingsChangedWhileStreamingApplyAtUnlockInOneRestart) {
    fake->addNode("/dev/video0", test::uvcWebcam());
    const auto device = only();
    RecordingDelegate delegate;
    SerialQueue queue("lightwren.samples");
    auto [session, output] =
        videoSession(device, delegate, queue, VideoSettings{pixelFormat420f, std::nullopt, std::nullopt});
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    ASSERT_TRUE(delegate.waitFor(1, 2.0));
    EXPECT_EQ(fake->streamStarts("/dev/video0"), 1);

    device->lockForConfiguration();
    device->setActiveFormat(device->formats()[0]); // YUYV 640x480
    device->setActiveVideoMinFrameDuration({1, 15});
    device->setActiveVideoMaxFrameDuration({1, 15});
    // The getters answer from the collected changes, while the camera still has its old format.
    // The durations set above were likewise checked against YUYV 640x480, which has 15 frames a
    // second, before the camera knew of it.
    EXPECT_EQ(device->activeFormat().id, "YUYV 640x480") << "reads back what was set";
    EXPECT_EQ(fake->settings("/dev/video0").fourcc, V4L2_PIX_FMT_MJPEG) << "not yet on the camera";
    device->unlockForConfiguration();
    EXPECT_EQ(fake->settings("/dev/video0"),
              (test::FakeSettings{V4L2_PIX_FMT_YUYV, 640, 480, 1, 15, V4L2_EXPOSURE_APERTURE_PRIORITY}));
    // One start from startRunning and one from the unlock.
    EXPECT_EQ(fake->streamStarts("/dev/video0"), 2);
    EXPECT_TRUE(session->isRunning());
    // The delegate's count runs on across the restart, so the wait needs a target relative to it;
    // waiting for a fixed small number would be met by frames from before the change.
    const auto seen = delegate.count();
    ASSERT_TRUE(delegate.waitFor(seen + 2, 2.0));
    session->stopRunning();
    EXPECT_EQ(delegate.frames().back().luma.has_value(), true);
}

TEST_F(V4l2CameraTest, ConnectionMinimumFrameDurationLimitsDeliveries) {
    fake->addNode("/dev/video0", test::uvcWebcam());
    const auto device = only();
    RecordingDelegate delegate;
    SerialQueue queue("lightwren.samples");
    auto [session, output] = videoSession(device, delegate, queue, VideoSettings{pixelFormat420v, 64, 48});
    // The output has a connection once it has been added to a session, and the limit belongs to
    // that connection, not to the camera. The camera goes on at its own rate.
    ASSERT_NE(output->connection(), nullptr);
    output->connection()->setVideoMinFrameDuration({1, 4});
    session->startRunning();
    ASSERT_TRUE(delegate.waitFor(4, 3.0));
    session->stopRunning();
    // 30 frames a second from the camera, at most 4 a second delivered.
    const auto frames = delegate.frames();
    std::vector<double> gaps;
    // Arrival times carry the delivery queue's jitter: one late delivery shortens the next gap by
    // as much as it lengthened the one before, so pairs of gaps hold the limit exactly.
    const double limit = 0.25 - 1.0 / 60 - 0.005;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        gaps.push_back(frames[i].uptime - frames[i - 1].uptime);
        EXPECT_GE(gaps.back(), limit / 2);
        if (gaps.size() >= 2) {
            EXPECT_GE(gaps[gaps.size() - 1] + gaps[gaps.size() - 2], 2 * limit);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    // The middle gap is used so that one late delivery does not matter. At 30 frames a second the
    // eighth frame comes after 0.267 s, so 0.3 s leaves room for that one but hardly for a frame
    // more.
    EXPECT_LE(gaps[gaps.size() / 2], 0.3) << "the next camera frame after the limit is taken";
}

TEST_F(V4l2CameraTest, SettingsAreAsFoundAfterARunAndItsRestore) {
    fake->addNode("/dev/video0", test::uvcWebcam());
    const auto before = fake->settings("/dev/video0");
    {
        const auto device = only();
        const auto savedFormat = device->activeFormat();
        const auto savedMin = device->activeVideoMinFrameDuration();
        const auto savedMax = device->activeVideoMaxFrameDuration();
        const auto savedExposure = device->exposureMode();

        RecordingDelegate delegate;
        SerialQueue queue("lightwren.samples");
        auto [session, output] =
            videoSession(device, delegate, queue, VideoSettings{pixelFormat420f, 640, 480});
        session->startRunning();
        // The device is changed inside the session's own begin and commit, and the exposure
        // afterwards while the session runs, so both ways of configuring have to be undone by the
        // restore.
        session->beginConfiguration();
        device->lockForConfiguration();
        device->setActiveFormat(device->formats()[0]);
        device->setActiveVideoMinFrameDuration({1, 5});
        device->setActiveVideoMaxFrameDuration({1, 5});
        device->unlockForConfiguration();
        session->commitConfiguration();
        device->lockForConfiguration();
        device->setExposureMode(ExposureMode::Locked);
        device->unlockForConfiguration();
        ASSERT_TRUE(delegate.waitFor(1, 2.0));
        // Makes sure the run really changed something; otherwise the comparison at the end would
        // pass without a restore.
        EXPECT_NE(fake->settings("/dev/video0"), before);
        session->stopRunning();

        device->lockForConfiguration();
        // The format goes first because selecting it resets the durations and decides which ones
        // are accepted. The saved durations then follow, and the exposure is independent of both.
        device->setActiveFormat(savedFormat);
        device->setActiveVideoMinFrameDuration(savedMin);
        device->setActiveVideoMaxFrameDuration(savedMax);
        device->setExposureMode(savedExposure);
        device->unlockForConfiguration();
    }
    EXPECT_EQ(fake->settings("/dev/video0"), before);
    EXPECT_EQ(fake->openDescriptors(), 0) << "every descriptor closed";
}

TEST_F(V4l2CameraTest, UnpluggedCameraStopsTheSession) {
    fake->addNode("/dev/video0", test::uvcWebcam());
    const auto device = only();
    RecordingDelegate delegate;
    SerialQueue queue("lightwren.samples");
    auto [session, output] = videoSession(device, delegate, queue);
    session->startRunning();
    ASSERT_TRUE(delegate.waitFor(1, 2.0));
    fake->unplug("/dev/video0");
    // The loss is noticed by the running stream and not by a call from here, so it is given some
    // time. No stopRunning has been made when the state is checked.
    clock::sleepFor(0.3);
    EXPECT_FALSE(session->isRunning());
    EXPECT_THROW(device->activeFormat(), CameraError);
    // Stopping a session that has already ended by itself must be harmless, so that callers need
    // no special path for an unplugged camera.
    session->stopRunning();
}

using Frame = FakeNode::Frame;

TEST_F(V4l2CameraTest, DamagedOrEmptyFramesAreSkippedAndCountedNeverMeasured) {
    struct Case {
        std::string name;
        std::string format;
        std::vector<Frame> frames;
    };
    // The short frame lists repeat for as long as the stream runs, so good and damaged frames
    // alternate. Both orders occur: with the damaged frame first, the very first buffer of the
    // stream is already unusable.
    const std::vector<Case> cases = {
        {"empty YUYV buffers", "YUYV 640x480", {Frame::Good, Frame::Empty}},
        {"empty MJPG buffers", "MJPG 640x480", {Frame::Empty, Frame::Good}},
        {"error-flagged YUYV", "YUYV 640x480", {Frame::Good, Frame::ErrorFlag}},
        {"error-flagged MJPG", "MJPG 640x480", {Frame::ErrorFlag, Frame::Good}},
        {"truncated MJPG", "MJPG 640x480", {Frame::Truncated, Frame::Good}},
        {"corrupt MJPG", "MJPG 640x480", {Frame::Garbage, Frame::Good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode webcam = test::uvcWebcam();
        webcam.scene = 0.1; // dark, so a grey or black stand-in for missing data shows
        webcam.frames = c.frames;
        const auto device = onlyWebcam(webcam);
        const auto formats = device->formats();
        device->lockForConfiguration();
        // The format names in the table must be ones the webcam lists, as the result of the search
        // is dereferenced directly.
        device->setActiveFormat(*std::find_if(formats.begin(), formats.end(),
                                              [&](const DeviceFormat& f) { return f.id == c.format; }));
        device->unlockForConfiguration();

        RecordingDelegate delegate;
        SerialQueue queue("lightwren.samples");
        auto [session, output] =
            videoSession(device, delegate, queue, VideoSettings{pixelFormat420f, std::nullopt, std::nullopt});
        session->startRunning();
        ASSERT_TRUE(delegate.waitFor(4, 3.0));
        session->stopRunning();
        for (const auto& frame : delegate.frames()) {
            ASSERT_TRUE(frame.hadImage);
            EXPECT_NEAR(frame.luma.value_or(-1), 0.1, 0.01);
        }
        // Four deliveries from a list that starts with a good frame need G B G B G B G, so three
        // are skipped. If the damaged frame comes first, it is four.
        EXPECT_GE(session->skippedFrames(), 3);
    }
}

TEST_F(V4l2CameraTest, ASkippedFrameLeavesTheOncePerSecondLimitToTheNextFrame) {
    // One damaged frame in ten at 10 fps: each second's first frame is the damaged one.
    for (const Frame damage : {Frame::Empty, Frame::ErrorFlag, Frame::Truncated, Frame::Garbage}) {
        SCOPED_TRACE(static_cast<int>(damage));
        FakeNode webcam = test::uvcWebcam();
        webcam.formats = {{V4L2_PIX_FMT_MJPEG, {{320, 240, {{1, 10}}}}}};
        webcam.fourcc = 0;
        // If a damaged frame used up the limit, the stream would starve: the frame at 0.0 s would
        // take the first turn, the next turn would come at 1.0 s with the damaged frame of the
        // second round, and so on. Done right, the frames at about 0.1 s and 1.1 s are delivered,
        // well within the 2.5 s allowed.
        webcam.frames = {damage,      Frame::Good, Frame::Good, Frame::Good, Frame::Good,
                         Frame::Good, Frame::Good, Frame::Good, Frame::Good, Frame::Good};
        const auto device = onlyWebcam(webcam);
        RecordingDelegate delegate;
        SerialQueue queue("lightwren.samples");
        auto [session, output] =
            videoSession(device, delegate, queue, VideoSettings{pixelFormat420f, 64, 48});
        output->connection()->setVideoMinFrameDuration({1, 1});
        session->startRunning();
        ASSERT_TRUE(delegate.waitFor(2, 2.5));
        session->stopRunning();
        for (const auto& frame : delegate.frames()) {
            EXPECT_TRUE(frame.hadImage);
        }
    }
}

// Changes to a running camera are applied only at the unlock, after the setters have returned, so
// an error there has no setter to throw from. It ends the stream, and startError carries the
// reason.
TEST_F(V4l2CameraTest, AChangeThatFailsAtUnlockStopsTheStreamWithItsReasonAndNeverThrows) {
    struct Case {
        std::string name;
        int sParmError;
        bool unplug;
        std::string reason;
    };
    // The reason names the failed step together with the system's text for the errno. Only the
    // last row loses the device; after the others it must still count as connected.
    const std::vector<Case> cases = {
        {"rate refused as invalid", EINVAL, false, "cannot set the frame rate (Invalid argument)"},
        {"rate failed in the device", EIO, false, "cannot set the frame rate (Input/output error)"},
        {"rate control missing", ENOTTY, false, "cannot set the frame rate"},
        {"unplugged during the change", 0, true, "No such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode webcam = test::uvcWebcam();
        webcam.sParmError = c.sParmError;
        webcam.unplugOnFormatChange = c.unplug;
        const auto device = onlyWebcam(webcam);
        RecordingDelegate delegate;
        SerialQueue queue("lightwren.samples");
        auto [session, output] = videoSession(device, delegate, queue);
        session->startRunning();
        // The stream starts even in the rows where setting the rate will fail, because no rate has
        // been asked for yet.
        ASSERT_TRUE(session->isRunning());
        device->lockForConfiguration();
        device->setActiveFormat(device->formats()[0]);
        device->setActiveVideoMinFrameDuration({1, 5});
        EXPECT_NO_THROW(device->unlockForConfiguration());
        EXPECT_FALSE(session->isRunning());
        ASSERT_TRUE(session->startError());
        EXPECT_THAT(*session->startError(), HasSubstr(c.reason));
        EXPECT_EQ(device->isConnected(), !c.unplug);
        session->stopRunning();
    }
}

TEST_F(V4l2CameraTest, PhotosComeFromTheStreamAtTheCamerasSize) {
    FakeNode webcam = test::uvcWebcam();
    webcam.scene = 0.55;
    fake->addNode("/dev/video0", webcam);
    auto session = cameras().makeSession();
    session->addInput(session->makeInput(only()));
    // The photo preset is set without choosing a format on the device, so the photo must come in
    // the size the camera was already using, 1280x720.
    session->setSessionPreset(SessionPreset::Photo);
    auto photo = session->makePhotoOutput();
    session->addOutput(photo);
    // The session hands the output back through a more general type; the cast is valid because
    // makePhotoOutput created it.
    auto& output = static_cast<PhotoOutput&>(*photo);
    test::RecordingPhotoDelegate delegate;
    // A request made before the session runs is answered through the delegate with an error, not
    // by an exception or by silence, so a caller waiting for its photo is always released.
    output.capturePhoto(pixelFormatBGRA, &delegate);
    auto refused = delegate.waitForPhoto(2.0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "The capture session is not running.");

    session->startRunning();
    output.capturePhoto(pixelFormat420f, &delegate);
    auto taken = delegate.waitForPhoto(2.0);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->error);
    ASSERT_TRUE(taken->buffer);
    // The photo is delivered on another thread than the one that asked for it, so a delegate has
    // to guard what it shares with its caller.
    EXPECT_NE(taken->thread, std::this_thread::get_id());
    EXPECT_EQ(taken->buffer->width(), 1280);
    EXPECT_EQ(taken->buffer->height(), 720);
    EXPECT_NEAR(*test::wholeFrameLuma(*taken->buffer), 0.55, 0.01);
    session->stopRunning();
}

} // namespace
} // namespace lightwren::camera
