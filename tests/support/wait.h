#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lightwren::test {

// Whether `condition` came true within `limit`, looking every few milliseconds (no event loop runs).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// What /proc/PID/NAME holds ("cmdline", "environ", "stat"); empty once the process has gone, even
// while it is being read.
std::string procText(const std::string& pid, const std::string& name);

// Live processes other than this one whose environment holds `marker`: everything a test started
// with its own temporary folder in the environment, and what those programs started in turn.
std::vector<pid_t> processesCarrying(const std::string& marker);

// Whether every such process but `except` has ended within `limit`: nothing started for the test can
// still act.
bool allEnded(const std::string& marker, std::chrono::milliseconds limit, pid_t except = 0);

} // namespace lightwren::test
