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
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;
using test::TempDir;
using test::writeScript;

constexpr const char* installMessage = "Install ddcutil to control an external monitor.";
constexpr const char* rangeMessage = "Display brightness must be between 0% and 100%.";
constexpr const char* incompleteMessage = "The monitor did not complete the brightness command.";
constexpr const char* unreadableMessage =
    "Could not read this display's brightness. Check that DDC/CI is on in "
    "the monitor's menu.";
constexpr const char* rejectedMessage = "The display did not accept the requested brightness.";

const DisplayChoice monitor{"2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53", "DELL U2723QE"};

std::string errorOf(const DisplayChoice& display, std::optional<double> set) {
    try {
        DisplayControl::brightness(display, set);
    } catch (const Error& error) {
        return error.message();
    }
    return "no error";
}

// A stand-in brightness tool: records its arguments and its runs, then runs `body`. A ddcutil is
// there for it, as the tool counts as present only with one.
class ScriptedTool {
public:
    explicit ScriptedTool(const std::string& body)
        : path_(writeScript(dir_, "tool",
                            "printf '%s\\n' \"$@\" > '" + dir_.file("args").string() + "'\necho run >> '" +
                                dir_.file("runs").string() + "'\n" + body)),
          environment_("LIGHTWREN_BRIGHTNESS_TOOL", path_.string()),
          ddcutil_("LIGHTWREN_DDCUTIL", writeScript(dir_, "ddcutil", "exit 0").string()) {}

    std::string arguments() const { return fs::exists(dir_.file("args")) ? dir_.read("args") : ""; }
    bool ran() const { return fs::exists(dir_.file("runs")); }

private:
    TempDir dir_;
    fs::path path_;
    ScopedEnvironment environment_;
    ScopedEnvironment ddcutil_;
};

TEST(ParseBrightnessTest, AcceptsExactlyOneFraction) {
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
    const double negativeZero = DisplayControl::parseBrightness("-0");
    EXPECT_EQ(negativeZero, 0.0);
}

TEST(ParseBrightnessTest, RejectsAnythingElse) {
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
        EXPECT_EQ(std::strtod(text, nullptr), value) << text;
    }
}

TEST(BrightnessToolTest, DefaultsToLightwrenDdcBesideTheExecutable) {
    ScopedEnvironment unset("LIGHTWREN_BRIGHTNESS_TOOL", std::nullopt);
    const auto executable = ownExecutablePath();
    ASSERT_TRUE(executable);
    EXPECT_EQ(brightnessToolPath(), (fs::path(*executable).parent_path() / "lightwren-ddc").string());

    ScopedEnvironment set("LIGHTWREN_BRIGHTNESS_TOOL", "/opt/tools/brightness");
    EXPECT_EQ(brightnessToolPath(), "/opt/tools/brightness");
}

TEST(BrightnessToolTest, IsPresentOnlyWithARunnableDdcutil) {
    TempDir dir;
    const auto withDdcutil = dir.file("bin");
    fs::create_directory(withDdcutil);
    const auto ddcutil = writeScript(dir, "bin/ddcutil", "exit 0");
    const auto notExecutable = dir.file("plain");
    dir.write("plain", "#!/bin/sh\n");
    const auto empty = dir.file("empty");
    fs::create_directory(empty);
    struct Case {
        const char* name;
        std::optional<std::string> configured; // LIGHTWREN_DDCUTIL
        std::string path;
        bool present;
    };
    const Case cases[] = {
        {"configured", ddcutil.string(), empty.string(), true},
        {"on PATH", std::nullopt, empty.string() + ":" + withDdcutil.string(), true},
        {"nowhere", std::nullopt, empty.string(), false},
        {"configured but missing", dir.file("missing").string(), withDdcutil.string(), false},
        {"configured but not executable", notExecutable.string(), withDdcutil.string(), false},
    };
    ScriptedTool tool("echo 0.5");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment configured("LIGHTWREN_DDCUTIL", c.configured);
        ScopedEnvironment path("PATH", c.path);
        EXPECT_EQ(brightnessToolInstalled(), c.present);
        EXPECT_EQ(ddcutilPath().has_value(), c.present);
        if (!c.present) {
            EXPECT_EQ(errorOf(monitor, std::nullopt), installMessage);
            EXPECT_EQ(errorOf(monitor, 0.5), installMessage);
        }
    }
    EXPECT_FALSE(tool.ran());
}

TEST(DisplayControlTest, ReadsWithTheReadCommandLine) {
    ScriptedTool tool("printf '0.42\\n'");
    EXPECT_EQ(DisplayControl::brightness(monitor, std::nullopt), 0.42);
    EXPECT_EQ(tool.arguments(), "get\n-UUID=2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53\n-brightness\n");
}

TEST(DisplayControlTest, SetsWithTheSetCommandLineAndChecksTheReadBack) {
    struct Case {
        double target;
        const char* answer;
        const char* sentValue;
        std::optional<double> result; // nothing: the display did not accept it
    };
    const Case cases[] = {
        {0.5, "0.52", "0.5", 0.52},
        {0.5, "0.55", "0.5", std::nullopt},
        {0.5, "0.44", "0.5", std::nullopt},
        {1.0, "1", "1.0", 1.0},
        {0.0, "0.0", "0.0", 0.0},
        {-0.0, "0", "-0.0", 0.0},
        {0.1 + 0.2, "0.3", "0.30000000000000004", 0.3},
        {5e-05, "0", "5e-05", 0.0},
        // A monitor with ten steps answers the nearest one it has.
        {0.64, "0.6", "0.64", 0.6},
        {0.65, "0.7", "0.65", 0.7},
        {0.64, "0.5", "0.64", std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedTool tool(std::string("echo ") + c.answer);
        if (c.result) {
            EXPECT_EQ(DisplayControl::brightness(monitor, c.target), *c.result) << c.sentValue;
        } else {
            EXPECT_EQ(errorOf(monitor, c.target), rejectedMessage) << c.sentValue;
        }
        EXPECT_EQ(tool.arguments(),
                  std::string("set\nget\n-UUID=") + monitor.id + "\n-brightness=" + c.sentValue + "\n");
    }
}

TEST(DisplayControlTest, RefusesBeforeStartingAnything) {
    const DisplayChoice notAnId{"$(touch /tmp/lightwren-pwned); rm -rf ~", "Evil"};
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
        ScriptedTool tool("echo 0.5");
        EXPECT_EQ(errorOf(c.display, c.target), c.message) << c.display.id;
        EXPECT_FALSE(tool.ran()) << c.display.id;
    }
    EXPECT_FALSE(fs::exists("/tmp/lightwren-pwned"));
}

TEST(DisplayControlTest, AMissingToolFailsEveryCallAtOnce) {
    TempDir dir;
    const auto notExecutable = dir.file("plain");
    dir.write("plain", "#!/bin/sh\necho 0.5\n");
    const auto directory = dir.file("folder");
    fs::create_directory(directory);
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

TEST(DisplayControlTest, FailedRunsAndUnreadableAnswers) {
    const std::pair<const char*, const char*> cases[] = {
        {"echo 0.5; exit 3", incompleteMessage},
        {"echo 0.5; kill -9 $$", incompleteMessage},
        {"echo 42", unreadableMessage},
        {"echo 42%", unreadableMessage},
        {"true", unreadableMessage},
        {"echo 0.5%", unreadableMessage},
        {"echo 'warning: slow bus' >&2; echo 0.5", unreadableMessage}, // both streams are read together
        {"printf '0.5\\n0.5\\n'", unreadableMessage},
        {"head -c 3000000 /dev/zero | tr '\\0' 7", unreadableMessage},
    };
    for (const auto& [body, message] : cases) {
        ScriptedTool tool(body);
        EXPECT_EQ(errorOf(monitor, std::nullopt), message) << body;
    }
}

TEST(DisplayControlTest, AFailedRunShowsTheToolsOwnReason) {
    const std::pair<const char*, std::string> cases[] = {
        {"echo 'lightwren-ddc: ddcutil did not answer in time on bus 4' >&2; exit 1",
         "ddcutil did not answer in time on bus 4."},
        {"echo \"lightwren-ddc: the monitor does not answer DDC/CI (switch DDC/CI on in the monitor's "
         "menu)\" >&2; "
         "exit 1",
         "The monitor does not answer DDC/CI (switch DDC/CI on in the monitor's menu)."},
        // The last reason counts; whatever else the run printed does not.
        {"echo 0.5; echo 'lightwren-ddc: old' >&2; echo 'lightwren-ddc: the i2c-dev module is not loaded "
         "(sudo modprobe i2c-dev)' >&2; exit 1",
         "The i2c-dev module is not loaded (sudo modprobe i2c-dev)."},
        {"printf 'lightwren-ddc: no monitor\\033[2J here\\n' >&2; exit 1", "No monitor [2J here."},
        {"echo 'lightwren-ddc: ' >&2; exit 1", incompleteMessage},
        {"echo 'ddcutil: something' >&2; exit 1", incompleteMessage},
    };
    for (const auto& [body, message] : cases) {
        ScriptedTool tool(body);
        EXPECT_EQ(errorOf(monitor, 0.5), message) << body;
    }
}

TEST(DisplayControlTest, AToolThatCannotStartPassesTheSystemErrorOn) {
    TempDir dir;
    dir.write("tool", "\x7f"
                      "ELF not really");
    fs::permissions(dir.file("tool"), fs::perms::owner_all);
    ScopedEnvironment tool("LIGHTWREN_BRIGHTNESS_TOOL", dir.file("tool").string());
    ScopedEnvironment ddcutil("LIGHTWREN_DDCUTIL", writeScript(dir, "ddcutil", "exit 0").string());
    ASSERT_TRUE(brightnessToolInstalled());
    try {
        DisplayControl::brightness(monitor, std::nullopt);
        ADD_FAILURE() << "started a broken executable";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOEXEC);
    }
}

TEST(DisplayControlTest, CallsForDifferentMonitorsRunSideBySide) {
    // Each monitor's answer is its own: the bridge keeps no state between calls.
    ScriptedTool tool("sleep 0.2; case \"$2\" in *A53) echo 0.25 ;; *) echo 0.75 ;; esac");
    const DisplayChoice other{"21C71DB3-97F9-5E17-85A3-DA3392A99271", "DELL U2723QE"};
    double first = -1;
    double second = -1;
    std::thread a([&] { first = DisplayControl::brightness(monitor, std::nullopt); });
    std::thread b([&] { second = DisplayControl::brightness(other, std::nullopt); });
    a.join();
    b.join();
    EXPECT_EQ(first, 0.25);
    EXPECT_EQ(second, 0.75);
}

} // namespace
} // namespace lightwren
