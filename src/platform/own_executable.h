#pragma once

#include <optional>
#include <string>

namespace lightwren {

// Absolute path of the running executable (/proc/self/exe), when the system tells it.
std::optional<std::string> ownExecutablePath();
// A file beside the running executable, e.g. the desktop library or lightwren-ddc.
std::optional<std::string> besideOwnExecutable(const std::string& fileName);

} // namespace lightwren
