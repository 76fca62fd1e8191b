#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lightwren::test {

struct ProgramResult {
    int exitStatus = -1;       // -1 when ended by a signal
    int terminatingSignal = 0; // the signal that ended it, else 0
    std::string out;
    std::string err;
};

using Environment = std::map<std::string, std::optional<std::string>>;

// A program started in the background with separate stdout and stderr captures, for tests that
// signal it while it runs. `environment` entries are added to (or, with an empty optional, removed
// from) this process's environment for the child. With `closedStandardOutput` its stdout is a pipe
// whose reader has already gone. The destructor kills and reaps a program not waited for.
class StartedProgram {
public:
    StartedProgram(const std::string& executable, const std::vector<std::string>& arguments,
                   const Environment& environment = {}, bool closedStandardOutput = false);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Its result once it has ended, waiting at most `limit`; nothing while it still runs.
    std::optional<ProgramResult> waitFor(std::chrono::milliseconds limit);
    ProgramResult wait();
    // What it has written on stderr so far.
    std::string errorOutput() const;

private:
    void record(int status);

    TempDir captures_;
    pid_t pid_ = -1;
    std::optional<ProgramResult> result_;
};

// Runs a program to completion with separate stdout and stderr captures.
ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const Environment& environment = {});

// The built `lightwren` executable.
ProgramResult runLightwren(const std::vector<std::string>& arguments, const Environment& environment = {});

} // namespace lightwren::test
