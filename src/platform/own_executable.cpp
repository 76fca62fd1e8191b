/*
 * Finds the running program through its /proc link and builds paths in the same directory; an
 * unreadable link gives an empty result from both functions.
 */
#include "platform/own_executable.h"

#include <filesystem>
#include <system_error>

namespace lightwren {

std::optional<std::string> ownExecutablePath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path.string();
}

std::optional<std::string> besideOwnExecutable(const std::string& fileName) {
    const auto executable = ownExecutablePath();
    if (!executable) {
        return std::nullopt;
    }
    // Only composes the path; whether such a file exists is not checked.
    return (std::filesystem::path(*executable).parent_path() / fileName).string();
}

} // namespace lightwren
