#include "platform/child_process.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <unistd.h>
#include <system_error>

namespace lightwren {
namespace {

ChildResult shell(const std::string& script, double timeout = 0, bool merge = false) {
    ChildRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    request.timeoutSeconds = timeout;
    request.mergeStandardError = merge;
    return runChild(request);
}

TEST(ChildProcessTest, CollectsStandardOutputAndExitStatus) {
    const ChildResult result = shell("printf 'one\\ntwo'; echo err >&2; exit 3");
    EXPECT_EQ(result.output, "one\ntwo");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.timedOut);
}

TEST(ChildProcessTest, MergesStandardErrorWhenAsked) {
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
    request.arguments = {"$(touch /tmp/lightwren-never)", "; rm -rf x", "`id`"};
    EXPECT_EQ(runChild(request).output, "$(touch /tmp/lightwren-never) ; rm -rf x `id`\n");
}

TEST(ChildProcessTest, WatchdogEndsAHungChildAndItsGrandchildren) {
    const double start = clock::uptime();
    // The background sleep keeps the pipe open: only terminating the whole group ends the read.
    const ChildResult result = shell("sleep 30 & sleep 30", 0.3);
    EXPECT_LT(clock::uptime() - start, 5.0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
    EXPECT_FALSE(result.exitStatus);
}

TEST(ChildProcessTest, ProcessGroupIsTheChildsOwnUnlessAskedToShareOurs) {
    ChildRequest request;
    request.executable = "/bin/sh";
    // Field 5 of /proc/<pid>/stat is the process group; $$ is the child itself.
    request.arguments = {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"};
    std::istringstream own(runChild(request).output);
    long pid = 0;
    long group = 0;
    own >> pid >> group;
    EXPECT_EQ(group, pid);

    request.newProcessGroup = false;
    std::istringstream shared(runChild(request).output);
    shared >> pid >> group;
    EXPECT_EQ(group, static_cast<long>(getpgrp()));
}

TEST(ChildProcessTest, AChildIgnoringTerminationIsKilled) {
    const ChildResult result = shell("trap '' TERM; sleep 30", 0.2);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exitStatus);
}

TEST(ChildProcessTest, AFloodingChildIsCappedNotBuffered) {
    ChildRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "head -c 3000000 /dev/zero"};
    request.maxOutputBytes = 1000;
    const ChildResult result = runChild(request);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ChildProcessTest, AMissingExecutableFailsTheLaunch) {
    ChildRequest request;
    request.executable = "/nonexistent/lightwren-tool";
    EXPECT_THROW(runChild(request), std::system_error);
}

TEST(ChildProcessTest, LowersTheChildsPriority) {
    ChildRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "sleep 0.2; cut -d' ' -f19 /proc/$$/stat"};
    request.niceIncrement = 5;
    const ChildResult result = runChild(request);
    EXPECT_EQ(std::stoi(result.output), 5);
}

} // namespace
} // namespace lightwren
