#include "platform/working_set.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <vector>

namespace lightwren {

namespace {

// One mapping of /proc/self/smaps, as far as trimming needs it.
struct Mapping {
    unsigned long start = 0;
    unsigned long end = 0;
    bool readOnlyFile = false;
    unsigned long anonymousKiB = 0;
};

// Library code and read-only data, never written by this process: the file holds every page of it.
bool readOnlyFile(const char* permissions, const char* path) {
    return permissions[1] != 'w' && permissions[3] == 'p' && path[0] == '/' &&
           std::strncmp(path, "/dev/", 5) != 0 && std::strncmp(path, "/memfd:", 7) != 0 &&
           std::strstr(path, " (deleted)") == nullptr;
}

void trim(const Mapping& mapping) {
    void* start = reinterpret_cast<void*>(mapping.start);
    const auto length = mapping.end - mapping.start;
#ifdef MADV_PAGEOUT
    // Pages no other program maps leave memory; refused on kernels without it, then nothing to do.
    madvise(start, length, MADV_PAGEOUT);
#endif
    // Pages other programs map too (Qt's libraries under a Qt desktop) stay for them; this process
    // just stops holding them and maps them again from the page cache when it runs that code. A
    // mapping with written (copied) pages, such as relocated data, would lose them: left alone.
    if (mapping.anonymousKiB == 0) {
        madvise(start, length, MADV_DONTNEED);
    }
}

} // namespace

void trimWorkingSet() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr) {
        malloc_trim(0);
        return;
    }
    // Read to the end before the first page goes: reading runs library code (the C library's
    // scanning among it) that would come straight back otherwise.
    std::vector<Mapping> mappings;
    Mapping mapping;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &pathAt) >= 3 &&
            pathAt > 0) {
            line[std::strcspn(line, "\n")] = '\0';
            mapping = {start, end, readOnlyFile(permissions, line + pathAt), 0};
            continue;
        }
        unsigned long kib = 0;
        // A mapping is complete once its "Anonymous:" line has been read.
        if (mapping.readOnlyFile && std::sscanf(line, "Anonymous: %lu kB", &kib) == 1) {
            mapping.anonymousKiB = kib;
            mappings.push_back(mapping);
            mapping.readOnlyFile = false;
        }
    }
    std::fclose(smaps);
    malloc_trim(0);
    for (auto each = mappings.rbegin(); each != mappings.rend(); ++each) {
        trim(*each);
    }
}

} // namespace lightwren
