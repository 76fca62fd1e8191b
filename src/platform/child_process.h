#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lightwren {

// Lets another thread end a child that runChild is waiting for: its group gets SIGTERM at once and
// SIGKILL once the request's stopGraceSeconds have passed. A request made before the launch ends
// the child as soon as it starts.
class ChildStop {
public:
    void request();
    bool requested();

    // For runChild: `end` runs on request, at once when one was made already.
    void attach(std::function<void()> end);
    void detach();

private:
    std::mutex mutex_;
    bool requested_ = false;
    std::function<void()> end_;
};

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
    std::shared_ptr<ChildStop> stop;
    double stopGraceSeconds = 1;
    // Sent to the child when the thread that launched it ends (with this process, however it ends),
    // so nothing it does lands after whoever cleans up for us; 0: it outlives us.
    int parentDeathSignal = SIGTERM;
};

struct ChildResult {
    std::string output;
    std::string errorOutput;       // with captureStandardError
    std::optional<int> exitStatus; // absent when ended by a signal
    std::optional<int> terminatingSignal;
    bool timedOut = false; // the watchdog had to terminate it
    bool stopped = false;  // ended through ChildRequest::stop
};

// Launches the child, reads its output to the end and reaps it. The watchdog terminates the child's
// process group (or the child alone, without newProcessGroup) once the limit passes. Once this
// process is asked to stop (signal_watch), the child gets the same signal, once, and is still read
// to the end and reaped. Throws std::system_error when the launch fails. The child shares this
// process's memory until its exec (the launching thread waits), so a launch costs the same whatever
// this process has mapped.
ChildResult runChild(const ChildRequest& request);

// Writes to a pipe whose reader may be gone without SIGPIPE, whatever this process does with that
// signal elsewhere. Returns what write() returned.
ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t size);

// Starts a process that is no child of ours (reparented at once, in a session of its own, no signal
// when we die), with `input` as its standard input and nothing else of ours open but its standard
// output and error (or `output` instead of our standard output, when given). Returns its pid. Throws
// std::system_error when it cannot be started.
int startDetached(const std::string& executable, const std::vector<std::string>& arguments, int input,
                  int output = -1);

} // namespace lightwren
