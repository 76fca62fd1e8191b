// `lightwren-ddc restore`: monitors get their originals back from the journal without the application.

#include "display/restore_journal.h"
#include "display_fixture.h"
#include "support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace lightwren {
namespace {

namespace fs = std::filesystem;
using Entries = RestoreJournal::Entries;
using test::DeskMonitors;
using test::ProgramResult;

// The desk fixture: left monitor on DP-1 (bus 7), right monitor on HDMI-A-1 (bus 4).
const std::string left = test::deskLeftId;
const std::string right = test::deskRightId;
// No test adds a monitor with this id, so an entry under it stands for a monitor that is not
// connected.
const std::string unplugged = "00000000-0000-5000-8000-000000000001";

class DdcRestoreTest : public testing::Test {
protected:
    // Must match where the program looks when restore() points XDG_STATE_HOME at the same
    // temporary folder.
    fs::path file() const { return state.path() / "lightwren" / "restore-journal.json"; }
    Entries onDisk() { return RestoreJournal(file(), warnings).entries(); }
    // The writer ends with this method, before the program runs. A journal that another object
    // still claims would be left alone, as LeavesAJournalHeldByARunningApplicationAlone shows.
    void record(const Entries& entries) {
        RestoreJournal writer(file(), warnings);
        for (const auto& [id, brightness] : entries) {
            writer.keep(id, brightness);
        }
    }
    ProgramResult restore() const {
        auto environment = monitors.environment();
        environment["XDG_STATE_HOME"] = state.path().string();
        return test::runProgram(LIGHTWREN_DDC_EXECUTABLE, {"restore"}, environment);
    }

    DeskMonitors monitors;
    test::TempDir state;
    std::ostringstream warnings;
};

class DdcRestoreEveryMonitor : public DdcRestoreTest, public testing::WithParamInterface<bool> {};

// Whether the connectors name their buses or the monitors are found by their EDIDs.
TEST_P(DdcRestoreEveryMonitor, PutsBackEveryConnectedMonitorAndKeepsTheOthers) {
    // Both monitors start dimmed to 20 of 100, so an original of 0.6 must end as level 60 and one
    // of 0.3 as level 30. The parameter decides whether the connector names its bus.
    monitors.add(7, 20, 100, GetParam());
    monitors.add(4, 20, 100, GetParam());
    record({{left, 0.6}, {right, 0.3}, {unplugged, 0.5}});

    const ProgramResult result = restore();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Comparing the whole text pins the order of the lines as well: unplugged, right, left, which
    // is not the order the entries are listed in above.
    EXPECT_EQ(result.out, unplugged + ": not connected; kept until it is\n" + right +
                              " (DELL U2723QE): restored to 30%\n" + left +
                              " (DELL U2723QE): restored to 60%\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
    EXPECT_EQ(onDisk(), (Entries{{unplugged, 0.5}}));

    // Nothing left that is connected: a second run sends nothing.
    const long requests = monitors.transactions(7) + monitors.transactions(4);
    // The unplugged entry is still on record here, and waiting for a monitor does not count as a
    // failure.
    EXPECT_EQ(restore().exitStatus, 0);
    EXPECT_EQ(monitors.transactions(7) + monitors.transactions(4), requests);
}

INSTANTIATE_TEST_SUITE_P(Connectors, DdcRestoreEveryMonitor, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "NamingTheirBuses" : "NamingNoBus"; });

TEST_F(DdcRestoreTest, AMonitorThatIsNotPutBackFailsTheRunAndStaysOnRecord) {
    // The mode given to misbehave() for the left monitor, and a part of the reason the program
    // must then print.
    const std::pair<const char*, const char*> cases[] = {
        {"fail", "DELL U2723QE does not answer DDC/CI"},
        {"stuck", "the monitor reports 20% after being set to 60%"},
    };
    for (const auto& [mode, reason] : cases) {
        SCOPED_TRACE(mode);
        // Each round adds both monitors at 20 again, since the round before moved the right one to
        // 30.
        monitors.add(7, 20, 100);
        monitors.add(4, 20, 100);
        monitors.misbehave(7, mode);
        record({{left, 0.6}, {right, 0.3}});

        const ProgramResult result = restore();
        // One failure decides the exit status, yet the right monitor is still restored and its
        // entry dropped.
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, right + " (DELL U2723QE): restored to 30%\n");
        // rfind with position 0 can match only at the start, so this checks a prefix; the reason
        // after it differs between the cases.
        EXPECT_EQ(result.err.rfind("lightwren-ddc: " + left + " (DELL U2723QE): not restored to 60%: ", 0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(onDisk(), (Entries{{left, 0.6}}));
        monitors.misbehave(7, "");
        // The failed entry is still in the journal and would otherwise carry over into the next
        // round.
        RestoreJournal(file(), warnings).forget(left, 0.6);
    }
}

TEST_F(DdcRestoreTest, LeavesAJournalHeldByARunningApplicationAlone) {
    monitors.add(7, 20, 100);
    record({{left, 0.6}});
    // The owner lives to the end of the test, so its claim is held during the whole run of the
    // program.
    RestoreJournal owner(file(), warnings);
    ASSERT_TRUE(owner.claim());

    const ProgramResult result = restore();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("nothing restored"), std::string::npos) << result.err;
    EXPECT_EQ(monitors.transactions(7), 0);
    EXPECT_EQ(onDisk(), (Entries{{left, 0.6}}));
}

TEST_F(DdcRestoreTest, ACorruptJournalIsSetAsideAndNothingIsSent) {
    monitors.add(7, 20, 100);
    fs::create_directories(file().parent_path());
    // The JSON breaks off inside a number. The temporary stream closes at the end of this
    // statement, so the text is on disk before the program starts.
    std::ofstream(file()) << "{\"monitors\": {\"" << left << "\": 0.";

    const ProgramResult result = restore();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "no monitor is waiting for its brightness\n");
    // Only the start of the new name is checked; what follows ".corrupt-" is left open.
    EXPECT_EQ(result.err.rfind("lightwren: set the restore journal " + file().string() + " aside as " +
                                   file().string() + ".corrupt-",
                               0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find(" (not JSON (torn or damaged))\n"), std::string::npos) << result.err;
    EXPECT_EQ(monitors.transactions(7), 0);
    EXPECT_FALSE(fs::exists(file()));
}

} // namespace
} // namespace lightwren
