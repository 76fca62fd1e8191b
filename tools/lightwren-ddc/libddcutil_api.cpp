/*
 * Loads libddcutil at run time, preferring libddcutil.so.5 to libddcutil.so.4, and fills a table
 * of its functions that all callers share. The library is never unloaded, so the pointers stay
 * valid.
 */
#include "libddcutil_api.h"

#include "platform/error.h"

#include <dlfcn.h>
#include <string>

namespace lightwren::ddc {

const LibddcutilApi& libddcutil() {
    // Initialised once even when threads race here; a throw leaves it unset, so the next call
    // tries the load again.
    static const LibddcutilApi api = [] {
        // These calls are the same in both.
        void* library = ::dlopen("libddcutil.so.5", RTLD_NOW | RTLD_LOCAL);
        const bool second = library != nullptr;
        if (library == nullptr) {
            library = ::dlopen("libddcutil.so.4", RTLD_NOW | RTLD_LOCAL);
        }
        if (library == nullptr) {
            throw Error("libddcutil is not installed (the libddcutil4 package): " + std::string(::dlerror()));
        }
        LibddcutilApi loaded;
#define LIGHTWREN_LIBDDCUTIL_LOAD(name)                                                                      \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(::dlsym(library, "ddca_" #name));                  \
    if (loaded.name == nullptr) {                                                                            \
        throw Error("libddcutil lacks ddca_" #name);                                                         \
    }
        // Each name in the header's list becomes a field and a lookup here, so a call added there
        // is required of both libraries.
        LIGHTWREN_LIBDDCUTIL_CALLS(LIGHTWREN_LIBDDCUTIL_LOAD)
#undef LIGHTWREN_LIBDDCUTIL_LOAD
        if (second) {
            // 2.0 leaves locksTheBus false, while 2.1 and 3.0 set it.
            const DDCA_Ddcutil_Version_Spec version = loaded.ddcutil_version();
            loaded.locksTheBus = version.major > 2 || (version.major == 2 && version.minor >= 1);
        }
        return loaded;
    }();
    return api;
}

} // namespace lightwren::ddc
