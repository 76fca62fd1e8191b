#include "support/run_program.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace lightwren::test {

StartedProgram::StartedProgram(const std::string& executable, const std::vector<std::string>& arguments,
                               const Environment& environment, bool closedStandardOutput) {
    const std::string outPath = captures_.file("out").string();
    const std::string errPath = captures_.file("err").string();
    int reader[2] = {-1, -1};
    if (closedStandardOutput && pipe(reader) != 0) {
        throw std::runtime_error("pipe failed");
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
        for (const auto& [name, value] : environment) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
            !freopen("/dev/null", "r", stdin)) {
            _exit(127);
        }
        if (closedStandardOutput) {
            close(reader[0]);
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
        close(reader[0]);
        close(reader[1]);
    }
}

StartedProgram::~StartedProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
}

void StartedProgram::signal(int number) const {
    if (pid_ > 0) {
        kill(pid_, number);
    }
}

ProgramResult StartedProgram::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    pid_ = -1;
    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.terminatingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = captures_.read("out");
    result.err = captures_.read("err");
    return result;
}

ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const Environment& environment) {
    return StartedProgram(executable, arguments, environment).wait();
}

ProgramResult runLightwren(const std::vector<std::string>& arguments, const Environment& environment) {
    return runProgram(LIGHTWREN_EXECUTABLE, arguments, environment);
}

} // namespace lightwren::test
