/*
 * Checks how a JSON camera description is loaded and validated, and how the text of a scene file
 * is parsed. Descriptions are written to a temporary directory and loaded from there, because the
 * loader takes a path and uses it both in its error messages and to resolve relative scene files.
 * Bad input goes through one table of cases whose messages must name the offending member by its
 * full path; the remaining tests cover a file that is absent, the defaults and the accepted number
 * texts.
 */
#include "platform/camera/synthetic/synthetic_description.h"
#include "platform/error.h"
#include "support/camera_test_support.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lightwren::camera {
namespace {

using test::oneCamera;
using ::testing::HasSubstr;

// Returns the message of the load error for the given text. An accepted description gives
// "(accepted)", which contains none of the expected reasons, so the caller's checks fail with a
// readable value. Exceptions of types not derived from Error pass through and fail the test.
std::string loadError(const std::string& text) {
    lightwren::test::TempDir dir;
    dir.write("cameras.json", text);
    try {
        loadSyntheticDescription(dir.file("cameras.json"));
    } catch (const Error& error) {
        return error.message();
    }
    return "(accepted)";
}

struct BadDescription {
    const char* label;
    // An owning string, unlike the other two members, because many cases are put together at run
    // time by oneCamera.
    std::string text;
    const char* reason;
};

TEST(SyntheticDescriptionTest, RefusesMalformedOrMistypedDescriptionsNamingTheMember) {
    // Each case breaks one rule, and its reason is a part of the message, not all of it. The
    // allowed range of scene depends on the camera: with a sensor it is lux up to 1000000, so 2e6
    // is refused; without one it is luma up to 1, so 250 is. Indices count from 0, so a camera
    // with one format accepts an activeFormat "from 0 to 0". The empty id case cuts the five
    // characters of cam-1 out of an otherwise valid description.
    const std::vector<BadDescription> cases = {
        {"not JSON", "{\"cameras\": [", "is not valid JSON"},
        {"not an object", "[1, 2]", "the description must be an object"},
        {"no cameras", "{}", "cameras is missing"},
        {"cameras not a list", R"({"cameras": {}})", "cameras must be an array"},
        {"unknown top member", R"({"cameras": [], "permision": "denied"})",
         "permision is not a known member"},
        {"bad permission", R"({"cameras": [], "permission": "granted"})", "permission must be notDetermined"},
        {"bad prompt answer", R"({"cameras": [], "promptAnswer": "yes"})", "promptAnswer must be"},
        {"missing id", R"({"cameras": [{"name": "A", "formats": []}]})", "cameras[0].id is missing"},
        {"empty id", oneCamera("").replace(oneCamera("").find("cam-1"), 5, ""),
         "cameras[0].id must not be empty"},
        {"busy as text", oneCamera(R"("busy": "yes")"), "cameras[0].busy must be true or false"},
        {"unknown sensor member", oneCamera(R"("sensor": {"iso": 100})"),
         "cameras[0].sensor.iso is not a known member"},
        {"time outside its range",
         oneCamera(R"("sensor": {"maximumExposureTime": 100, "exposureTime": 250})"),
         "cameras[0].sensor.exposureTime must be from 3 to 100"},
        {"lux out of range", oneCamera(R"("sensor": {}, "scene": 2e6)"),
         "cameras[0].scene must be lux from 0 to 1000000"},
        {"luma above 1 without a sensor", oneCamera(R"("scene": 250)"),
         "cameras[0].scene must be from 0 to 1"},
        {"no formats", R"({"cameras": [{"id": "a", "name": "A", "formats": []}]})",
         "cameras[0].formats must list at least one format"},
        {"zero width",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 0, "height": 1, "minFps": 1, "maxFps": 2}]}]})",
         "cameras[0].formats[0].width must be from 1"},
        {"fractional height",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 1.5, "minFps": 1, "maxFps": 2}]}]})",
         "cameras[0].formats[0].height must be an integer"},
        {"rates reversed",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 2, "minFps": 9, "maxFps": 2}]}]})",
         "cameras[0].formats[0].maxFps must be at least minFps"},
        {"zero rate",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 2, "minFps": 0, "maxFps": 2}]}]})",
         "cameras[0].formats[0].minFps must be above 0"},
        {"rate missing",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 2, "minFps": 1}]}]})",
         "needs both minFps and maxFps"},
        {"misspelt rate",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 2, "minFps": 1, "maxfps": 3}]}]})",
         "cameras[0].formats[0].maxfps is not a known member"},
        {"unknown pixel format", oneCamera(R"("pixelFormats": ["NV12"])"),
         "cameras[0].pixelFormats[0] must be"},
        {"repeated pixel format", oneCamera(R"("pixelFormats": ["BGRA", "BGRA"])"), "repeats a pixel format"},
        {"scene too bright", oneCamera(R"("scene": 1.5)"), "cameras[0].scene must be from 0 to 1"},
        {"scene wrong type", oneCamera(R"("scene": true)"),
         "cameras[0].scene must be a number from 0 to 1 or the path"},
        {"unknown exposure", oneCamera(R"("exposureModes": ["auto"])"),
         "cameras[0].exposureModes[0] must be"},
        {"exposure not offered", oneCamera(R"("exposureModes": ["continuous"], "exposureMode": "locked")"),
         "cameras[0].exposureMode must be one of the camera's exposureModes"},
        {"active format out of range", oneCamera(R"("activeFormat": 1)"),
         "cameras[0].activeFormat must be from 0 to 0"},
        {"unknown failure", oneCamera(R"("failures": {"lockk": "x"})"),
         "cameras[0].failures.lockk is not a known member"},
        {"lock count without lock", oneCamera(R"("failures": {"lockSucceedsFirst": 1})"),
         "needs a lock error text"},
        {"repeated id",
         R"({"cameras": [{"id": "a", "name": "A", "formats": [{"width": 2, "height": 2, "minFps": 1, "maxFps": 2}]},
                                        {"id": "a", "name": "B", "formats": [{"width": 2, "height": 2, "minFps": 1, "maxFps": 2}]}]})",
         "cameras[1].id repeats the id of an earlier camera"},
    };
    for (const auto& bad : cases) {
        // Every message must have three parts: the fixed prefix, the file's name and the reason.
        // EXPECT lets the remaining cases run after a mismatch, and the label tells which one
        // failed.
        const std::string error = loadError(bad.text);
        EXPECT_THAT(error, HasSubstr(bad.reason)) << bad.label;
        EXPECT_THAT(error, HasSubstr("Synthetic camera description ")) << bad.label;
        EXPECT_THAT(error, HasSubstr("cameras.json")) << bad.label;
    }
}

TEST(SyntheticDescriptionTest, MissingFileIsAClearError) {
    lightwren::test::TempDir dir;
    try {
        // The directory exists but nothing was written to it, so the failure is the missing file
        // alone. The message has to name the file and say that it cannot be read, which sets it
        // apart from invalid JSON.
        loadSyntheticDescription(dir.file("absent.json"));
        FAIL() << "accepted a missing file";
    } catch (const Error& error) {
        EXPECT_THAT(error.message(), HasSubstr("absent.json: cannot be read"));
    }
}

TEST(SyntheticDescriptionTest, FillsDefaultsAndResolvesSceneFilesBesideTheDescription) {
    lightwren::test::TempDir dir;
    // The description sets a scene and leaves permission, exposure and pixel formats out, so the
    // values checked below for those are defaults.
    dir.write("cameras.json", oneCamera(R"("scene": "light.txt")"));
    const auto description = loadSyntheticDescription(dir.file("cameras.json"));
    EXPECT_EQ(description.permission, PermissionStatus::Authorized);
    EXPECT_EQ(description.promptAnswer, PromptAnswer::Grant);
    ASSERT_EQ(description.cameras.size(), 1u);
    const auto& camera = description.cameras.front();
    EXPECT_FALSE(camera.busy);
    EXPECT_TRUE(camera.continuousSupported);
    EXPECT_TRUE(camera.lockedSupported);
    EXPECT_EQ(camera.exposureMode, ExposureMode::ContinuousAuto);
    EXPECT_EQ(camera.pixelFormats, (std::vector<FourCC>{pixelFormat420v, pixelFormat420f, pixelFormatBGRA}));
    // Without a list of its own, the photo output offers the same formats in the same order as the
    // video output.
    EXPECT_EQ(camera.photoPixelFormats, camera.pixelFormats);
    // The scene holds either a number or a path, and std::get throws if it is not the path. The
    // relative name must resolve beside the description file, whatever the working directory is.
    EXPECT_EQ(std::get<std::filesystem::path>(camera.scene), dir.file("light.txt"));
}

TEST(SyntheticDescriptionTest, SceneFileTextIsOneNumberFromZeroToOne) {
    // Whitespace around the number is accepted, so a file that ends in a newline, as editors write
    // it, still reads as its number. Both ends of the range, 0 and 1, are valid.
    EXPECT_EQ(parseSceneText("0.25\n"), 0.25);
    EXPECT_EQ(parseSceneText("  1 "), 1.0);
    EXPECT_EQ(parseSceneText("0"), 0.0);
    // Covers empty and blank text, words, values just outside the range, a second number and a
    // decimal comma. "nan" needs its own refusal: common number parsers accept it, and a test for
    // below 0 or above 1 is false for it, so a range check written that way would let it through.
    for (const char* bad : {"", "\n", "bright", "1.01", "-0.1", "0.5 0.6", "nan", "0,5"}) {
        EXPECT_EQ(parseSceneText(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace lightwren::camera
