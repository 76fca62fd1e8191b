#pragma once

#include <optional>
#include <string>

namespace lightwren {

// Where the brightness tool lives: LIGHTWREN_BRIGHTNESS_TOOL when set, else lightwren-ddc beside the
// running executable. Nothing when neither can be told.
std::optional<std::string> brightnessToolPath();

// The ddcutil the tool runs: LIGHTWREN_DDCUTIL when set, else ddcutil on PATH; nothing unless it
// names a regular file this user may execute.
std::optional<std::string> ddcutilPath();

// The tool's path when it names a regular file this user may execute and it has a ddcutil to run.
std::optional<std::string> installedBrightnessTool();

// Whether the tool is there to be run (what the application tests before offering monitor control).
bool brightnessToolInstalled();

} // namespace lightwren
