// The path calls every emulated device stands in for (open, the stat family, access, readlink,
// realpath): each leads a path of the emulated world to where it really lies. What differs by device
// is asked of the library through the functions below, which each library defines.
#pragma once

#include "real_call.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace lightwren::emulated {

// Defined by each device library.
// The folder that holds the emulated /dev and /sys; nullptr while nothing is emulated.
const std::string* emulatedRoot();
// Where a path of the emulated world really is; the path itself for everything else.
std::string redirected(const char* path);
// open and its 64-bit and fortified forms; `next` is the real one.
int openPath(const char* path, int flags, mode_t mode, OpenFn next);
int openPathAt(int dir, const char* path, int flags, mode_t mode, OpenatFn next);
// A node this process may not use as `mode` asks (access with R_OK, W_OK or X_OK).
bool refusesAccess(const char* path, int mode);
// The emulated path a descriptor of this process is open on, for readlink of /proc/self/fd/N; empty
// for a descriptor of anything else.
std::string nodeOfDescriptor(int fd);

// Shared helpers.
bool under(const char* path, const char* prefix);
// N of a path `prefix` + N (/dev/i2c-N, /proc/self/fd/N).
std::optional<int> numberAfter(const char* path, const char* prefix);
// What the kernel says a descriptor is open on (its real path); empty when it says nothing.
std::string pathOfDescriptor(int fd);
// The path a call relative to an open directory names (libudev walks /sys a component at a time).
std::string absoluteAt(int dir, const char* path);
std::string redirectedAt(int dir, const char* path);

} // namespace lightwren::emulated
