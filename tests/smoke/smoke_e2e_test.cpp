// Both self-checks through the built executable, as CI runs them: the UI check under Xvfb and the
// offscreen platform with no camera, the display check against the desk fixture's two monitors
// through the real lightwren-ddc and monitors on emulated buses.

#include "display/display_fixture.h"
#include "display/edid.h"
#include "platform/json_text.h"
#include "support/emulated_buses.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QImage>
#include <QString>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace lightwren::test {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

// Absolute paths, so PATH plays no part in finding these programs. Tests that use the "xcb"
// platform need xvfb-run to be installed, while the one weston test looks for its program first
// and skips itself when it is absent.
constexpr const char* xvfbRun = "/usr/bin/xvfb-run";
constexpr const char* weston = "/usr/bin/weston";

// Debian's weston with its headless back end: a Wayland compositor with no seat and no screen, on a
// runtime folder of its own. Gone with the object.
class HeadlessWeston {
public:
    // Blocks until the compositor listens or ten seconds have passed. A timeout does not throw: it
    // leaves ready false, so a test must check ready before it starts a client.
    HeadlessWeston() {
        // A Wayland runtime folder should be open to its owner only. Called without an option,
        // permissions() replaces the whole mode, so this sets 0700 whatever the folder was created
        // with.
        fs::permissions(runtime.path(), fs::perms::owner_all);
        // The socket is given as a bare name, which weston creates inside XDG_RUNTIME_DIR. An idle
        // time of 0 turns off the idle timeout, so the output does not go to sleep during a long
        // run.
        compositor = std::make_unique<StartedProgram>(
            weston,
            std::vector<std::string>{"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
            Environment{{"XDG_RUNTIME_DIR", runtime.path().string()}});
        // The socket file is the sign that clients can connect. A client started earlier would
        // find no compositor and fail.
        ready = waitUntil([&] { return fs::exists(runtime.file(socket)); }, std::chrono::seconds(10));
    }
    // This body runs before any member is destroyed, so weston still has its runtime folder while
    // it shuts down. The wait is bounded at five seconds, so a compositor that ignores SIGTERM
    // cannot hold the test here.
    ~HeadlessWeston() {
        compositor->signal(SIGTERM);
        compositor->waitFor(std::chrono::seconds(5));
    }
    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    // A client's view of it: its socket, and no X server to fall back on.
    void addTo(Environment& environment) const {
        // A client joins the folder and the socket name into one path, so these two entries belong
        // together. They overwrite what the map already holds, so call this after the other
        // settings are in place.
        environment["XDG_RUNTIME_DIR"] = runtime.path().string();
        environment["WAYLAND_DISPLAY"] = socket;
        environment["DISPLAY"] = std::nullopt;
        // Nothing the user would have to set.
        environment["QT_IM_MODULE"] = std::nullopt;
    }

    // Declared before compositor and therefore destroyed after it: the folder must outlast the
    // program that uses it.
    TempDir runtime;
    const std::string socket = "wayland-lightwren";
    std::unique_ptr<StartedProgram> compositor;
    bool ready = false;
};
// Compared as a whole, including the final newline, so any change to the application's wording has
// to be made here too.
const std::string resultText =
    "PASS: idle launch, missing-camera guard, empty measurements, four native window renders. No camera "
    "capture.\n";

// A machine with no camera and the desk's monitors on emulated buses, with settings in a throw-away
// home.
class SmokeWorld {
public:
    SmokeWorld() {
        // The camera list is valid but empty, and permission is granted, so a missing camera is
        // the only reason for not measuring.
        home.write("no-cameras.json", R"({"permission": "authorized", "cameras": []})");
        // The arguments are bus, current brightness and maximum. 60 of 100 here is the 0.6 that
        // the display summary reports, and 30 of 100 is its 0.3.
        monitors.add(7, 60, 100); // DP-1
        monitors.add(4, 30, 100); // HDMI-A-1
    }

    // Starts from the variables that lead to the emulated buses and adds paths inside home, so a
    // run uses neither real monitors nor the tester's own settings. The map is returned by value,
    // and tests may alter their copy before a launch.
    Environment environment(const std::string& platform) const {
        Environment values = monitors.environment();
        values["XDG_CONFIG_HOME"] = home.path().string();
        // Only named, not created. The display test relies on this: if the folder exists
        // afterwards, the application wrote to it.
        values["XDG_STATE_HOME"] = (home.path() / "state").string();
        values["LIGHTWREN_CAMERAS"] = home.file("no-cameras.json").string();
        values["LIGHTWREN_BRIGHTNESS_TOOL"] = std::nullopt; // the lightwren-ddc beside the executable
        values["QT_QPA_PLATFORM"] = platform;
        return values;
    }

    // Under Xvfb when the platform is "xcb".
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& platform) const {
        if (platform != "xcb") {
            return runLightwren(arguments, environment(platform));
        }
        // With -a, xvfb-run picks a free display number, so runs at the same time do not collide.
        // The executable becomes its first argument, the rest follow unchanged, and the program's
        // exit status is passed back.
        std::vector<std::string> wrapped{"-a", LIGHTWREN_EXECUTABLE};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return runProgram(xvfbRun, wrapped, environment(platform));
    }

    TempDir home;
    DeskMonitors monitors;
};

std::string describe(const ProgramResult& result) {
    return "status " + std::to_string(result.exitStatus) + ", stderr: " + result.err;
}

// Call this only after a run that ended with status 0: iterating a missing directory, or asking
// the size of a missing file, throws instead of reporting a failed expectation.
void expectRenders(const fs::path& directory) {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        files.insert(entry.path().filename().string());
    }
    // Comparing whole sets makes a stray extra file fail just as a missing one does.
    EXPECT_EQ(files, (std::set<std::string>{"overview-light.png", "overview-dark.png", "readings.png",
                                            "preferences.png", "result.txt"}));
    EXPECT_EQ(readFile(directory / "result.txt"), resultText);
    for (const char* name : {"overview-light.png", "overview-dark.png", "readings.png", "preferences.png"}) {
        // There are no reference images, so fonts and drawing back ends may differ. A page passes
        // when its file is larger than 5000 bytes, decodes, and is at least 600 pixels wide.
        EXPECT_GT(fs::file_size(directory / name), 5000u) << name;
        const QImage image(QString::fromStdString((directory / name).string()));
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GE(image.width(), 600) << name;
    }
    // If the switch to dark had no effect, both files would hold the same picture and this would
    // fail.
    EXPECT_NE(readFile(directory / "overview-light.png"), readFile(directory / "overview-dark.png"));
}

TEST(UISmokeRun, RendersThePagesUnderXvfbAndOffscreen) {
    for (const std::string platform : {"xcb", "offscreen"}) {
        SCOPED_TRACE(platform);
        SmokeWorld world;
        // None of these three levels exists yet, so the run also shows that the application
        // creates missing parent folders.
        const fs::path out = world.home.path() / "renders" / platform / "deep";
        const auto result = world.run({"--ui-smoke", out.string()}, platform);
        ASSERT_EQ(result.exitStatus, 0) << describe(result);
        EXPECT_EQ(result.err.find("UI smoke failed"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        expectRenders(out);
        // No monitor was touched.
        EXPECT_EQ(world.monitors.state(7).first, 60);
        EXPECT_EQ(world.monitors.state(4).first, 30);
    }
}

// The window comes up on a camera description it cannot use: no camera, and the check passes.
TEST(UISmokeRun, ABrokenCameraDescriptionLeavesTheWindowWithoutCameras) {
    // The first text breaks off and fails to parse. The second is well-formed JSON, but its camera
    // has only an id, so it gets past the parser and fails on its content.
    for (const char* contents : {"{\"cameras\": [", "{\"cameras\": [{\"id\": \"a\"}]}"}) {
        SCOPED_TRACE(contents);
        SmokeWorld world;
        // Replaces the valid list that SmokeWorld wrote. LIGHTWREN_CAMERAS already points to this
        // file, so the environment needs no change.
        world.home.write("no-cameras.json", contents);
        const fs::path out = world.home.path() / "renders";
        const auto result = world.run({"--ui-smoke", out.string()}, "offscreen");
        ASSERT_EQ(result.exitStatus, 0) << describe(result);
        // The C++ runtime prints this word when an exception goes uncaught.
        EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
        expectRenders(out);
    }
}

// Wayland is the default session of Debian 12's GNOME and of KDE Plasma 6: the window runs there
// natively, chosen by Qt itself or asked for, with nothing else set.
TEST(UISmokeRun, RendersThePagesUnderHeadlessWeston) {
    if (!fs::exists(weston)) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps.sh installs it)";
    }
    HeadlessWeston compositor;
    // Weston's own error output is the message here, since a compositor that did not start
    // explains itself only there.
    ASSERT_TRUE(compositor.ready) << compositor.compositor->errorOutput();
    // One compositor serves both rounds: first the platform is named, then the variable is absent
    // and Qt has to find Wayland from the session.
    for (const std::optional<std::string>& platform :
         {std::optional<std::string>("wayland"), std::optional<std::string>()}) {
        SCOPED_TRACE(platform.value_or("chosen by Qt"));
        SmokeWorld world;
        Environment environment = world.environment(platform.value_or(""));
        // environment() takes a plain string and cannot express an absent variable, so the
        // optional itself is stored over its entry.
        environment["QT_QPA_PLATFORM"] = platform;
        environment["XDG_SESSION_TYPE"] = "wayland";
        environment["QT_LOGGING_RULES"] = "lightwren.renderer.debug=true";
        compositor.addTo(environment);
        const fs::path out = world.home.path() / "renders";
        const auto result = runLightwren({"--ui-smoke", out.string()}, environment);
        ASSERT_EQ(result.exitStatus, 0) << describe(result);
        expectRenders(out);
        // Qt names the plugin when it tries X11 and fails, so the word would show that Wayland was
        // not the direct choice.
        EXPECT_EQ(result.err.find("xcb"), std::string::npos) << result.err;
    }
}

TEST(UISmokeRun, UnderXvfbTheWindowDrawsInSoftwareUnlessTheUserChose) {
    struct Case {
        const char* name;
        std::optional<std::string> backend;
        // A part of the line expected on stderr. The first case's text stops after "llvmpipe", so
        // whatever the driver adds behind it does not matter.
        const char* logged;
    };
    // Xvfb's OpenGL is always Mesa's software rasterizer.
    for (const auto& c :
         {Case{"chosen", std::nullopt, "Qt Quick renderer: software (OpenGL renderer is llvmpipe"},
          Case{"user's", std::string("software"), "Qt Quick renderer: as set in the environment"}}) {
        SCOPED_TRACE(c.name);
        SmokeWorld world;
        const fs::path out = world.home.path() / "renders";
        Environment environment = world.environment("xcb");
        // The renderer choice is a debug message, so its category is switched on for the test to
        // read it.
        environment["QT_LOGGING_RULES"] = "lightwren.renderer.debug=true";
        environment["QT_QUICK_BACKEND"] = c.backend;
        // Cleared in both cases, so a value inherited from the tester's shell cannot count as the
        // user's choice.
        environment["QSG_RHI_BACKEND"] = std::nullopt;
        const auto result =
            runProgram(xvfbRun, {"-a", LIGHTWREN_EXECUTABLE, "--ui-smoke", out.string()}, environment);
        ASSERT_EQ(result.exitStatus, 0) << describe(result);
        EXPECT_NE(result.err.find(c.logged), std::string::npos) << result.err;
        expectRenders(out);
    }
}

TEST(UISmokeRun, TwoChecksAtOnceBothPass) {
    SmokeWorld world;
    const fs::path first = world.home.path() / "first";
    const fs::path second = world.home.path() / "second";
    // launch::async forces a second thread. Under the default policy the call might be deferred
    // until get(), and the two checks would run one after the other. They share settings and
    // monitors but write to separate folders.
    auto other = std::async(std::launch::async, [&] {
        return world.run({"--ui-smoke", second.string()}, "offscreen");
    });
    const auto result = world.run({"--ui-smoke", first.string()}, "offscreen");
    const auto otherResult = other.get();
    ASSERT_EQ(result.exitStatus, 0) << describe(result);
    ASSERT_EQ(otherResult.exitStatus, 0) << describe(otherResult);
    expectRenders(first);
    expectRenders(second);
}

// Every monitor is driven through the one `lightwren-ddc serve`, which leaves with the application.
TEST(DisplaySmokeRun, DimsAndRestoresTheDeskMonitorsThroughOneHelper) {
    SmokeWorld world;
    const fs::path out = world.home.path() / "display" / "out";
    const auto result = world.run({"--display-smoke", out.string()}, "offscreen");
    ASSERT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_EQ(result.err.find("Display smoke failed"), std::string::npos) << result.err;

    const std::string text = readFile(out / "displays.json");
    const Json summary = Json::parse(text);
    // Parsing and serializing again must give back the same text plus one newline, which pins the
    // file's formatting without spelling it out here.
    EXPECT_EQ(text, json_text::serialize(summary) + "\n");
    EXPECT_EQ(summary["status"], "ok");
    EXPECT_EQ(summary["displayCount"], 2);
    EXPECT_EQ(summary["original"], (Json{{deskLeftId, 0.6}, {deskRightId, 0.3}}));
    // Both values are two thirds of the originals: 0.6 becomes 0.4 and 0.3 becomes 0.2. They are
    // compared exactly, with no tolerance.
    EXPECT_EQ(summary["dimmed"], (Json{{deskLeftId, 0.4}, {deskRightId, 0.2}}));
    EXPECT_EQ(summary["restored"], (Json{{deskLeftId, 0.6}, {deskRightId, 0.3}}));
    EXPECT_EQ(summary["cameraUsed"], false);
    EXPECT_EQ(summary["excludedMonitorStayedManual"], true);
    EXPECT_EQ(summary["monitorReenabled"], true);
    // Read from the emulated monitors in their own units, so the restore is proved independently
    // of what the summary claims.
    EXPECT_EQ(world.monitors.state(7).first, 60);
    EXPECT_EQ(world.monitors.state(4).first, 30);
    // It kept its own restore journal: the user's state directory was never touched.
    EXPECT_FALSE(fs::exists(world.home.path() / "state"));
    EXPECT_TRUE(
        allEnded(world.monitors.environment().at("LIGHTWREN_EMULATED_I2C").value(), std::chrono::seconds(5)));
}

// The display check run by the application on emulated buses, through its one `lightwren-ddc serve`;
// its summary, once it passed and every program on the buses has ended.
Json displaySmokeOn(const EmulatedBuses& buses) {
    TempDir home;
    home.write("no-cameras.json", R"({"permission": "authorized", "cameras": []})");
    // The same settings as SmokeWorld's, built by hand because that class brings its own two
    // monitors.
    Environment environment = buses.environment();
    environment["XDG_CONFIG_HOME"] = home.path().string();
    environment["XDG_STATE_HOME"] = (home.path() / "state").string();
    environment["LIGHTWREN_CAMERAS"] = home.file("no-cameras.json").string();
    environment["LIGHTWREN_BRIGHTNESS_TOOL"] = std::nullopt;
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path out = home.path() / "out";
    const auto result = runLightwren({"--display-smoke", out.string()}, environment);
    // The assertion has to be an EXPECT, as gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(result.exitStatus, 0) << describe(result);
    EXPECT_TRUE(allEnded(buses.environment().at("LIGHTWREN_EMULATED_I2C").value(), std::chrono::seconds(5)));
    // A failed run yields a null value, so a summary that may not exist is not opened.
    return result.exitStatus == 0 ? Json::parse(readFile(out / "displays.json")) : Json();
}

// Behind an adapter that sends no EDID: found by its connector, dimmed and restored like the other.
TEST(DisplaySmokeRun, DimsAndRestoresAMonitorWithoutItsEdid) {
    // The bus is left at its default, which is 3, as the brightness check at the end shows.
    EmulatedMonitor left;
    left.edid = edidBytes("dell-a");
    left.brightness = 60;
    // Its edid stays unset, which is what makes this the monitor without one.
    EmulatedMonitor right;
    right.bus = 4;
    right.connector = "card0-HDMI-A-1";
    right.brightness = 30;
    const EmulatedBuses buses({left, right});
    // The expected id comes from the application's own function, given no EDID and the connector,
    // so the test does not depend on how such ids are formed.
    const std::string rightId = identifyConnectedMonitor({}, right.connector).id;
    const Json summary = displaySmokeOn(buses);
    EXPECT_EQ(summary["original"], (Json{{deskLeftId, 0.6}, {rightId, 0.3}}));
    EXPECT_EQ(summary["restored"], (Json{{deskLeftId, 0.6}, {rightId, 0.3}}));
    EXPECT_EQ(buses.brightness(3), 60);
    EXPECT_EQ(buses.brightness(4), 30);
}

TEST(DisplaySmokeRun, ADimMonitorIsRefusedBeforeAnyChange) {
    SmokeWorld world;
    // Adding bus 4 again replaces its brightness of 30 with 8, which is 8% and below the limit of
    // 10%. The other monitor at 60% would qualify, yet the whole run is refused.
    world.monitors.add(4, 8, 100);
    const fs::path out = world.home.path() / "out";
    const auto result = world.run({"--display-smoke", out.string()}, "offscreen");
    EXPECT_EQ(result.exitStatus, 1) << describe(result);
    EXPECT_NE(
        result.err.find("Display smoke failed: This dimming test needs initial brightness above 10%.\n"),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(out / "displays.json"));
    EXPECT_EQ(world.monitors.state(7).first, 60);
    EXPECT_EQ(world.monitors.state(4).first, 8);
}

TEST(SmokeRun, AWrongArgumentCountEndsWithStatusTwoAndNoOutput) {
    SmokeWorld world;
    // Each flag takes exactly one directory, so both none and two are tried.
    const std::vector<std::vector<std::string>> cases{
        {"--ui-smoke"}, {"--ui-smoke", "a", "b"}, {"--display-smoke"}, {"--display-smoke", "a", "b"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + " with " + std::to_string(arguments.size() - 1) + " more");
        const auto result = world.run(arguments, "offscreen");
        EXPECT_EQ(result.exitStatus, 2) << describe(result);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(world.home.path() / "a"));
    }
}

TEST(SmokeRun, FailuresPrintOneLineAndEndWithStatusOne) {
    SmokeWorld world;
    // A regular file cannot have children, so creating a folder below it fails with ENOTDIR,
    // whatever rights the tester has.
    world.home.write("plain", "");
    const std::string below = (world.home.path() / "plain" / "out").string();
    for (const auto& [flag, prefix] : std::vector<std::pair<std::string, std::string>>{
             {"--ui-smoke", "UI smoke failed: "}, {"--display-smoke", "Display smoke failed: "}}) {
        SCOPED_TRACE(flag);
        const auto result = world.run({flag, below}, "offscreen");
        EXPECT_EQ(result.exitStatus, 1) << describe(result);
        // With the usual system text, the first case looks for "UI smoke failed: Not a directory"
        // followed by a newline.
        EXPECT_NE(result.err.find(prefix + std::strerror(ENOTDIR) + "\n"), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace lightwren::test
