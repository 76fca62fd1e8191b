#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lightwren::test {

// For as long as it lives, the process runs on GNOME with a stand-in gnome-control-center first on
// PATH, so the window offers the desktop's camera privacy settings.
class GnomeDesktop {
public:
    GnomeDesktop() : path_(saved("PATH")), desktop_(saved("XDG_CURRENT_DESKTOP")) {
        dir_.write("gnome-control-center", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(dir_.file("gnome-control-center"), std::filesystem::perms::owner_all);
        ::setenv("PATH", (dir_.path().string() + ":" + path_.value_or("/usr/bin:/bin")).c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    ~GnomeDesktop() {
        restore("PATH", path_);
        restore("XDG_CURRENT_DESKTOP", desktop_);
    }
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

private:
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    TempDir dir_;
    std::optional<std::string> path_;
    std::optional<std::string> desktop_;
};

} // namespace lightwren::test
