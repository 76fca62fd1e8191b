// The probe's camera commands over Linux capture nodes: nodes this user may not open, and driver
// names that are not valid UTF-8.

#include "camera/fake_v4l2.h"
#include "luma/probe_error.h"
#include "platform/camera/v4l2/v4l2_service.h"
#include "probe/camera_catalogue.h"
#include "probe/measurement_run.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::test::FakeNode;
using camera::test::FakeV4l2System;
using camera::test::uvcWebcam;

// Tests add their nodes to the fake first and then call use(), which puts a service over it in
// place of the global one.
class V4l2CatalogueTest : public ::testing::Test {
protected:
    void use() {
        service_ = camera::makeV4l2CameraService(fake);
        camera::replaceCameraService(service_.get());
    }
    // The global holds a plain pointer to a service this fixture owns, so it is cleared before the
    // fixture's members are destroyed.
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
    // Covers a camera given by name, one given by id, and the command that asks for access.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"sample", "--camera", "HD Webcam C270"},
          std::vector<std::string>{"worker", "--camera-id", "usb-0000:00:14.0-1"},
          std::vector<std::string>{"authorize", "--camera", "HD Webcam C270"}}) {
        // Stays in place if run() does not throw, so the comparison below fails with a readable
        // text.
        std::string error = "(no error)";
        try {
            run(Options::parse(arguments));
        } catch (const ProbeError& failure) {
            error = failure.message();
        }
        // The refusal must name the missing permission, not claim that no camera matches, which is
        // the error of the next test.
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
        // Reached only when run() returns normally.
        ADD_FAILURE() << "a name that matches nothing was authorized";
    } catch (const ProbeError& failure) {
        EXPECT_EQ(failure.message(), "Kamera harus cocok dengan tepat satu nama dari inspect.");
    }
}

TEST_F(V4l2CatalogueTest, ADriverNameCutInsideACharacterStillGivesAReport) {
    // 31 bytes, the last two the start of a three-byte character.
    fake->addNode("/dev/video0", uvcWebcam("Kamera Cahaya Meja Kerja \xE2\x80", "usb-\xFF"));
    use();
    const Json report = inspectReport();
    // The two leftover bytes become a single replacement character, U+FFFD, and so does the stray
    // byte in the id below.
    EXPECT_EQ(report["cameras"].at(0)["name"], "Kamera Cahaya Meja Kerja \xEF\xBF\xBD");
    EXPECT_EQ(cameraChoices().at(0).id, "usb-\xEF\xBF\xBD");
    // The report has to be writable as JSON text, which must be valid UTF-8.
    EXPECT_NO_THROW(json_text::serialize(report));
}

} // namespace
} // namespace lightwren
