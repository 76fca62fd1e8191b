#pragma once

#include "support/temp_dir.h"

namespace lightwren::test {

// Points the home and every per-user directory (settings, state, cache, data, runtime) of this
// process at a fresh folder, so test programs running side by side never share a restore journal, a
// lock or a cache, and none reaches the user's own.
class ThrowawayHome {
public:
    ThrowawayHome();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

} // namespace lightwren::test
