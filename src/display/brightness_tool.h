#pragma once

#include <optional>
#include <string>

namespace lightwren {

// Where the brightness tool lives: LIGHTWREN_BRIGHTNESS_TOOL when set (another build of lightwren-ddc,
// for packagers and tests), else lightwren-ddc beside the running executable. Nothing when neither
// can be told.
std::optional<std::string> brightnessToolPath();

// The tool's path when it names a regular file this user may execute.
std::optional<std::string> installedBrightnessTool();

// Whether the tool is there to be run (what the application tests before offering monitor control).
bool brightnessToolInstalled();

} // namespace lightwren
