/*
 * Starts real programs, mostly /bin/sh scripts, through runChild and startDetached and checks the
 * captured streams, the exit status or ending signal, and the timedOut and stopped flags. Facts
 * the result does not carry, such as process group, niceness, signal masks or session, are printed
 * by the child from /proc and parsed here. The tests that must see a child ended early give it a
 * 30 second sleep and a far shorter limit, so one left running shows up as a long wait. Signal
 * handlers are process-wide, so the test that changes them puts the old ones back.
 */
#include "platform/child_process.h"
#include "platform/clock.h"
#include "support/wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lightwren {
namespace {

// The script travels as the single argument after -c, so its quoting is read by /bin/sh alone.
// Callers that leave timeout at 0 expect the run not to time out.
ChildResult shell(const std::string& script, double timeout = 0, bool merge = false) {
    ChildRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    request.timeoutSeconds = timeout;
    request.mergeStandardError = merge;
    return runChild(request);
}

TEST(ChildProcessTest, CollectsStandardOutputAndExitStatus) {
    // C++ turns \\n into \n, which printf then prints as a newline. No newline ends the text, so
    // the exact comparison also shows that nothing is added or trimmed, and that "err" stays out
    // of output.
    const ChildResult result = shell("printf 'one\\ntwo'; echo err >&2; exit 3");
    EXPECT_EQ(result.output, "one\ntwo");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.timedOut);
}

TEST(ChildProcessTest, MergesStandardErrorWhenAsked) {
    // One shell writes both lines in turn into the same pipe, which is why their order can be
    // relied on. The 0 is there only to reach the merge argument.
    const ChildResult result = shell("echo out; echo err >&2", 0, true);
    EXPECT_EQ(result.output, "out\nerr\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ChildProcessTest, ReadsStandardErrorApartWhenAsked) {
    ChildRequest request;
    request.executable = "/bin/sh";
    // More than a pipe holds on stderr before stdout says anything: both must be drained together.
    request.arguments = {"-c", "head -c 200000 /dev/zero | tr '\\0' e >&2; echo out"};
    request.captureStandardError = true;
    // A reader that drained stdout first would wait for a shell that is itself waiting for room on
    // stderr. The timeout turns that deadlock into a failed timedOut check instead of a hung test.
    request.timeoutSeconds = 10;
    int started = 0;
    request.started = [&](int pid) { started = pid; };
    const ChildResult result = runChild(request);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "out\n");
    EXPECT_EQ(result.errorOutput, std::string(200000, 'e'));
    EXPECT_GT(started, 0);
}

TEST(ChildProcessTest, ArgumentsNeverReachAShell) {
    ChildRequest request;
    request.executable = "/bin/echo";
    // Each argument is something a shell would expand or split. echo joins its arguments with
    // single spaces, so the expected line is the three of them untouched.
    request.arguments = {"$(touch /tmp/lightwren-never)", "; rm -rf x", "`id`"};
    EXPECT_EQ(runChild(request).output, "$(touch /tmp/lightwren-never) ; rm -rf x `id`\n");
}

TEST(ChildProcessTest, WatchdogEndsAHungChildAndItsGrandchildren) {
    const double start = clock::uptime();
    // The background sleep keeps the pipe open: only terminating the whole group ends the read.
    const ChildResult result = shell("sleep 30 & sleep 30", 0.3);
    // Both sleeps last 30 seconds, so coming back within 5 means the pipe was closed by ending the
    // background sleep too, not only the shell.
    EXPECT_LT(clock::uptime() - start, 5.0);
    EXPECT_TRUE(result.timedOut);
    // Neither sh nor sleep traps SIGTERM here, so the polite signal is enough. A process ended by
    // a signal has no exit status to report.
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
    EXPECT_FALSE(result.exitStatus);
}

TEST(ChildProcessTest, ProcessGroupIsTheChildsOwnUnlessAskedToShareOurs) {
    ChildRequest request;
    request.executable = "/bin/sh";
    // Field 5 of /proc/<pid>/stat is the process group; $$ is the child itself.
    request.arguments = {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"};
    // The child prints its pid and its group on one line; a process that leads its own group has
    // the two equal.
    std::istringstream own(runChild(request).output);
    long pid = 0;
    long group = 0;
    own >> pid >> group;
    EXPECT_EQ(group, pid);

    // The same request runs again with only this flag changed, so the child inherits the group of
    // the test process, which getpgrp() gives.
    request.newProcessGroup = false;
    std::istringstream shared(runChild(request).output);
    shared >> pid >> group;
    EXPECT_EQ(group, static_cast<long>(getpgrp()));
}

TEST(ChildProcessTest, AChildIgnoringTerminationIsKilled) {
    // An ignored signal stays ignored across exec, so the trap shields sleep as well as the shell.
    // Only a stronger signal after SIGTERM can bring this run to an end before the 30 seconds are
    // over.
    const ChildResult result = shell("trap '' TERM; sleep 30", 0.2);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exitStatus);
}

TEST(ChildProcessTest, AFloodingChildIsCappedNotBuffered) {
    ChildRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "head -c 3000000 /dev/zero"};
    // The cap limits what is kept, not what is read. If the pipe were closed after 1000 bytes,
    // head would die of SIGPIPE and the exit status below would not be 0.
    request.maxOutputBytes = 1000;
    const ChildResult result = runChild(request);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ChildProcessTest, AMissingExecutableFailsTheLaunch) {
    ChildRequest request;
    request.executable = "/nonexistent/lightwren-tool";
    // A program that cannot be started is an exception, not a ChildResult with some failing exit
    // status.
    EXPECT_THROW(runChild(request), std::system_error);
}

TEST(ChildProcessTest, LowersTheChildsPriority) {
    ChildRequest request;
    request.executable = "/bin/sh";
    // The short sleep leaves time for the priority to change even if that happens just after the
    // launch. Field 19 of the stat line is the nice value, read for $$, the shell, and not for
    // cut.
    request.arguments = {"-c", "sleep 0.2; cut -d' ' -f19 /proc/$$/stat"};
    request.niceIncrement = 5;
    // Relative to ours: the test itself may run niced.
    errno = 0;
    // getpriority may return -1 as a valid nice value, so errno, cleared just before, is the only
    // sign of failure.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const ChildResult result = runChild(request);
    // Niceness stops at 19: a test running at 0 expects 5, one running at 16 expects 19 and not
    // 21.
    EXPECT_EQ(std::stoi(result.output), std::min(own + 5, 19));
}

// Reads the state letter from /proc/<pid>/stat. The name in parentheses may itself hold spaces or
// brackets, so the search is for the last ')': in "42 (sh) S 1" it is at index 6 and the state at
// 8. If the process is gone the file does not open, line stays empty and the answer is false.
bool alive(pid_t pid) {
    // A zombie is as good as gone: it can no longer write anything.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(ChildProcessTest, AStopRequestEndsTheChildsGroupAndKillsWhatIgnoresIt) {
    struct Case {
        const char* name;
        const char* script;
        bool stopBeforeLaunch;
        int signal;
    };
    // The obliging group goes at the first SIGTERM. The deaf one ignores it, in the background
    // sleep too, and must be killed once the 0.3 second grace is over. In the last case the
    // request comes before the launch and must still take effect.
    for (const Case c : {Case{"obliging", "sleep 30 & sleep 30", false, SIGTERM},
                         Case{"deaf", "trap '' TERM; sleep 30 & sleep 30", false, SIGKILL},
                         Case{"stopped before it started", "sleep 30", true, SIGTERM}}) {
        SCOPED_TRACE(c.name);
        ChildRequest request;
        request.executable = "/bin/sh";
        request.arguments = {"-c", c.script};
        request.stop = std::make_shared<ChildStop>();
        request.stopGraceSeconds = 0.3;
        if (c.stopBeforeLaunch) {
            request.stop->request();
        }
        // The thread holds its own share of the ChildStop. The 200 ms give the shell time to set
        // its trap; a SIGTERM arriving earlier would end the deaf case with the wrong signal. In
        // the early case the thread does nothing, which keeps the join below unconditional.
        std::thread stopper([stop = request.stop, early = c.stopBeforeLaunch] {
            if (!early) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop->request();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const ChildResult result = runChild(request);
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(result.stopped);
        // No timeout is set, and an end by request must not be reported as one.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.terminatingSignal, c.signal);
    }
}

TEST(ChildProcessTest, AChildDiesWithTheProcessThatStartedIt) {
    const std::string pidFile = testing::TempDir() + "/lightwren-orphan-" + std::to_string(::getpid());
    // A file left from an earlier run could hand the wait below a stale pid.
    std::remove(pidFile.c_str());
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // The forked copy only plays the parent: it blocks in runChild until it is killed. Should
    // runChild return, _exit keeps the copy from going on with the remaining tests.
    if (parent == 0) {
        ChildRequest request;
        request.executable = "/bin/sh";
        // exec replaces the shell without changing its pid, so the number in the file is that of
        // the sleep.
        request.arguments = {"-c", "echo $$ > " + pidFile + "; exec sleep 30"};
        runChild(request);
        ::_exit(0);
    }
    pid_t orphan = 0;
    // The shell creates the file before echo fills it, so an empty read counts as not ready and is
    // tried again.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::ifstream in(pidFile);
            return static_cast<bool>(in >> orphan) && orphan > 0;
        },
        std::chrono::seconds(10)));
    // Without this check, a child that had already ended by itself would pass the test.
    ASSERT_TRUE(alive(orphan));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // SIGKILL gives the parent no chance to clean up, so the child's end cannot be the work of
    // code in the parent. Five seconds is well short of the sleep's 30.
    EXPECT_TRUE(test::waitUntil([&] { return !alive(orphan); }, std::chrono::seconds(5)));
    std::remove(pidFile.c_str());
}

// Only the address matters: it makes SIGUSR1 a caught signal, and the test later looks for the
// same address to see that the handler is still installed.
void countSignal(int) {}

// The child runs on our memory until it execs: what it changes of its signals must stay its own,
// and the launching thread must get its own mask back.
TEST(ChildProcessTest, AChildStartsWithCleanSignalsAndLeavesOursAlone) {
    struct sigaction handled {};
    handled.sa_handler = countSignal;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction oldUsr1 {
    }, oldUsr2{}, oldPipe{};
    ASSERT_EQ(::sigaction(SIGUSR1, &handled, &oldUsr1), 0);
    ASSERT_EQ(::sigaction(SIGUSR2, &ignored, &oldUsr2), 0);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignored, &oldPipe), 0);

    std::string status;
    bool maskKept = false;
    // The signal mask belongs to a thread, so a thread of its own keeps the blocked signals away
    // from the test's main thread. The join comes before status and maskKept are read.
    std::thread([&] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGHUP);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
        ChildRequest request;
        // grep is started directly and reads /proc/self, so the masks shown are those the launched
        // program itself received, with no shell between to alter them.
        request.executable = "/bin/grep";
        request.arguments = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
        status = runChild(request).output;
        sigset_t after;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
        maskKept = true;
        // sigset_t has no portable comparison, so the two masks are compared signal by signal.
        for (int number = 1; number < NSIG; ++number) {
            maskKept = maskKept && sigismember(&after, number) == sigismember(&blocked, number);
        }
    }).join();

    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, &countSignal) << "the child's reset reached the parent";
    ::sigaction(SIGUSR1, &oldUsr1, nullptr);
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);

    EXPECT_TRUE(maskKept);
    // The starting values are ones that fail the checks below, so a missing SigBlk or SigIgn line
    // cannot pass unnoticed.
    unsigned long long blockedBits = ~0ULL;
    unsigned long long ignoredBits = 0;
    std::istringstream lines(status);
    for (std::string name, value; lines >> name >> value;) {
        (name == "SigBlk:" ? blockedBits : ignoredBits) = std::stoull(value, nullptr, 16);
    }
    // The kernel prints these masks in hex with signal n at bit n - 1, so signal 12 is 0x800.
    const auto bit = [](int number) { return 1ULL << (number - 1); };
    EXPECT_EQ(blockedBits, 0U) << status;
    EXPECT_NE(ignoredBits & bit(SIGUSR2), 0U) << "an ignored signal stays ignored, as across exec";
    EXPECT_EQ(ignoredBits & bit(SIGPIPE), 0U) << "a child must see its broken pipes";
}

TEST(ChildProcessTest, ADetachedProcessIsNoChildOfOursAndKeepsNothingOfOurs) {
    int input[2];
    int kept[2];
    // Close-on-exec keeps both ends of this pipe out of the child except the read end, which is
    // handed over as its standard input.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe(kept), 0); // inheritable on purpose
    const std::string out = testing::TempDir() + "/lightwren-detached-" + std::to_string(::getpid());
    const int pid = startDetached(
        "/bin/sh",
        {"-c",
         "read line; echo \"$line $(cut -d' ' -f4,6 /proc/$$/stat) $(ls /proc/$$/fd | wc -l)\" > " + out},
        input[0]);
    ASSERT_GT(pid, 0);
    // The script waits in read until this line arrives, so a "go" in the file shows that the
    // descriptor passed in became its stdin.
    ASSERT_EQ(::write(input[1], "go\n", 3), 3);
    std::string line;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::ifstream in(out);
            return static_cast<bool>(std::getline(in, line));
        },
        std::chrono::seconds(10)));
    std::istringstream words(line);
    std::string word;
    long parentPid = 0;
    long session = 0;
    int open = 0;
    words >> word >> parentPid >> session >> open;
    EXPECT_EQ(word, "go");
    EXPECT_NE(parentPid, static_cast<long>(::getpid()));
    EXPECT_NE(session, static_cast<long>(::getsid(0))) << "a hang-up of our session would reach it";
    // stdin, stdout, stderr and the one ls reads through.
    EXPECT_LE(open, 4);
    for (const int fd : {input[0], input[1], kept[0], kept[1]}) {
        ::close(fd);
    }
    std::remove(out.c_str());
}

TEST(ChildProcessTest, ADetachedLaunchThatCannotRunFails) {
    // The failure to run the program must come back to the caller, although the process is not its
    // child.
    EXPECT_THROW(startDetached("/nonexistent/lightwren-guard", {}, STDIN_FILENO), std::system_error);
}

} // namespace
} // namespace lightwren
