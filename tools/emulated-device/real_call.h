// The libc function a preloaded call stands in front of, looked up once per call site. Each preload
// library has its own copy, so RTLD_NEXT is the next library after that one: two of them chain.
#pragma once

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#define REAL(name, type)                                                                                     \
    ([] {                                                                                                    \
        static const auto next = reinterpret_cast<type>(dlsym(RTLD_NEXT, name));                             \
        return next;                                                                                         \
    }())

namespace lightwren::emulated {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using StatFn = int (*)(const char*, struct stat*);
using ReadlinkFn = ssize_t (*)(const char*, char*, size_t);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);

inline int failed(int error) {
    errno = error;
    return -1;
}

} // namespace lightwren::emulated
