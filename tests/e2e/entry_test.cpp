// Runs the built executable: exit status, stderr text and the report written.

#include "platform/json_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lightwren {
namespace {

using test::runLightwren;

TEST(EntryTest, OptionErrorsGoToStandardErrorWithStatusOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The expected texts are compared whole. A bare unknown word gets the list of commands, while
    // an unknown word with dashes gets the usual hint; "--help=all" counts as unknown because
    // --help takes no value. Two seconds falls below the accepted range of 5 to 300.
    const std::vector<Case> cases{
        {{"camera"}, "Gunakan inspect, baseline, sample, authorize, atau worker.\n"},
        {{"--camera"},
         "lightwren: unknown option '--camera'\nTry 'lightwren --help' for more information.\n"},
        {{"--help=all"},
         "lightwren: unknown option '--help=all'\nTry 'lightwren --help' for more information.\n"},
        {{"inspect", "--ui-smoke"}, "Nilai --ui-smoke belum diisi.\n"},
        {{"baseline", "--seconds", "2"}, "Durasi harus 5–300 detik.\n"},
        {{"sample"}, "Pilih kamera secara eksplisit dengan --camera NAMA.\n"},
    };
    for (const auto& c : cases) {
        const auto result = runLightwren(c.arguments);
        // The expected message doubles as the label that tells which case failed.
        EXPECT_EQ(result.exitStatus, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

TEST(EntryTest, AnExistingOutputIsRefusedAndLeftUntouched) {
    test::TempDir dir;
    dir.write("report.json", "precious");
    // The second path is the temporary folder itself: anything that already exists at the output
    // path is refused, not just a regular file.
    for (const auto& path : {dir.file("report.json").string(), dir.path().string()}) {
        const auto result = runLightwren({"baseline", "--seconds", "5", "--output", path});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "File laporan sudah ada; pilih nama baru agar tidak tertimpa.\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(dir.read("report.json"), "precious");
}

TEST(EntryTest, AnOutputFolderThatCannotTakeTheReportIsRefusedBeforeTheCameraIsTouched) {
    test::TempDir dir;
    // Others must reach the folder, for the case run as an unprivileged user.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    // The description names a settings file that is not created here; its absence after a run is
    // the evidence that the camera was left alone.
    dir.write("cameras.json",
              R"({"cameras": [{"id": "d", "name": "Desk Camera", "settingsFile": "settings.json",
        "formats": [{"width": 640, "height": 480, "minFps": 1, "maxFps": 30}]}]})");
    dir.write("file", "not a folder");
    std::filesystem::create_directory(dir.file("read-only"));
    // The owner and others may list and enter the folder but not write, so creating the report is
    // the one step that fails. Both classes are needed: an ordinary user running the tests is the
    // owner, while user 65534, used when the tests run as root, falls under others.
    std::filesystem::permissions(
        dir.file("read-only"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    struct Case {
        std::string folder;
        std::string reason;
    };
    // The reasons are the system's own texts for ENOTDIR, ENOENT and EACCES.
    const std::vector<Case> cases{{"file", "Not a directory"},
                                  {"missing", "No such file or directory"},
                                  {"read-only", "Permission denied"}};
    for (const auto& c : cases) {
        const std::string folder = dir.file(c.folder).string();
        std::vector<std::string> arguments{"sample", "--camera", "Desk Camera",          "--seconds",
                                           "5",      "--output", folder + "/report.json"};
        // Root may write anywhere; the read-only folder has to be met as an ordinary user.
        std::string executable = LIGHTWREN_EXECUTABLE;
        if (geteuid() == 0) {
            // The options and the program's path go in front of the existing arguments, so the
            // command becomes setpriv, its options, lightwren, then "sample --camera ...".
            // Clearing the supplementary groups keeps root's groups from granting access.
            arguments.insert(arguments.begin(),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", LIGHTWREN_EXECUTABLE});
            executable = "/usr/bin/setpriv";
        }
        // runProgram is used instead of runLightwren because the program started may be setpriv.
        const auto result = test::runProgram(executable, arguments,
                                             {{"LIGHTWREN_CAMERAS", dir.file("cameras.json").string()}});
        EXPECT_EQ(result.exitStatus, 1) << c.folder;
        EXPECT_EQ(result.err, "Folder laporan tidak dapat ditulis: " + folder + " (" + c.reason + ").\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir.file("settings.json"))) << "the camera was set up";
    }
}

TEST(EntryTest, BaselineMeasuresItsWindowWithoutACamera) {
    // Five seconds is the shortest window the options accept, which keeps the test quick.
    const auto result = runLightwren({"baseline", "--seconds", "5"}, {{"LIGHTWREN_CAMERAS", std::nullopt}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.back(), '\n');
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["mode"], "baseline");
    EXPECT_EQ(report["captureMode"], "efficient");
    EXPECT_EQ(report["receivedFrames"], 0);
    // With no frames received, samples stays as an empty array, while the brightness and camera
    // fields are left out altogether.
    EXPECT_EQ(report["samples"], Json::array());
    EXPECT_FALSE(report.contains("lumaMean"));
    EXPECT_FALSE(report.contains("camera"));
    EXPECT_FALSE(report.contains("cameraConfigurationRestored"));
    EXPECT_EQ(report["limits"].size(), 4u);
    EXPECT_EQ(report["requestedSeconds"], 5.0);
    EXPECT_GE(report["elapsedSeconds"].get<double>(), 5.0);
    // The window must run its full five seconds and may overrun by less than one; time spent on
    // setup is reported separately.
    EXPECT_LT(report["elapsedSeconds"].get<double>(), 6.0);
    EXPECT_GE(report["setupSeconds"].get<double>(), 0.0);
    EXPECT_GT(report["processPeakRSSMiB"].get<double>(), 0.0);
    EXPECT_TRUE(report["processCPUPercentOfOneCore"].is_number());
    EXPECT_TRUE(report["lifetimeCPUSeconds"].is_number());
    // The Z suffix marks the time as UTC.
    EXPECT_TRUE(report["timestamp"].get<std::string>().ends_with("Z"));
}

TEST(EntryTest, ReportGoesToTheOutputFileWithoutNewline) {
    test::TempDir dir;
    const auto path = dir.file("baseline.json").string();
    // Baseline accepts --lock-exposure although it uses no camera, and the report then says
    // exposureRestored is true.
    const auto result = runLightwren({"baseline", "--seconds", "5", "--output", path, "--lock-exposure"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string written = dir.read("baseline.json");
    ASSERT_FALSE(written.empty());
    // On standard output the report ends with a newline, as the baseline test above checks; in the
    // file it ends with the JSON itself.
    EXPECT_NE(written.back(), '\n');
    const Json report = Json::parse(written);
    EXPECT_EQ(report["status"], "ok");
    EXPECT_EQ(report["exposureRestored"], true);
}

TEST(EntryTest, ApplicationModeFailsLoudlyWithoutTheDesktopLibrary) {
    // A copy of the executable alone in a folder: no desktop library beside it. (The built one has
    // its library and would open the window.)
    test::TempDir dir;
    const auto alone = dir.file("lightwren");
    std::filesystem::copy_file(LIGHTWREN_EXECUTABLE, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    // The empty list is a plain start without arguments. The offscreen platform set below means no
    // display is needed should Qt ever be loaded.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--ui-smoke", "/tmp/x"}, {"--display-smoke"}, {"--background"}}) {
        const auto result = test::runProgram(alone.string(), arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        // Counting newlines pins the failure to a single line of error text.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("desktop"), std::string::npos) << result.err;
    }
}

TEST(EntryTest, VersionAndHelpAreAnsweredWithoutTheDesktopLibrary) {
    test::TempDir dir;
    const auto alone = dir.file("lightwren");
    std::filesystem::copy_file(LIGHTWREN_EXECUTABLE, alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    // Only the first argument decides, as for the application's flags.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"--version", "inspect"}}) {
        const auto result = test::runProgram(alone.string(), arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, std::string("lightwren ") + LIGHTWREN_VERSION + "\n");
        EXPECT_EQ(result.err, "");
    }
    for (const auto& option : {"--help", "-h"}) {
        const auto result = test::runProgram(alone.string(), {option});
        EXPECT_EQ(result.exitStatus, 0) << option;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the help begins with this usage line.
        EXPECT_EQ(result.out.rfind("Usage: lightwren [--background]\n", 0), 0u) << result.out;
        for (const auto& named :
             {"--background", "--version", "--ui-smoke DIR", "inspect", "lightwren.ini"}) {
            EXPECT_NE(result.out.find(named), std::string::npos) << named;
        }
        EXPECT_EQ(result.err, "") << option;
    }
    // Behind a command, --version is an ordinary argument and is refused. The space in the text
    // searched for below matters: it would match the version line and also the hint "Try
    // 'lightwren --help'", so neither may appear.
    const auto later = runLightwren({"inspect", "--version"});
    EXPECT_EQ(later.exitStatus, 1);
    EXPECT_EQ(later.out, "");
    EXPECT_EQ(later.err.find("lightwren "), std::string::npos) << later.err;
}

} // namespace
} // namespace lightwren
