// `lightwren-ddc guard` beside a stand-in application (a forked child of the test) that keeps an
// original, starts the guard as the application does, and then ends in one of the ways it can.

#include "display/restore_guard.h"
#include "display/restore_journal.h"
#include "display_fixture.h"
#include "platform/child_process.h"
#include "support/run_program.h"
#include "support/wait.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string left = test::deskLeftId;
constexpr int leftBus = 7;

// A zombie counts as dead, since the guard may stay unreaped after it ends. The state letter is
// two past the last ')', as the command name may hold one itself: in "123 (sh) S" the ')' is at 7
// and the 'S' at 9. A vanished process gives an empty line, hence false.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

enum class End { Killed, Crashed, ExitsWithoutStandingDown, StandsDown, KilledWhileAChildWrites };

struct Case {
    const char* name;
    End end;
    int expectedLevel; // the monitor was at 60, dimmed to 20 by the application
};

// googletest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class GuardTest : public testing::TestWithParam<Case> {
protected:
    // The variables are set in the test process itself, so that the forked application and the
    // guard it starts inherit the fake monitors.
    GuardTest() {
        for (const auto& [name, value] : monitors.environment()) {
            environment.push_back(std::make_unique<test::ScopedEnvironment>(name, value));
        }
        monitors.add(leftBus, 20, 100);
    }
    fs::path journalFile() const { return state.path() / "restore-journal.json"; }
    // A new journal object per call, so the answer comes from the file and not from entries held
    // in memory.
    RestoreJournal::Entries onDisk() {
        std::ostringstream ignored;
        return RestoreJournal(journalFile(), ignored).entries();
    }

    // The stand-in application; tells its guard's pid through `report`, then ends as asked once a
    // byte arrives on `go`.
    [[noreturn]] void application(End end, int report, int go) {
        RestoreJournal journal(journalFile());
        RestoreGuardProcess guard(LIGHTWREN_DDC_EXECUTABLE, journalFile());
        journal.watch([&] { guard.ensureRunning(); }, [&] { guard.standDown(); });
        journal.keep(left, 0.6);
        const int guardPid = guard.pid();
        [[maybe_unused]] const auto written = ::write(report, &guardPid, sizeof guardPid);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(go, &byte, 1);
        switch (end) {
        case End::Killed:
            ::pause();
            break;
        case End::Crashed:
            ::abort();
        case End::ExitsWithoutStandingDown:
            ::_exit(3);
        case End::StandsDown:
            // Restored by itself (the monitor stays at 20 here, so a restore by the guard would show).
            journal.forget(left, 0.6);
            ::_exit(0);
        case End::KilledWhileAChildWrites: {
            // A child that shrugs off its parent's death and writes late, as a stuck write would.
            ChildRequest request;
            request.executable = "/bin/sh";
            request.arguments = {"-c", "trap '' TERM; echo $$ > " + (state.path() / "writer").string() +
                                           "; sleep 1.5; echo '20 100' > " + monitorFile().string()};
            runChild(request);
            break;
        }
        }
        ::_exit(0);
    }

    fs::path monitorFile() const {
        return fs::path(monitors.environment().at("FAKE_DDCUTIL_STATE").value()) /
               ("bus-" + std::to_string(leftBus));
    }

    test::FakeMonitors monitors;
    test::TempDir state;
    std::vector<std::unique_ptr<test::ScopedEnvironment>> environment;
};

TEST_P(GuardTest, RestoresAfterAnyDeathAndStandsDownOnRequest) {
    int report[2];
    int go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(report[0]);
        ::close(go[1]);
        application(GetParam().end, report[1], go[0]);
    }
    ::close(report[1]);
    ::close(go[0]);
    int guard = 0;
    ASSERT_EQ(::read(report[0], &guard, sizeof guard), static_cast<ssize_t>(sizeof guard));
    ::close(report[0]);
    ASSERT_GT(guard, 0);
    // Watching while the application lives; only then does it end.
    EXPECT_TRUE(alive(guard));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);

    pid_t writer = 0;
    if (GetParam().end == End::KilledWhileAChildWrites) {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const std::string pid = test::readFile(state.path() / "writer");
                return !pid.empty() && pid.back() == '\n' && (writer = std::stoi(pid)) > 0;
            },
            milliseconds(10000)));
    }
    if (GetParam().end == End::Killed || GetParam().end == End::KilledWhileAChildWrites) {
        ::kill(app, SIGKILL);
    }
    ::waitpid(app, nullptr, 0);

    ASSERT_TRUE(test::waitUntil([&] { return !alive(guard); }, milliseconds(15000)));
    // The late write has landed (or would have) once its writer has ended.
    if (writer > 0) {
        EXPECT_TRUE(test::waitUntil([&] { return !alive(writer); }, milliseconds(10000)));
    }
    EXPECT_EQ(monitors.state(leftBus).first, GetParam().expectedLevel);
    EXPECT_TRUE(onDisk().empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, GuardTest,
                         testing::Values(Case{"Killed", End::Killed, 60}, Case{"Crashed", End::Crashed, 60},
                                         Case{"ExitsWithoutStandingDown", End::ExitsWithoutStandingDown, 60},
                                         Case{"KilledWhileAChildWrites", End::KilledWhileAChildWrites, 60},
                                         Case{"StandsDown", End::StandsDown, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuardCommandTest, RefusesACommandLineItDoesNotKnow) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"guard"},
                                                      {"guard", "--pid"},
                                                      {"guard", "--pid", "x1"},
                                                      {"guard", "--pid", "1"},
                                                      {"guard", "--pid", "99", "--journal"},
                                                      {"guard", "--pid", "99", "--other", "f"}}) {
        const auto result = test::runProgram(LIGHTWREN_DDC_EXECUTABLE, arguments);
        EXPECT_EQ(result.exitStatus, 2) << testing::PrintToString(arguments);
    }
}

} // namespace
} // namespace lightwren
