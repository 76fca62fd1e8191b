/*
 * Finds the program that controls monitors, from an environment variable or beside the running
 * executable, and tests it afresh on each call, so a tool installed or removed meanwhile is
 * noticed.
 */
#include "display/brightness_tool.h"

#include "platform/own_executable.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lightwren {

namespace {

constexpr const char* toolName = "lightwren-ddc";

bool isExecutableFile(const std::string& path) {
    // A symbolic link to a regular file passes, as stat follows it; the S_ISREG test keeps out
    // directories, whose search permission also satisfies X_OK.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> brightnessToolPath() {
    const char* configured = std::getenv("LIGHTWREN_BRIGHTNESS_TOOL");
    if (configured != nullptr && *configured != '\0') {
        return std::string(configured);
    }
    return besideOwnExecutable(toolName);
}

std::optional<std::string> installedBrightnessTool() {
    auto path = brightnessToolPath();
    if (path && isExecutableFile(*path)) {
        return path;
    }
    return std::nullopt;
}

bool brightnessToolInstalled() {
    return installedBrightnessTool().has_value();
}

} // namespace lightwren
