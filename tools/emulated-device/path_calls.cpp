/*
 * Stands in front of libc's path calls and sends paths of the emulated world to where they lie
 * under the emulated root. The stat, access and link calls translate the path with redirected, or
 * redirectedAt when given a directory descriptor, then call the next library's function through
 * REAL. The open family leaves that to the device library's openPath and openPathAt. readlink and
 * realpath also translate back, so callers get emulated names.
 */
#include "path_calls.h"

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lightwren::emulated {

// Matches whole components: "/sys/bus/i2c" covers "/sys/bus/i2c/devices" but not
// "/sys/bus/i2c-dev". Neither argument may be null.
bool under(const char* path, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return std::strncmp(path, prefix, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// "/dev/i2c-12" gives 12, while "/dev/i2c-" and "/dev/i2c-12/x" give nothing. A null path is
// accepted, so hooks can pass on what the caller gave.
std::optional<int> numberAfter(const char* path, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (path == nullptr || std::strncmp(path, prefix, length) != 0 || path[length] == '\0') {
        return std::nullopt;
    }
    int number = 0;
    for (const char* c = path + length; *c != '\0'; ++c) {
        // The limit is tested before the next digit is added, so the largest result is 1000009 and
        // the int cannot overflow.
        if (*c < '0' || *c > '9' || number > 100000) {
            return std::nullopt;
        }
        number = number * 10 + (*c - '0');
    }
    return number;
}

std::string pathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char where[4096];
    // The real readlink is needed here: the hook below would answer with the emulated name. It
    // writes no terminator, so the string is built from the returned length.
    const ssize_t length = REAL("readlink", ReadlinkFn)(link, where, sizeof where);
    return length > 0 ? std::string(where, static_cast<std::size_t>(length)) : std::string();
}

std::string absoluteAt(int dir, const char* path) {
    if (path == nullptr) {
        return {};
    }
    // A path relative to the working directory stays relative. Without an emulated root there is
    // nothing to redirect, so the descriptor lookup is saved.
    if (path[0] == '/' || dir == AT_FDCWD || emulatedRoot() == nullptr) {
        return path;
    }
    const std::string where = pathOfDescriptor(dir);
    return where.empty() ? std::string(path) : where + "/" + path;
}

std::string redirectedAt(int dir, const char* path) {
    if (path == nullptr || path[0] == '/' || dir == AT_FDCWD || emulatedRoot() == nullptr) {
        return redirected(path);
    }
    const std::string full = absoluteAt(dir, path);
    const std::string target = redirected(full.c_str());
    // A path that needs no redirecting goes back as the caller gave it, still relative to dir.
    // With the I2C library, "class" on a descriptor of /sys becomes "/sys/class" and is
    // redirected, while "drm" on a folder already under the root stays "drm".
    return target == full ? std::string(path) : target;
}

namespace {

mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

// Said as the emulated path, so callers see /dev and /sys as they asked.
char* withoutRoot(char* resolved) {
    const std::string* root = emulatedRoot();
    if (resolved != nullptr && root != nullptr && std::strncmp(resolved, root->c_str(), root->size()) == 0) {
        // Source and destination overlap, hence memmove, and the extra byte carries the
        // terminator. With root "/tmp/t/root", "/tmp/t/root/sys/class/drm" becomes
        // "/sys/class/drm". The text only shrinks in place, so it still fits the buffer and the
        // pointer stays the one realpath returned.
        std::memmove(resolved, resolved + root->size(), std::strlen(resolved + root->size()) + 1);
    }
    return resolved;
}

// Returns -1 when the path is not a descriptor link of an emulated node, which tells the hooks to
// ask the real call.
ssize_t linkOfNode(const char* path, char* buffer, size_t size) {
    const auto fd = numberAfter(path, "/proc/self/fd/");
    const std::string node = fd ? nodeOfDescriptor(*fd) : std::string();
    if (node.empty()) {
        return -1;
    }
    // Cut to the buffer and left unterminated, as readlink does: "/dev/i2c-3" gives 10, or 4 and
    // "/dev" in a buffer of 4 bytes.
    const std::size_t length = std::min(size, node.size());
    std::memcpy(buffer, node.data(), length);
    return static_cast<ssize_t>(length);
}

// Even a process that never touches a node sets the world up, so one run of any program lays out the
// files a test hands to a process without the library.
__attribute__((constructor)) void setUpEarly() {
    (void)emulatedRoot();
}

} // namespace
} // namespace lightwren::emulated

using namespace lightwren::emulated;

#pragma GCC visibility push(default)
extern "C" {

// The optional mode is unpacked here because openPath takes it as a plain argument. The real
// function is also chosen here, so each form passes on to its own libc counterpart.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openPath(path, flags, mode, REAL("open", OpenFn));
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openPath(path, flags, mode, REAL("open64", OpenFn));
}

// glibc's fortified headers call this form for an open without a mode, so 0 is passed and the
// plain open comes next.
int __open_2(const char* path, int flags) {
    return openPath(path, flags, 0, REAL("open", OpenFn));
}

int __open64_2(const char* path, int flags) {
    return openPath(path, flags, 0, REAL("open64", OpenFn));
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openPathAt(dir, path, flags, mode, REAL("openat", OpenatFn));
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openPathAt(dir, path, flags, mode, REAL("openat64", OpenatFn));
}

// Like __open_2, but relative to a directory.
int __openat_2(int dir, const char* path, int flags) {
    return openPathAt(dir, path, flags, 0, REAL("openat", OpenatFn));
}

int __openat64_2(int dir, const char* path, int flags) {
    return openPathAt(dir, path, flags, 0, REAL("openat64", OpenatFn));
}

// The string redirected returns lives until the end of the full expression, so its c_str() stays
// valid during the real call.
int stat(const char* path, struct stat* info) {
    return REAL("stat", StatFn)(redirected(path).c_str(), info);
}

int lstat(const char* path, struct stat* info) {
    return REAL("lstat", StatFn)(redirected(path).c_str(), info);
}

int stat64(const char* path, struct stat64* info) {
    return REAL("stat64", int (*)(const char*, struct stat64*))(redirected(path).c_str(), info);
}

int lstat64(const char* path, struct stat64* info) {
    return REAL("lstat64", int (*)(const char*, struct stat64*))(redirected(path).c_str(), info);
}

// dir is still passed on: an unchanged relative path needs it, and the kernel ignores it once the
// path has become absolute.
int fstatat(int dir, const char* path, struct stat* info, int flags) {
    return REAL("fstatat", int (*)(int, const char*, struct stat*, int))(dir, redirectedAt(dir, path).c_str(),
                                                                         info, flags);
}

int fstatat64(int dir, const char* path, struct stat64* info, int flags) {
    return REAL("fstatat64", int (*)(int, const char*, struct stat64*, int))(
        dir, redirectedAt(dir, path).c_str(), info, flags);
}

int access(const char* path, int mode) {
    // F_OK asks only whether the node exists, so a node that refuses use is still found. The
    // device library gets the caller's path, as it knows nodes by their emulated names.
    if (mode != F_OK && refusesAccess(path, mode)) {
        return failed(EACCES);
    }
    return REAL("access", int (*)(const char*, int))(redirected(path).c_str(), mode);
}

int faccessat(int dir, const char* path, int mode, int flags) {
    // refusesAccess takes no directory, so the path is completed first.
    if (mode != F_OK && refusesAccess(absoluteAt(dir, path).c_str(), mode)) {
        return failed(EACCES);
    }
    return REAL("faccessat", int (*)(int, const char*, int, int))(dir, redirectedAt(dir, path).c_str(), mode,
                                                                  flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    // Asked first, because the kernel would name the file under the emulated root.
    if (const ssize_t length = linkOfNode(path, buffer, size); length >= 0) {
        return length;
    }
    return REAL("readlink", ReadlinkFn)(redirected(path).c_str(), buffer, size);
}

ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
    // dir plays no part here, as the links matched are absolute paths.
    if (const ssize_t length = linkOfNode(path, buffer, size); length >= 0) {
        return length;
    }
    return REAL("readlinkat", ssize_t(*)(int, const char*, char*, size_t))(
        dir, redirectedAt(dir, path).c_str(), buffer, size);
}

char* realpath(const char* path, char* resolved) {
    const std::string target = redirected(path);
    char* result = REAL("realpath", char* (*)(const char*, char*))(target.c_str(), resolved);
    // The root is removed only if this call added it, so a caller who names a path inside the root
    // gets it back in full. The null test must come first, since a std::string cannot be compared
    // with a null pointer.
    return path != nullptr && target != path ? withoutRoot(result) : result;
}

} // extern "C"
#pragma GCC visibility pop
