// Runs that outlive the brightness tool's limit, and slow monitors; each case takes seconds.
#include "display/display_control.h"
#include "display_fixture.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "support/run_program.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace lightwren {
namespace {

using test::ScopedEnvironment;

constexpr const char* incompleteMessage = "The monitor did not complete the brightness command.";
const DisplayChoice left{test::deskLeftId, "DELL U2723QE"};

struct Outcome {
    std::string message;
    double seconds = 0;
};

// Short, so that the cases do not each wait out the real limit.
constexpr double limit = 1.5;

Outcome readWithTool(const std::string& body) {
    test::TempDir dir;
    ScopedEnvironment tool("LIGHTWREN_BRIGHTNESS_TOOL", test::writeScript(dir, "tool", body).string());
    ScopedEnvironment ddcutil("LIGHTWREN_DDCUTIL", test::writeScript(dir, "ddcutil", "exit 0").string());
    const double start = clock::uptime();
    Outcome outcome;
    try {
        DisplayControl::brightnessWithin(left, std::nullopt, limit);
        outcome.message = "no error";
    } catch (const Error& error) {
        outcome.message = error.message();
    }
    outcome.seconds = clock::uptime() - start;
    return outcome;
}

TEST(DisplayWatchdogTest, HungFloodingOrLingeringToolsAreCutAtTheLimit) {
    const char* bodies[] = {
        "exec sleep 60",
        "exec yes 0.5",
        // Exits at once, but a child it left behind keeps the output open.
        "sleep 60 & echo 0.5",
    };
    for (const char* body : bodies) {
        const Outcome outcome = readWithTool(body);
        EXPECT_EQ(outcome.message, incompleteMessage) << body;
        EXPECT_GE(outcome.seconds, limit - 0.1) << body;
        EXPECT_LT(outcome.seconds, limit + 2.5) << body;
    }
}

TEST(DisplayWatchdogTest, LightwrenDdcGivesUpOnAHungDdcutilBeforeTheBridgeDoes) {
    test::FakeMonitors monitors;
    monitors.add(7, 30, 100);
    monitors.misbehave(7, "hang");

    const double start = clock::uptime();
    const test::ProgramResult direct =
        test::runProgram(LIGHTWREN_DDC_EXECUTABLE, {"get", "-UUID=" + std::string(left.id), "-brightness"},
                         monitors.environment());
    EXPECT_LT(clock::uptime() - start, DisplayControl::toolTimeoutSeconds);
    EXPECT_EQ(direct.exitStatus, 1);
    EXPECT_EQ(direct.err, "lightwren-ddc: ddcutil did not answer in time on bus 7\n");

    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : monitors.environment()) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }
    ScopedEnvironment tool("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE);
    try {
        DisplayControl::brightness(left, 0.5);
        ADD_FAILURE() << "a hung monitor answered";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "ddcutil did not answer in time on bus 7.");
    }
}

TEST(DisplayWatchdogTest, ASlowMonitorsSetLandsAndCountsAsDone) {
    test::FakeMonitors monitors;
    monitors.add(7, 30, 100);
    monitors.misbehave(7, "standby"); // 2 s for every ddcutil call
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : monitors.environment()) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }
    ScopedEnvironment tool("LIGHTWREN_BRIGHTNESS_TOOL", LIGHTWREN_DDC_EXECUTABLE);

    double start = clock::uptime();
    EXPECT_EQ(DisplayControl::brightness(left, 0.5), 0.5); // read the maximum, write, read back
    const double first = clock::uptime() - start;
    start = clock::uptime();
    EXPECT_EQ(DisplayControl::brightness(left, 0.6), 0.6); // the maximum is known: write, read back
    const double second = clock::uptime() - start;
    std::cout << "slow monitor: first set " << first << " s, next set " << second << " s\n";
    EXPECT_EQ(monitors.state(7), std::pair(60, 100));

    // Written, but the read-back never comes: the write stands, so the set is no failure.
    monitors.misbehave(7, "deaf");
    EXPECT_EQ(DisplayControl::brightness(left, 0.4), 0.4);
    EXPECT_EQ(monitors.state(7), std::pair(40, 100));
}

TEST(DisplayWatchdogTest, ADdcutilWrapperLeavingAChildBehindStaysInsideTheLimit) {
    test::FakeMonitors monitors;
    monitors.add(7, 30, 100);
    test::TempDir dir;
    // Answers at once, but a child it left behind keeps both streams open.
    const auto wrapper = test::writeScript(dir, "ddcutil", "sleep 60 &\necho 'VCP 10 C 30 100'");
    auto environment = monitors.environment();
    environment["LIGHTWREN_DDCUTIL"] = wrapper.string();

    const double start = clock::uptime();
    const test::ProgramResult result = test::runProgram(
        LIGHTWREN_DDC_EXECUTABLE, {"get", "-UUID=" + std::string(left.id), "-brightness"}, environment);
    EXPECT_LT(clock::uptime() - start, DisplayControl::toolTimeoutSeconds);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "lightwren-ddc: ddcutil did not answer in time on bus 7\n");
}

bool gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(DisplayWatchdogTest, StoppingLightwrenDdcStopsTheDdcutilItRuns) {
    test::FakeMonitors monitors;
    monitors.add(7, 30, 100);
    test::TempDir dir;
    const auto pidFile = dir.file("ddcutil.pid");
    const auto wrapper =
        test::writeScript(dir, "ddcutil", "echo $$ > '" + pidFile.string() + "'\nexec sleep 60");
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : monitors.environment()) {
        environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    }
    environment.push_back(std::make_unique<ScopedEnvironment>("LIGHTWREN_DDCUTIL", wrapper.string()));

    // As an outer watchdog would: a termination request to lightwren-ddc alone, not to its group.
    ChildRequest request;
    request.executable = LIGHTWREN_DDC_EXECUTABLE;
    request.arguments = {"get", "-UUID=" + std::string(left.id), "-brightness"};
    request.newProcessGroup = false;
    request.timeoutSeconds = 1;
    const ChildResult result = runChild(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal, SIGTERM);

    const std::string pidText = test::readFile(pidFile);
    ASSERT_FALSE(pidText.empty());
    const int pid = std::stoi(pidText);
    const double deadline = clock::uptime() + 2;
    while (!gone(pid) && clock::uptime() < deadline) {
        clock::sleepFor(0.02);
    }
    EXPECT_TRUE(gone(pid)) << "ddcutil " << pid << " outlived lightwren-ddc";
}

} // namespace
} // namespace lightwren
