/*
 * Checks the way from a tool's text output to a brightness level on a monitor. The conversions
 * between text and fraction are called directly, while the control tests send requests through a
 * helper process to emulated monitors and then compare the returned fraction with the level the
 * bus holds. The tool path and the emulated buses reach the code through environment variables, so
 * these are set before the calls they should affect. Failures are judged by the message of the
 * thrown Error.
 */
#include "display/brightness_helper.h"
#include "display/brightness_tool.h"
#include "display/display_control.h"
#include "display_fixture.h"
#include "platform/error.h"
#include "platform/own_executable.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;
using test::TempDir;

constexpr const char* installMessage = "Install ddcutil to control an external monitor.";
constexpr const char* rangeMessage = "Display brightness must be between 0% and 100%.";
constexpr const char* unreadableMessage =
    "Could not read this display's brightness. Check that DDC/CI is on in "
    "the monitor's menu.";

// This id belongs to the emulated monitor on bus 7, which is why the tests look at state(7) after
// using it.
const DisplayChoice monitor{"2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53", "DELL U2723QE"};

// Turns a thrown Error into its text so that table cases can compare it directly. A call that
// succeeds yields "no error", which matches none of the expected messages; other exception types
// pass through.
std::string errorOf(const DisplayChoice& display, std::optional<double> set) {
    try {
        DisplayControl::brightness(display, set);
    } catch (const Error& error) {
        return error.message();
    }
    return "no error";
}

// The desk's two monitors on emulated buses, driven through the real helper.
class EmulatedDesk {
public:
    EmulatedDesk() {
        monitors.add(7, 30, 100);
        monitors.add(4, 255, 255);
        for (const auto& [name, value] : monitors.environment()) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
        environment_.push_back(
            std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE));
        // Adding the monitors came before these variables were set, so a helper already running
        // still has the old environment. Restarting it last makes it see both the emulated buses
        // and the tool path.
        test::restartThisProcessHelper();
    }

    test::DeskMonitors monitors;

private:
    // Declared after monitors and therefore destroyed first: the variables get their earlier
    // values back while the emulated desk still exists.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

TEST(ParseBrightnessTest, AcceptsExactlyOneFraction) {
    // Compared with exact equality, so parsing must give the nearest double, as with
    // 0.30000000000000004. Surrounding white space may be ASCII or Unicode, and a sign or exponent
    // is allowed.
    const std::pair<const char*, double> accepted[] = {
        {"0.42\n", 0.42},
        {" 1 ", 1.0},
        {"0", 0.0},
        {"1.0", 1.0},
        {"+0.5", 0.5},
        {"5e-1", 0.5},
        {"0.30000000000000004", 0.30000000000000004},
        {"\t0.25\r\n\n", 0.25},
        {"\xC2\xA0"
         "0.3\xE2\x80\xA8",
         0.3}, // no-break space, line separator
        {"\xE3\x80\x80"
         "0.7\xC2\x85",
         0.7}, // ideographic space, next line
    };
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(DisplayControl::parseBrightness(text), value) << text;
    }
    // Negative zero compares equal to 0.0, so the check holds for either sign of zero in the
    // result.
    const double negativeZero = DisplayControl::parseBrightness("-0");
    EXPECT_EQ(negativeZero, 0.0);
}

TEST(ParseBrightnessTest, RejectsAnythingElse) {
    // Covers percentages, two numbers in one text, non-finite values, values just outside 0 to 1,
    // hex, doubled signs, a decimal comma and an unfinished exponent. "0.5\xC2" ends in the first
    // byte of a two-byte character, and 1e400 is too large for a double.
    const char* rejected[] = {
        "",     "  \n", "42",      "42%",          "0.5%",  "0.5 nits", "0.5\n0.6", "nan",
        "inf",  "-inf", "-0.01",   "1.0000001",    "0x0.8", "++0.5",    "+-0.5",    "0,5",
        "0.5e", "zero", "0.5\xC2", "\xEF\xBF\xBD", "1e400", "--0",
    };
    for (const char* text : rejected) {
        try {
            DisplayControl::parseBrightness(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), unreadableMessage) << text;
        }
    }
    // An embedded NUL is a character too.
    EXPECT_THROW(DisplayControl::parseBrightness(std::string_view("0.5\0", 4)), Error);
}

TEST(TargetTextTest, WritesTheShortestTextThatReadsBack) {
    // Whole values keep a ".0", and 0.1 + 0.2 needs all 17 digits to read back as the same double.
    // Exponent form appears below 0.0001: 5e-05 uses it, 0.00012 does not.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-05, "5e-05"},
        {1.234e-05, "1.234e-05"},
        {0.0001, "0.0001"},
        {0.0003, "0.0003"},
        {0.00012, "0.00012"},
        {0.75, "0.75"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(DisplayControl::targetText(value), text);
        // Checks the table itself: the expected text must read back as exactly the value beside
        // it.
        EXPECT_EQ(std::strtod(text, nullptr), value) << text;
    }
}

TEST(BrightnessToolTest, DefaultsToLightwrenDdcBesideTheExecutable) {
    ScopedEnvironment unset("LIGHTWREN_BRIGHTNESS_TOOL", std::nullopt);
    const auto executable = ownExecutablePath();
    ASSERT_TRUE(executable);
    EXPECT_EQ(brightnessToolPath(), (fs::path(*executable).parent_path() / "lightwren-ddc").string());

    // Nested in the scope of the unset variable. Locals are destroyed in reverse order, so this
    // one returns the variable to unset and the outer one then brings back the value from before
    // the test.
    ScopedEnvironment set("LIGHTWREN_BRIGHTNESS_TOOL", "/opt/tools/brightness");
    EXPECT_EQ(brightnessToolPath(), "/opt/tools/brightness");
}

TEST(DisplayControlTest, SetsThroughTheHelperAndChecksWhatItWrote) {
    EmulatedDesk desk;
    struct Case {
        double target;
        int level; // of 100
        double answer;
    };
    // The monitor's maximum is 100, so the target is scaled to a whole level and the answer is
    // that level divided by 100. For example 0.625 gives 62.5, rounded to 63 and answered as 0.63,
    // while 5e-05 gives 0.005 and ends at level 0.
    const Case cases[] = {
        {0.5, 50, 0.5},       {1.0, 100, 1.0}, {0.0, 0, 0.0},     {-0.0, 0, 0.0},
        {0.1 + 0.2, 30, 0.3}, {5e-05, 0, 0.0}, {0.625, 63, 0.63}, {0.624, 62, 0.62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(DisplayControl::brightness(monitor, c.target), c.answer);
        EXPECT_EQ(desk.monitors.state(7).first, c.level);
        // A plain read must agree with what the set call answered, so the answer reflects the
        // stored level and not the requested target.
        EXPECT_EQ(DisplayControl::brightness(monitor, std::nullopt), c.answer);
    }
}

TEST(DisplayControlTest, RefusesBeforeAskingTheMonitor) {
    EmulatedDesk desk;
    // Were this id ever run by a shell, touch would create the file whose absence is checked at
    // the end.
    const DisplayChoice notAnId{"$(touch /tmp/lightwren-pwned); rm -rf ~", "Evil"};
    // Gets the range message below, which shows that a lower-case id passes the id check.
    const DisplayChoice lowerCase{"2df0a1d7-a485-5ce7-b2d6-0f388a3e7a53", "DELL U2723QE"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        DisplayChoice display;
        std::optional<double> target;
        const char* message;
    };
    const Case cases[] = {
        {notAnId, std::nullopt, installMessage},
        {notAnId, 0.5, installMessage},
        {{"", ""}, std::nullopt, installMessage},
        {{"2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A5", ""}, std::nullopt, installMessage},
        {notAnId, nan, installMessage}, // the id is checked before the target
        {monitor, nan, rangeMessage},
        {monitor, infinity, rangeMessage},
        {monitor, -infinity, rangeMessage},
        {monitor, 1.2, rangeMessage},
        {monitor, -0.01, rangeMessage},
        {lowerCase, 1.0000001, rangeMessage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.display, c.target), c.message) << c.display.id;
    }
    // No bus transactions and the starting level of 30 show that the refusals came before any
    // exchange with the monitor.
    EXPECT_EQ(desk.monitors.transactions(7), 0);
    EXPECT_EQ(desk.monitors.state(7).first, 30);
    EXPECT_FALSE(fs::exists("/tmp/lightwren-pwned"));
}

TEST(DisplayControlTest, AMissingToolFailsEveryCallAtOnce) {
    TempDir dir;
    const auto notExecutable = dir.file("plain");
    // The script would print a valid fraction if run, so only the lack of execute permission keeps
    // it from counting as a tool.
    dir.write("plain", "#!/bin/sh\necho 0.5\n");
    const auto directory = dir.file("folder");
    fs::create_directory(directory);
    // Gives the directory the execute bit, so a test of permission alone would take it for a tool.
    fs::permissions(directory, fs::perms::owner_all);
    for (const auto& path : {dir.file("missing"), notExecutable, directory}) {
        ScopedEnvironment tool("LIGHTWREN_BRIGHTNESS_TOOL", path.string());
        EXPECT_FALSE(brightnessToolInstalled()) << path;
        EXPECT_EQ(errorOf(monitor, std::nullopt), installMessage) << path;
        EXPECT_EQ(errorOf(monitor, 0.5), installMessage) << path;
        // With the tool missing even a bad target gets the install message.
        EXPECT_EQ(errorOf(monitor, 1.2), installMessage) << path;
    }
}

TEST(DisplayControlTest, AFailureShowsTheHelpersOwnReasonAsASentence) {
    EmulatedDesk desk;
    // Before the helper first opens the bus: a bus it holds open stays open to it.
    desk.monitors.misbehave(7, "denied");
    EXPECT_EQ(errorOf(monitor, 0.5),
              "No read-write access to /dev/i2c-7 (install ddcutil's udev rule, or join "
              "the i2c group and log in again)");
    // Choosing another mode also lifts the denied access, so the bus can be opened again and the
    // failure now comes from the monitor's silence.
    desk.monitors.misbehave(7, "fail");
    EXPECT_EQ(errorOf(monitor, std::nullopt),
              "DELL U2723QE does not answer DDC/CI: switch DDC/CI on in the monitor's menu");
    // The id is well formed and passes the id check, so the error comes from the search among
    // connected monitors.
    EXPECT_EQ(errorOf({"00000000-0000-5000-8000-000000000000", "Gone"}, 0.5),
              "No connected external monitor has id 00000000-0000-5000-8000-000000000000");
    EXPECT_EQ(desk.monitors.state(7).first, 30);
}

TEST(DisplayControlTest, AHelperThatCannotStartIsSaid) {
    TempDir dir;
    // Starts with the ELF magic followed by junk, so the file can be marked executable yet cannot
    // be loaded. The literal is split because "E" is a hex digit and would otherwise be read as
    // part of the \x7f escape.
    dir.write("tool", "\x7f"
                      "ELF not really");
    fs::permissions(dir.file("tool"), fs::perms::owner_all);
    // A helper of its own, so the broken tool does not touch the one shared by the process.
    BrightnessHelper helper(dir.file("tool").string(), {});
    try {
        helper.request(monitor.id, std::nullopt, std::chrono::seconds(5));
        ADD_FAILURE() << "a broken executable answered";
    } catch (const Error& error) {
        // rfind with position 0 tests for a prefix; the reason after it is left open.
        EXPECT_EQ(error.message().rfind("Could not start lightwren-ddc serve: ", 0), 0u) << error.message();
    }
}

TEST(DisplayControlTest, CallsForDifferentMonitorsRunSideBySide) {
    EmulatedDesk desk;
    desk.monitors.misbehave(7, "slow");
    desk.monitors.misbehave(4, "slow");
    // Same name as the other monitor but a different id, so the id alone must select bus 4.
    const DisplayChoice other{"21C71DB3-97F9-5E17-85A3-DA3392A99271", "DELL U2723QE"};
    double first = -1;
    double second = -1;
    std::thread a([&] { first = DisplayControl::brightness(monitor, 0.25); });
    std::thread b([&] { second = DisplayControl::brightness(other, 0.75); });
    a.join();
    b.join();
    EXPECT_EQ(first, 0.25);
    // Bus 4 has a maximum of 255: 0.75 * 255 is 191.25, stored as 191, so the answer is 191/255
    // and not 0.75.
    EXPECT_EQ(second, 191.0 / 255);
    EXPECT_EQ(desk.monitors.state(7).first, 25);
    EXPECT_EQ(desk.monitors.state(4).first, 191);
}

} // namespace
} // namespace lightwren
