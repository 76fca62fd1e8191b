#pragma once

#include "platform/json_text.h"

#include <memory>
#include <string>
#include <vector>

namespace lightwren {

class ChildStop;

// Runs this program's own executable with the arguments (command first) at lowered priority, its
// stderr shared with ours, and returns its report when it exited 0 with "status" "ok". Otherwise
// throws Error: "Worker tidak selesai dalam N detik." when the watchdog had to end it, the
// report's "error", the JSON reader's text for output that is not JSON, or the protocol's own texts.
// A launch failure throws the system's error.
Json runWorker(const std::vector<std::string>& arguments, double timeoutSeconds);

// runWorker that a request on `stop` ends at once: the worker's group gets SIGTERM, SIGKILL a second
// later, and the call throws "Pekerja dihentikan.".
Json runStoppableWorker(const std::vector<std::string>& arguments, double timeoutSeconds,
                        std::shared_ptr<ChildStop> stop);

// runWorker with an explicit executable.
Json runWorkerExecutable(const std::string& executable, const std::vector<std::string>& arguments,
                         double timeoutSeconds, std::shared_ptr<ChildStop> stop = nullptr);

} // namespace lightwren
