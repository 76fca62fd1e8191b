#pragma once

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

// Runs a program to completion with separate stdout and stderr captures. `environment` entries are
// added to (or, with an empty optional, removed from) this process's environment for the child.
ProgramResult runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

// The built `lightwren` executable.
ProgramResult runLightwren(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment = {});

} // namespace lightwren::test
