// The probe's camera commands over Linux capture nodes: nodes this user may not open, driver names
// that are not valid UTF-8, and what each webcam offers for choosing its exposure.

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/error.h"
#include "probe/camera_catalogue.h"
#include "probe/camera_choice.h"
#include "probe/measurement_run.h"
#include "support/fake_v4l2.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::test::FakeNode;
using camera::test::FakeV4l2System;
using camera::test::sensorWebcam;
using camera::test::uvcWebcam;

// Drives the probe's report, its list of choices and its commands against emulated nodes through
// the process-wide camera service. A test first adds its nodes to `fake`, then calls use(), which
// builds a service over that fake and installs it globally; the probe functions take no service
// argument and so reach the cameras that way. The fixture owns the service while the global holds
// a plain pointer to it, which is why TearDown clears the global before the members are destroyed.
// A test that swaps `fake` has to call use() again.
class V4l2CatalogueTest : public ::testing::Test {
protected:
    void use() {
        service_ = camera::makeV4l2CameraService(fake);
        camera::replaceCameraService(service_.get());
    }
    void TearDown() override { camera::replaceCameraService(nullptr); }

    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();

private:
    std::unique_ptr<camera::CameraService> service_;
};

TEST_F(V4l2CatalogueTest, ACameraThisUserMayNotOpenIsReportedAsAPermissionFailure) {
    FakeNode refused = uvcWebcam("HD Webcam C270", "usb-0000:00:14.0-1");
    refused.openError = EACCES;
    fake->addNode("/dev/video0", refused);
    use();
    EXPECT_EQ(inspectReport()["cameraPermission"], "denied");
    // The camera is named twice and given by id once; the refusal must win over a "no match"
    // message whichever way it is asked for.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"sample", "--camera", "HD Webcam C270"},
          std::vector<std::string>{"worker", "--camera-id", "usb-0000:00:14.0-1"},
          std::vector<std::string>{"authorize", "--camera", "HD Webcam C270"}}) {
        // Stays in place when nothing is thrown, so a command that wrongly succeeds fails the
        // comparison below.
        std::string error = "(no error)";
        try {
            run(Options::parse(arguments));
        } catch (const Error& failure) {
            error = failure.message();
        }
        EXPECT_EQ(error,
                  "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.")
            << arguments.front();
    }
}

TEST_F(V4l2CatalogueTest, AnOpenCameraWithAnotherNameIsStillNotAMatch) {
    fake->addNode("/dev/video0", uvcWebcam("HD Webcam C270", "usb-0000:00:14.0-1"));
    use();
    try {
        run(Options::parse({"authorize", "--camera", "Other Camera"}));
        // Reached when run() returns; without it, a command that threw nothing would pass the
        // test.
        ADD_FAILURE() << "a name that matches nothing was authorized";
    } catch (const Error& failure) {
        EXPECT_EQ(failure.message(), "Kamera harus cocok dengan tepat satu nama dari inspect.");
    }
}

TEST_F(V4l2CatalogueTest, ADriverNameCutInsideACharacterStillGivesAReport) {
    // 31 bytes, the last two the start of a three-byte character.
    fake->addNode("/dev/video0", uvcWebcam("Kamera Cahaya Meja Kerja \xE2\x80", "usb-\xFF"));
    use();
    const Json report = inspectReport();
    // The two leftover bytes of the cut character become a single U+FFFD (EF BF BD), not one for
    // each byte.
    EXPECT_EQ(report["cameras"].at(0)["name"], "Kamera Cahaya Meja Kerja \xEF\xBF\xBD");
    EXPECT_EQ(cameraChoices().at(0).id, "usb-\xEF\xBF\xBD");
    // Covers the rest of the report too: text in JSON has to be valid Unicode, and this is where a
    // bad byte left in another field would surface.
    EXPECT_NO_THROW(json_text::serialize(report));
}

TEST_F(V4l2CatalogueTest, EachWebcamSaysWhetherTheWorkerMayChooseItsExposure) {
    using Controls = camera::ExposureControls;
    struct Case {
        std::string name;
        std::function<void(FakeNode&)> shape;
        Controls controls;
        std::string kind;
    };
    // As the cases below show, the values are: the time can be set, a time can be read, its
    // shortest and longest value, a gain is offered, and the gain's default.
    const Controls full{true, true, 3, 2047, true, 64};
    // The kind follows the time control, not the gain: "manual" needs a time that can be set,
    // "auto-only" one that can merely be read, and "none" means no usable time, even where the
    // gain is still listed as 64.
    const std::vector<Case> cases = {
        {"a UVC webcam", [](FakeNode&) {}, full, "manual"},
        {"a gain the driver hides",
         [](FakeNode& webcam) { webcam.sensor->gainHidden = true; },
         {true, true, 3, 2047, false, 0},
         "manual"},
        {"another range and gain default",
         [](FakeNode& webcam) {
             webcam.sensor->minimumTime = 0; // no shorter than 100 µs
             webcam.sensor->maximumTime = 5000;
             webcam.sensor->defaultGain = 32;
         },
         {true, true, 1, 5000, true, 32},
         "manual"},
        {"only automatic modes",
         [](FakeNode& webcam) { webcam.exposureMenu = {V4L2_EXPOSURE_APERTURE_PRIORITY}; },
         {false, true, 3, 2047, true, 64},
         "auto-only"},
        {"an exposure time it only reports",
         [](FakeNode& webcam) { webcam.sensor->timeFlags = V4L2_CTRL_FLAG_READ_ONLY; },
         {false, true, 3, 2047, true, 64},
         "auto-only"},
        {"an exposure time the driver disables",
         [](FakeNode& webcam) { webcam.sensor->timeFlags = V4L2_CTRL_FLAG_DISABLED; },
         {false, false, 0, 0, true, 64},
         "none"},
        {"no exposure controls", camera::test::withoutExposureControls, {}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system for each case, since nodes added earlier would break the count of one
        // below; use() then points the global service at it.
        fake = std::make_shared<FakeV4l2System>();
        FakeNode webcam = sensorWebcam(200);
        c.shape(webcam);
        fake->addNode("/dev/video0", std::move(webcam));
        use();
        const auto choices = cameraChoices();
        // Stops the test before the indexing below could reach into an empty list.
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].exposureControl, c.kind);
        const auto devices = camera::cameraService().devices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->exposureControls(), c.controls);
    }
}

} // namespace
} // namespace lightwren
