#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lightwren {

struct ChildRequest {
    std::string executable;
    std::vector<std::string> arguments; // without the executable itself
    // false: stderr is inherited from this process; true: stderr goes into the same pipe as stdout.
    bool mergeStandardError = false;
    // true (without mergeStandardError): stderr is read apart into ChildResult::errorOutput.
    bool captureStandardError = false;
    // Added to the child's nice value right after launch (lowered priority).
    int niceIncrement = 0;
    // true: the child leads a new process group, which the watchdog ends as a whole. false: it stays in
    // ours, so whoever stops this process (a watchdog above, Ctrl-C) stops the child with it.
    bool newProcessGroup = true;
    double timeoutSeconds = 0; // 0: no limit
    // Output beyond this is read and dropped, so a flooding child cannot exhaust memory.
    std::size_t maxOutputBytes = 16 * 1024 * 1024;
    // Told the child's pid (its group id with newProcessGroup) right after launch.
    std::function<void(int pid)> started;
};

struct ChildResult {
    std::string output;
    std::string errorOutput;       // with captureStandardError
    std::optional<int> exitStatus; // absent when ended by a signal
    std::optional<int> terminatingSignal;
    bool timedOut = false; // the watchdog had to terminate it
};

// Launches the child, reads its output to the end and reaps it. The watchdog terminates the child's
// process group (or the child alone, without newProcessGroup) once the limit passes. Throws std::system_error when the launch fails.
ChildResult runChild(const ChildRequest& request);

} // namespace lightwren
