/*
 * Runs a program as a child process and collects its exit status, signal and output. The
 * constructor forks, redirects the child's streams to files in a temporary folder and execs;
 * waitFor() or wait() reaps the child, and record() stores the result. Once a result is stored,
 * the pid is neither signalled nor waited for again, because the kernel may give a reaped pid to
 * another process.
 */
#include "support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lightwren::test {

StartedProgram::StartedProgram(const std::string& executable, const std::vector<std::string>& arguments,
                               const Environment& environment, bool closedStandardOutput) {
    const std::string outPath = captures_.file("out").string();
    const std::string errPath = captures_.file("err").string();
    int reader[2] = {-1, -1};
    if (closedStandardOutput) {
        // Close-on-exec keeps these ends out of the started program; the copy dup2() makes in the
        // child lacks the flag, so its stdout survives execv().
        if (pipe2(reader, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Gone before the program starts: left open until after the fork, a loaded machine lets the
        // program write into the pipe before the reader goes.
        close(reader[0]);
    }

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // As from a terminal: a signal the test runner ignores is no reason for the program to.
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(number, SIG_DFL);
        }
        // Applied after the fork, so this process's own environment stays unchanged.
        for (const auto& [name, value] : environment) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin)) {
            // _exit() skips the exit handlers and stdio buffers copied from the parent. As in a
            // shell, 127 tells that the program could not be started.
            _exit(127);
        }
        // After freopen(), so that the pipe replaces the capture file: the result's out stays
        // empty, and a write raises SIGPIPE or, where that is ignored, fails with EPIPE.
        if (closedStandardOutput) {
            dup2(reader[1], STDOUT_FILENO);
            close(reader[1]);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    if (closedStandardOutput) {
        close(reader[1]);
    }
}

StartedProgram::~StartedProgram() {
    if (!result_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Reaps the killed child so that no zombie stays; a signal arriving here only restarts the
        // wait.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void StartedProgram::signal(int number) const {
    if (!result_) {
        ::kill(pid_, number);
    }
}

std::optional<ProgramResult> StartedProgram::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!result_) {
        int status = 0;
        // With WNOHANG this gives 0 while the child runs. The deadline is looked at afterwards, so
        // even a limit of 0 picks up a child that has already ended.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            record(status);
        } else if (ended < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return result_;
}

ProgramResult StartedProgram::wait() {
    int status = 0;
    while (!result_ && waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    if (!result_) {
        record(status);
    }
    return *result_;
}

void StartedProgram::record(int status) {
    ProgramResult result;
    // Exit code 3 gives exitStatus 3 and terminatingSignal 0; death by SIGTERM gives -1 and 15.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.terminatingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = captures_.read("out");
    result.err = captures_.read("err");
    result_ = std::move(result);
}

std::string StartedProgram::errorOutput() const {
    return captures_.read("err");
}

ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const Environment& environment) {
    // wait() returns a copy, so the result outlives the temporary object and its capture folder.
    return StartedProgram(executable, arguments, environment).wait();
}

ProgramResult runLightwren(const std::vector<std::string>& arguments, const Environment& environment) {
    return runProgram(LIGHTWREN_EXECUTABLE, arguments, environment);
}

} // namespace lightwren::test
