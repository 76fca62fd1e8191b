/*
 * Runs the demo script with the real application and emulated monitors, and follows its effect
 * through a log of the brightness commands each bus received. The test polls that log until both
 * monitors have been written to, then stops the application with SIGTERM. It then checks that the
 * run ended well, that both monitors are back at their starting levels, and that no temporary
 * files remain. The log must be read again after the exit, since the restoring writes come last.
 */
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::StartedProgram;
using test::TempDir;

// A reading every five seconds, plus the application's start on a loaded machine.
constexpr auto readingsLimit = 90s;
// Covers the application restoring the monitors as well as the script ending after it.
constexpr auto quitLimit = 60s;

struct MonitorLog {
    std::map<int, int> sets;       // setvcp calls per bus
    std::map<int, int> brightness; // the brightness each bus was left at
};

// The emulated buses write "i2c-N setvcp <value> -> <brightness>" for every write a monitor takes.
MonitorLog readLog(const fs::path& file) {
    // Static, so the expression is built once although the log is read again every 100 ms.
    static const std::regex line(R"(i2c-(\d+) (getvcp|setvcp)( \d+)? -> (\d+))");
    MonitorLog log;
    std::istringstream stream(test::readFile(file));
    for (std::string text; std::getline(stream, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            const int bus = std::stoi(match[1]);
            // A getvcp line adds 0 but still creates the entry for its bus.
            log.sets[bus] += match[2] == "setvcp" ? 1 : 0;
            // Later lines overwrite earlier ones, so the last command in the log decides what a
            // bus was left at.
            log.brightness[bus] = std::stoi(match[4]);
        }
    }
    return log;
}

// The children of a process, from /proc.
std::vector<int> childrenOf(int pid) {
    std::istringstream stream(
        test::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<int> children;
    for (int child = 0; stream >> child;) {
        children.push_back(child);
    }
    return children;
}

// Finds the application among the direct children of the script. Comparing the files themselves
// works however their paths are written, and the error code turns a child that has just ended into
// a mismatch instead of an exception.
std::optional<int> applicationUnder(int runner) {
    for (const int child : childrenOf(runner)) {
        std::error_code error;
        if (fs::equivalent("/proc/" + std::to_string(child) + "/exe", LIGHTWREN_EXECUTABLE, error)) {
            return child;
        }
    }
    return std::nullopt;
}

TEST(DemoApplicationTest, FollowsTheDemoLightAndRestoresBothMonitorsOnSigterm) {
    TempDir work;
    fs::create_directory(work.file("tmp"));
    const fs::path log = work.file("monitors.log");
    // The log and the temporary directory both lie in the test's own folder, so the run can be
    // watched from outside and anything it leaves behind can be found.
    StartedProgram runner((fs::path(LIGHTWREN_DEMO_SCRIPTS) / "run-demo.sh").string(), {LIGHTWREN_EXECUTABLE},
                          {{"QT_QPA_PLATFORM", "offscreen"},
                           {"LIGHTWREN_START_SESSION", "1"},
                           {"LIGHTWREN_EMULATED_I2C_WRITES", log.string()},
                           {"TMPDIR", work.file("tmp").string()}});

    // The first reading only notes each monitor's brightness; from the second on both follow the light.
    const auto deadline = std::chrono::steady_clock::now() + readingsLimit;
    MonitorLog seen;
    // Indexing creates a zero for a bus that has not appeared yet, so the loop also works on an
    // empty log.
    while (seen.sets[5] < 1 || seen.sets[6] < 1) {
        // Checked on each round, so a demo that stops early is reported at once with its error
        // output instead of after the full time limit.
        ASSERT_FALSE(runner.waitFor(0ms)) << "the demo ended early: " << runner.errorOutput();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "no two readings moved both monitors; stderr: " << runner.errorOutput();
        std::this_thread::sleep_for(100ms);
        seen = readLog(log);
    }
    EXPECT_TRUE(seen.brightness[5] != 70 || seen.brightness[6] != 45) << "the monitors never moved";

    // The signal goes to the application, not to the script, so the script stays alive to clean up
    // and pass on the exit status.
    const auto application = applicationUnder(runner.pid());
    ASSERT_TRUE(application) << "no lightwren process under the runner";
    ::kill(*application, SIGTERM);
    const auto result = runner.waitFor(quitLimit);
    ASSERT_TRUE(result) << "the demo did not end after SIGTERM; stderr: " << runner.errorOutput();
    EXPECT_EQ(result->exitStatus, 0) << result->err;

    const auto after = readLog(log);
    // Uses at, so a bus missing from the log is an error here rather than a silent 0.
    EXPECT_EQ(after.brightness.at(5), 70);
    EXPECT_EQ(after.brightness.at(6), 45);
    // TMPDIR pointed here, so an empty directory means the script removed what it had created.
    EXPECT_TRUE(fs::is_empty(work.file("tmp"))) << "the demo's directory is still there";
}

} // namespace
} // namespace lightwren
