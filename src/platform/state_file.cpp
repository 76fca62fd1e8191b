/*
 * Keeps small state files so that a crash leaves them whole. Writers fill a temporary file, flush
 * it, rename it over the target and then flush the folder; readers check type and size while
 * reading. A file can also be set aside under a time-stamped name. Failed system calls surface as
 * SystemFailure with the errno they left.
 */
#include "platform/state_file.h"

#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lightwren::state_file {
namespace {

namespace fs = std::filesystem;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    // write may take only part of the text, so each round continues after the bytes already
    // accepted.
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SystemFailure{errno};
        }
        done += static_cast<std::size_t>(written);
    }
}

// A rename or unlink is durable only once the directory that holds it is.
void syncFolder(const fs::path& directory) {
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        throw SystemFailure{errno};
    }
}

// "20261216T171100Z": sorts by time.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// The folder a file name lies in; "." for a bare name.
fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

} // namespace

fs::path folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Relative paths are to be ignored there.
    if (state != nullptr && fs::path(state).is_absolute()) {
        return fs::path(state) / "lightwren";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        // Without a usable HOME the user database decides, and the root folder when it has no
        // entry either.
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return fs::path(home) / ".local" / "state" / "lightwren";
}

std::optional<std::string> read(const fs::path& file, std::size_t sizeLimit) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // ENOTDIR means a parent in the path is a plain file, so the state file cannot exist
        // either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw SystemFailure{errno};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw SystemFailure{errno};
    }
    // Tested on the open descriptor, not the path, so the file checked is the one that gets read.
    if (!S_ISREG(info.st_mode)) {
        throw Unusable{"not a regular file"};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw SystemFailure{errno};
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Counted from bytes read, not from st_size, since the file may grow meanwhile. A text of
        // exactly sizeLimit bytes passes, and at most one buffer is held beyond the limit.
        if (text.size() > sizeLimit) {
            throw Unusable{"too large"};
        }
    }
}

void replace(const fs::path& file, const std::string& text) {
    const fs::path directory = folderOf(file);
    std::error_code created;
    fs::create_directories(directory, created);
    if (created) {
        throw SystemFailure{created.value()};
    }
    // Beside the target, because rename cannot cross file systems. mkostemp replaces the X's in
    // this string with the name it chose.
    std::string temporary = file.string() + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throw SystemFailure{errno};
    }
    try {
        writeAll(fd.get(), text);
        // The order matters: the data must be on disk before the rename makes it visible under the
        // real name. Closing explicitly lets a late write error stop the rename.
        if (::fsync(fd.get()) != 0 || fd.close() != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
            throw SystemFailure{errno};
        }
    } catch (const SystemFailure&) {
        ::unlink(temporary.c_str());
        throw;
    }
    // A failure here still throws, although the new content already stands under the file's name.
    syncFolder(directory);
}

void remove(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        throw SystemFailure{errno};
    }
    syncFolder(folderOf(file));
}

fs::path setAside(const fs::path& file, bool keepOriginal) {
    // The stamp has whole seconds only, so two files set aside in the same second need the
    // numbered suffix below.
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    for (int attempt = 1;; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // Both calls fail with EEXIST on a taken name instead of replacing it, so no separate
        // existence check is needed.
        const int done =
            keepOriginal ? ::link(file.c_str(), target.c_str())
                         : ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (done == 0) {
            return target;
        }
        // A taken name leads on to "-2", "-3" and so on up to "-100"; any other error ends the
        // search at once.
        if (errno != EEXIST || attempt >= 100) {
            throw SystemFailure{errno};
        }
    }
}

} // namespace lightwren::state_file
