/*
 * Drives the synthetic camera backend through the public capture interfaces and checks what a
 * caller would see. Each test describes its cameras as JSON, builds a service from that text,
 * takes a device from it and, in the session tests, wires device, input and output into a session.
 * Frames and photos come back on other threads to recording delegates, so tests wait on a
 * delegate's count or answer before they read results. Timing checks use real time, with
 * tolerances wide enough for scheduling delays. Failures are injected through the description's
 * failures member, and each must surface as an exception, a refusal or an answer.
 */
#include "luma/scene_light.h"
#include "platform/camera/synthetic/synthetic_device.h"
#include "platform/clock.h"
#include "support/camera_test_support.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lightwren::camera {
namespace {

using test::oneCamera;
using test::RecordingDelegate;
using test::RecordingPhotoDelegate;
using test::syntheticService;

// Callers must describe exactly one camera. The size check is an EXPECT because gtest's ASSERT
// macros return without a value and so cannot be used in a function that returns one.
std::shared_ptr<CameraDevice> onlyDevice(CameraService& service) {
    auto devices = service.devices();
    EXPECT_EQ(devices.size(), 1u);
    return devices.front();
}

// A running session with a video output in `format`, optionally sized, delivering to `delegate`.
struct VideoRig {
    std::unique_ptr<CaptureSession> session;
    std::shared_ptr<VideoOutput> output;
    // Declared last, so by the language's rules it is destroyed first of the three members; the
    // destructor below ends the session before that happens.
    SerialQueue queue{"lightwren.samples"};

    // Wires everything before startRunning, so the first frame already has the requested settings
    // and a delegate to go to. The delegate is held by address only and must outlive the rig,
    // which is why tests declare it before the rig. The checks are EXPECTs because a constructor
    // cannot use ASSERT.
    VideoRig(CameraService& service, const std::shared_ptr<CameraDevice>& device, VideoSettings settings,
             VideoFrameDelegate& delegate) {
        session = service.makeSession();
        auto input = session->makeInput(device);
        EXPECT_TRUE(session->canAddInput(*input));
        session->addInput(input);
        output = session->makeVideoOutput();
        EXPECT_TRUE(session->canAddOutput(*output));
        session->addOutput(output);
        output->setAlwaysDiscardsLateVideoFrames(true);
        output->setVideoSettings(settings);
        output->setSampleBufferDelegate(&delegate, &queue);
        session->startRunning();
    }
    // Ends the session while the queue still exists. Left to member order, the queue would go
    // first and a running session could still have frames to deliver to it.
    ~VideoRig() { session.reset(); }
};

TEST(SyntheticDeviceTest, ASensorSeesLuxAndItsAutomaticExposureEvensTheImageOut) {
    // 30 fps, so the automatic exposure may use up to 333 (100 µs units).
    auto service = syntheticService(R"({"cameras": [{"id": "a", "name": "A", "sensor": {}, "scene": 20,
        "formats": [{"width": 64, "height": 48, "minFps": 30, "maxFps": 30}]}]})");
    // The cast gives access to frameLuma, which the test calls directly with a lux value. No
    // session runs here, so each call stands for one frame and the result does not depend on
    // timing.
    auto device = std::dynamic_pointer_cast<SyntheticDevice>(onlyDevice(*service));
    ASSERT_TRUE(device);
    // 3 and 2047 are the limits of the exposure time and 64 is the gain the sensor starts from;
    // the empty sensor object takes all of these from defaults.
    EXPECT_EQ(device->exposureControls(), (ExposureControls{true, true, 3, 2047, true, 64}));
    EXPECT_EQ(device->exposureTime(), 250);
    // Automatic: a dim room is brightened frame by frame, the time first, up to the frame duration,
    // then the gain; the time reads back meanwhile.
    double luma = device->frameLuma(20);
    // Taken after one frame, as the baseline for the brightening. The starting time of 250 can
    // grow to 333 at most, a factor of about 1.33, so further brightening has to come from the
    // gain.
    const double first = luma;
    for (int frame = 0; frame < 30; ++frame) {
        luma = device->frameLuma(20);
    }
    EXPECT_GT(luma, first + 0.1);
    // At 30 fps a frame lasts 33.3 ms, which is 333 whole units of 100 µs. The time stops there,
    // and the gain above 64 shows that the adjustment went on past that limit.
    EXPECT_EQ(device->exposureTime(), 333);
    EXPECT_GT(*device->gain(), 64);

    // Manual: the time cannot be set while automatic; in one request with the mode it can, and then
    // the image follows lux x time exactly.
    device->lockForConfiguration();
    device->setExposureMode(ExposureMode::ContinuousAuto);
    // The configuration lock is held here, so the exception comes from the automatic mode and not
    // from a missing lock.
    EXPECT_THROW(device->setExposureTime(100), CameraError);
    device->setManualExposure(100);
    // The automatic run left the gain above 64. Putting it back to its starting value lets the
    // expected luma below be written without a gain factor.
    device->setGain(64);
    device->unlockForConfiguration();
    const double at100 = device->frameLuma(200);
    // 200 lux x 100 units x 1.18e-6 gives 0.0236 in linear light, which is then encoded the way
    // the device encodes its luma. The tolerance of 1e-12 allows for floating-point rounding only.
    EXPECT_NEAR(at100, encodedFromLinear(200 * 100 * 1.18e-6), 1e-12);
    // Exact equality is intended: in manual mode a frame must not change the state that the next
    // one is computed from.
    EXPECT_EQ(device->frameLuma(200), at100) << "no automatic exposure in manual";
    // The mode was never set to Locked by name; setManualExposure switched it together with the
    // time.
    EXPECT_EQ(device->exposureMode(), ExposureMode::Locked);
}

TEST(SyntheticDeviceTest, CamerasWithoutManualExposureOrControlsSayWhatTheyOffer) {
    // Builds a service with one camera from the given JSON members and returns its controls by
    // value, so the result outlives the service, which ends with the lambda.
    const auto controls = [](const std::string& members) {
        auto service = syntheticService(oneCamera(members));
        return onlyDevice(*service)->exposureControls();
    };
    // Without the locked mode the first flag turns false, while the ranges and the other flags
    // stay as they are for a full sensor.
    EXPECT_EQ(controls(R"("sensor": {}, "exposureModes": ["continuous"])"),
              (ExposureControls{false, true, 3, 2047, true, 64}));
    // With both controls switched off, a camera with a sensor reports the same as one without: a
    // default ExposureControls.
    EXPECT_EQ(controls(R"("sensor": {"exposureTimeControl": false, "gainControl": false})"),
              ExposureControls{});
    EXPECT_EQ(controls(""), ExposureControls{}) << "a camera without a sensor shows only its luma";
}

TEST(SyntheticDeviceTest, FormatsCarryTheirRatesAsRangesAndDurations) {
    auto service = syntheticService(R"({"cameras": [{"id": "a", "name": "A", "formats": [
        {"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
        {"width": 640, "height": 480, "frameRateRanges": [{"minFps": 1, "maxFps": 30}, {"minFps": 7.5, "maxFps": 7.5}]}]}]})");
    const auto device = onlyDevice(*service);
    const auto formats = device->formats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].width, 1280);
    EXPECT_EQ(formats[0].height, 720);
    // The minFps/maxFps shorthand becomes a single range; the second format spells out a list and
    // keeps both of its entries.
    ASSERT_EQ(formats[0].frameRateRanges.size(), 1u);
    EXPECT_EQ(formats[0].frameRateRanges[0].minFrameRate, 5);
    EXPECT_EQ(formats[0].frameRateRanges[0].maxFrameRate, 30);
    // Rates and durations run opposite ways: the highest rate, 30, gives the shortest duration,
    // 1/30 s, and the lowest, 5, gives the longest, 1/5 s.
    EXPECT_EQ(formats[0].frameRateRanges[0].minFrameDuration, (MediaTime{1, 30}));
    EXPECT_EQ(formats[0].frameRateRanges[0].maxFrameDuration, (MediaTime{1, 5}));
    ASSERT_EQ(formats[1].frameRateRanges.size(), 2u);
    EXPECT_EQ(formats[1].frameRateRanges[0].maxFrameDuration, (MediaTime{1, 1}));
    // 7.5 fps has no whole-number duration of the form 1/n, so the check compares seconds, about
    // 0.1333, and leaves open which fraction holds them.
    EXPECT_DOUBLE_EQ(formats[1].frameRateRanges[1].minFrameDuration.seconds(), 1 / 7.5);
    EXPECT_NE(formats[0].id, formats[1].id);
    // The first format is active at its first range's defaults.
    EXPECT_EQ(device->activeFormat(), formats[0]);
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (MediaTime{1, 30}));
    EXPECT_EQ(device->activeVideoMaxFrameDuration(), (MediaTime{1, 5}));
}

TEST(SyntheticDeviceTest, SettersNeedTheLockAndAcceptOnlyTheCamerasOwnValues) {
    auto service = syntheticService(
        R"({"cameras": [{"id": "a", "name": "A", "exposureModes": ["continuous"], "formats": [
        {"width": 1280, "height": 720, "minFps": 5, "maxFps": 30},
        {"width": 640, "height": 480, "minFps": 1, "maxFps": 15}]}]})");
    const auto device = onlyDevice(*service);
    const auto small = device->formats()[1];
    // The format is one of the camera's own, so only the missing lock can be the reason for the
    // refusal.
    EXPECT_THROW(device->setActiveFormat(small), CameraError);
    EXPECT_THROW(device->setActiveVideoMinFrameDuration({1, 1}), CameraError);

    device->lockForConfiguration();
    device->setActiveFormat(small);
    EXPECT_EQ(device->activeFormat(), small);
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (MediaTime{1, 15}))
        << "a new format starts at its defaults";
    // A minimum and maximum of 1 s together pin the rate to one frame a second, the slowest this
    // format allows. The maximum is already 1 s by default, so raising the minimum first never
    // puts it above the maximum.
    device->setActiveVideoMinFrameDuration({1, 1});
    device->setActiveVideoMaxFrameDuration({1, 1});
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (MediaTime{1, 1}));
    // The format's top rate is 15, so its shortest duration is 1/15 s and 1/30 s lies below it.
    EXPECT_THROW(device->setActiveVideoMinFrameDuration({1, 30}), CameraError)
        << "faster than 640x480 allows";
    // 2 s would mean half a frame a second, under the format's minFps of 1.
    EXPECT_THROW(device->setActiveVideoMaxFrameDuration({2, 1}), CameraError) << "slower than 640x480 allows";
    // A copy that differs from a valid format in its id alone; matching width, height and ranges
    // must not be enough to accept it.
    DeviceFormat foreign = small;
    foreign.id = "elsewhere";
    EXPECT_THROW(device->setActiveFormat(foreign), CameraError);

    EXPECT_FALSE(device->isExposureModeSupported(ExposureMode::Locked));
    EXPECT_THROW(device->setExposureMode(ExposureMode::Locked), CameraError);
    EXPECT_NO_THROW(device->setExposureMode(ExposureMode::ContinuousAuto)) << "putting back the current mode";
    device->unlockForConfiguration();
    // One second is within the active format's range and already set, so this refusal can only
    // come from the released lock.
    EXPECT_THROW(device->setActiveVideoMinFrameDuration({1, 1}), CameraError) << "lock released";
}

TEST(SyntheticDeviceTest, SettingsLiveInTheProcessAndStartFromTheDescription) {
    const std::string description = oneCamera(R"("exposureMode": "locked")");
    {
        auto service = syntheticService(description);
        auto device = onlyDevice(*service);
        EXPECT_EQ(device->exposureMode(), ExposureMode::Locked);
        device->lockForConfiguration();
        device->setExposureMode(ExposureMode::ContinuousAuto);
        device->unlockForConfiguration();
        // Asks the service for the device again, so the changed mode must be visible through a new
        // lookup and not just through the pointer that set it.
        EXPECT_EQ(onlyDevice(*service)->exposureMode(), ExposureMode::ContinuousAuto)
            << "the same camera again";
    }
    // A second service from the same text starts from the described mode again: what was set
    // through the first one is not written back or shared.
    auto fresh = syntheticService(description);
    EXPECT_EQ(onlyDevice(*fresh)->exposureMode(), ExposureMode::Locked);
}

TEST(SyntheticDeviceTest, InjectedLockFailureCarriesItsTextAfterTheAllowedLocks) {
    // lockSucceedsFirst counts the locks that still work: with 1, the first lock succeeds and the
    // second throws with the configured text.
    auto service = syntheticService(
        oneCamera(R"("failures": {"lock": "Camera is held by Zoom.", "lockSucceedsFirst": 1})"));
    auto device = onlyDevice(*service);
    device->lockForConfiguration();
    device->unlockForConfiguration();
    try {
        device->lockForConfiguration();
        FAIL() << "second lock succeeded";
    } catch (const CameraError& error) {
        EXPECT_STREQ(error.what(), "Camera is held by Zoom.");
    }
}

struct FrameCase {
    FourCC format;
    // Without a width and height the frames take the size of the camera's format, 1280x720 in the
    // cases below.
    std::optional<int> width;
    std::optional<int> height;
    double scene;
    int expectedWidth;
    int expectedHeight;
};

TEST(SyntheticSessionTest, FramesComeInTheRequestedFormatAndSizeAndMeasureTheScene) {
    // The scenes cover mid-grey, both exact ends and values close to them, where a wrong scaling
    // or clipping would show. 641x481 is odd both ways, which matters for 4:2:0 formats because
    // their chroma planes have half the resolution and must round.
    const std::vector<FrameCase> cases = {
        {pixelFormat420v, std::nullopt, std::nullopt, 0.42, 1280, 720},
        {pixelFormat420f, std::nullopt, std::nullopt, 0.42, 1280, 720},
        {pixelFormatBGRA, std::nullopt, std::nullopt, 0.42, 1280, 720},
        {pixelFormat420v, 320, 240, 0.0, 320, 240},
        {pixelFormat420v, 320, 240, 1.0, 320, 240},
        {pixelFormat420f, 641, 481, 0.003, 641, 481},
        {pixelFormatBGRA, 160, 120, 0.997, 160, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fourCCText(c.format) + " scene " + std::to_string(c.scene));
        auto service = syntheticService(
            R"({"cameras": [{"id": "a", "name": "A", "scene": )" + std::to_string(c.scene) +
            R"(, "formats": [{"width": 1280, "height": 720, "minFps": 1, "maxFps": 30}]}]})");
        RecordingDelegate delegate;
        // Has to be set before the rig is built, because the rig's constructor already starts the
        // session.
        delegate.keepBuffers = true;
        VideoRig rig(*service, onlyDevice(*service), {c.format, c.width, c.height}, delegate);
        ASSERT_TRUE(rig.session->isRunning());
        ASSERT_TRUE(delegate.waitFor(1, 2.0));
        rig.session->stopRunning();
        const auto frame = delegate.frames().front();
        ASSERT_TRUE(frame.buffer);
        std::thread::id queueThread;
        // Runs on the delegate queue and records its thread, so the thread that delivered the
        // frame can be compared with it.
        rig.queue.sync([&] { queueThread = std::this_thread::get_id(); });
        EXPECT_EQ(frame.thread, queueThread) << "delivered on the delegate's queue";
        EXPECT_EQ(frame.buffer->pixelFormat(), c.format);
        EXPECT_EQ(frame.buffer->width(), c.expectedWidth);
        EXPECT_EQ(frame.buffer->height(), c.expectedHeight);
        const auto luma = test::wholeFrameLuma(*frame.buffer);
        ASSERT_TRUE(luma);
        // An 8-bit step is about 0.004, so 0.01 allows for rounding to the nearest code but not
        // for a mix-up of value ranges at the ends.
        EXPECT_NEAR(*luma, c.scene, 0.01);
    }
}

// Median spacing of the frames after `from`: robust against a loaded machine's stray delays.
double medianInterval(const std::vector<RecordingDelegate::Frame>& frames, std::size_t from) {
    std::vector<double> gaps;
    // The first gap counted is the one between frames `from` and `from` + 1; the gap leading up to
    // `from` is left out.
    for (std::size_t i = from + 1; i < frames.size(); ++i) {
        gaps.push_back(frames[i].uptime - frames[i - 1].uptime);
    }
    // Fewer than two frames from `from` on leave no gap. The 0 returned then lies outside every
    // tolerance used below, so the check fails instead of passing on no data.
    if (gaps.empty()) {
        return 0;
    }
    // Only the middle element has to be in place, so a full sort is not needed. For an even number
    // of gaps this takes the upper of the two middle ones: with four gaps, index 2, the third
    // smallest.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

TEST(SyntheticSessionTest, DeviceAndConnectionMinimumFrameDurationsSetTheRate) {
    auto service = syntheticService(oneCamera(""));
    auto device = onlyDevice(*service);
    RecordingDelegate delegate;
    VideoRig rig(*service, device, {pixelFormat420f, 64, 48}, delegate);
    // 30 frames a second by default.
    ASSERT_TRUE(delegate.waitFor(10, 3.0));
    EXPECT_NEAR(medianInterval(delegate.frames(), 0), 1.0 / 30, 0.01);

    device->lockForConfiguration();
    device->setActiveVideoMinFrameDuration({1, 5});
    device->unlockForConfiguration();
    const auto atFive = delegate.count() + 1; // the first may still follow the old pace
    // If N frames had arrived, atFive is N + 1, so this waits for N + 5 frames. Indices N + 1 to N
    // + 4 then give three gaps at the new pace, and the wait needs about 1 s of its 3 s.
    ASSERT_TRUE(delegate.waitFor(atFive + 4, 3.0));
    EXPECT_NEAR(medianInterval(delegate.frames(), atFive), 0.2, 0.03);

    ASSERT_NE(rig.output->connection(), nullptr);
    ASSERT_TRUE(rig.output->connection()->isVideoMinFrameDurationSupported());
    // The device still has its minimum of 0.2 s. The connection asks for 0.5 s and the rate drops
    // to two a second, so the longer of the two governs.
    rig.output->connection()->setVideoMinFrameDuration({1, 2});
    EXPECT_EQ(rig.output->connection()->videoMinFrameDuration(), (MediaTime{1, 2}));
    const auto atTwo = delegate.count() + 1;
    ASSERT_TRUE(delegate.waitFor(atTwo + 3, 4.0));
    rig.session->stopRunning();
    const auto frames = delegate.frames();
    EXPECT_NEAR(medianInterval(frames, atTwo), 0.5, 0.05);
    for (std::size_t i = atTwo + 1; i < frames.size(); ++i) {
        // Checks every gap and not just the median, since one early frame would break the limit.
        // The 0.05 s of slack covers jitter in delivery.
        EXPECT_GE(frames[i].uptime - frames[i - 1].uptime, 0.45) << "never faster than the connection allows";
    }
}

TEST(SyntheticSessionTest, SceneFileIsReadAgainForEveryFrame) {
    lightwren::test::TempDir dir;
    dir.write("light.txt", "0.2\n");
    // The directory passed here is what the relative scene path is resolved against.
    auto service = syntheticService(oneCamera(R"("scene": "light.txt")"), dir.path().string());
    RecordingDelegate delegate;
    VideoRig rig(*service, onlyDevice(*service), {pixelFormatBGRA, 32, 24}, delegate);
    ASSERT_TRUE(delegate.waitFor(1, 2.0));
    dir.write("light.txt", "0.9");
    // Counted after the write. The frame at index `seen` may have been made from the old text, so
    // the check below looks at `seen` + 1 and the wait asks for two more frames.
    const auto seen = delegate.count();
    ASSERT_TRUE(delegate.waitFor(seen + 2, 2.0));
    dir.write("light.txt", "not a number");
    // The same margin of two frames makes sure that the last frame recorded was made after the
    // text stopped being a number. Delivery must go on in that state, or this wait would time out.
    const auto broken = delegate.count();
    ASSERT_TRUE(delegate.waitFor(broken + 2, 2.0));
    rig.session->stopRunning();

    const auto frames = delegate.frames();
    // The fallback of -1 is far from any scene value, so a frame without a luma fails the
    // comparison instead of dereferencing an empty optional.
    EXPECT_NEAR(frames.front().luma.value_or(-1), 0.2, 0.01);
    EXPECT_NEAR(frames[seen + 1].luma.value_or(-1), 0.9, 0.01);
    EXPECT_FALSE(frames.back().hadImage) << "an unreadable scene gives a frame without an image";
}

TEST(SyntheticSessionTest, StopRunningReturnsOnlyAfterTheLastDelivery) {
    auto service = syntheticService(oneCamera(""));
    RecordingDelegate delegate;
    VideoRig rig(*service, onlyDevice(*service), {pixelFormat420v, 16, 16}, delegate);
    ASSERT_TRUE(delegate.waitFor(3, 2.0));
    rig.session->stopRunning();
    EXPECT_FALSE(rig.session->isRunning());
    const auto stopped = delegate.count();
    // At 30 frames a second this is about six frame times, long enough for a late delivery to show
    // up in the count.
    clock::sleepFor(0.2);
    EXPECT_EQ(delegate.count(), stopped);

    rig.session->startRunning();
    EXPECT_TRUE(rig.session->isRunning());
    EXPECT_TRUE(delegate.waitFor(stopped + 1, 2.0)) << "a stopped session starts again";
}

// Holds the queue so frames pile up unless late ones are discarded.
class SlowDelegate final : public VideoFrameDelegate {
public:
    void didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) override {
        frames.fetch_add(1);
        // Counts only frames that carry an image, so the test can tell a missing buffer from a
        // frame that was not delivered.
        images.fetch_add(buffer ? 1 : 0);
        clock::sleepFor(0.2);
    }
    // Atomic because the delegate queue's thread writes the counters while the test runs on
    // another.
    std::atomic<int> frames{0};
    std::atomic<int> images{0};
};

TEST(SyntheticSessionTest, LateFramesAreDiscardedWhileTheDelegateIsBusy) {
    auto service = syntheticService(oneCamera(""));
    SlowDelegate delegate;
    {
        // The inner scope ends the rig, and with it the session, before the counters are compared,
        // so they no longer change between the checks.
        VideoRig rig(*service, onlyDevice(*service), {pixelFormat420f, 640, 480}, delegate);
        clock::sleepFor(0.7);
    }
    // At 30 frames a second 0.7 s would make ~21 frames; a 0.2 s delegate can take only ~4.
    EXPECT_GE(delegate.frames.load(), 1);
    // 0.7 s / 0.2 s is 3.5, so about four calls fit; the limit of 6 leaves room for a frame
    // already waiting, yet stays well below the 21 that would pile up.
    EXPECT_LE(delegate.frames.load(), 6);
    EXPECT_EQ(delegate.images.load(), delegate.frames.load());
}

TEST(SyntheticSessionTest, PhotosArriveOnAServiceThreadAtTheActiveFormatsSize) {
    auto service = syntheticService(oneCamera(R"("scene": 0.6, "photoPixelFormats": ["420f", "BGRA"])"));
    auto device = onlyDevice(*service);
    auto session = service->makeSession();
    session->addInput(session->makeInput(device));
    ASSERT_TRUE(session->canSetSessionPreset(SessionPreset::Photo));
    session->setSessionPreset(SessionPreset::Photo);
    auto photo = session->makePhotoOutput();
    ASSERT_TRUE(session->canAddOutput(*photo));
    session->addOutput(photo);
    // The session hands the output out through a base type that addOutput accepts; capturing needs
    // the photo interface. The shared pointer keeps ownership, and this raw pointer only borrows.
    auto* output = static_cast<PhotoOutput*>(photo.get());
    EXPECT_EQ(output->availablePhotoPixelFormatTypes(),
              (std::vector<FourCC>{pixelFormat420f, pixelFormatBGRA}));
    // A pixel format the camera does not offer is refused in the call itself, so no delegate is
    // needed here.
    EXPECT_THROW(output->capturePhoto(pixelFormat420v, nullptr), CameraError);

    RecordingPhotoDelegate delegate;
    // The format is valid but the session has not been started. That is reported through the
    // delegate as an error text, not as an exception from the call.
    output->capturePhoto(pixelFormat420f, &delegate);
    auto early = delegate.waitForPhoto(2.0);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->error, "The capture session is not running.");

    session->startRunning();
    output->capturePhoto(pixelFormatBGRA, &delegate);
    auto taken = delegate.waitForPhoto(2.0);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->error);
    ASSERT_TRUE(taken->buffer);
    // The answer must not come on the thread that asked for the photo; a delegate therefore has to
    // be prepared for calls from elsewhere.
    EXPECT_NE(taken->thread, std::this_thread::get_id());
    EXPECT_EQ(taken->buffer->pixelFormat(), pixelFormatBGRA);
    // The request names no size, so 640x480 comes from the camera's active format.
    EXPECT_EQ(taken->buffer->width(), 640);
    EXPECT_EQ(taken->buffer->height(), 480);
    EXPECT_NEAR(*test::wholeFrameLuma(*taken->buffer), 0.6, 0.01);
}

TEST(SyntheticSessionTest, InjectedPhotoFailuresAnswerAsConfigured) {
    // What the delegate should receive for one injected failure. The four cases differ: an error
    // text, an answer with neither error nor buffer, no answer at all, and a buffer that arrives
    // but cannot be locked.
    struct Case {
        const char* failure;
        std::optional<std::string> error;
        bool buffer;
        bool answered;
    };
    const std::vector<Case> cases = {
        {R"({"photo": "Photo capture failed."})", "Photo capture failed.", false, true},
        {R"({"photoBuffer": true})", std::nullopt, false, true},
        {R"({"photoAnswer": true})", std::nullopt, false, false},
        {R"({"frameLock": true})", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        auto service = syntheticService(oneCamera(std::string(R"("failures": )") + c.failure));
        auto session = service->makeSession();
        session->addInput(session->makeInput(onlyDevice(*service)));
        auto photo = session->makePhotoOutput();
        session->addOutput(photo);
        session->startRunning();
        RecordingPhotoDelegate delegate;
        static_cast<PhotoOutput&>(*photo).capturePhoto(pixelFormat420v, &delegate);
        // An answer that is expected ends the wait early, so 2 s is only an upper bound. The
        // silent case always waits its full time, hence the shorter 0.3 s.
        const auto answer = delegate.waitForPhoto(c.answered ? 2.0 : 0.3);
        ASSERT_EQ(answer.has_value(), c.answered);
        if (answer) {
            EXPECT_EQ(answer->error, c.error);
            EXPECT_EQ(answer->buffer != nullptr, c.buffer);
            if (answer->buffer) {
                // Only the frameLock case delivers a buffer, so a refused lock is the right
                // outcome whenever this line is reached.
                EXPECT_FALSE(answer->buffer->lock());
            }
        }
    }
}

TEST(SyntheticSessionTest, InjectedSessionFailuresShowWhereTheCallerLooks) {
    {
        auto service = syntheticService(oneCamera(R"("failures": {"makeInput": "Camera unplugged."})"));
        auto session = service->makeSession();
        try {
            session->makeInput(onlyDevice(*service));
            FAIL() << "input made";
        } catch (const CameraError& error) {
            EXPECT_STREQ(error.what(), "Camera unplugged.");
        }
    }
    {
        auto service = syntheticService(oneCamera(
            R"("sessionPresets": ["photo"], "failures": {"addInput": true, "addVideoOutput": true, "startRunning": true})"));
        auto session = service->makeSession();
        auto input = session->makeInput(onlyDevice(*service));
        // The failure shows twice: as a refusal to a caller who asks first, and as an exception
        // for one who adds the input regardless.
        EXPECT_FALSE(session->canAddInput(*input));
        EXPECT_THROW(session->addInput(input), CameraError);
    }
    {
        auto service = syntheticService(oneCamera(
            R"("sessionPresets": ["photo"], "failures": {"addVideoOutput": true, "startRunning": true, "connection": true})"));
        auto session = service->makeSession();
        session->addInput(session->makeInput(onlyDevice(*service)));
        // The description lists only the photo preset, so Low is refused without any injected
        // failure.
        EXPECT_FALSE(session->canSetSessionPreset(SessionPreset::Low));
        EXPECT_TRUE(session->canSetSessionPreset(SessionPreset::Photo));
        auto video = session->makeVideoOutput();
        EXPECT_FALSE(session->canAddOutput(*video));
        // A failed start does not throw; the caller learns of it only by asking isRunning
        // afterwards.
        session->startRunning();
        EXPECT_FALSE(session->isRunning());
    }
    {
        auto service = syntheticService(oneCamera(
            R"("pixelFormats": ["BGRA"], "failures": {"connectionMinFrameDuration": true, "frameLock": true})"));
        RecordingDelegate delegate;
        auto session = service->makeSession();
        session->addInput(session->makeInput(onlyDevice(*service)));
        auto video = session->makeVideoOutput();
        session->addOutput(video);
        EXPECT_EQ(video->availableVideoPixelFormatTypes(), std::vector<FourCC>{pixelFormatBGRA});
        // The camera offers BGRA alone, so asking for another format throws while the settings are
        // being applied, before any frame is due.
        EXPECT_THROW(video->setVideoSettings({pixelFormat420f, std::nullopt, std::nullopt}), CameraError);
        ASSERT_NE(video->connection(), nullptr);
        EXPECT_FALSE(video->connection()->isVideoMinFrameDurationSupported());
        // Keeps the delivered buffer so that its lock can be tried after the session has stopped.
        delegate.keepBuffers = true;
        SerialQueue queue("lightwren.samples");
        video->setVideoSettings({pixelFormatBGRA, std::nullopt, std::nullopt});
        video->setSampleBufferDelegate(&delegate, &queue);
        session->startRunning();
        ASSERT_TRUE(delegate.waitFor(1, 2.0));
        session->stopRunning();
        EXPECT_FALSE(delegate.frames().front().buffer->lock()) << "frames that refuse to lock";
    }
    {
        auto service = syntheticService(oneCamera(R"("failures": {"connection": true})"));
        auto session = service->makeSession();
        auto video = session->makeVideoOutput();
        session->addOutput(video);
        session->addInput(session->makeInput(onlyDevice(*service)));
        // Both ends are in the session, in the same order as in the next test, where a connection
        // does appear; here the injected failure keeps it null.
        EXPECT_EQ(video->connection(), nullptr);
    }
}

TEST(SyntheticSessionTest, ConnectionAppearsOnceTheOutputMeetsAnInput) {
    auto service = syntheticService(oneCamera(""));
    auto session = service->makeSession();
    auto video = session->makeVideoOutput();
    // Follows the output through its three stages: made, added to the session, and joined by an
    // input. Only the last gives it a connection, so code that sets the connection's frame
    // duration has to wait until then and check for null.
    EXPECT_EQ(video->connection(), nullptr);
    session->addOutput(video);
    EXPECT_EQ(video->connection(), nullptr);
    session->addInput(session->makeInput(onlyDevice(*service)));
    EXPECT_NE(video->connection(), nullptr);
}

} // namespace
} // namespace lightwren::camera
