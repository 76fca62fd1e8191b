#include "display/restore_journal.h"

#include "display/name_based_uuid.h"
#include "luma/probe_error.h"
#include "platform/json_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace lightwren {
namespace {

namespace fs = std::filesystem;

// Far beyond any real journal; a bigger file is not ours.
constexpr std::size_t sizeLimit = 64 * 1024;

std::string reasonOf(int error) {
    return std::strerror(error);
}

// A failed system call inside a write, worded once by the caller.
struct SystemFailure {
    int error;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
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
void syncDirectory(const fs::path& directory) {
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        throw SystemFailure{errno};
    }
}

bool isCanonicalId(const std::string& id) {
    return isUuidText(id) &&
           std::none_of(id.begin(), id.end(), [](unsigned char c) { return std::islower(c) != 0; });
}

// Empty when the value is a journal, else why not.
std::string flawOf(const Json& document) {
    if (!document.is_object() || document.size() != 1 || !document.contains("monitors")) {
        return "not a restore journal";
    }
    const Json& monitors = document["monitors"];
    if (!monitors.is_object()) {
        return "not a restore journal";
    }
    for (const auto& [id, brightness] : monitors.items()) {
        if (!isCanonicalId(id)) {
            return "not a display id: " + id.substr(0, 40);
        }
        if (!brightness.is_number() || !std::isfinite(brightness.get<double>()) ||
            brightness.get<double>() < 0 || brightness.get<double>() > 1) {
            return "not a brightness for " + id;
        }
    }
    return {};
}

} // namespace

RestoreJournal::RestoreJournal(fs::path file, std::ostream& warnings)
    : file_(std::move(file)), warnings_(warnings) {}

RestoreJournal::RestoreJournal(fs::path file) : RestoreJournal(std::move(file), std::cerr) {}

RestoreJournal::~RestoreJournal() {
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
    }
}

fs::path RestoreJournal::standardFile() {
    fs::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // Relative paths are to be ignored there.
    if (state != nullptr && fs::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = fs::path(home) / ".local" / "state";
    }
    return base / "lightwren" / "restore-journal.json";
}

bool RestoreJournal::claim() {
    const std::lock_guard lock(mutex_);
    if (lockDescriptor_ >= 0) {
        return true;
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    const fs::path lockFile = file_.string() + ".lock";
    // Close-on-exec: a child that outlived us must not keep the journal from the next start.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw ProbeError("Could not open the restore journal's lock " + lockFile.string() + ": " +
                         reasonOf(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            return false;
        }
        throw ProbeError("Could not lock the restore journal " + lockFile.string() + ": " + reasonOf(reason));
    }
    lockDescriptor_ = fd;
    return true;
}

RestoreJournal::Entries RestoreJournal::entries() {
    const std::lock_guard lock(mutex_);
    try {
        return read();
    } catch (const ProbeError& error) {
        warnings_ << "lightwren: " << error.what() << '\n';
        return {};
    }
}

double RestoreJournal::keep(const std::string& id, double brightness) {
    // One bad entry would make the whole file untrustworthy.
    if (!isCanonicalId(id) || !std::isfinite(brightness) || brightness < 0 || brightness > 1) {
        throw ProbeError("Could not save the restore journal " + file_.string() +
                         ": not a display id and brightness");
    }
    const std::lock_guard lock(mutex_);
    Entries entries = read();
    const auto [entry, added] = entries.emplace(id, brightness);
    if (added) {
        write(entries);
    }
    return entry->second;
}

void RestoreJournal::forget(const std::string& id) {
    const std::lock_guard lock(mutex_);
    Entries entries = read();
    if (entries.erase(id) != 0) {
        write(entries);
    }
}

RestoreJournal::Entries RestoreJournal::read() {
    Descriptor fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        throw ProbeError("Could not read the restore journal " + file_.string() + ": " + reasonOf(errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ProbeError("Could not read the restore journal " + file_.string() + ": " + reasonOf(errno));
        }
        if (got == 0 || text.size() > sizeLimit) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    fd.close();

    if (text.size() > sizeLimit) {
        setAside("too large for a restore journal");
        return {};
    }
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        setAside(text.empty() ? "empty" : "not JSON (torn or damaged)");
        return {};
    }
    if (const std::string flaw = flawOf(document); !flaw.empty()) {
        setAside(flaw);
        return {};
    }
    Entries entries;
    for (const auto& [id, brightness] : document["monitors"].items()) {
        entries.emplace(id, brightness.get<double>());
    }
    return entries;
}

void RestoreJournal::setAside(const std::string& reason) {
    const fs::path aside = file_.string() + ".corrupt";
    std::error_code error;
    fs::rename(file_, aside, error);
    if (error) {
        warnings_ << "lightwren: ignored the restore journal " << file_.string() << " (" << reason
                  << "); it could not be set aside: " << error.message() << '\n';
    } else {
        warnings_ << "lightwren: set the restore journal " << file_.string() << " aside as " << aside.string()
                  << " (" << reason << ")\n";
    }
}

void RestoreJournal::write(const Entries& entries) const {
    const fs::path directory = file_.parent_path();
    try {
        if (entries.empty()) {
            if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
                throw SystemFailure{errno};
            }
            syncDirectory(directory);
            return;
        }
        Json monitors = Json::object();
        for (const auto& [id, brightness] : entries) {
            monitors[id] = brightness;
        }
        const std::string text = json_text::serialize(Json{{"monitors", monitors}}) + "\n";

        std::error_code created;
        fs::create_directories(directory, created);
        if (created) {
            throw SystemFailure{created.value()};
        }
        std::string temporary = file_.string() + ".XXXXXX";
        Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            throw SystemFailure{errno};
        }
        try {
            writeAll(fd.get(), text);
            if (::fsync(fd.get()) != 0 || fd.close() != 0 ||
                ::rename(temporary.c_str(), file_.c_str()) != 0) {
                throw SystemFailure{errno};
            }
        } catch (const SystemFailure&) {
            ::unlink(temporary.c_str());
            throw;
        }
        syncDirectory(directory);
    } catch (const SystemFailure& failure) {
        throw ProbeError("Could not save the restore journal " + file_.string() + ": " +
                         reasonOf(failure.error));
    }
}

} // namespace lightwren
