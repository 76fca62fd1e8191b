// The application's one brightness helper on emulated buses: requests through it, its death (it is
// started again at once), the application's death (it restores what the journal owes within 3 s),
// both, and the journal's owner rules.
#include "display/brightness_helper.h"
#include "display/restore_journal.h"
#include "display_fixture.h"
#include "support/emulated_buses.h"
#include "support/wait.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace lightwren::test {
namespace {

using namespace std::chrono_literals;

// Left is the monitor on bus 3 and right the one on bus 4, which is how the tests below pair
// requests with bus levels.
const std::string left = deskLeftId;
const std::string right = deskRightId;

// The first monitor keeps the defaults for its bus and its level, which the tests know as bus 3
// and 70. The second needs its own bus, connector and EDID to count as another monitor.
std::vector<EmulatedMonitor> desk() {
    EmulatedMonitor one;
    one.edid = edidBytes("dell-a");
    EmulatedMonitor two;
    two.bus = 4;
    two.connector = "card0-HDMI-A-1";
    two.edid = edidBytes("dell-b");
    two.brightness = 40;
    return {one, two};
}

// Ended, or a zombie nobody reaps (it is not our child).
bool gone(int pid) {
    // In /proc the stat text reads like "812 (name) Z 1". The name may itself hold spaces or
    // brackets, so the last ")" is looked for, and the state letter stands two places after it. A
    // text with no ")" means there is no such process.
    const std::string stat = procText(std::to_string(pid), "stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z';
}

class HelperTest : public ::testing::Test {
protected:
    // The buses are declared before the environment, so they exist when their variables are read
    // here. The processes started later inherit those variables and so find the emulated buses.
    HelperTest() : buses(desk()) {
        for (const auto& [name, value] : buses.environment()) {
            environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
        }
    }
    std::filesystem::path journalFile() const { return state.file("restore-journal.json"); }
    // Opens the journal afresh on each call, so it sees what other processes have written to the
    // file since.
    RestoreJournal::Entries owed() const {
        std::ostringstream ignored;
        return RestoreJournal(journalFile(), ignored).entries();
    }

    // A stand-in application: it owns the journal, dims both monitors through its helper the way
    // the model does (the original on record first), says so on `ready`, then ends as `end` says.
    pid_t application(const std::function<void(RestoreJournal&)>& end, bool ownsJournal = true) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            RestoreJournal journal(journalFile());
            BrightnessHelper helper(LIGHTWREN_DDC_EXECUTABLE, journalFile());
            bool dimmed = true;
            // The originals 0.7 and 0.4 are the levels 70 and 40 the monitors start with. An
            // instance that does not own the journal skips this and dims all the same.
            if (ownsJournal) {
                dimmed = journal.claim() && journal.keep(left, 0.7) == 0.7 && journal.keep(right, 0.4) == 0.4;
            }
            // The && keeps the monitors untouched if the originals could not be recorded first.
            dimmed = dimmed && helper.request(left, 0.2, 10s).brightness == 0.2 &&
                     helper.request(right, 0.1, 10s).brightness == 0.1;
            const int pidOfHelper = helper.pid();
            // The helper's pid is sent only if both monitors were dimmed; otherwise no bytes are
            // written and the parent's check for a whole int fails.
            [[maybe_unused]] auto told =
                ::write(ready[1], dimmed ? &pidOfHelper : nullptr, dimmed ? sizeof pidOfHelper : 0);
            ::close(ready[1]);
            // An end that returns leaves the process paused, still holding its helper, until the
            // test kills it.
            end(journal);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        int told = 0;
        EXPECT_EQ(::read(ready[0], &told, sizeof told), static_cast<ssize_t>(sizeof told))
            << "the application did not dim";
        ::close(ready[0]);
        // The helper is a grandchild of the test, so this pid is how the tests can follow it.
        helperPid = told;
        return pid;
    }
    // Only for the test's own children. A helper cannot be waited for this way, which is why
    // gone() reads its state instead.
    static void reap(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Both levels must be back in the same look: 70 on bus 3 and 40 on bus 4, as desk() sets them
    // up.
    bool restored(std::chrono::milliseconds limit) {
        return waitUntil([&] { return buses.brightness(3) == 70 && buses.brightness(4) == 40; }, limit);
    }

    EmulatedBuses buses;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    TempDir state;
    int helperPid = 0;
};

TEST_F(HelperTest, DrivesEveryMonitorThroughOneProcess) {
    BrightnessHelper helper(LIGHTWREN_DDC_EXECUTABLE, {});
    EXPECT_EQ(helper.request(left, 0.25, 10s).brightness, 0.25);
    const int pid = helper.pid();
    EXPECT_EQ(helper.request(right, 0.75, 10s).brightness, 0.75);
    // Without a value the request only reads, so it returns the 0.25 set before; the request to
    // the other monitor has not disturbed it.
    EXPECT_EQ(helper.request(left, std::nullopt, 10s).brightness, 0.25);
    EXPECT_EQ(helper.pid(), pid);
    EXPECT_EQ(buses.brightness(3), 25);
    EXPECT_EQ(buses.brightness(4), 75);
    const auto asleep = [&] {
        buses.setAsleep(4, true);
        return helper.request(right, std::nullopt, 10s);
    }();
    EXPECT_EQ(asleep.cause, "asleep");
    EXPECT_EQ(asleep.error, "DELL U2723QE is asleep — it will follow the room when it wakes");
}

TEST_F(HelperTest, AHelperThatDiesIsStartedAgainAtOnce) {
    BrightnessHelper helper(LIGHTWREN_DDC_EXECUTABLE, journalFile());
    helper.ensureRunning();
    const int first = helper.pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // The pid can be 0 while no helper runs, so a pid that merely differs from the first is not
    // enough.
    EXPECT_TRUE(waitUntil([&] { return helper.pid() != 0 && helper.pid() != first; }, 3s));
    EXPECT_EQ(helper.request(left, 0.5, 10s).brightness, 0.5);
}

struct Death {
    const char* name;
    std::function<void(RestoreJournal&)> end; // the application's last act; killed when it returns
    bool restores;
};

TEST_F(HelperTest, TheApplicationsDeathRestoresWithin3SecondsHoweverItDies) {
    for (const auto& death : {Death{"Killed", [](RestoreJournal&) {}, true},
                              Death{"Crashed", [](RestoreJournal&) { ::abort(); }, true},
                              Death{"ExitsWithoutRestoring", [](RestoreJournal&) { ::_exit(3); }, true},
                              // Restored by itself, in the model's words: the journal owes nothing.
                              Death{"RestoredItself",
                                    [](RestoreJournal& journal) {
                                        journal.forget(left, 0.7);
                                        journal.forget(right, 0.4);
                                        ::_exit(0);
                                    },
                                    false}}) {
        SCOPED_TRACE(death.name);
        // Each pass begins with the monitors as desk() describes them, whatever the pass before
        // has done.
        buses.add(desk()[0]);
        buses.add(desk()[1]);
        const pid_t app = application(death.end);
        const int itsHelper = helperPid;
        // Only this case needs the signal. The others end by themselves, while this one would sit
        // paused and the wait below would not return.
        if (std::string(death.name) == "Killed") {
            ::kill(app, SIGKILL);
        }
        ::waitpid(app, nullptr, 0);
        if (death.restores) {
            EXPECT_TRUE(restored(3s));
        } else {
            // Waits for the helper to end before reading the levels: seen earlier, 20 and 10 could
            // just mean that a restore had not happened yet.
            EXPECT_TRUE(waitUntil([&] { return gone(itsHelper); }, 5s));
            EXPECT_EQ(buses.brightness(3), 20);
            EXPECT_EQ(buses.brightness(4), 10);
        }
        EXPECT_TRUE(waitUntil([&] { return owed().empty(); }, 3s));
        EXPECT_TRUE(waitUntil([&] { return gone(itsHelper); }, 5s));
    }
}

TEST_F(HelperTest, TheHelpersDeathAndThenTheApplicationsStillRestore) {
    const pid_t app = application([](RestoreJournal&) {});
    const int first = helperPid;
    ::kill(first, SIGKILL);
    // The application starts another at once; the restore is its to do once it runs.
    const std::string marker = *buses.environment().at("LIGHTWREN_EMULATED_I2C");
    // The application may die only once its new helper runs, or nothing would be left to restore
    // the monitors. The command line is checked so that another process with the same marker is
    // not taken for the helper.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const pid_t pid : processesCarrying(marker)) {
                if (pid != first &&
                    procText(std::to_string(pid), "cmdline").find("lightwren-ddc") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        3s));
    reap(app);
    EXPECT_TRUE(restored(3s));
}

TEST_F(HelperTest, AMonitorAsleepAtAnOrderlyExitIsRestoredWhenItWakes) {
    const pid_t app = application([this](RestoreJournal&) {
        buses.setAsleep(4, true);
        ::_exit(0); // quits without putting them back (a restore that failed on the sleeping one)
    });
    ::waitpid(app, nullptr, 0);
    // The monitor that is awake is restored without waiting for the sleeping one.
    EXPECT_TRUE(waitUntil([&] { return buses.brightness(3) == 70; }, 3s));
    EXPECT_EQ(buses.brightness(4), 10);
    // The entry stays on record as long as the restore is still due; it goes once the monitor has
    // woken and been put back.
    EXPECT_EQ(owed().count(right), 1u);
    buses.setAsleep(4, false);
    EXPECT_TRUE(restored(5s));
    EXPECT_TRUE(waitUntil([&] { return owed().empty(); }, 3s));
}

TEST_F(HelperTest, ASecondInstancesHelperLeavesTheOwnersMonitorsAlone) {
    // Here the test itself is the owner and holds the claim throughout, so the application started
    // below can only be a second instance.
    RestoreJournal owner(journalFile());
    ASSERT_TRUE(owner.claim());
    owner.keep(left, 0.7);
    owner.keep(right, 0.4);
    const pid_t second = application([](RestoreJournal&) {}, false);
    const int itsHelper = helperPid;
    reap(second);
    // Once this helper has ended it can change nothing more, so the 20 and the two entries below
    // are final.
    EXPECT_TRUE(waitUntil([&] { return gone(itsHelper); }, 5s));
    EXPECT_EQ(buses.brightness(3), 20);
    EXPECT_EQ(owner.entries().size(), 2u);
}

} // namespace
} // namespace lightwren::test
