/*
 * Runs the lightwren-ddc executable as a child process against the emulated desk monitors and
 * checks its exit status, stdout, stderr and the raw values the monitors end with. In most tests a
 * DeskMonitors fixture is filled first, then ddc() passes the fixture's environment to the
 * program, so the program meets the emulated buses and not real ones. The test of closed device
 * nodes builds its own folders instead and, under root, drops to an ordinary user. The BridgeTest
 * cases at the end call DisplayControl inside this process, so there the same variables are set on
 * the process itself before its helper is restarted.
 */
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
using test::DeskMonitors;
using test::ProgramResult;
using test::ScopedEnvironment;

// The desk fixture: left monitor on DP-1 (bus 7), right monitor on HDMI-A-1 (bus 4).
const std::string left = test::deskLeftId;
const std::string right = test::deskRightId;

// Runs the program once and waits for its result. Variables in extra are laid over those of the
// fixture, which lets a test point the program at another connector tree while the rest stays as
// it was.
ProgramResult ddc(const DeskMonitors& monitors, const std::vector<std::string>& arguments,
                  std::map<std::string, std::optional<std::string>> extra = {}) {
    // auto makes a copy, so what extra changes holds for this run alone.
    auto environment = monitors.environment();
    for (auto& [name, value] : extra) {
        // Assignment replaces a value the fixture has set for the same name; insert would have
        // kept the old one.
        environment[name] = value;
    }
    return test::runProgram(LIGHTWREN_DDC_EXECUTABLE, arguments, environment);
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A failure: status 1, nothing on stdout, one line on stderr that says why.
void expectFailure(const ProgramResult& result, const std::string& reason) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // A substring is enough, so callers can pass just the start of a long message.
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    // The first newline has to be the last character, which rules out a second line. Empty stderr
    // would pass here, since npos equals size() - 1 when the size is 0; the search above catches
    // that case because the reasons passed in are not empty.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST(LightwrenDdcTest, ReadsTheMonitorOnItsConnectorsBus) {
    DeskMonitors monitors;
    monitors.add(7, 30, 100);
    monitors.add(4, 200, 255);
    const ProgramResult leftResult = ddc(monitors, {"get", "-UUID=" + left, "-brightness"});
    EXPECT_EQ(leftResult.exitStatus, 0);
    // 30 of 100 is printed as the fraction 0.3, with no padding zeros and one newline.
    EXPECT_EQ(leftResult.out, "0.3\n");
    EXPECT_EQ(leftResult.err, "");
    // Ids are matched whatever their case.
    const ProgramResult rightResult = ddc(monitors, {"get", "-UUID=" + lowerCase(right), "-brightness"});
    // 200 / 255, printed with enough digits to read back as the same double. The output is
    // compared as text, so a change of number format fails here.
    EXPECT_EQ(rightResult.out, "0.7843137254901961\n");
    EXPECT_EQ(rightResult.err, "");
}

TEST(LightwrenDdcTest, SetsTheRoundedRawValueAndReportsWhatTheMonitorReadsBack) {
    DeskMonitors monitors;
    monitors.add(4, 200, 255);
    // The target is scaled by the maximum the monitor reports: 0.5 * 255 = 127.5, which rounds up
    // to 128. The get half then prints 128 / 255 and not the 0.5 that was asked for.
    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.5"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "0.5019607843137255\n"); // 128 of 255
    EXPECT_EQ(monitors.state(4), std::pair(128, 255));
}

// Nothing of a monitor's scale is kept between runs, so a monitor whose scale changed (another one
// on the same port) never gets a value on the old one.
TEST(LightwrenDdcTest, EverySetUsesTheScaleTheMonitorHasNow) {
    DeskMonitors monitors;
    monitors.add(4, 200, 255);
    // An assertion that stops the test, because the second half means nothing unless a set on the
    // 255 scale has gone through first.
    ASSERT_EQ(ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.5"}).exitStatus, 0);
    // Adding to bus 4 again puts a monitor with maximum 100 where the one with 255 was. 0.3 must
    // now become raw 30; on the old scale it would have been 0.3 * 255 = 76.5, far too bright.
    monitors.add(4, 50, 100);
    const ProgramResult rescaled = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.3"});
    EXPECT_EQ(rescaled.exitStatus, 0) << rescaled.err;
    EXPECT_EQ(rescaled.out, "0.3\n");
    EXPECT_EQ(monitors.state(4), std::pair(30, 100));
}

TEST(LightwrenDdcTest, AMonitorThatKeepsItsValueIsReportedAsItIs) {
    DeskMonitors monitors;
    monitors.add(7, 80, 100);
    // A stuck monitor accepts the write but stays at 80 of 100. The program prints 0.8, the value
    // read after the write, and still exits with 0: a level that did not change is reported and is
    // not an error.
    monitors.misbehave(7, "stuck");
    const ProgramResult result = ddc(monitors, {"set", "get", "-UUID=" + left, "-brightness=0.2"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "0.8\n");
}

// Goes through the reasons a monitor can't be found, reached or driven. The wording is compared
// because it tells the user what to do next, such as loading a module or joining a group.
TEST(LightwrenDdcTest, ExplainsEachFailureOnOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        // Two modes, nodev and asleep, are handled by the loop itself; other text is handed to
        // misbehave().
        const char* mode; // for the monitor on bus 7, or nullptr
        std::string reason;
    };
    const std::string off = "DELL U2723QE does not answer DDC/CI: switch DDC/CI on in the monitor's menu";
    const Case cases[] = {
        {{"get", "-UUID=00000000-0000-5000-8000-000000000000", "-brightness"},
         nullptr,
         "no connected external monitor has id 00000000-0000-5000-8000-000000000000"},
        {{"get", "-UUID=not-an-id", "-brightness"}, nullptr, "not a display id: not-an-id"},
        {{"get", "-UUID=" + left, "-brightness"}, "fail", off},
        {{"set", "get", "-UUID=" + left, "-brightness=0.5"}, "fail", off},
        {{"get", "-UUID=" + left, "-brightness"},
         "denied",
         "no read-write access to /dev/i2c-7 (install ddcutil's udev rule, or join the i2c group and log in "
         "again)"},
        {{"get", "-UUID=" + left, "-brightness"},
         "nodev",
         "the i2c-dev module is not loaded (sudo modprobe i2c-dev)"},
        {{"get", "-UUID=" + left, "-brightness"},
         "asleep",
         "DELL U2723QE is asleep — it will follow the room when it wakes"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so a removed node or a sleeping monitor does not leak into
        // the next one.
        DeskMonitors monitors;
        monitors.add(7, 30, 100);
        // A std::string must not be built from a null pointer, so a case without a mode becomes
        // the empty string, which goes to misbehave() in the last branch.
        const std::string mode = c.mode != nullptr ? c.mode : "";
        if (mode == "nodev") {
            // Bus 7 is the left monitor's. With its node gone from the device folder the program
            // blames the missing module, not the access rights.
            fs::remove(monitors.buses().devRoot() / "i2c-7");
        } else if (mode == "asleep") {
            monitors.setAsleep(7, true);
        } else {
            monitors.misbehave(7, mode);
        }
        SCOPED_TRACE(c.reason);
        expectFailure(ddc(monitors, c.arguments), "lightwren-ddc: " + c.reason);
        // Still the raw value it was added with. This matters most for the set case, where a
        // failing monitor must not end up at 50.
        EXPECT_EQ(monitors.state(7).first, 30);
    }
}

TEST(LightwrenDdcTest, RefusesABadTargetWithoutTouchingTheMonitor) {
    // Covers both sides of the range, the special values that number parsers accept, empty text,
    // trailing characters and a plain word. nan needs its own case because it compares false with
    // both 0 and 1, so a check for below 0 or above 1 would let it through.
    for (const char* value : {"1.2", "-0.01", "nan", "inf", "", "0.5%", "half"}) {
        DeskMonitors monitors;
        monitors.add(7, 30, 100);
        SCOPED_TRACE(value);
        expectFailure(ddc(monitors, {"set", "get", "-UUID=" + left, std::string("-brightness=") + value}),
                      "brightness must be a number from 0 to 1");
        // Not even a read took place: the target is checked before the bus is used.
        EXPECT_EQ(monitors.transactions(7), 0);
    }
}

TEST(LightwrenDdcTest, AnIdFullOfShellMetacharactersReachesNoShell) {
    DeskMonitors monitors;
    monitors.add(7, 30, 100);
    test::TempDir dir;
    // The temporary folder is new, so the marker can exist later only if something ran the touch
    // command.
    const std::string marker = dir.file("pwned").string();
    // The id holds both forms of command substitution, $(...) and backticks. A shell anywhere
    // between the argument and the bus would run one of them and create the marker.
    const ProgramResult result = ddc(
        monitors, {"set", "get", "-UUID=$(touch " + marker + ");`touch " + marker + "`", "-brightness=0.5"});
    // Comparing the start of the message is enough to show that the text came back literally, with
    // the $( not expanded.
    expectFailure(result, "not a display id: $(touch ");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(monitors.transactions(7), 0);
}

TEST(LightwrenDdcTest, ReportsMonitorsItCannotDrive) {
    DeskMonitors monitors;
    // A maximum of 0 gives no scale: the fraction would be 0 / 0, and a target could not be turned
    // into a raw value.
    monitors.add(7, 0, 0);
    expectFailure(ddc(monitors, {"get", "-UUID=" + left, "-brightness"}),
                  "lightwren-ddc: DELL U2723QE reports brightness 0 of 0");
    // The set is refused with the same message as the get, so the reported maximum is looked at
    // before a value is written.
    expectFailure(ddc(monitors, {"set", "get", "-UUID=" + left, "-brightness=0.5"}),
                  "lightwren-ddc: DELL U2723QE reports brightness 0 of 0");
    EXPECT_EQ(monitors.state(7).first, 0);
}

// A wrong command line exits with 2, against 1 for a failure to reach a monitor, so a caller can
// tell the two apart.
TEST(LightwrenDdcTest, AnswersOnlyItsOwnCommandLine) {
    DeskMonitors monitors;
    // The forms are matched strictly, order included: -brightness before -UUID is refused, and so
    // are a set without its get, a set without a value, and an extra word after a complete
    // command.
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
        // rfind with position 0 looks for a match at the start only, so this is a starts-with
        // check; the text after the first usage line is left open.
        EXPECT_EQ(result.err.rfind("usage: lightwren-ddc get -UUID=<display id> -brightness\n", 0), 0u);
    }

    // A lone unknown option gets a line naming it ahead of the usage text, while the command lines
    // above get the usage text alone.
    const ProgramResult unknownOption = ddc(monitors, {"--brightness"});
    EXPECT_EQ(unknownOption.exitStatus, 2);
    EXPECT_EQ(unknownOption.err.rfind("lightwren-ddc: unknown option '--brightness'\n"
                                      "usage: lightwren-ddc get -UUID=<display id> -brightness\n",
                                      0),
              0u);

    // Help that was asked for goes to stdout with status 0; the same usage text after a mistake
    // goes to stderr with status 2.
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
    DeskMonitors monitors;
    monitors.add(7, 30, 100);
    monitors.add(4, 30, 100);
    const ProgramResult result = ddc(monitors, {"detect"});
    EXPECT_EQ(result.exitStatus, 0);
    // The columns are separated by tabs: id, name, connector, bus. The order is checked too, and
    // it is neither the order in which the monitors were added nor the alphabetical order of their
    // connectors, since DP sorts before HDMI.
    EXPECT_EQ(result.out, right + "\tDELL U2723QE\tcard0-HDMI-A-1\ti2c-4\n" + left +
                              "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n");
    EXPECT_EQ(result.err, "");
    // Listing asks no monitor anything.
    EXPECT_EQ(monitors.transactions(7) + monitors.transactions(4), 0);

    // A connector tree with nothing in it. Finding no monitor is a valid answer, so the status
    // stays 0 and the remark goes to stderr, which leaves stdout empty for a caller that parses
    // the list.
    test::DrmTree empty;
    const ProgramResult none = ddc(monitors, {"detect"}, {{"LIGHTWREN_DRM_ROOT", empty.root().string()}});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "lightwren-ddc: no connected external monitor found under " + empty.root().string() + "\n");
}

// Behind NVIDIA's driver: the connectors link no bus; libddcutil's detection finds each by its EDID.
TEST(LightwrenDdcTest, DrivesMonitorsWhoseConnectorsNameNoBusByTheirEdids) {
    DeskMonitors monitors;
    // The false leaves out the link from connector to bus, so the bus column below reads "no bus
    // named".
    monitors.add(7, 30, 100, false);
    monitors.add(4, 200, 255, false);
    const ProgramResult listed = ddc(monitors, {"detect"});
    EXPECT_EQ(listed.out, right + "\tDELL U2723QE\tcard0-HDMI-A-1\tno bus named\n" + left +
                              "\tDELL U2723QE\tcard0-DP-1\tno bus named\n");
    EXPECT_EQ(listed.err, "");
    const ProgramResult read = ddc(monitors, {"get", "-UUID=" + left, "-brightness"});
    EXPECT_EQ(read.out, "0.3\n") << read.err;
    const ProgramResult set = ddc(monitors, {"set", "get", "-UUID=" + right, "-brightness=0.5"});
    EXPECT_EQ(set.out, "0.5019607843137255\n") << set.err;
    EXPECT_EQ(monitors.state(4), std::pair(128, 255));
    // Both monitors are the same model, so a match by name could hit the wrong one. The left
    // monitor must still be at 30 after the right one was set.
    EXPECT_EQ(monitors.state(7).first, 30);
    // The library cannot read an EDID on a bus closed to this user: that is what is said.
    monitors.misbehave(7, "denied");
    expectFailure(ddc(monitors, {"set", "get", "-UUID=" + left, "-brightness=0.5"}),
                  "lightwren-ddc: no read-write access to /dev/i2c-7");
    EXPECT_EQ(monitors.state(7).first, 30);
}

TEST(LightwrenDdcTest, DetectMarksAMonitorWhoseEdidIsDamaged) {
    DeskMonitors monitors;
    // No monitor is added to the fixture: its environment serves as the base, and the connector
    // tree is replaced by the stored one with damaged EDIDs.
    const ProgramResult result =
        ddc(monitors, {"detect"}, {{"LIGHTWREN_DRM_ROOT", (test::drmData() / "damaged").string()}});
    EXPECT_EQ(result.exitStatus, 0);
    // The id expected for a monitor when there are no EDID bytes to use and just the connector
    // name is given. Computing it with the library's own function keeps the test free of a copied
    // id.
    const std::string byConnector = identifyConnectedMonitor({}, "card0-HDMI-A-2").id;
    // The undamaged monitor in the same tree keeps its usual id and name, and its line ends after
    // the bus with no mark.
    EXPECT_NE(result.out.find(left + "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\tGSM 5BBF\tcard0-DP-3\ti2c-11\tdamaged EDID\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(byConnector + "\tHDMI-A-2\tcard0-HDMI-A-2\ti2c-5\tdamaged EDID\n"),
              std::string::npos)
        << result.out;
}

// What `detect` says about the device nodes DDC/CI needs, as the user who would run it: on the desk
// fixture's tree and a folder of nodes, with no monitor behind them (it asks none).
TEST(LightwrenDdcTest, DetectNamesAMissingModuleOrClosedDeviceNodesInOneLine) {
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::string advice = " (install ddcutil's udev rule, or join the i2c group and log in again)\n";
    // The listing must be the same in all cases that use the desk tree: trouble with the device
    // nodes changes stderr, not what is listed on stdout.
    const std::string desk =
        right + "\tDELL U2723QE\tcard0-HDMI-A-1\ti2c-4\n" + left + "\tDELL U2723QE\tcard0-DP-1\ti2c-7\n";

    // One monitor whose connector names no bus, as behind NVIDIA's driver: any usable node will do.
    test::DrmTree busless;
    // With no bus named, the program can't say which node it will need. So one open node keeps it
    // quiet, and with none open the message names i2c-* in place of a single node.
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
    // This local path hides the ddc() function for the rest of the test, which is why the program
    // is started through test::runProgram below.
    const fs::path ddc = shared.file("lightwren-ddc");
    const fs::path deskRoot = shared.file("desk");
    fs::copy_file(LIGHTWREN_DDC_EXECUTABLE, ddc);
    // The links in the tree are copied as links and not followed, so the copy keeps the shape of
    // the original.
    fs::copy(test::drmData() / "desk", deskRoot,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The iterator visits what is inside the folder but not the folder itself, which is why that
    // gets its permissions separately afterwards. Execute is needed on the directories as well as
    // on the program, or an ordinary user could not pass through them.
    for (const auto& entry : fs::recursive_directory_iterator(shared.path())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New nodes for each case, since the case removes some of them or changes their
        // permissions.
        test::TempDir nodes;
        const fs::path dev = nodes.file("dev");
        fs::create_directory(dev);
        for (const char* node : {"i2c-4", "i2c-7"}) {
            nodes.write(std::string("dev/") + node, "");
            fs::permissions(dev / node, fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::others_read | fs::perms::others_write);
        }
        // The unprivileged user below must reach the device folder.
        fs::permissions(nodes.path(), fs::perms::owner_all | fs::perms::others_exec);
        // The device folder gets read as well as execute, so it can be listed and not just passed
        // through.
        fs::permissions(dev, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const auto& node : c.removed) {
            fs::remove(dev / node);
        }
        for (const auto& node : c.closed) {
            fs::permissions(dev / node, ownerOnly);
        }
        test::Environment environment{{"LIGHTWREN_DEV_ROOT", dev.string()},
                                      {"LIGHTWREN_DRM_ROOT", deskRoot.string()}};
        if (!c.drmRoot.empty()) {
            environment["LIGHTWREN_DRM_ROOT"] = c.drmRoot;
            // The tree without a bus lives in a temporary folder of its own, outside the shared
            // copy, and has to be opened up as well.
            fs::permissions(c.drmRoot,
                            fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        }
        // Root opens any node; the check has to be met as an ordinary user.
        std::vector<std::string> arguments{"detect"};
        std::string executable = ddc.string();
        if (geteuid() == 0) {
            // The options go in front of "detect", so setpriv receives its own options, then the
            // program's path, then the program's argument. --clear-groups matters because root's
            // supplementary groups would otherwise stay and could grant access.
            arguments.insert(arguments.begin(),
                             {"--reuid=65534", "--regid=65534", "--clear-groups", ddc.string()});
            executable = "/usr/bin/setpriv";
        }
        const ProgramResult result = test::runProgram(executable, arguments, environment);
        // The folder's name is known only at run time, so DEV in the expected text is replaced
        // here. The case with both nodes closed contains it twice.
        std::string err = c.err;
        for (auto at = err.find("DEV"); at != std::string::npos; at = err.find("DEV", at)) {
            err.replace(at, 3, dev.string());
        }
        // Closed or missing nodes are advice and not a failure: detect has still listed the
        // monitors.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, err);
        if (c.drmRoot.empty()) {
            EXPECT_EQ(result.out, desk);
        } else {
            // For the tree without a bus just the last column is compared, from the final tab to
            // the end.
            EXPECT_EQ(result.out.substr(result.out.rfind('\t')), "\tno bus named\n");
        }
    }
}

// The application's bridge driving the real back end through its one helper.
class BridgeTest : public testing::Test {
protected:
    // Sets the fixture's variables on this process, because DisplayControl takes no environment as
    // an argument and a child process inherits the one it finds here.
    BridgeTest() {
        for (const auto& [name, value] : monitors_.environment()) {
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
        environment_.push_back(
            std::make_unique<ScopedEnvironment>("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE));
        // Has to come after the variables are set: a process keeps the environment it was started
        // with, so an older helper would still be looking at the previous test's monitors.
        test::restartThisProcessHelper();
    }

    // Turns the error into text that can be compared. If the call succeeds the result is "no
    // error", which matches no expected reason and shows up readably in the failure output.
    // Without a value in set, the call just reads.
    std::string errorOf(const std::string& id, std::optional<double> set) {
        try {
            DisplayControl::brightness({id, "Monitor"}, set);
        } catch (const Error& error) {
            return error.message();
        }
        return "no error";
    }

    // Declared before environment_ and so destroyed after it: the variables are put back while the
    // folders they name still exist.
    DeskMonitors monitors_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

TEST_F(BridgeTest, ReadsAndSetsThroughLightwrenDdc) {
    monitors_.add(7, 30, 100);
    monitors_.add(4, 255, 255);
    // nullopt asks for a read. Comparing doubles exactly is fine here, because 30 / 100 is rounded
    // to the same double as the literal 0.3.
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, std::nullopt), 0.3);
    EXPECT_EQ(DisplayControl::brightness({right, "Right"}, std::nullopt), 1.0);
    // 0.62 * 100 = 62, and 62 / 100 is again the double 0.62, so the returned level equals the
    // target.
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.62), 0.62);
    EXPECT_EQ(monitors_.state(7), std::pair(62, 100));
    // 0.5 of 255 is 127.5: the monitor ends at 128, well within the check.
    EXPECT_EQ(DisplayControl::brightness({right, "Right"}, 0.5), 128.0 / 255.0);
}

TEST_F(BridgeTest, BackEndFailuresReachTheCallerWithTheirReasons) {
    monitors_.add(7, 80, 100);
    monitors_.misbehave(7, "fail");
    // The caller gets the reason without the "lightwren-ddc: " prefix that the program puts in
    // front of it on stderr.
    EXPECT_EQ(errorOf(left, std::nullopt),
              "DELL U2723QE does not answer DDC/CI: switch DDC/CI on in the monitor's menu");
    // The program prints this reason with a small first letter; it reaches the caller with a
    // capital one.
    EXPECT_EQ(errorOf("00000000-0000-5000-8000-000000000000", 0.5),
              "No connected external monitor has id 00000000-0000-5000-8000-000000000000");
    monitors_.misbehave(7, "stuck");
    // The write is taken; the next read shows the level the monitor kept.
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.3), 0.3);
    // Here the bridge differs from set get on the command line: the set returned the level asked
    // for, and the unchanged 80 of 100 shows up only in this separate read.
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, std::nullopt), 0.8);
    EXPECT_EQ(monitors_.state(7), std::pair(80, 100));
}

TEST_F(BridgeTest, ACoarseMonitorsNearestStepCountsAsTaken) {
    // With a maximum of 10 the steps are 0.1 apart, so a result can be up to 0.05 from the target
    // without being an error. 0.64 * 10 = 6.4 becomes 6 and returns 0.6; 0.65 * 10 = 6.5 rounds up
    // to 7 and returns 0.7.
    monitors_.add(7, 5, 10);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.64), 0.6);
    EXPECT_EQ(DisplayControl::brightness({left, "Left"}, 0.65), 0.7);
    EXPECT_EQ(monitors_.state(7), std::pair(7, 10));
}

} // namespace
} // namespace lightwren
