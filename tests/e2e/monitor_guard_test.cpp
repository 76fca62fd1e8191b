// The built application dimming two monitors on emulated buses in a session, ended every way it can end: the
// monitors get their original brightness back without anyone's help, and no second process drives
// them meanwhile.

#include "display/display_fixture.h"
#include "display/restore_journal.h"
#include "platform/json_text.h"
#include "support/live_desk.h"
#include "support/run_program.h"
#include "support/wait.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

namespace lightwren::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int left = 7;  // DP-1, at 70 % before anything starts
constexpr int right = 4; // HDMI-A-1, at 45 %
constexpr int leftOriginal = 70;
constexpr int rightOriginal = 45;

std::string commandLineOf(const std::string& pid) {
    std::string text = procText(pid, "cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Pids of live processes whose command line holds `part`.
std::vector<pid_t> processesWith(const std::string& part) {
    std::vector<pid_t> found;
    DIR* processes = ::opendir("/proc");
    while (const dirent* entry = processes ? ::readdir(processes) : nullptr) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && commandLineOf(entry->d_name).find(part) != std::string::npos) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    if (processes) {
        ::closedir(processes);
    }
    return found;
}

// Whether a reading (a worker) of a program whose environment holds `marker` ends within `limit`.
bool readingEnds(const std::string& marker, milliseconds limit) {
    std::set<pid_t> seen;
    return waitUntil(
        [&] {
            std::set<pid_t> now;
            for (const pid_t pid : processesCarrying(marker)) {
                if (commandLineOf(std::to_string(pid)).find(" worker ") != std::string::npos) {
                    now.insert(pid);
                }
            }
            const bool ended =
                std::any_of(seen.begin(), seen.end(), [&](pid_t pid) { return !now.contains(pid); });
            seen.insert(now.begin(), now.end());
            return ended;
        },
        limit);
}

// Two monitors on emulated buses, a synthetic camera whose room the test darkens, and a
// session started by itself.
class Desk : public LiveDesk {
public:
    Desk() {
        monitors.add(left, leftOriginal, 100);
        monitors.add(right, rightOriginal, 100);
    }

    Environment environment() const {
        Environment environment = LiveDesk::environment();
        environment["LIGHTWREN_START_SESSION"] = "1";
        return environment;
    }

    std::unique_ptr<StartedProgram> start(const Environment& extra = {}) const {
        Environment all = environment();
        for (const auto& [name, value] : extra) {
            all[name] = value;
        }
        return std::make_unique<StartedProgram>(LIGHTWREN_EXECUTABLE, std::vector<std::string>{}, all);
    }

    // Darkens the room after the next monitor reading and waits until both monitors followed it down.
    bool waitUntilDimmed() const {
        const long before = monitors.transactions(left);
        if (!waitUntil([&] { return monitors.transactions(left) > before; }, milliseconds(60000))) {
            return false;
        }
        setScene(0.1);
        return waitUntil(
            [&] {
                return level(left) > 0 && level(left) < leftOriginal && level(right) > 0 &&
                       level(right) < rightOriginal;
            },
            milliseconds(60000));
    }

    int level(int bus) const { return monitors.state(bus).first; }
    bool restored() const { return level(left) == leftOriginal && level(right) == rightOriginal; }

    RestoreJournal::Entries journal() const {
        std::ostringstream ignored;
        return RestoreJournal(dir.file("state") / "lightwren" / "restore-journal.json", ignored).entries();
    }

    // Milliseconds until both monitors are back, or -1 when they are not back within `limit`.
    long msUntilRestored(Clock::time_point since, milliseconds limit) const {
        if (!waitUntil([&] { return restored(); }, limit)) {
            return -1;
        }
        return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
    }

    // A private X server for the application; false when none could be started.
    bool startDisplay() {
        display = std::make_unique<StartedProgram>(
            "/usr/bin/Xvfb",
            std::vector<std::string>{"-displayfd", "2", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        std::string number;
        waitUntil(
            [&] {
                std::istringstream lines(display->errorOutput());
                for (std::string line; std::getline(lines, line);) {
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                        number = line;
                    }
                }
                return !number.empty();
            },
            milliseconds(20000));
        if (number.empty()) {
            return false;
        }
        onDisplay = {{"DISPLAY", ":" + number}, {"QT_QPA_PLATFORM", "xcb"}};
        return true;
    }

    std::unique_ptr<StartedProgram> display;
    Environment onDisplay;
};

// The one limit the design sets on a restore after a death, with room for a loaded machine.
constexpr milliseconds restoreLimit{3000 * 4};

struct Death {
    const char* name;
    bool onX; // under a private X server rather than offscreen
    // Ends the application; returns the moment it was ended.
    std::function<Clock::time_point(Desk&, StartedProgram&)> end;
    // How the application's own end must look, beyond "it ended".
    std::function<void(const ProgramResult&)> check;
};

Clock::time_point killWith(StartedProgram& application, int signal) {
    application.signal(signal);
    return Clock::now();
}

class AnyDeath : public testing::TestWithParam<Death> {};

TEST_P(AnyDeath, BringsTheMonitorsBackWithoutHelp) {
    Desk desk;
    if (GetParam().onX) {
        ASSERT_TRUE(desk.startDisplay()) << desk.display->errorOutput();
    }
    auto application = desk.start(desk.onDisplay);
    ASSERT_TRUE(desk.waitUntilDimmed()) << application->errorOutput();
    ASSERT_FALSE(desk.journal().empty());
    // One helper drives the monitors and guards them.
    const std::string guard = "serve --pid " + std::to_string(application->pid()) + " --journal";
    ASSERT_EQ(processesWith(guard).size(), 1u);

    const auto ended = GetParam().end(desk, *application);
    const long took = desk.msUntilRestored(ended, restoreLimit);
    EXPECT_GE(took, 0) << "left at " << desk.level(left) << "/" << desk.level(right) << "\n"
                       << application->errorOutput();
    std::cout << "[ measured ] " << GetParam().name << ": monitors back " << took << " ms after the end\n";
    const auto result = application->waitFor(milliseconds(20000));
    ASSERT_TRUE(result);
    GetParam().check(*result);

    // The guard leaves once done, and nothing lands late: once every program of the desk has ended
    // (a write the killed application had under way included), the monitors are still back.
    EXPECT_TRUE(waitUntil([&] { return processesWith(guard).empty(); }, milliseconds(5000)));
    EXPECT_TRUE(desk.allEnded(milliseconds(20000)));
    EXPECT_TRUE(desk.restored()) << desk.level(left) << "/" << desk.level(right);
    EXPECT_TRUE(desk.journal().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AnyDeath,
    testing::Values(
        Death{"SigkillIdleInASession", false,
              [](Desk&, StartedProgram& app) { return killWith(app, SIGKILL); },
              [](const ProgramResult& result) { EXPECT_EQ(result.terminatingSignal, SIGKILL); }},
        Death{"SigkillWithARequestInFlight", false,
              [](Desk& desk, StartedProgram& app) {
                  // The left monitor takes its time over every transfer of the next pass; the
                  // kill lands inside it.
                  desk.monitors.misbehave(left, "lagging");
                  const long requests = desk.monitors.transactions(left);
                  desk.setScene(0.02);
                  EXPECT_TRUE(waitUntil([&] { return desk.monitors.transactions(left) > requests; },
                                        milliseconds(30000)));
                  const auto ended = killWith(app, SIGKILL);
                  desk.monitors.misbehave(left, "");
                  return ended;
              },
              [](const ProgramResult& result) { EXPECT_EQ(result.terminatingSignal, SIGKILL); }},
        Death{"Crash", false, [](Desk&, StartedProgram& app) { return killWith(app, SIGSEGV); },
              [](const ProgramResult& result) { EXPECT_EQ(result.terminatingSignal, SIGSEGV); }},
        Death{"HandRunRestoreMidSessionThenSigkill", false,
              [](Desk& desk, StartedProgram& app) {
                  // The application owns the journal: the restore leaves it, and the monitors,
                  // alone.
                  auto environment = desk.environment();
                  const auto restore = runProgram(LIGHTWREN_DDC_EXECUTABLE, {"restore"}, environment);
                  EXPECT_NE(restore.err.find("nothing restored"), std::string::npos) << restore.err;
                  EXPECT_FALSE(desk.journal().empty());
                  EXPECT_FALSE(desk.restored());
                  return killWith(app, SIGKILL);
              },
              [](const ProgramResult& result) { EXPECT_EQ(result.terminatingSignal, SIGKILL); }},
        Death{"OrderlySigterm", false, [](Desk&, StartedProgram& app) { return killWith(app, SIGTERM); },
              [](const ProgramResult& result) { EXPECT_EQ(result.exitStatus, 0) << result.err; }},
        Death{"DisplayServerLoss", true,
              [](Desk& desk, StartedProgram&) {
                  desk.display->signal(SIGKILL);
                  return Clock::now();
              },
              // It leaves on its own, and not through a crash.
              [](const ProgramResult& result) {
                  EXPECT_EQ(result.terminatingSignal, 0);
                  EXPECT_NE(result.exitStatus, 0);
              }}),
    [](const auto& info) { return std::string(info.param.name); });

// A start while the login's `lightwren-ddc restore` still works on a slow monitor: it waits, and
// the monitor's baseline is its original, never the dimmed level the crash left.
TEST(LoginRace, AStartWaitsForARunningRestoreAndTakesTheOriginalAsBaseline) {
    Desk desk;
    desk.monitors.add(left, 30, 100); // dimmed by a session that crashed
    {
        std::ostringstream ignored;
        RestoreJournal crashed(desk.dir.file("state") / "lightwren" / "restore-journal.json", ignored);
        crashed.keep(deskLeftId, 0.7);
    }
    desk.monitors.misbehave(left, "slow");
    StartedProgram restore(LIGHTWREN_DDC_EXECUTABLE, {"restore"}, desk.environment());
    ASSERT_TRUE(waitUntil([&] { return desk.monitors.transactions(left) > 0; }, milliseconds(10000)));
    auto application = desk.start();

    ASSERT_TRUE(restore.waitFor(milliseconds(20000)));
    EXPECT_EQ(desk.level(left), leftOriginal);
    desk.monitors.misbehave(left, "");
    ASSERT_TRUE(desk.waitUntilDimmed()) << application->errorOutput();
    application->signal(SIGTERM);
    ASSERT_TRUE(application->waitFor(milliseconds(30000)));
    EXPECT_TRUE(desk.restored()) << desk.level(left) << "/" << desk.level(right);
    EXPECT_TRUE(desk.journal().empty());
}

// Started twice where there is no session bus: the second never drives a monitor, and after both
// have stopped the monitors are where they were.
TEST(TwoInstancesWithoutABus, TheSecondNeverDrivesTheMonitors) {
    struct Case {
        const char* name;
        bool sameRuntimeDirectory;
    };
    for (const Case c :
         {Case{"one runtime directory", true}, Case{"no runtime directory for the second", false}}) {
        SCOPED_TRACE(c.name);
        Desk desk;
        auto first = desk.start();
        ASSERT_TRUE(desk.waitUntilDimmed()) << first->errorOutput();
        // Its helper's requests are kept, to tell them from the first one's.
        const auto helper = writeScript(desk.dir, "second-helper",
                                        "tee -a '" + desk.dir.file("second-calls").string() + "' | '" +
                                            std::string(LIGHTWREN_DDC_EXECUTABLE) + "' \"$@\"");
        Environment second{{"LIGHTWREN_BRIGHTNESS_TOOL", helper.string()}};
        if (!c.sameRuntimeDirectory) {
            second["XDG_RUNTIME_DIR"] = std::nullopt;
            // Where Qt then makes one of its own, instead of /tmp.
            fs::create_directories(desk.dir.file("tmp"));
            second["TMPDIR"] = desk.dir.file("tmp").string();
        }
        auto later = desk.start(second);
        if (c.sameRuntimeDirectory) {
            const auto result = later->waitFor(milliseconds(30000));
            ASSERT_TRUE(result);
            EXPECT_EQ(result->exitStatus, 0);
            EXPECT_NE(result->err.find("already running"), std::string::npos) << result->err;
        } else {
            // It runs, reads both monitors, and says why it leaves them alone.
            const auto secondCalls = [&] {
                return fs::exists(desk.dir.file("second-calls")) ? desk.dir.read("second-calls")
                                                                 : std::string();
            };
            const auto readBoth = [&] {
                std::istringstream calls(secondCalls());
                std::set<std::string> read;
                for (std::string call; std::getline(calls, call);) {
                    for (const char* id : {deskLeftId, deskRightId}) {
                        if (call.find("\"get\"") != std::string::npos && call.find(id) != std::string::npos) {
                            read.insert(id);
                        }
                    }
                }
                return read.size() == 2;
            };
            ASSERT_TRUE(waitUntil(readBoth, milliseconds(60000))) << secondCalls() << later->errorOutput();
            // A brighter room: the first follows it, and the second's next reading would want to.
            desk.setScene(0.5);
            ASSERT_TRUE(readingEnds("second-helper", milliseconds(30000))) << later->errorOutput();
            EXPECT_FALSE(later->waitFor(milliseconds(0)));
            EXPECT_NE(later->errorOutput().find(RestoreJournal::heldElsewhere), std::string::npos)
                << later->errorOutput();
            later->signal(SIGTERM);
            ASSERT_TRUE(later->waitFor(milliseconds(30000)));
            const std::string calls = secondCalls();
            EXPECT_NE(calls.find("\"get\""), std::string::npos) << "the second never looked at the monitors";
            EXPECT_EQ(calls.find("\"set\""), std::string::npos) << calls;
        }
        first->signal(SIGTERM);
        ASSERT_TRUE(first->waitFor(milliseconds(30000)));
        EXPECT_TRUE(desk.restored()) << desk.level(left) << "/" << desk.level(right);
        EXPECT_TRUE(desk.journal().empty());
    }
}

} // namespace
} // namespace lightwren::test
