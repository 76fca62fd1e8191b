#include "display/restore_journal.h"

#include "display/name_based_uuid.h"
#include "platform/error.h"
#include "platform/json_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A flaw of the whole file: what it is cannot be told, so nothing in it is trusted.
std::string fileFlawOf(const Json& document) {
    if (!document.is_object() || !document.contains("monitors") || !document["monitors"].is_object()) {
        return "not a restore journal";
    }
    return {};
}

// The first `limit` bytes, printable: an id from the file is outside text.
std::string quoted(const std::string& text) {
    std::string shown;
    for (const char c : text.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return shown;
}

// "20261216T171100Z": sorts by time, and no two set-asides of one second overwrite each other.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Moves (or with `keepOriginal`, hard-links) `from` to a name no other set-aside has, never replacing
// one. Returns the name, or throws SystemFailure.
fs::path putAside(const fs::path& from, bool keepOriginal) {
    const std::string base = from.string() + ".corrupt-" + utcStamp();
    for (int attempt = 1;; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const int done = keepOriginal
                             ? ::link(from.c_str(), target.c_str())
                             : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (done == 0) {
            return target;
        }
        if (errno != EEXIST || attempt >= 100) {
            throw SystemFailure{errno};
        }
    }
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

bool RestoreJournal::claim(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (lockDescriptor_ >= 0 || tryLock()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool RestoreJournal::owned() {
    const std::lock_guard lock(mutex_);
    return lockDescriptor_ >= 0;
}

bool RestoreJournal::tryLock() {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    const fs::path lockFile = file_.string() + ".lock";
    // Close-on-exec: a child that outlived us must not keep the journal from the next start. Not
    // blocking, and a regular file only: something else at that path must not hang the start.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw Error("Could not open the restore journal's lock " + lockFile.string() + ": " +
                         reasonOf(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error("Could not open the restore journal's lock " + lockFile.string() +
                         ": not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            return false;
        }
        throw Error("Could not lock the restore journal " + lockFile.string() + ": " + reasonOf(reason));
    }
    lockDescriptor_ = fd;
    return true;
}

void RestoreJournal::requireOwnership() {
    if (lockDescriptor_ < 0 && !tryLock()) {
        throw Error(heldElsewhere);
    }
}

void RestoreJournal::watch(std::function<void()> kept, std::function<void()> emptied) {
    const std::lock_guard lock(mutex_);
    kept_ = std::move(kept);
    emptied_ = std::move(emptied);
}

std::vector<std::string> RestoreJournal::takeNotices() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

RestoreJournal::Entries RestoreJournal::entries() {
    const std::lock_guard lock(mutex_);
    try {
        return read();
    } catch (const Error& error) {
        warnings_ << "lightwren: " << error.what() << '\n';
        return {};
    }
}

double RestoreJournal::keep(const std::string& id, double brightness) {
    // One bad entry would make the whole file untrustworthy.
    if (!isCanonicalId(id) || !std::isfinite(brightness) || brightness < 0 || brightness > 1) {
        throw Error("Could not save the restore journal " + file_.string() +
                         ": not a display id and brightness");
    }
    const std::lock_guard lock(mutex_);
    requireOwnership();
    Entries entries = read();
    const auto [entry, added] = entries.emplace(id, brightness);
    if (added) {
        if (kept_) {
            kept_();
        }
        write(entries);
    }
    return entry->second;
}

void RestoreJournal::forget(const std::string& id, double setTo) {
    // Closer than any monitor's step: the very value taken from here.
    constexpr double sameValue = 1e-6;
    const std::lock_guard lock(mutex_);
    requireOwnership();
    const Entries entries = read();
    const auto entry = entries.find(id);
    if (entry != entries.end() && std::abs(entry->second - setTo) <= sameValue) {
        remove(id);
    }
}

void RestoreJournal::forget(const std::string& id) {
    const std::lock_guard lock(mutex_);
    requireOwnership();
    remove(id);
}

void RestoreJournal::remove(const std::string& id) {
    Entries entries = read();
    if (entries.erase(id) != 0) {
        write(entries);
        if (entries.empty() && emptied_) {
            emptied_();
        }
    }
}

RestoreJournal::Entries RestoreJournal::read() {
    // Not blocking: a FIFO put in its place must not hang whoever reads it.
    Descriptor fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        throw Error("Could not read the restore journal " + file_.string() + ": " + reasonOf(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw Error("Could not read the restore journal " + file_.string() + ": " + reasonOf(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        fd.close();
        setAside("not a regular file");
        return {};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Error("Could not read the restore journal " + file_.string() + ": " + reasonOf(errno));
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
    if (const std::string flaw = fileFlawOf(document); !flaw.empty()) {
        setAside(flaw);
        return {};
    }
    // One flawed entry costs that entry alone: the others are originals nobody else has.
    Entries entries;
    std::vector<std::string> flaws;
    bool lowerCase = false;
    for (const auto& [name, value] : document.items()) {
        if (name != "monitors") {
            flaws.push_back("an unknown member " + quoted(name));
        }
    }
    for (const auto& [key, brightness] : document["monitors"].items()) {
        // Lower case names the same monitor; ids are compared in upper case everywhere else.
        const std::string id = isUuidText(key) ? upperCase(key) : key;
        lowerCase = lowerCase || id != key;
        if (!isCanonicalId(id)) {
            flaws.push_back("not a display id: " + quoted(key));
        } else if (!brightness.is_number() || !std::isfinite(brightness.get<double>()) ||
                   brightness.get<double>() < 0 || brightness.get<double>() > 1) {
            flaws.push_back("not a brightness for " + id);
        } else if (!entries.emplace(id, brightness.get<double>()).second) {
            flaws.push_back("a second entry for " + id);
        }
    }
    if (flaws.empty() && !lowerCase) {
        return entries;
    }
    // Tidied on disk only by its owner, after a copy of what it held is set aside.
    if (lockDescriptor_ >= 0) {
        try {
            const fs::path aside = putAside(file_, true);
            write(entries);
            warnings_ << "lightwren: rewrote the restore journal " << file_.string() << " without what it "
                      << "could not use; the file as it was is " << aside.string() << '\n';
        } catch (const SystemFailure& failure) {
            warnings_ << "lightwren: could not tidy the restore journal " << file_.string() << ": "
                      << reasonOf(failure.error) << '\n';
        } catch (const Error& error) {
            warnings_ << "lightwren: " << error.what() << '\n';
        }
    }
    for (const auto& flaw : flaws) {
        if (noticed_.insert(flaw).second) {
            warnings_ << "lightwren: ignored part of the restore journal " << file_.string() << " (" << flaw
                      << ")\n";
            notices_.push_back("Ignored a damaged entry of the restore journal (" + flaw +
                               "); the other monitors' originals are kept.");
        }
    }
    return entries;
}

void RestoreJournal::setAside(const std::string& reason) {
    try {
        const fs::path aside = putAside(file_, false);
        warnings_ << "lightwren: set the restore journal " << file_.string() << " aside as " << aside.string()
                  << " (" << reason << ")\n";
    } catch (const SystemFailure& failure) {
        warnings_ << "lightwren: ignored the restore journal " << file_.string() << " (" << reason
                  << "); it could not be set aside: " << reasonOf(failure.error) << '\n';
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
        throw Error("Could not save the restore journal " + file_.string() + ": " +
                         reasonOf(failure.error));
    }
}

} // namespace lightwren
