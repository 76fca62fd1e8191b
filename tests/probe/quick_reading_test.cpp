// A reading that starts from the last reading's exposure: while that still fits, the camera is on for
// a few frames at the rate the exposure needs, and the reading says what a whole window says.

#include "luma/scene_light.h"
#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "probe/camera_setup.h"
#include "probe/session_run.h"
#include "support/camera_test_support.h"
#include "support/fake_v4l2.h"
#include "support/temp_dir.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::MediaTime;
using camera::test::FakeNode;
using camera::test::FakeV4l2System;

constexpr const char* node = "/dev/video0";
// The link is the name a reading looks the camera up by, while the fake's counters and settings
// are asked for by node. The Webcam constructor ties the two together, so both have to name the
// same camera.
constexpr const char* link = "usb-Room_Webcam-video-index0";
// In seconds. The same limit is held against three measures of a quick reading: frames served
// divided by the rate, time streamed, and time from open to close.
constexpr double cameraOnCeiling = 1.0;

// A worker's reading; `hint` as the application passes the previous reading's time.
Options workerOptions(std::optional<double> hint, std::optional<int> mainsHz = std::nullopt) {
    // A whole reading with these options warms up for 1.0 s and then samples for 1.2 s, so it
    // cannot finish within cameraOnCeiling. A quick reading that stays under the ceiling must
    // therefore have left out part of that, which is what the tests rely on.
    Options options;
    options.command = "sample";
    options.captureMode = "efficient";
    options.seconds = 1.2;
    options.warmupSeconds = 1.0;
    options.rangeExposure = true;
    options.quickWithHint = true;
    options.exposureHint = hint;
    options.mainsHz = mainsHz;
    return options;
}

// One emulated webcam with the service that reads it. The fake keeps its settings and counters
// between calls to read, so a test can take a first reading, disturb the camera and read again on
// the same device.
struct Webcam {
    explicit Webcam(FakeNode webcam) {
        fake->addNode(node, std::move(webcam));
        fake->addByIdLink(link, node);
        err = std::tmpfile();
    }
    ~Webcam() { std::fclose(err); }
    // The destructor closes err, so a copy would close the same stream twice.
    Webcam(const Webcam&) = delete;
    Webcam& operator=(const Webcam&) = delete;

    // The device is looked up by its link in a callback, so the session decides when the lookup
    // happens. Whatever the run complains about goes to err, where errText can find it.
    Json read(const Options& options) {
        return runCameraSession(
            options, *service, [this] { return service->device(link); }, err);
    }
    std::string errText() const { return test::readAll(err); }

    // Declared before service because members are initialised in order and service is built from
    // this pointer. Sharing it lets tests change the light or read counters while the service is
    // in use.
    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<camera::CameraService> service = camera::makeV4l2CameraService(fake);
    std::FILE* err;
};

// What the emulated webcam recorded of one reading.
struct CameraUse {
    // These are running totals since the webcam was made, not figures for one reading. A test
    // takes them before and after a reading and passes both to since.
    int opens = 0;
    int streamStarts = 0;
    int frames = 0;
    double heldOpen = 0;
    double streamed = 0;
};

CameraUse recorded(FakeV4l2System& fake) {
    // The values are matched to CameraUse by position, so this order must follow the order of its
    // fields. Swapping two of the same type would still compile and give wrong counts.
    return {fake.opens(node), fake.streamStarts(node), fake.framesServed(node), fake.heldOpenSeconds(node),
            fake.streamedSeconds(node)};
}

CameraUse since(const CameraUse& before, const CameraUse& after) {
    // Also positional. If the first reading opened the camera once and the quick one opened it
    // once more, the totals are 1 and 2 and the difference is 1.
    return {after.opens - before.opens, after.streamStarts - before.streamStarts,
            after.frames - before.frames, after.heldOpen - before.heldOpen, after.streamed - before.streamed};
}

// Exposure times are in units of 100 µs, so a 1/30 s frame holds 333.3 of them, a 1/15 s frame
// 666.7 and a 1/5 s frame 2000. That is why 334 moves from 1/30 to 1/15, and why 2000 still fits
// 1/5 while 2047 fits none and gets the slowest.
TEST(FrameDurationForExposure, TheShortestFrameThatHoldsTheExposure) {
    const auto discrete = [](std::vector<int> rates) {
        camera::DeviceFormat format;
        for (const int rate : rates) {
            // A discrete rate is a range whose two ends are equal, so there is nothing to choose
            // inside it. At 15 fps both durations are 1/15 s.
            const MediaTime duration{1, rate};
            format.frameRateRanges.push_back({double(rate), double(rate), duration, duration});
        }
        return format;
    };
    camera::DeviceFormat continuous;
    // Any duration from 1/30 s to 1/5 s is allowed here, so an exposure of 500 units can have a
    // frame of exactly 500/10000 s, while 30 units is held up to the 1/30 s minimum.
    continuous.frameRateRanges = {{5, 30, MediaTime{1, 30}, MediaTime{1, 5}}};
    camera::DeviceFormat withSlowRange = discrete({30});
    // A two second frame would hold an exposure of 2047 units, about 0.2 s, with ease. The
    // expected answer is still 1/30 s, which shows that such a slow range is passed over even when
    // nothing else is long enough.
    withSlowRange.frameRateRanges.push_back({0.5, 0.5, MediaTime{2, 1}, MediaTime{2, 1}});
    struct Case {
        std::string name;
        camera::DeviceFormat format;
        std::int32_t time;
        MediaTime expected;
    };
    const std::vector<Case> cases = {
        {"a short exposure: the fastest", discrete({30, 15, 5}), 100, {1, 30}},
        {"a frame exactly as long as the exposure", discrete({30, 15, 5}), 2000, {1, 5}},
        {"just longer than the fast frame", discrete({30, 15, 5}), 334, {1, 15}},
        {"longer than every frame: the slowest", discrete({30, 15, 5}), 2047, {1, 5}},
        {"a continuous range: the exposure itself", continuous, 500, {500, 10000}},
        {"a continuous range, short exposure", continuous, 30, {1, 30}},
        {"slower than a frame a second is never used", withSlowRange, 2047, {1, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameDurationForExposure(c.format, c.time), c.expected);
    }
}

struct Profile {
    std::string name;
    double lux = 300;
    // Adjusts the webcam before it is handed to the fake. The test calls it unconditionally and an
    // empty std::function throws when called, so a profile with nothing to change passes a lambda
    // that does nothing.
    std::function<void(FakeNode&)> shape;
    std::optional<int> mainsHz;
};

// The webcam's fastest rate whose frames are no shorter than the exposure (100 µs units).
double rateFor(double time) {
    // Fastest first, since the first match wins. An exposure of 333 gives 30 because 10000 / 30 is
    // 333.3, 334 gives 15, and anything above 2000 falls through to the slowest rate.
    for (const double rate : {30.0, 15.0, 5.0}) {
        if (10000.0 / rate >= time) {
            return rate;
        }
    }
    return 5.0;
}

// GoogleTest accepts letters, digits and underscores in a parameter name, and the names in a suite
// must differ. Other characters are dropped and the next letter is raised, so "a room at 300 lux"
// becomes ARoomAt300Lux. Two profiles that differ just in punctuation or spacing could collide.
std::string testName(const std::string& words) {
    std::string name;
    bool upper = true;
    for (const char c : words) {
        // The cast matters because isalnum and toupper are undefined for negative values, which a
        // plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

// GoogleTest finds this by argument lookup, so it has to stay in Profile's namespace. Without it a
// failing case would print the parameter as raw bytes.
void PrintTo(const Profile& profile, std::ostream* out) {
    *out << profile.name;
}

class FittingHint : public ::testing::TestWithParam<Profile> {};

// Takes a full reading, passes its exposure as the hint to a second one, and compares results and
// camera use. Both readings see the same light and the same mains frequency, so a difference in
// scene light comes from the shortcut itself.
TEST_P(FittingHint, HoldsTheCameraAtMostASecondOnceAndReadsAsAWholeWindow) {
    const Profile& profile = GetParam();
    FakeNode webcam = camera::test::sensorWebcam(profile.lux);
    profile.shape(webcam);
    // The webcam is copied in here, so the profile's changes must be made before this line. Later
    // changes have to go through camera.fake.
    Webcam camera(webcam);

    // The session's first reading: the camera's own exposure, a warm-up and the whole window.
    Options unhinted = workerOptions(std::nullopt, profile.mainsHz);
    const Json first = camera.read(unhinted);
    ASSERT_EQ(first["status"], "ok");
    // A reading with a range limit did not find an exposure that suits the scene, so its time
    // would be no fair hint for the next one.
    ASSERT_FALSE(first.contains("rangeLimit"));
    const double hint = first["exposureTime"].get<double>();

    // Another program leaves the camera elsewhere: a camera that shows the written time late shows
    // this first.
    camera.fake->setSensorControls(node, V4L2_EXPOSURE_APERTURE_PRIORITY, 1800, 90);
    // Taken after the disturbance, so the restore is judged against the values the other program
    // left and not against those from the first reading.
    const auto before = camera.fake->settings(node);
    // Taken after the first reading, whose warm-up and whole window would otherwise count towards
    // the ceiling.
    const CameraUse start = recorded(*camera.fake);
    const Json quick = camera.read(workerOptions(hint, profile.mainsHz));
    const CameraUse use = since(start, recorded(*camera.fake));

    ASSERT_EQ(quick["status"], "ok");
    EXPECT_EQ(quick["cameraConfigurationRestored"], true);
    EXPECT_EQ(camera.fake->settings(node), before) << "left as found";
    // Compared exactly: a hint that fits is kept as it is and not ranged again to some nearby
    // value.
    EXPECT_EQ(quick["exposureTime"].get<double>(), hint) << "the hint still fits";
    const double rate = rateFor(hint);
    EXPECT_EQ(quick["configuredFPS"].get<double>(), rate);
    EXPECT_NEAR(quick["sceneLuma"].get<double>(), first["sceneLuma"].get<double>(), 0.01);
    EXPECT_FALSE(quick.contains("rangeLimit"));

    EXPECT_EQ(use.opens, 1);
    EXPECT_EQ(use.streamStarts, 1);
    // The frame count turned into camera time at the configured rate. At 30 fps the ceiling allows
    // 30 frames, at 15 fps 15, so slower rates must manage with fewer.
    EXPECT_LE(use.frames / rate, cameraOnCeiling) << use.frames << " frames";
    EXPECT_LE(use.streamed, cameraOnCeiling);
    EXPECT_LE(use.heldOpen, cameraOnCeiling) << "open to close, the restore included";
    EXPECT_EQ(camera.fake->openDescriptors(), 0);
    EXPECT_EQ(camera.errText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    QuickReading, FittingHint,
    ::testing::Values(
        Profile{"a room at 300 lux", 300, [](FakeNode&) {}, std::nullopt},
        Profile{"a bright room, at the fastest rate", 1000, [](FakeNode&) {}, std::nullopt},
        Profile{"a slow sensor's first frame", 300, [](FakeNode& webcam) { webcam.firstFrameDelay = 0.3; },
                std::nullopt},
        Profile{"an exposure that shows four frames late, also one written before the start", 300,
                [](FakeNode& webcam) {
                    // The two settings together mean that neither the first frames after the start
                    // nor the fact that the exposure was written beforehand can be trusted to show
                    // the new exposure. A reading that took the first frame would measure the
                    // earlier one.
                    webcam.sensor->latencyFrames = 4;
                    webcam.sensor->lateAfterStart = true;
                },
                std::nullopt},
        Profile{"lamps flickering at 100 Hz", 300,
                [](FakeNode& webcam) {
                    // Lamps on 50 Hz mains brighten twice per cycle, so they flicker at 100 Hz.
                    // The profile gives 50 as mainsHz to match, and both readings receive it.
                    webcam.sensor->flickerHz = 100;
                    webcam.sensor->flickerDepth = 1;
                    webcam.powerLineFrequency = 0;
                },
                50},
        Profile{"a dim room, at the rate its longer exposure needs", 60, [](FakeNode&) {}, std::nullopt}),
    [](const ::testing::TestParamInfo<Profile>& info) { return testName(info.param.name); });

// The hint comes from 300 lux and the light then changes, so the quick reading has to find a new
// exposure. A whole reading under the new light is the yardstick, and one open shows that the
// fallback does not close and reopen the camera.
TEST(QuickReading, AHintThatNoLongerFitsRangesAsAWholeReadingWouldInTheSameOpen) {
    struct Case {
        std::string name;
        double lux;
        std::optional<std::string> rangeLimit;
    };
    // From a hint taken at 300 lux, near the fast rate's longest exposure.
    const std::vector<Case> cases = {
        {"a room much darker: the slowest rate's longer exposures", 20, std::nullopt},
        {"a covered lens still says so", 0.5, "dark"},
        {"a room much brighter: shorter exposures at the same rate", 5000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Webcam camera(camera::test::sensorWebcam(300));
        const Json first = camera.read(workerOptions(std::nullopt));
        ASSERT_EQ(first["status"], "ok");
        // Changes the light on the same emulated device, so the hint goes stale without anything
        // else differing.
        camera.fake->setLux(node, c.lux);
        // Must come after the change of light, to be comparable, and before the snapshots below,
        // so that its own use and settings are not charged to the quick reading.
        const Json whole = camera.read(workerOptions(std::nullopt));
        const auto before = camera.fake->settings(node);
        const CameraUse start = recorded(*camera.fake);
        const Json quick = camera.read(workerOptions(first["exposureTime"].get<double>()));
        const CameraUse use = since(start, recorded(*camera.fake));

        ASSERT_EQ(quick["status"], "ok");
        EXPECT_EQ(camera.fake->settings(node), before);
        EXPECT_EQ(use.opens, 1);
        EXPECT_EQ(quick.contains("rangeLimit"), c.rangeLimit.has_value());
        if (c.rangeLimit) {
            EXPECT_EQ(quick["rangeLimit"], *c.rangeLimit);
            EXPECT_EQ(quick["exposureTime"], whole["exposureTime"]) << "the camera's longest, at 5 fps";
            // No exposure brings a covered lens into the ranging limits, so here the mean has to
            // be near black, where the other cases need it between rangingLow and rangingHigh.
            EXPECT_LT(quick["lumaMean"].get<double>(), 0.01);
        } else {
            EXPECT_GE(quick["lumaMean"].get<double>(), rangingLow);
            EXPECT_LE(quick["lumaMean"].get<double>(), rangingHigh);
            EXPECT_NEAR(quick["sceneLuma"].get<double>(), whole["sceneLuma"].get<double>(), 0.01);
        }
    }
}

// Forwards to the synthetic camera's session and records how long it ran, as the camera's light.
class RecordingSession final : public camera::CaptureSession {
public:
    struct Record {
        int starts = 0;
        double seconds = 0;
    };
    // The record is held by reference because it must still be readable when the session is gone.
    // Its owner has to outlive the session.
    RecordingSession(std::unique_ptr<camera::CaptureSession> inner, Record& record)
        : inner_(std::move(inner)), record_(record) {}

    // Inputs and outputs are passed through unwrapped, so what later comes back to addInput and
    // addOutput is an object the inner session made itself.
    std::shared_ptr<camera::DeviceInput>
    makeInput(const std::shared_ptr<camera::CameraDevice>& device) override {
        return inner_->makeInput(device);
    }
    bool canAddInput(const camera::DeviceInput& input) const override { return inner_->canAddInput(input); }
    void addInput(const std::shared_ptr<camera::DeviceInput>& input) override { inner_->addInput(input); }
    bool canSetSessionPreset(camera::SessionPreset preset) const override {
        return inner_->canSetSessionPreset(preset);
    }
    void setSessionPreset(camera::SessionPreset preset) override { inner_->setSessionPreset(preset); }
    std::shared_ptr<camera::VideoOutput> makeVideoOutput() override { return inner_->makeVideoOutput(); }
    std::shared_ptr<camera::PhotoOutput> makePhotoOutput() override { return inner_->makePhotoOutput(); }
    bool canAddOutput(const camera::CaptureOutput& output) const override {
        return inner_->canAddOutput(output);
    }
    void addOutput(const std::shared_ptr<camera::CaptureOutput>& output) override {
        inner_->addOutput(output);
    }
    void beginConfiguration() override { inner_->beginConfiguration(); }
    void commitConfiguration() override { inner_->commitConfiguration(); }
    void startRunning() override {
        inner_->startRunning();
        // A start that fails, or a second call while already running, is not counted. The clock is
        // read after the inner call, so time spent inside it is left out.
        if (inner_->isRunning() && !running_) {
            running_ = true;
            ++record_.starts;
            since_ = clock::uptime();
        }
    }
    bool isRunning() const override { return inner_->isRunning(); }
    void stopRunning() override {
        inner_->stopRunning();
        // Seconds are added here and nowhere else, so a record is complete only once its session
        // has been stopped. A repeated stop adds nothing, because running_ is already false.
        if (running_) {
            running_ = false;
            record_.seconds += clock::uptime() - since_;
        }
    }
    std::optional<std::string> startError() const override { return inner_->startError(); }

private:
    std::unique_ptr<camera::CaptureSession> inner_;
    Record& record_;
    bool running_ = false;
    double since_ = 0;
};

class RecordingService final : public camera::CameraService {
public:
    explicit RecordingService(std::unique_ptr<camera::CameraService> inner) : inner_(std::move(inner)) {}
    std::vector<std::shared_ptr<camera::CameraDevice>> devices() override { return inner_->devices(); }
    camera::PermissionStatus authorizationStatus() override { return inner_->authorizationStatus(); }
    void requestAccess(std::function<void(bool)> handler) override {
        inner_->requestAccess(std::move(handler));
    }
    std::unique_ptr<camera::CaptureSession> makeSession() override {
        // Sessions made by this service all write to one record, so starts and seconds add up
        // across readings and a test must subtract an earlier copy.
        return std::make_unique<RecordingSession>(inner_->makeSession(), record);
    }
    RecordingSession::Record record;

private:
    std::unique_ptr<camera::CameraService> inner_;
};

TEST(QuickReading, OnTheSyntheticCameraAFittingHintStreamsOnceAtItsRateAndReadsAsAWholeWindow) {
    // One continuous range: the rate follows the exposure, not only a list of rates.
    for (const double lux : {1000.0, 100.0}) {
        SCOPED_TRACE(lux);
        // std::to_string writes 1000.0 as 1000.000000, which is a valid JSON number, so the
        // scene's light can be spliced into the text.
        RecordingService service(camera::test::syntheticService(
            R"({"cameras": [{"id": "a", "name": "A", "sensor": {}, "scene": )" + std::to_string(lux) +
            R"(, "formats": [{"width": 64, "height": 48, "minFps": 5, "maxFps": 30}]}]})"));
        const auto device = service.devices().at(0);
        // Read before any session runs, since a reading may change the frame duration and the last
        // check needs the value from before.
        const MediaTime asFound = device->activeVideoMinFrameDuration();
        std::FILE* err = std::tmpfile();
        const auto read = [&](std::optional<double> hint) {
            return runCameraSession(
                workerOptions(hint), service, [&] { return device; }, err);
        };
        const Json whole = read(std::nullopt);
        ASSERT_EQ(whole["status"], "ok");
        ASSERT_FALSE(whole.contains("rangeLimit"));
        const double hint = whole["exposureTime"].get<double>();
        // A copy, not a reference: the second reading goes on adding to service.record, and the
        // difference would otherwise be zero.
        const RecordingSession::Record before = service.record;
        const Json quick = read(hint);
        std::fclose(err);

        ASSERT_EQ(quick["status"], "ok");
        EXPECT_EQ(quick["exposureTime"].get<double>(), hint);
        EXPECT_NEAR(quick["sceneLuma"].get<double>(), whole["sceneLuma"].get<double>(), 0.01);
        // The frame is as long as the exposure, down to 1/30 s. A hint of 500 units gives 20 fps,
        // while 200 would give 50 and is held at 30. The tolerance covers the rounding of the
        // division.
        EXPECT_NEAR(quick["configuredFPS"].get<double>(), std::min(30.0, 10000.0 / hint), 1e-6);
        EXPECT_EQ(service.record.starts - before.starts, 1);
        EXPECT_LE(service.record.seconds - before.seconds, cameraOnCeiling);
        EXPECT_EQ(quick["cameraConfigurationRestored"], true);
        EXPECT_EQ(device->exposureMode(), camera::ExposureMode::ContinuousAuto);
        EXPECT_EQ(device->activeVideoMinFrameDuration(), asFound) << "the camera's own rate again";
    }
}

} // namespace
} // namespace lightwren
