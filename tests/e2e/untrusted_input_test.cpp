// The built probe against camera descriptions and scenes that would hang it, flood it or break its
// report: each ends in the probe's own error report, naming the description.

#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lightwren {
namespace {

using test::runLightwren;

// Empty output is recorded with the program's error text before parsing throws, so the failure
// shows why there was no report. It is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
Json reportOf(const test::ProgramResult& result) {
    EXPECT_FALSE(result.out.empty()) << result.err;
    return Json::parse(result.out);
}

TEST(UntrustedInputTest, ABadDescriptionEndsInAnErrorNamingIt) {
    test::TempDir dir;
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(mkfifo(dir.file("pipe.json").c_str(), 0600), 0);
    // 1e400 is well-formed JSON but beyond the largest double, about 1.8e308.
    dir.write("overflow.json", R"({"cameras": [], "promptDelaySeconds": 1e400})");
    // The padding is whitespace, so the text stays valid JSON and only its size can be refused: 15
    // bytes of JSON plus 1,048,576 spaces, just over 1 MiB.
    dir.write("large.json", R"({"cameras": []})" + std::string(1024 * 1024, ' '));
    // A folder name cut inside a character: the error names it with U+FFFD in that place.
    const std::string cut = "kamera-\xC3";
    // 0xC3 opens a two-byte UTF-8 sequence, and the slash that follows it in the path cannot
    // complete it. Linux accepts such a name because file names there are plain bytes.
    std::filesystem::create_directory(dir.file(cut));
    dir.write(cut + "/cameras.json", R"({"cameras": 5})");
    struct Case {
        std::string path;
        std::string problem;
    };
    // Each path is repeated word for word in the expected error. /dev/zero stands for input
    // without an end, where reading up to the end of the file would never finish.
    const std::vector<Case> cases{
        {dir.file("pipe.json").string(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.file("overflow.json").string(),
         "is not valid JSON ([json.exception.out_of_range.406] number overflow "
         "parsing '1e400')"},
        {dir.file("large.json").string(), "is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        const auto result = runLightwren({"inspect"}, {{"LIGHTWREN_CAMERAS", c.path}});
        EXPECT_EQ(result.exitStatus, 1) << c.path;
        EXPECT_EQ(reportOf(result)["error"], "Synthetic camera description " + c.path + ": " + c.problem);
    }
    const auto result =
        runLightwren({"inspect"}, {{"LIGHTWREN_CAMERAS", dir.file(cut + "/cameras.json").string()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    // EF BF BD is U+FFFD in UTF-8. The stray byte must be replaced before the report is written,
    // since JSON text has to be valid UTF-8 and reportOf would fail to parse it otherwise.
    EXPECT_EQ(reportOf(result)["error"], "Synthetic camera description " + dir.path().string() +
                                             "/kamera-\xEF\xBF\xBD/cameras.json: cameras must be an array");
}

TEST(UntrustedInputTest, AScenePipeGivesFramesWithoutAnImageInsteadOfHanging) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("scene").c_str(), 0600), 0);
    // The description itself is valid here; only the scene it points to, the pipe beside it,
    // cannot be read as an ordinary file. The failure therefore shows up later, as a run with 0
    // usable samples.
    dir.write("cameras.json", R"({"cameras": [{"id": "d", "name": "Desk Camera", "scene": "scene",
        "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
    const auto result = runLightwren({"worker", "--camera", "Desk Camera"},
                                     {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(reportOf(result)["error"], "Frame tidak cukup: hanya 0 sampel. Hasil tidak sah.");
}

TEST(UntrustedInputTest, TheLargestDocumentedFrameSizeDelivers) {
    // 16384 x 16384 is 268,435,456 pixels, so a BGRA frame at four bytes a pixel takes 1 GiB. Each
    // format runs in its own capture mode, reference for BGRA and efficient for 420f.
    for (const std::string format : {"420f", "BGRA"}) {
        test::TempDir dir;
        dir.write("cameras.json", R"({"cameras": [{"id": "d", "name": "Desk Camera", "scene": 0.3,
            "pixelFormats": [")" + format +
                                      R"("],
            "formats": [{"width": 16384, "height": 16384, "minFps": 1, "maxFps": 30}]}]})");
        const auto result = runLightwren({"sample", "--camera", "Desk Camera", "--seconds", "5",
                                          "--capture-mode", format == "BGRA" ? "reference" : "efficient"},
                                         {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}});
        ASSERT_EQ(result.exitStatus, 0) << format << result.out;
        const Json report = reportOf(result);
        EXPECT_EQ(report["outputWidth"], 16384);
        EXPECT_EQ(report["outputHeight"], 16384);
        // The scene is an even 0.3, so the mean must come out the same at full size. The tolerance
        // of 0.01 leaves room for 8-bit rounding, where one step is about 0.004.
        EXPECT_NEAR(report["lumaMean"].get<double>(), 0.3, 0.01);
    }
}

} // namespace
} // namespace lightwren
