/*
 * Runs the built program's inspect and authorize commands as processes of their own and judges
 * them by exit status, error text and the JSON report on standard output. Tests steer a run
 * through LIGHTWREN_CAMERAS: it names a JSON description from the test data or one written into a
 * temporary folder, and one test passes nullopt to use the machine's own cameras. Reports are
 * parsed before their fields are checked, and text that is not JSON makes the parse throw, which
 * fails the test.
 */
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lightwren::test {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

const std::string twoCameras = std::string(LIGHTWREN_TEST_DATA) + "/cameras/two-cameras.json";

TEST(CameraCommandsTest, InspectListsTheSyntheticCamerasInOrderWithTheirFlags) {
    const auto result = runLightwren({"inspect"}, {{"LIGHTWREN_CAMERAS", twoCameras}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Calling back() on an empty string is undefined, so the test has to stop here rather than
    // carry on.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    // Keys sorted: cameraPermission, cameras, lifetimeCPUSeconds, status.
    EXPECT_LT(result.out.find("\"cameraPermission\""), result.out.find("\"cameras\""));
    // Order is checked in the raw text because nlohmann::json sorts object keys itself, so the
    // parsed report would look the same in any order. A missing key makes find return npos, the
    // largest value: without "cameras" the comparison above still passes, but this one fails.
    EXPECT_LT(result.out.find("\"cameras\""), result.out.find("\"lifetimeCPUSeconds\""));
    EXPECT_LT(result.out.find("\"lifetimeCPUSeconds\""), result.out.find("\"status\""));
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["cameraPermission"], "authorized");
    // Array comparison is by position and whole objects, so a swapped camera or an additional
    // field fails too.
    EXPECT_EQ(report["cameras"], Json::parse(R"([
        {"name": "Desk Camera", "busy": false, "exposureLockSupported": true, "autoExposureSupported": true},
        {"name": "Shelf Camera", "busy": true, "exposureLockSupported": false, "autoExposureSupported": true}])"));
}

TEST(CameraCommandsTest, InspectOnTheRealCamerasIsOkWithAList) {
    const auto result = runLightwren({"inspect"}, {{"LIGHTWREN_CAMERAS", std::nullopt}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["status"], "ok");
    // What is plugged in differs between machines, so just the types are checked; an empty list
    // passes.
    EXPECT_TRUE(report["cameras"].is_array());
    EXPECT_TRUE(report["cameraPermission"].is_string());
}

TEST(CameraCommandsTest, BadDescriptionsGiveAnErrorReportNotACrash) {
    TempDir dir;
    // Valid JSON whose one flaw is the string "no" where busy needs a boolean.
    dir.write("mistyped.json", R"({"cameras": [{"id": "a", "name": "A", "busy": "no",
        "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
    dir.write("broken.json", R"({"cameras": [)");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("mistyped.json").string(), "cameras[0].busy must be true or false"},
        {dir.file("broken.json").string(), "is not valid JSON"},
        {dir.file("absent.json").string(), "cannot be read"},
    };
    for (const auto& [path, reason] : cases) {
        // Camera "A" exists in the mistyped file, so authorize has to blame the description there
        // and not the name.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"inspect"}, std::vector<std::string>{"authorize", "--camera", "A"}}) {
            const auto result = runLightwren(arguments, {{"LIGHTWREN_CAMERAS", path}});
            EXPECT_EQ(result.exitStatus, 1) << path;
            const Json report = Json::parse(result.out);
            EXPECT_EQ(report["status"], "error");
            EXPECT_THAT(report["error"].get<std::string>(), HasSubstr(reason));
            EXPECT_THAT(report["error"].get<std::string>(), HasSubstr(path));
            EXPECT_TRUE(report.contains("lifetimeCPUSeconds"));
        }
    }
}

TEST(CameraCommandsTest, AuthorizeReportsThePermissionOrWhyNot) {
    TempDir dir;
    // Both descriptions share this camera, so they differ in permission alone.
    const std::string camera =
        R"({"id": "a", "name": "Desk", "formats": [{"width": 64, "height": 48, "minFps": 1, "maxFps": 30}]})";
    dir.write("ask-grant.json",
              R"({"permission": "notDetermined", "promptAnswer": "grant", "cameras": [)" + camera + "]}");
    dir.write("denied.json", R"({"permission": "denied", "cameras": [)" + camera + "]}");

    auto granted = runLightwren({"authorize", "--camera", "Desk"},
                                {{"LIGHTWREN_CAMERAS", dir.file("ask-grant.json").string()}});
    EXPECT_EQ(granted.exitStatus, 0) << granted.out;
    const Json ok = Json::parse(granted.out);
    EXPECT_EQ(ok["status"], "ok");
    EXPECT_EQ(ok["cameraPermission"], "authorized");
    EXPECT_FALSE(ok.contains("cameras"));

    auto byId = runLightwren({"authorize", "--camera-id", "a"},
                             {{"LIGHTWREN_CAMERAS", dir.file("denied.json").string()}});
    EXPECT_EQ(byId.exitStatus, 1);
    EXPECT_EQ(Json::parse(byId.out)["error"],
              "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.");

    // Without access, a name that matches nothing is the permission's fault: on Linux the cameras
    // this user may not open are not even listed.
    auto nobody = runLightwren({"authorize", "--camera", "desk"},
                               {{"LIGHTWREN_CAMERAS", dir.file("denied.json").string()}});
    EXPECT_EQ(nobody.exitStatus, 1);
    EXPECT_EQ(Json::parse(nobody.out)["error"],
              "Izin kamera belum diberikan: tambahkan pengguna ini ke grup video, lalu masuk ulang.");
    // The same lower-case "desk" once access is granted: now the name is at fault, since matching
    // "Desk" is case-sensitive.
    auto misnamed = runLightwren({"authorize", "--camera", "desk"},
                                 {{"LIGHTWREN_CAMERAS", dir.file("ask-grant.json").string()}});
    EXPECT_EQ(misnamed.exitStatus, 1);
    EXPECT_EQ(Json::parse(misnamed.out)["error"], "Kamera harus cocok dengan tepat satu nama dari inspect.");
}

} // namespace
} // namespace lightwren::test
