// The stop signals: what the first one does to waits and children, and that a second one ends the
// process. Each case runs in a child process, since the watch lasts for the rest of a process.

#include "platform/child_process.h"
#include "platform/signal_watch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace lightwren {
namespace {

// Exits 0 when `check` holds, else says `what` on stderr and exits 1.
[[noreturn]] void exitWith(bool check, const std::string& what) {
    if (!check) {
        std::fprintf(stderr, "%s\n", what.c_str());
    }
    // _Exit runs no destructors or exit handlers, so the child ends with exactly this status even
    // while the thread from signalSoon is still around.
    std::_Exit(check ? 0 : 1);
}

// Sends the signal to the whole process from a detached thread, so the caller can already be
// blocked in the wait under test when it arrives.
void signalSoon(int number, double seconds) {
    std::thread([number, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(getpid(), number);
    }).detach();
}

class SignalWatchTest : public ::testing::Test {
protected:
    // In this style the child runs the test program afresh up to the death test, so it does not
    // start from a fork of a process whose state or threads came from other tests.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SignalWatchTest, EachStopSignalEndsASleepWithItsText) {
    struct Case {
        int number;
        std::string text;
    };
    const Case cases[] = {{SIGINT, "Dihentikan oleh sinyal SIGINT."},
                          {SIGTERM, "Dihentikan oleh sinyal SIGTERM."},
                          {SIGHUP, "Dihentikan oleh sinyal SIGHUP."}};
    for (const Case& c : cases) {
        const auto stop = [number = c.number, text = c.text] {
            signal_watch::start();
            signalSoon(number, 0.2);
            const auto start = std::chrono::steady_clock::now();
            std::string error;
            try {
                // The signal comes after 0.2 seconds, so a sleep that ignored it would run its 30
                // seconds and miss the 10-second bound below.
                signal_watch::sleepFor(30);
            } catch (const signal_watch::StopRequested& stopped) {
                error = stopped.what();
            }
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            exitWith(error == text && waited < 10 && signal_watch::stopSignal() == number,
                     "'" + error + "' after " + std::to_string(waited) + " s");
        };
        // stop() runs only in the child. Its status 0 carries the result of the checks back here,
        // and its stderr shows the reason for a failure.
        EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "") << c.text;
    }
}

TEST_F(SignalWatchTest, AStopAlsoEndsWaitsAndLaterSleepsAtOnce) {
    const auto stop = [] {
        signal_watch::start();
        signalSoon(SIGTERM, 0.2);
        bool waitEnded = false;
        try {
            // The condition is handed a slice of time to spend and answers whether it is met. It
            // never is here, so only the stop can end the wait before 30 seconds.
            signal_watch::waitFor(30, [](auto slice) {
                std::this_thread::sleep_for(slice);
                return false;
            });
        } catch (const signal_watch::StopRequested&) {
            waitEnded = true;
        }
        bool sleepRefused = false;
        try {
            // Once a stop has come, even a sleep of no length must throw, so a loop of short
            // sleeps cannot run on.
            signal_watch::sleepFor(0);
        } catch (const signal_watch::StopRequested&) {
            sleepRefused = true;
        }
        exitWith(waitEnded && sleepRefused, "a wait or sleep went on after the stop");
    };
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalWatchTest, ASecondSignalEndsTheProcessAtOnce) {
    const auto stop = [] {
        signal_watch::start();
        kill(getpid(), SIGTERM);
        // Waits until the first signal has been noted. Sent back to back, the two could arrive in
        // either order and the test would not know which one ended the process.
        while (signal_watch::stopSignal() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        // Reached only if the second signal did not end the process; a normal exit then fails the
        // KilledBySignal check.
        std::_Exit(0);
    };
    EXPECT_EXIT(stop(), ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(SignalWatchTest, ASignalTheProcessWasStartedIgnoringStaysIgnored) {
    const auto run = [] {
        ::signal(SIGHUP, SIG_IGN); // as nohup leaves it
        // Must come after the signal is set to ignored, since the watch has to find it that way
        // when it starts.
        signal_watch::start();
        kill(getpid(), SIGHUP);
        bool stopped = false;
        try {
            signal_watch::sleepFor(0.3);
        } catch (const signal_watch::StopRequested&) {
            stopped = true;
        }
        exitWith(!stopped && signal_watch::stopSignal() == 0, "an ignored SIGHUP stopped the run");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalWatchTest, AClosedReaderBecomesAWriteError) {
    const auto write = [] {
        signal_watch::start();
        int ends[2];
        if (pipe(ends) != 0) {
            // Status 2 tells a failed set-up from a failed check, which exits with 1.
            std::_Exit(2);
        }
        // With no reader left, a write raises SIGPIPE, which by default ends the process. Getting
        // as far as the EPIPE check shows that the watch has changed that.
        close(ends[0]);
        const ssize_t written = ::write(ends[1], "x", 1);
        exitWith(written < 0 && errno == EPIPE, "the write did not fail with EPIPE");
    };
    EXPECT_EXIT(write(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalWatchTest, AChildGetsTheStopAndIsStillReadToTheEnd) {
    const auto stop = [] {
        signal_watch::start();
        signalSoon(SIGHUP, 0.3);
        ChildRequest request;
        request.executable = "/bin/sh";
        // The shell runs a trap only between commands, so the loop sleeps in steps of 0.05 seconds
        // to answer the signal quickly.
        request.arguments = {"-c", "trap 'echo stopped by HUP; exit 3' HUP; echo started; "
                                   "while :; do sleep 0.05; done"};
        request.timeoutSeconds = 20;
        const ChildResult result = runChild(request);
        // The second line is written after the stop, so it is there only if the output is read
        // until the child ends. Status 3 shows that the child's own trap finished and it was not
        // killed.
        exitWith(result.output == "started\nstopped by HUP\n" && result.exitStatus == 3 && !result.timedOut,
                 "child said '" + result.output + "'");
    };
    EXPECT_EXIT(stop(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lightwren
