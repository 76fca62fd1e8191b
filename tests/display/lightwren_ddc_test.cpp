#include "ddcutil_client.h"
#include "display/display_control.h"
#include "display/edid.h"
#include "display_fixture.h"
#include "platform/error.h"
#include "support/run_program.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using test::FakeMonitors;
using test::ProgramResult;
using test::ScopedEnvironment;

// The desk fixture: left monitor on DP-1 (bus 7), right monitor on HDMI-A-1 (bus 4).
const std::string left = test::deskLeftId;
const std::string right = test::deskRightId;

ProgramResult ddc(const FakeMonitors& monitors, const std::vector<std::string>& arguments,
                  std::map<std::string, std::optional<std::string>> extra = {}) {
    auto environment = monitors.environment();
    for (auto& [name, value] : extra) {
        environment[name] = value;
    }
    return test::runProgram(LIGHTWREN_DDC_EXECUTABLE, arguments, environment);
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A failure: status 1, nothing on stdout, one line on stderr that says why.
void expectFailure(const ProgramResult& result, const std::string& reason) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST(TerseReplyTest, FindsTheBrightnessLine) {
    const std::pair<const char*, std::optional<std::pair<int, int>>> cases[] = {
        {"VCP 10 C 50 100\n", std::pair{50, 100}},
        {"VCP 10 C 0 255", std::pair{0, 255}},
        {"Open failed for /dev/i2c-3\nVCP 10 C 7 100\n", std::pair{7, 100}},
        {"VCP 10 ERR\n", std::nullopt},
        {"VCP 12 C 50 100\n", std::nullopt},
        {"VCP 10 SNC x01\n", std::nullopt},
        {"VCP 10 C 50\n", std::nullopt},
        {"VCP 10 C 50 100 7\n", std::nullopt},
        {"VCP 10 C -5 100\n", std::nullopt},
        {"VCP 10 C 5x 100\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : cases) {
        const auto value = ddc::parseTerseBrightness(output);
        ASSERT_EQ(value.has_value(), expected.has_value()) << output;
        if (value) {
            EXPECT_EQ(std::pair(value->current, value->maximum), *expected) << output;
        }
    }
}

TEST(LightwrenDdcTest, ReadsTheMonitorOnItsConnectorsBus) {
    FakeMonitors monitors;
    monitors.add(7, 30, 100);
    monitors.add(4, 200, 255);
    const ProgramResult leftResult = ddc(monitors, {"get", "-UUID=" + left, "-brightness"});
    EXPECT_EQ(leftResult.exitStatus, 0);
    EXPECT_EQ(leftResult.out, "0.3\n");
    EXPECT_EQ(leftResult.err, "");
    // Ids are matched whatever their case.
    const ProgramResult rightResult = ddc(monitors, {"get", "-UUID=" + lowerCase(right), "-brightness"});
    EXPECT_EQ(rightResult.out, "0.7843137254901961\n");
    EXPECT_EQ(monitors.calls(),
              (std::vector<std::string>{"--bus 7 --terse getvcp 10", "--bus 4 --terse getvcp 10"}));
}

TEST(LightwrenDdcTest, SetsTheRoundedRawValueAndReportsWhatTheMonitorReadsBack) {
    FakeMonitors monitors;
    monitors.add(4, 200, 255);
    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.5"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "0.5019607843137255\n"); // 128 of 255
    EXPECT_EQ(monitors.state(4), std::pair(128, 255));
    EXPECT_EQ(monitors.calls(),
              (std::vector<std::string>{"--bus 4 --terse getvcp 10", "--bus 4 --noverify setvcp 10 128",
                                        "--bus 4 --terse getvcp 10"}));
}

TEST(LightwrenDdcTest, ASetAfterTheMaximumIsKnownIsAWriteAndAReadBack) {
    FakeMonitors monitors;
    monitors.add(4, 200, 255);
    ASSERT_EQ(ddc(monitors, {"get", "-UUID=" + right, "-brightness"}).exitStatus, 0);
    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.5"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "0.5019607843137255\n");
    EXPECT_EQ(monitors.calls(),
              (std::vector<std::string>{"--bus 4 --terse getvcp 10", "--bus 4 --noverify setvcp 10 128",
                                        "--bus 4 --terse getvcp 10"}));

    // A maximum kept from before that the monitor no longer has: the read-back shows it, and the value
    // goes out again on the monitor's own scale.
    monitors.add(4, 50, 100);
    const ProgramResult rescaled = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.3"});
    EXPECT_EQ(rescaled.exitStatus, 0) << rescaled.err;
    EXPECT_EQ(rescaled.out, "0.3\n");
    EXPECT_EQ(monitors.state(4), std::pair(30, 100));
    const auto calls = monitors.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"--bus 4 --noverify setvcp 10 77", "--bus 4 --terse getvcp 10",
                                        "--bus 4 --noverify setvcp 10 30", "--bus 4 --terse getvcp 10"}));
}

TEST(LightwrenDdcTest, AMonitorThatKeepsItsValueIsReportedAsItIs) {
    FakeMonitors monitors;
    monitors.add(7, 80, 100);
    monitors.misbehave(7, "stuck");
    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + left, "-brightness=0.2"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "0.8\n");
}

TEST(LightwrenDdcTest, KeepsDdcutilWarningsOutOfTheAnswer) {
    FakeMonitors monitors;
    monitors.add(7, 45, 100);
    monitors.misbehave(7, "noisy");
    const ProgramResult result = ddc(monitors, {"get", "-UUID=" + left, "-brightness"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "0.45\n");
    EXPECT_EQ(result.err, "");
}

TEST(FailureReasonTest, NamesTheCauseForTheBusAsked) {
    const std::string module = "the i2c-dev module is not loaded (sudo modprobe i2c-dev)";
    const std::string silent = "the monitor does not answer DDC/CI (switch DDC/CI on in the monitor's menu)";
    const std::string denied7 =
        "no read-write access to /dev/i2c-7 (install ddcutil's udev rule, or join the i2c group and log in "
        "again)";
    const std::string otherBusDenied =
        "Device /dev/i2c-3 is not readable and writable.  Error = EACCES(13): Permission denied\n";
    struct Case {
        std::optional<int> bus;
        const char* out;
        std::string err;
        std::string reason;
    };
    const Case cases[] = {
        {7, "", "No /dev/i2c devices exist.\nddcutil requires module i2c-dev.\n", module},
        {7, "No monitor detected on bus /dev/i2c-7\n", otherBusDenied, silent},
        {7, "DDC communication failed for monitor on bus /dev/i2c-7\n", otherBusDenied, silent},
        {7, "VCP 10 ERR\n", otherBusDenied, silent},
        {7, "", "Device /dev/i2c-7 is not readable and writable.  Error = EACCES(13): Permission denied\n",
         denied7},
        // Bus 70 is not bus 7.
        {7, "No monitor detected on bus /dev/i2c-70\nBus /dev/i2c-7 not found\n", "",
         "Bus /dev/i2c-7 not found"},
        // Only a warning about another bus: that is not the reason.
        {7, "Something else went wrong\n", otherBusDenied, "Something else went wrong"},
        {std::nullopt, "Display not found\n", otherBusDenied, silent},
        {7, "", "", "no output"},
        {7, "", "  \n\tweird\x01output  \n", "weird output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + "|" + c.err);
        EXPECT_EQ(ddc::failureReason(c.bus, c.out, c.err), c.reason);
    }
}

TEST(LightwrenDdcTest, ExplainsEachFailureOnOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* mode; // for the monitor on bus 7, or nullptr
        const char* reason;
    };
    const char* silent = "the monitor does not answer DDC/CI (switch DDC/CI on in the monitor's menu)";
    const Case cases[] = {
        {{"get", "-UUID=00000000-0000-5000-8000-000000000000", "-brightness"},
         nullptr,
         "no connected external monitor has id 00000000-0000-5000-8000-000000000000"},
        {{"get", "-UUID=not-an-id", "-brightness"}, nullptr, "not a display id: not-an-id"},
        {{"get", "-UUID=" + left, "-brightness"}, "fail", "ddcutil failed on bus 7: "},
        {{"get", "-UUID=" + left, "-brightness"}, "warned", "ddcutil failed on bus 7: "},
        {{"get", "-UUID=" + left, "-brightness"}, "garbled", "ddcutil gave no brightness on bus 7: "},
        {{"get", "-UUID=" + left, "-brightness"}, "absent", "ddcutil failed on bus 7: "},
        {{"get", "-UUID=" + left, "-brightness"},
         "denied",
         "ddcutil failed on bus 7: no read-write access to /dev/i2c-7"},
        {{"get", "-UUID=" + left, "-brightness"},
         "nodev",
         "ddcutil failed on bus 7: the i2c-dev module is not loaded (sudo modprobe i2c-dev)"},
        {{"set", "get", "-UUID=" + left, "-brightness=0.5"}, "fail", "ddcutil failed on bus 7: "},
    };
    for (const auto& c : cases) {
        FakeMonitors monitors;
        const bool absent = c.mode != nullptr && std::string(c.mode) == "absent";
        if (!absent) {
            monitors.add(7, 30, 100);
        }
        if (c.mode != nullptr && !absent) {
            monitors.misbehave(7, c.mode);
        }
        SCOPED_TRACE(c.reason);
        std::string reason = std::string("lightwren-ddc: ") + c.reason;
        if (reason.ends_with(": ")) {
            reason += silent;
        }
        expectFailure(ddc(monitors, c.arguments), reason);
    }
}

TEST(LightwrenDdcTest, FindsAMonitorByItsEdidWhereSysfsNamesNoBus) {
    FakeMonitors monitors;
    monitors.add(12, 40, 100);
    monitors.findByEdid(test::edidBytes("dell-a"), 12);
    test::DrmTree tree;
    tree.addConnector("card0-DP-1", "connected", test::edidBytes("dell-a"), 1);
    const std::map<std::string, std::optional<std::string>> root{
        {"LIGHTWREN_DRM_ROOT", tree.root().string()}};

    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + left, "-brightness=0.6"}, root);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "0.6\n");
    EXPECT_EQ(monitors.state(12), std::pair(60, 100));
    const auto calls = monitors.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("--edid 00FFFFFFFFFFFF00", 0), 0u) << calls[0];
    EXPECT_TRUE(calls[0].ends_with(" --terse getvcp 10")) << calls[0];
    EXPECT_EQ(calls[0].size(), std::string("--edid  --terse getvcp 10").size() + 256);

    // No monitor answers to that EDID.
    FakeMonitors none;
    expectFailure(ddc(none, {"get", "-UUID=" + left, "-brightness"}, root),
                  "lightwren-ddc: ddcutil failed on card0-DP-1 (found by EDID): the monitor does not answer "
                  "DDC/CI");
}

TEST(LightwrenDdcTest, RefusesABadTargetWithoutTouchingTheMonitor) {
    for (const char* value : {"1.2", "-0.01", "nan", "inf", "", "0.5%", "half"}) {
        FakeMonitors monitors;
        monitors.add(7, 30, 100);
        SCOPED_TRACE(value);
        expectFailure(ddc(monitors, {"set", "get", "-UUID=" + left, std::string("-brightness=") + value}),
                      "brightness must be a number from 0 to 1");
        EXPECT_TRUE(monitors.calls().empty());
    }
}

TEST(LightwrenDdcTest, AnIdFullOfShellMetacharactersReachesNoShell) {
    FakeMonitors monitors;
    monitors.add(7, 30, 100);
    test::TempDir dir;
    const std::string marker = dir.file("pwned").string();
    const ProgramResult result = ddc(
        monitors, {"set", "get", "-UUID=$(touch " + marker + ");`touch " + marker + "`", "-brightness=0.5"});
    expectFailure(result, "not a display id: $(touch ");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(monitors.calls().empty());
}

TEST(LightwrenDdcTest, ReportsMonitorsItCannotDrive) {
    FakeMonitors monitors;
    monitors.add(7, 0, 0);
    expectFailure(ddc(monitors, {"get", "-UUID=" + left, "-brightness"}),
                  "the monitor on bus 7 reports brightness 0 of 0");

    expectFailure(ddc(monitors, {"get", "-UUID=" + left, "-brightness"},
                      {{"LIGHTWREN_DDCUTIL", "/nonexistent/ddcutil"}}),
                  "cannot run ddcutil");
    const test::TempDir emptyPath;
    expectFailure(ddc(monitors, {"get", "-UUID=" + left, "-brightness"},
                      {{"LIGHTWREN_DDCUTIL", std::nullopt}, {"PATH", emptyPath.path().string()}}),
                  "ddcutil is not installed (not found on PATH)");
}

TEST(LightwrenDdcTest, AnswersOnlyItsOwnCommandLine) {
    FakeMonitors monitors;
    const std::vector<std::vector<std::string>> unknown = {
        {},
        {"get"},
        {"get", "-UUID=" + left},
        {"get", "-brightness", "-UUID=" + left},
        {"set", "-UUID=" + left, "-brightness=0.5"},
        {"set", "get", "-UUID=" + left, "-brightness"},
        {"get", "-UUID=" + left, "-brightness", "extra"},
        {"--version", "--help"},
    };
    for (const auto& arguments : unknown) {
        const ProgramResult result = ddc(monitors, arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("usage: lightwren-ddc get -UUID=<display id> -brightness\n", 0), 0u);
    }
    EXPECT_TRUE(monitors.calls().empty());

    const ProgramResult unknownOption = ddc(monitors, {"--brightness"});
    EXPECT_EQ(unknownOption.exitStatus, 2);
    EXPECT_EQ(unknownOption.err.rfind("lightwren-ddc: unknown option '--brightness'\n"
                                      "usage: lightwren-ddc get -UUID=<display id> -brightness\n",
                                      0),
              0u);

    for (const std::string option : {"--help", "-h"}) {
        const ProgramResult help = ddc(monitors, {option});
        EXPECT_EQ(help.exitStatus, 0) << option;
        EXPECT_EQ(help.out.rfind("usage: lightwren-ddc get", 0), 0u) << option;
        EXPECT_NE(help.out.find("  restore  put back every monitor"), std::string::npos) << option;
        EXPECT_EQ(help.err, "") << option;
    }
    const ProgramResult version = ddc(monitors, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("lightwren-ddc ") + LIGHTWREN_TEST_VERSION + "\n");
}

TEST(LightwrenDdcTest, DetectListsWhatTheApplicationWillControl) {
    FakeMonitors monitors;
    const ProgramResult result = ddc(monitors, {"detect"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, right + "\tDELL U2723QE\tcard0-HDMI-A-1\ti2c-4\n" + left +
                              "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(monitors.calls().empty());

    test::DrmTree empty;
    const ProgramResult none = ddc(monitors, {"detect"}, {{"LIGHTWREN_DRM_ROOT", empty.root().string()}});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "lightwren-ddc: no connected external monitor found under " + empty.root().string() + "\n");
}

TEST(LightwrenDdcTest, DetectMarksAMonitorWhoseEdidIsDamaged) {
    FakeMonitors monitors;
    const ProgramResult result =
        ddc(monitors, {"detect"}, {{"LIGHTWREN_DRM_ROOT", (test::drmData() / "damaged").string()}});
    EXPECT_EQ(result.exitStatus, 0);
    const std::string byConnector = identifyConnectedMonitor({}, "card0-HDMI-A-2").id;
    EXPECT_NE(result.out.find(left + "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\tGSM 5BBF\tcard0-DP-3\ti2c-11\tdamaged EDID\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(byConnector + "\tHDMI-A-2\tcard0-HDMI-A-2\ti2c-5\tdamaged EDID\n"),
              std::string::npos)
        << result.out;
}

// What `detect` says about the device nodes ddcutil needs, as the user who would run it.
TEST(LightwrenDdcTest, DetectNamesAMissingModuleOrClosedDeviceNodesInOneLine) {
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::string advice = " (install ddcutil's udev rule, or join the i2c group and log in again)\n";
    const std::string desk =
        right + "\tDELL U2723QE\tcard0-HDMI-A-1\ti2c-4\n" + left + "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n";

    // One monitor ddcutil finds by its EDID, as behind NVIDIA's driver: any usable node will do.
    test::DrmTree busless;
    busless.addConnector("card0-DP-1", "connected", test::edidBytes("dell-a"));

    struct Case {
        std::string name;
        std::vector<std::string> removed;
        std::vector<std::string> closed;
        std::string drmRoot; // empty: the desk fixture
        std::string err;     // with DEV standing for the device folder
    };
    const std::vector<Case> cases{
        {"all open", {}, {}, "", ""},
        {"no module",
         {"i2c-4", "i2c-7"},
         {},
         "",
         "lightwren-ddc: the i2c-dev module is not loaded (sudo modprobe i2c-dev)\n"},
        {"one closed", {}, {"i2c-7"}, "", "lightwren-ddc: no read-write access to DEV/i2c-7" + advice},
        {"both closed",
         {},
         {"i2c-4", "i2c-7"},
         "",
         "lightwren-ddc: no read-write access to DEV/i2c-4, DEV/i2c-7" + advice},
        {"by EDID, one open", {}, {"i2c-4"}, busless.root().string(), ""},
        {"by EDID, none open",
         {},
         {"i2c-4", "i2c-7"},
         busless.root().string(),
         "lightwren-ddc: no read-write access to DEV/i2c-*" + advice},
    };
    // The unprivileged user may not reach the build or the checkout (a home of mode 700): what it
    // runs and reads is copied to a folder it can.
    test::TempDir shared;
    const fs::path ddc = shared.file("lightwren-ddc");
    const fs::path ddcutil = shared.file("ddcutil");
    const fs::path deskRoot = shared.file("desk");
    fs::copy_file(LIGHTWREN_DDC_EXECUTABLE, ddc);
    fs::copy_file(LIGHTWREN_FAKE_DDCUTIL, ddcutil);
    fs::copy(test::drmData() / "desk", deskRoot,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::recursive_directory_iterator(shared.path())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMonitors monitors;
        const fs::path dev = monitors.devRoot();
        // The unprivileged user below must reach the device folder.
        fs::permissions(dev.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
        for (const auto& node : c.removed) {
            fs::remove(dev / node);
        }
        for (const auto& node : c.closed) {
            fs::permissions(dev / node, ownerOnly);
        }
        auto environment = monitors.environment();
        environment["LIGHTWREN_DDCUTIL"] = ddcutil.string();
        environment["LIGHTWREN_DRM_ROOT"] = deskRoot.string();
        if (!c.drmRoot.empty()) {
            environment["LIGHTWREN_DRM_ROOT"] = c.drmRoot;
            fs::permissions(c.drmRoot,
                            fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        }
        // Root opens any node; the check has to be met as an ordinary user.
        std::vector<std::string> arguments{"detect"};
        std::string executable = ddc.string();
        if (geteuid() == 0) {
            arguments.insert(arguments.begin(),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", ddc.string()});
            executable = "/usr/bin/setpriv";
        }
        const ProgramResult result = test::runProgram(executable, arguments, environment);
        std::string err = c.err;
        for (auto at = err.find("DEV"); at != std::string::npos; at = err.find("DEV", at)) {
            err.replace(at, 3, dev.string());
        }
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, err);
        if (c.drmRoot.empty()) {
            EXPECT_EQ(result.out, desk);
        } else {
            EXPECT_EQ(result.out.substr(result.out.rfind('\t')), "\t-\n");
        }
    }
}

// The application's bridge driving the real back end.
class BridgeTest : public testing::Test {
protected:
    BridgeTest() {
        for (const auto& [name, value] : monitors_.environment()) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
        environment_.push_back(
            std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE));
    }

    std::string errorOf(const std::string& id, std::optional<double> set) {
        try {
            DisplayControl::brightness({id, "Monitor"}, set);
        } catch (const Error& error) {
            return error.message();
        }
        return "no error";
    }

    FakeMonitors monitors_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

TEST_F(BridgeTest, ReadsAndSetsThroughLightwrenDdc) {
    monitors_.add(7, 30, 100);
    monitors_.add(4, 255, 255);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, std::nullopt), 0.3);
    EXPECT_EQ(DisplayControl::brightness({right, "Right"}, std::nullopt), 1.0);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.62), 0.62);
    EXPECT_EQ(monitors_.state(7), std::pair(62, 100));
    // 0.5 of 255 is 127.5: the monitor ends at 128, well within the check.
    EXPECT_EQ(DisplayControl::brightness({right, "Right"}, 0.5), 128.0 / 255.0);
}

TEST_F(BridgeTest, BackEndFailuresReachTheCallerWithTheirReasons) {
    monitors_.add(7, 80, 100);
    monitors_.misbehave(7, "fail");
    EXPECT_EQ(
        errorOf(left, std::nullopt),
        "ddcutil failed on bus 7: the monitor does not answer DDC/CI (switch DDC/CI on in the monitor's "
        "menu).");
    EXPECT_EQ(errorOf("00000000-0000-5000-8000-000000000000", 0.5),
              "No connected external monitor has id 00000000-0000-5000-8000-000000000000.");
    monitors_.misbehave(7, "denied");
    EXPECT_EQ(errorOf(left, std::nullopt),
              "ddcutil failed on bus 7: no read-write access to /dev/i2c-7 (install ddcutil's udev rule, or "
              "join the i2c group and log in again).");
    monitors_.misbehave(7, "stuck");
    EXPECT_EQ(errorOf(left, 0.3), "The display did not accept the requested brightness.");
    EXPECT_EQ(monitors_.state(7), std::pair(80, 100));
}

TEST_F(BridgeTest, ACoarseMonitorsNearestStepCountsAsTaken) {
    monitors_.add(7, 5, 10);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.64), 0.6);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.65), 0.7);
    EXPECT_EQ(monitors_.state(7), std::pair(7, 10));
}

} // namespace
} // namespace lightwren
