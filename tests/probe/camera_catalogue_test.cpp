/*
 * Checks how cameras are listed, matched and authorized, using a synthetic camera service
 * described in JSON. A test first calls use(), which installs the service for the whole process;
 * the catalogue functions then find it without being handed it. Results are compared as
 * identifiers, CameraChoice values or whole Json reports, and failures by their exact message
 * through errorOf. TearDown takes the service out again, so a test that needs cameras has to
 * install its own.
 */
#include "platform/error.h"
#include "probe/camera_catalogue.h"
#include "support/camera_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lightwren {
namespace {

using camera::test::syntheticService;

// Messages are compared in full, so a change of wording in the catalogue has to be repeated here.
constexpr const char* notExactlyOne = "Kamera harus cocok dengan tepat satu nama dari inspect.";
constexpr const char* notGranted =
    "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.";
constexpr const char* unanswered = "Izin kamera belum dijawab. Jalankan ulang setelah memberikan izin.";

// Two cameras share a name so that a name can be ambiguous. Only usb-2 is busy, and its list of
// exposure modes has no "locked"; usb-3 has "locked" alone; usb-1 leaves the list out.
const char* const threeCameras = R"({"cameras": [
    {"id": "usb-1", "name": "Twin", "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]},
    {"id": "usb-2", "name": "Twin", "busy": true, "exposureModes": ["continuous"],
     "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]},
    {"id": "usb-3", "name": "Desk Camera", "exposureModes": ["locked"],
     "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})";

// Installs a synthetic service as the process's camera service for one test.
class CatalogueTest : public ::testing::Test {
protected:
    // The process gets a plain pointer while service_ keeps ownership, so the service lives until
    // the next use() or the end of the test.
    void use(const std::string& description) {
        service_ = syntheticService(description);
        camera::replaceCameraService(service_.get());
    }
    // Runs before service_ is destroyed, so the process is not left pointing at a service that no
    // longer exists.
    void TearDown() override { camera::replaceCameraService(nullptr); }

    // Turns success into text too, so one comparison covers both outcomes and an unexpected
    // success shows as "(no error)". Only Error is caught; another exception fails the test.
    std::string errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& error) {
            return error.message();
        }
        return "(no error)";
    }

    std::unique_ptr<camera::SyntheticCameraService> service_;
};

// nullopt means the option was not given, so a test can ask by name, by identifier or by neither.
Options named(std::optional<std::string> camera, std::optional<std::string> id = std::nullopt) {
    Options options;
    options.command = "sample";
    options.camera = std::move(camera);
    options.cameraID = std::move(id);
    return options;
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<camera::CameraDevice>>& devices) {
    std::vector<std::string> result;
    for (const auto& device : devices) {
        result.push_back(device->uniqueID());
    }
    return result;
}

TEST_F(CatalogueTest, MatchesByIdentifierElseByExactName) {
    use(threeCameras);
    struct Case {
        Options options;
        std::vector<std::string> matches;
    };
    // Matching is exact: other letter case, a trailing space or a mere beginning of the name finds
    // nothing, and identifiers are just as strict. With neither option given the result is empty,
    // not the full list.
    const std::vector<Case> cases = {
        {named(std::nullopt, "usb-2"), {"usb-2"}},
        {named("Desk Camera", std::nullopt), {"usb-3"}},
        {named("Twin"), {"usb-1", "usb-2"}},
        {named("desk camera"), {}},
        {named("Desk Camera "), {}},
        {named("Desk"), {}},
        {named(std::nullopt, "USB-2"), {}},
        {named(std::nullopt, std::nullopt), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(matchingCameras(c.options)), c.matches)
            << c.options.camera.value_or("-") << " / " << c.options.cameraID.value_or("-");
    }
    EXPECT_EQ(ids(cameras()), (std::vector<std::string>{"usb-1", "usb-2", "usb-3"})) << "the service's order";
}

TEST_F(CatalogueTest, ChoosingNeedsExactlyOneMatch) {
    use(threeCameras);
    EXPECT_EQ(chooseCamera(named(std::nullopt, "usb-1"))->uniqueID(), "usb-1");
    EXPECT_EQ(chooseCamera(named("Desk Camera"))->uniqueID(), "usb-3");
    // Two matches and none end in the same message, so the caller is not told which it was.
    EXPECT_EQ(errorOf([] { chooseCamera(named("Twin")); }), notExactlyOne);
    EXPECT_EQ(errorOf([] { chooseCamera(named("Nobody")); }), notExactlyOne);
    // Bursts go by name only: an identifier alone matches nothing.
    EXPECT_EQ(chooseCamera(named("Desk Camera"), CameraMatch::NameOnly)->uniqueID(), "usb-3");
    EXPECT_EQ(errorOf([] { chooseCamera(named(std::nullopt, "usb-1"), CameraMatch::NameOnly); }),
              notExactlyOne);
}

TEST_F(CatalogueTest, ChoicesAndInspectReportFollowTheListWithTheirFlags) {
    use(threeCameras);
    const std::vector<CameraChoice> expected = {{"usb-1", "Twin", true, false},
                                                {"usb-2", "Twin", false, true},
                                                {"usb-3", "Desk Camera", true, false}};
    EXPECT_EQ(cameraChoices(), expected);

    const Json report = inspectReport();
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["cameraPermission"], "authorized");
    ASSERT_EQ(report["cameras"].size(), 3u);
    // The whole object is compared, so an extra member, such as the camera's identifier, would
    // fail as well.
    EXPECT_EQ(report["cameras"][1], (Json{{"name", "Twin"},
                                          {"busy", true},
                                          {"exposureLockSupported", false},
                                          {"autoExposureSupported", true}}));
    EXPECT_EQ(report["cameras"][2]["autoExposureSupported"], false);
    // Counts the top-level members: status, cameraPermission and cameras, with nothing beside
    // them.
    EXPECT_EQ(report.size(), 3u);
}

TEST_F(CatalogueTest, InspectWithoutCamerasIsStillOk) {
    use(R"({"cameras": []})");
    EXPECT_EQ(inspectReport(),
              (Json{{"status", "ok"}, {"cameraPermission", "authorized"}, {"cameras", Json::array()}}));
}

TEST_F(CatalogueTest, InspectAsksNothing) {
    // Permission is still open here, so a report that prompted could change it. The second call
    // checks that the status is the same afterwards.
    use(camera::test::oneCamera("", R"("permission": "notDetermined")"));
    EXPECT_EQ(inspectReport()["cameraPermission"], "notDetermined");
    EXPECT_EQ(cameraPermission(), "notDetermined");
}

TEST_F(CatalogueTest, AuthorizationFollowsStatusAndPromptAnswer) {
    struct Case {
        const char* top;
        double wait;
        const char* error; // null: granted
    };
    // The second number is how long authorizeCamera may wait. An answer after 0.2 seconds is in
    // time for a wait of 2, but one after 5 comes too late for a wait of 0.2. That is reported as
    // unanswered, which differs from a refusal.
    const std::vector<Case> cases = {
        {R"("permission": "authorized")", 1.0, nullptr},
        {R"("permission": "denied")", 1.0, notGranted},
        {R"("permission": "restricted")", 1.0, notGranted},
        {R"("permission": "unknown")", 1.0, notGranted},
        {R"("permission": "notDetermined", "promptAnswer": "grant")", 1.0, nullptr},
        {R"("permission": "notDetermined", "promptAnswer": "grant", "promptDelaySeconds": 0.2)", 2.0,
         nullptr},
        {R"("permission": "notDetermined", "promptAnswer": "deny")", 1.0, notGranted},
        {R"("permission": "notDetermined", "promptAnswer": "none")", 0.2, unanswered},
        {R"("permission": "notDetermined", "promptAnswer": "grant", "promptDelaySeconds": 5)", 0.2,
         unanswered},
        // A refused status is never asked again, whatever the prompt would answer.
        {R"("permission": "denied", "promptAnswer": "grant")", 1.0, notGranted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        // Each case gets a new service, so a permission granted in one does not carry over to the
        // next.
        use(camera::test::oneCamera("", c.top));
        const std::string error = errorOf([&] { authorizeCamera(c.wait); });
        EXPECT_EQ(error, c.error ? c.error : "(no error)");
        if (!c.error) {
            // After a grant the new status must be visible to later callers, not only to the call
            // that waited.
            EXPECT_EQ(cameraPermission(), "authorized");
        }
    }
}

TEST_F(CatalogueTest, AuthorizeReportNeedsOneCameraButIgnoresBusy) {
    use(threeCameras);
    // usb-2 is the busy camera: being in use elsewhere does not prevent asking for permission.
    EXPECT_EQ(authorizeReport(named(std::nullopt, "usb-2")),
              (Json{{"status", "ok"}, {"cameraPermission", "authorized"}}));
    EXPECT_EQ(errorOf([] { authorizeReport(named("Twin")); }), notExactlyOne);

    // The permission starts undecided, so "authorized" in the report shows that authorizeReport
    // itself prompted and waited for the answer.
    use(camera::test::oneCamera("", R"("permission": "notDetermined", "promptAnswer": "grant")"));
    EXPECT_EQ(authorizeReport(named("Test Camera"))["cameraPermission"], "authorized");
}

} // namespace
} // namespace lightwren
