#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace lightwren::signal_watch {

// Thrown from the probe's waits once a stop was requested; its text is the run's error.
class StopRequested : public std::runtime_error {
public:
    explicit StopRequested(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own (signalfd, no handler) and ignores SIGPIPE,
// so a reader that went away becomes a write error. The first signal requests a stop; a second one
// ends the process at once through that signal's default action. Call before any other thread
// starts: the signals are blocked in the caller and so in every thread it starts later. A signal the
// process was started ignoring (nohup) stays ignored. Throws
// std::system_error when the kernel refuses the descriptors; a second call does nothing.
void start();

// The signal that requested the stop; 0 while none came or without start().
int stopSignal();

// Readable from the moment a stop is requested, for poll(); -1 without start().
int stopDescriptor();

// Throws StopRequested once a stop was requested.
void throwIfStopped();

// clock::sleepFor and sleepUntil for the probe's run: a stop request, before or during the sleep,
// ends it with StopRequested.
void sleepFor(double seconds);
void sleepUntil(double uptimeSeconds);

// Waits up to `seconds` through `waitSlice`, which waits at most the duration it is given and says
// whether what it waits for came. The slices are short, so a stop request ends the wait at once with
// StopRequested. Returns false when the time ran out.
bool waitFor(double seconds, const std::function<bool(std::chrono::steady_clock::duration)>& waitSlice);

// The run's error text for a stop by this signal.
std::string stopMessage(int signal);

} // namespace lightwren::signal_watch
