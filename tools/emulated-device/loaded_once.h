// A preload library's emulated world, loaded at the first call that needs it rather than in a
// constructor: other libraries (libddcutil, ffmpeg's) call in from their own constructors, which may
// run before ours. While it loads, the loading thread sees the real world, so the loading's own file
// calls go straight to libc.
#pragma once

#include <string>

namespace lightwren::emulated {

template <typename World, World* (*load)()> World* loadedOnce() {
    static thread_local bool loading = false;
    if (loading) {
        return nullptr;
    }
    static World* const loaded = [] {
        loading = true;
        World* result = load();
        loading = false;
        return result;
    }();
    return loaded;
}

template <typename World> const std::string* rootOf(const World* world) {
    return world == nullptr ? nullptr : &world->root;
}

} // namespace lightwren::emulated
