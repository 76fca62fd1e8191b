#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lightwren::test {

struct ProgramResult {
    int exitStatus = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
};

// A program started in the background, so a test can act on it while it runs. Its outputs go to
// files; an unfinished program is killed and reaped when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::optional<std::string>>& environment = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // Its result once it has ended, waiting at most `limit`; nothing while it still runs.
    std::optional<ProgramResult> waitFor(std::chrono::milliseconds limit);
    ProgramResult wait();
    // What it has written on stderr so far.
    std::string errorOutput() const;

private:
    void record(int status);

    TempDir captures_;
    int pid_ = -1;
    std::optional<ProgramResult> result_;
};

// Runs a program to completion with separate stdout and stderr captures. `environment` entries are
// added to (or, with an empty optional, removed from) this process's environment for the child.
ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

// The built `lightwren` executable.
ProgramResult runLightwren(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment = {});

} // namespace lightwren::test
