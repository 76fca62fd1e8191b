#include "desktop/working_set.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

namespace lightwren {

void trimWorkingSet() {
    malloc_trim(0);
#ifdef MADV_PAGEOUT
    // Only read-only file mappings: their pages are clean, so giving them up loses nothing.
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &pathAt) < 3) {
            continue;
        }
        if (line[pathAt] != '/' || permissions[1] == 'w') {
            continue;
        }
        // Refused on kernels without it, and for mappings it cannot page out: nothing to do then.
        madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
    std::fclose(maps);
#endif
}

} // namespace lightwren
