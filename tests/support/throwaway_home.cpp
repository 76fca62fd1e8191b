#include "support/throwaway_home.h"

#include <cstdlib>

namespace lightwren::test {

ThrowawayHome::ThrowawayHome() {
    namespace fs = std::filesystem;
    const fs::path& home = dir_.path();
    // Settings stay at the top: tests look for the autostart entry and the preferences there.
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // Whatever still falls back to the home (a GL driver's shader cache, a tool's dotfile) too.
    ::setenv("HOME", home.c_str(), 1);
    for (const auto& [name, folder] :
         {std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_CACHE_HOME", "cache"},
          std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_RUNTIME_DIR", "run"}}) {
        const fs::path path = home / folder;
        fs::create_directories(path);
        ::setenv(name, path.c_str(), 1);
    }
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
}

} // namespace lightwren::test
