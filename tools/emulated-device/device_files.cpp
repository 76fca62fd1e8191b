/*
 * Lays out the file tree of an emulated world and reads and writes the small files its processes
 * share. Calls made through REAL go to the next library's function, so a hook of the same name
 * here is not entered. layOutOnce sets the order: root folder, the caller's layout, then a marker
 * that makes later processes skip it.
 */
#include "device_files.h"

#include "real_call.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace lightwren::emulated {

// For "/tmp/a/b" the loop makes "/", "/tmp" and "/tmp/a", and the last call makes the whole path.
// Results are ignored because a folder that exists already merely fails with EEXIST.
void makeDirectories(const std::string& path) {
    const auto mkdirReal = REAL("mkdir", int (*)(const char*, mode_t));
    for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
        mkdirReal(path.substr(0, at).c_str(), 0755);
    }
    mkdirReal(path.c_str(), 0755);
}

void replaceFile(const std::string& path, const std::string& contents) {
    // It lies beside the file because rename cannot cross filesystems, and the process id keeps
    // two processes from sharing one temporary.
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    const int fd = REAL("open", OpenFn)(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", emulationName(), temporary.c_str(),
                     std::strerror(errno));
        return;
    }
    // A short write counts as failure too, so truncated contents never replace good ones.
    const bool written =
        REAL("write", WriteFn)(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    // Kept because close may overwrite errno before the message is printed.
    const int error = errno;
    REAL("close", CloseFn)(fd);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", emulationName(), temporary.c_str(),
                     std::strerror(error));
        ::unlink(temporary.c_str());
        return;
    }
    ::rename(temporary.c_str(), path.c_str());
}

std::string readSmallFile(const std::string& path, std::size_t most) {
    const int fd = REAL("open", OpenFn)(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text(most, '\0');
    const ssize_t got = REAL("read", ReadFn)(fd, text.data(), most);
    REAL("close", CloseFn)(fd);
    // A failed read (-1) ends as the same empty text as a missing file.
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

bool exists(const std::string& path) {
    struct stat info {};
    return REAL("stat", StatFn)(path.c_str(), &info) == 0;
}

void createFile(const std::string& path) {
    const int fd = REAL("open", OpenFn)(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", emulationName(), path.c_str(),
                     std::strerror(errno));
        return;
    }
    REAL("close", CloseFn)(fd);
}

void createLink(const std::string& target, const std::string& link) {
    // A link already there is accepted without comparing its target, so a layout can be repeated.
    if (::symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot link %s: %s\n", emulationName(), link.c_str(), std::strerror(errno));
    }
}

std::string folderOf(const std::string& description) {
    const auto slash = description.rfind('/');
    return slash == std::string::npos ? std::string(".") : description.substr(0, slash);
}

nlohmann::json readDescription(const char* description, const char* member, const char* kind) {
    std::ifstream stream(description);
    // With exceptions off, broken JSON gives a discarded value, which is no object and so fails
    // the check below.
    auto document = nlohmann::json::parse(stream, nullptr, false);
    if (!document.is_object() || !document.contains(member) || !document[member].is_array()) {
        std::fprintf(stderr, "%s: %s is not a %s description\n", emulationName(), description, kind);
        return nullptr;
    }
    return document;
}

void layOutOnce(const std::string& root, const std::function<void()>& layOut) {
    makeDirectories(root);
    const std::string marker = root + "/.seeded";
    if (exists(marker)) {
        return;
    }
    layOut();
    // Written last: if a process ends halfway, the next one lays out again, so layOut must cope
    // with files already there.
    replaceFile(marker, "");
}

} // namespace lightwren::emulated
