// Readings taken at an exposure the worker chooses, on emulated webcams whose own automatic exposure
// evens the image out: the room's light must still come through, and the camera must be left as found.

#include "luma/scene_light.h"
#include "platform/camera/v4l2/v4l2_service.h"
#include "probe/session_run.h"
#include "support/fake_v4l2.h"
#include "support/temp_dir.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::test::FakeNode;
using camera::test::FakeV4l2System;

// Runs whole sessions with a ranged exposure on emulated sensors and checks the report's figures,
// the settings read back and the error output. Webcam ties a fake system, its service and an error
// file together; walkTheRoom sends one through a series of light levels and passes the exposure
// time of one reading on as the hint for the next. It compares changes between neighbouring
// readings, so the constant factor between lux and luma drops out. Two parameterized suites share
// that walk over the same profiles, and the plain tests cover the ends of the range, a refused
// restore and cameras without a manual mode.
constexpr const char* node = "/dev/video0";

// `service` is built from `fake`, so `fake` has to stay declared before it. The struct closes
// `err` itself, hence no copies: two would close the same file.
struct Webcam {
    explicit Webcam(FakeNode webcam) {
        fake->addNode(node, std::move(webcam));
        // A real file rather than a closed sink, so that errText() can read back what the session
        // wrote.
        err = std::tmpfile();
    }
    ~Webcam() { std::fclose(err); }
    Webcam(const Webcam&) = delete;
    Webcam& operator=(const Webcam&) = delete;

    // A worker's reading, with the hint an application passes from the previous one; `quick` as a
    // worker takes it, else with a warm-up and a whole window.
    Json read(std::optional<double> hint = std::nullopt, bool quick = false) {
        Options options;
        options.command = "sample";
        options.captureMode = "efficient";
        options.seconds = 1.2;
        options.warmupSeconds = 0.4;
        options.rangeExposure = true;
        options.exposureHint = hint;
        options.quickWithHint = quick;
        // The device is looked up through the service when the session asks for it, and at(0)
        // throws if there is none.
        return runCameraSession(
            options, *service, [this] { return service->devices().at(0); }, err);
    }
    std::string errText() const { return test::readAll(err); }

    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<camera::CameraService> service = camera::makeV4l2CameraService(fake);
    std::FILE* err;
};

// Light ratio as a signed number of doublings: 50 to 200 lux is +2, 200 back to 50 is -2. The
// ratio must be above zero.
double stops(double ratio) {
    return std::log2(ratio);
}

struct Profile {
    std::string name;
    std::function<void(FakeNode&)> shape;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing parameter would be
// shown as raw bytes.
void PrintTo(const Profile& profile, std::ostream* out) {
    *out << profile.name;
}

// Cameras as users leave them.
const std::vector<Profile>& manualProfiles() {
    // Built once and used by both suites. A shape edits the node before it goes into the fake
    // system, so it describes the state the session finds.
    static const std::vector<Profile> profiles = {
        {"automatic at 250", [](FakeNode&) {}},
        {"automatic at 1800 with gain 90",
         [](FakeNode& webcam) {
             webcam.sensor->time = 1800;
             webcam.sensor->gain = 90;
         }},
        {"manual, set by the user",
         [](FakeNode& webcam) {
             // Here putting the camera back means returning to manual mode with the user's 77 and
             // 120, not handing it to the automatic exposure.
             webcam.exposure = V4L2_EXPOSURE_MANUAL;
             webcam.sensor->time = 77;
             webcam.sensor->gain = 120;
         }},
        {"the {auto, manual} menu",
         [](FakeNode& webcam) {
             // Without aperture priority in the menu, the automatic mode to return to is
             // V4L2_EXPOSURE_AUTO.
             webcam.exposureMenu = {V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL};
             webcam.exposure = V4L2_EXPOSURE_AUTO;
         }},
        {"a hidden gain",
         [](FakeNode& webcam) {
             // The session cannot set this gain, so walkTheRoom skips its check of the reported
             // gain for this profile.
             webcam.sensor->gainHidden = true;
             webcam.sensor->gain = 200;
         }},
        {"a time rounded to the ones the sensor has",
         [](FakeNode& webcam) {
             // A requested time such as 400 is not in the list and comes out as another one, so
             // the scene figures have to rest on the time the camera really used.
             webcam.sensor->times = {3, 5, 9, 10, 20, 39, 78, 156, 312, 625, 1250, 2047};
             webcam.sensor->time = 312;
         }},
        // Cameras differ in how many frames a written exposure takes to show.
        {"a new exposure shows on the next frame",
         [](FakeNode& webcam) { webcam.sensor->latencyFrames = 1; }},
        {"a new exposure shows four frames later",
         [](FakeNode& webcam) {
             // Frames taken before the change shows still carry the old time; judging the new time
             // by them would mislead the ranging.
             webcam.sensor->latencyFrames = 4;
             webcam.sensor->time = 1800;
         }},
    };
    return profiles;
}

// Takes a reading at each light level and checks it by itself and against the one before. `quick`
// picks the shortened reading used by a session's workers; the first reading has no hint either
// way.
void walkTheRoom(const Profile& profile, bool quick) {
    // Up and then down again, so the same level is met once from a darker room and once from a
    // brighter one, with a different hint.
    const std::vector<double> walk = {5, 20, 50, 200, 500, 1000, 500, 200, 50, 20, 5};
    FakeNode webcam = camera::test::sensorWebcam(walk.front());
    profile.shape(webcam);
    Webcam camera(webcam);
    std::optional<double> hint;
    std::optional<std::pair<double, double>> previous; // lux, linear scene luma
    for (const double lux : walk) {
        SCOPED_TRACE(lux);
        camera.fake->setLux(node, lux);
        // Taken anew for each reading: the comparison is with the state just before this session,
        // not with the start of the walk.
        const auto before = camera.fake->settings(node);
        const Json report = camera.read(hint, quick);
        // The lines below read numbers out of the report, so the walk ends here if the reading
        // failed.
        ASSERT_EQ(report["status"], "ok");
        EXPECT_EQ(report["cameraConfigurationRestored"], true);
        EXPECT_EQ(camera.fake->settings(node), before) << "controls read back as they were";
        EXPECT_EQ(report["exposureControl"], "manual");
        if (!webcam.sensor->gainHidden) {
            EXPECT_EQ(report["gain"], webcam.sensor->defaultGain) << "measured at the default gain";
        }
        const double raw = report["lumaMean"].get<double>();
        // sceneLuma is stored encoded; ratios match ratios of light after conversion to linear.
        const double scene = linearFromEncoded(report["sceneLuma"].get<double>());
        const double time = report["exposureTime"].get<double>();
        // Times count units of 100 µs, so 10000 is one second. A linear luma of 0.2 at 500 (50 ms)
        // gives a level of 4, as does 0.1 at 250.
        EXPECT_NEAR(report["sceneLevel"].get<double>(), linearFromEncoded(raw) * 10000 / time, 1e-9);
        // At an end of its range the time cannot move further, so the image may then lie outside
        // the band that ranging aims for.
        if (!report.contains("rangeLimit")) {
            EXPECT_GE(raw, rangingLow);
            EXPECT_LE(raw, rangingHigh);
        }
        if (previous) {
            // From 20 to 50 lux is log2(2.5), about 1.32 stops. The tolerance of 0.15 stops allows
            // an error of about 11 percent in the ratio.
            EXPECT_NEAR(stops(scene / previous->second), stops(lux / previous->first), 0.15);
        }
        previous = std::pair(lux, scene);
        hint = time;
    }
    EXPECT_EQ(camera.errText(), "");
}

class WalkTest : public ::testing::TestWithParam<Profile> {};
class QuickWalkTest : public WalkTest {};

// Each profile is a test of its own, so they run side by side.
TEST_P(WalkTest, SceneLumaFollowsTheRoomBothWaysAndTheCameraIsLeftAsFound) {
    walkTheRoom(GetParam(), false);
}

// As a session's workers read: from the last time, at the rate it needs.
TEST_P(QuickWalkTest, SceneLumaFollowsTheRoomBothWaysAndTheCameraIsLeftAsFound) {
    walkTheRoom(GetParam(), true);
}

// GoogleTest accepts no spaces or punctuation in parameter names, so those characters are dropped
// and the next letter is raised: "the {auto, manual} menu" becomes "TheAutoManualMenu". Two
// profiles must not shrink to the same name.
std::string profileName(const ::testing::TestParamInfo<Profile>& info) {
    std::string name;
    bool upper = true;
    for (const char c : info.param.name) {
        // The cast matters because isalnum is undefined for the negative values a plain char may
        // hold.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(ExposureRanging, WalkTest, ::testing::ValuesIn(manualProfiles()), profileName);
INSTANTIATE_TEST_SUITE_P(QuickExposureRanging, QuickWalkTest, ::testing::ValuesIn(manualProfiles()),
                         profileName);

// In the dark, 5 fps leaves 200 ms per frame, which is 2000 units, although the control itself
// goes to 2047. In bright light, halving 8 gives 4 and then 2, which is below the shortest time of
// 3.
TEST(ExposureRangingTest, TheTimeStopsAtItsEndsAndSaysWhichWay) {
    struct Case {
        double lux;
        std::optional<double> hint;
        std::string limit;
    };
    // A clipped image only halves the time, so the bright end is met from a time near it.
    for (const auto& c : {Case{0.5, std::nullopt, "dark"}, Case{400000, 8, "bright"}}) {
        SCOPED_TRACE(c.limit);
        Webcam camera(camera::test::sensorWebcam(c.lux));
        const auto before = camera.fake->settings(node);
        const Json report = camera.read(c.hint);
        EXPECT_EQ(report["rangeLimit"], c.limit);
        // The end in the dark is the frame interval (5 fps), shorter than the control's maximum.
        EXPECT_EQ(report["exposureTime"], c.limit == "dark" ? 2000 : 3);
        EXPECT_EQ(camera.fake->settings(node), before);
    }
}

TEST(ExposureRangingTest, ATimeTheCameraRefusesOnTheWayBackLeavesTheRestInPlaceAndSaysSo) {
    FakeNode webcam = camera::test::sensorWebcam(50);
    webcam.exposure = V4L2_EXPOSURE_MANUAL;
    webcam.sensor->time = 1800;
    webcam.sensor->gain = 90;
    // Refuses exactly the time the camera was found with, so the failure comes when that value is
    // written back.
    webcam.sensor->refusedTime = 1800;
    Webcam camera(webcam);
    const auto before = camera.fake->settings(node);
    const Json report = camera.read(400); // ranging never writes the refused time itself
    EXPECT_EQ(report["status"], "ok");
    // After an incomplete restore the key is absent, not false, so its presence is what has to be
    // tested.
    EXPECT_FALSE(report.contains("cameraConfigurationRestored"));
    const auto after = camera.fake->settings(node);
    EXPECT_EQ(after.exposure, before.exposure);
    EXPECT_EQ(after.gain, before.gain) << "the gain goes back though the time could not";
    EXPECT_NE(after.exposureTime, before.exposureTime);
    EXPECT_THAT(camera.errText(), ::testing::StartsWith("Gagal memulihkan konfigurasi kamera: Room Webcam"));
}

// The hint of 400 is passed here as well, though neither camera lets the session set a time.
TEST(ExposureRangingTest, CamerasWithoutManualExposureSayHowFarTheReadingCanBeTrusted) {
    struct Case {
        std::string name;
        std::function<void(FakeNode&)> shape;
        std::string control;
    };
    const std::vector<Case> cases = {
        {"only automatic modes",
         [](FakeNode& webcam) { webcam.exposureMenu = {V4L2_EXPOSURE_APERTURE_PRIORITY}; }, "auto-only"},
        {"no exposure controls", camera::test::withoutExposureControls, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode webcam = camera::test::sensorWebcam(300);
        c.shape(webcam);
        Webcam camera(webcam);
        const auto before = camera.fake->settings(node);
        const Json report = camera.read(400);
        EXPECT_EQ(report["exposureControl"], c.control);
        EXPECT_FALSE(report.contains("gain")) << "the gain the camera chose cannot be known";
        const double raw = report["lumaMean"].get<double>();
        if (c.control == "none") {
            EXPECT_FALSE(report.contains("exposureTime"));
            // With no time to divide by, the scene luma is just the image's own luma.
            EXPECT_EQ(report["sceneLuma"].get<double>(), raw);
        } else {
            const double time = report["exposureTime"].get<double>();
            // 250 is the time this sensor starts with; at 300 lux the automatic exposure moves
            // away from it.
            EXPECT_NE(time, 250) << "the time the automatic exposure ran, read at the window's end";
            EXPECT_NEAR(report["sceneLuma"].get<double>(), sceneLuma(raw, time), 1e-12);
        }
        // The automatic exposure may move its own time; nothing else changes.
        EXPECT_EQ(camera.fake->settings(node).exposure, before.exposure);
        EXPECT_EQ(report["cameraConfigurationRestored"], true);
    }
}

} // namespace
} // namespace lightwren
