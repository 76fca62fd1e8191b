/*
 * Keeps a small JSON file that maps display ids to original brightness, guarded by a separate lock
 * file. A change claims the lock if this object lacks it, reads the file afresh, edits the map and
 * writes it back whole, so no copy of the entries stays in memory between calls. Damage met while
 * reading is set aside or skipped and reported, while system errors become `Error`. The private
 * helpers run with `mutex_` already held by their caller.
 */
#include "display/restore_journal.h"

#include "display/name_based_uuid.h"
#include "platform/error.h"
#include "platform/json_text.h"
#include "platform/state_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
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

using state_file::SystemFailure;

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
    // The order matters: the lookup on a const document needs a key that exists, so `contains` has
    // to come before it.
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

} // namespace

RestoreJournal::RestoreJournal(fs::path file, std::ostream& warnings)
    : file_(std::move(file)), warnings_(warnings) {}

RestoreJournal::RestoreJournal(fs::path file) : RestoreJournal(std::move(file), std::cerr) {}

RestoreJournal::~RestoreJournal() {
    // Closing the descriptor gives up the lock, so another process can claim the journal.
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
    }
}

fs::path RestoreJournal::standardFile() {
    return state_file::folder() / "restore-journal.json";
}

bool RestoreJournal::claim(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // `mutex_` is held for each attempt but not for the sleep, so other threads can use the
    // journal meanwhile. The folder is made on the first round only.
    for (bool first = true;; first = false) {
        // Its folder cleared while we waited: a lock made again there would guard nothing.
        std::error_code error;
        if (!first && !fs::exists(file_.parent_path(), error)) {
            return false;
        }
        {
            const std::lock_guard lock(mutex_);
            if (lockDescriptor_ >= 0 || tryLock(first)) {
                return true;
            }
        }
        // Checked after the attempt, so a patience of 0 still tries once. With 120 ms the tries
        // come at about 0, 50, 100 and 150 ms, and the last one ends the wait.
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

bool RestoreJournal::tryLock(bool makeFolder) {
    std::error_code error;
    if (makeFolder) {
        fs::create_directories(file_.parent_path(), error);
    }
    const fs::path lockFile = file_.string() + ".lock";
    // Close-on-exec: a child that outlived us must not keep the journal from the next start. Not
    // blocking, and a regular file only: something else at that path must not hang the start.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // The folder can vanish between the check in `claim` and this open. That counts as not
        // locked rather than as an error, and the next round of `claim` sees the folder missing
        // and gives up.
        if (!makeFolder && errno == ENOENT) {
            return false;
        }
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
        // Saved first, since `close` may change errno.
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            return false;
        }
        throw Error("Could not lock the restore journal " + lockFile.string() + ": " + reasonOf(reason));
    }
    // The lock lasts as long as this descriptor stays open. A second open of the lock file would
    // conflict with it even in this process, which is why callers test `lockDescriptor_` before
    // they come here.
    lockDescriptor_ = fd;
    return true;
}

// Makes one attempt without waiting, so a change fails at once when another process has the lock;
// a caller that wants to wait uses `claim` first.
void RestoreJournal::requireOwnership() {
    if (lockDescriptor_ < 0 && !tryLock()) {
        throw Error(heldElsewhere);
    }
}

// Both callbacks run while `mutex_` is held, and it is not recursive: a callback that calls a
// locking method of this journal would deadlock.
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
    // `emplace` leaves an existing entry alone. After `keep(id, 0.8)`, a later `keep(id, 0.3)`
    // writes nothing and returns 0.8, so a brightness set by the program cannot replace the
    // original.
    const auto [entry, added] = entries.emplace(id, brightness);
    if (added) {
        // Runs before the write: if the callback throws, the new original is not recorded and the
        // caller gets the exception instead of a return value.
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
    // With 0.5 on record, a `setTo` of 0.5000004 drops the entry, while 0.51 leaves it still owed.
    // An id without an entry is no error.
    if (entry != entries.end() && std::abs(entry->second - setTo) <= sameValue) {
        remove(id);
    }
}

void RestoreJournal::forget(const std::string& id) {
    const std::lock_guard lock(mutex_);
    requireOwnership();
    remove(id);
}

// An unknown id neither writes nor calls `emptied_`. The callback comes after the write, so it
// does not run when the change failed to reach the disk.
void RestoreJournal::remove(const std::string& id) {
    Entries entries = read();
    if (entries.erase(id) != 0) {
        write(entries);
        if (entries.empty() && emptied_) {
            emptied_();
        }
    }
}

// A missing file gives an empty map, as does one unusable as a whole, which is first set aside. A
// system error throws instead: taken for empty, it would let `keep` write a new file over
// originals that could not be read.
RestoreJournal::Entries RestoreJournal::read() {
    std::string text;
    try {
        auto content = state_file::read(file_, sizeLimit);
        if (!content) {
            return {};
        }
        text = std::move(*content);
    } catch (const state_file::Unusable& flaw) {
        setAside(flaw.reason == "too large" ? "too large for a restore journal" : flaw.reason);
        return {};
    } catch (const SystemFailure& failure) {
        throw Error("Could not read the restore journal " + file_.string() + ": " + reasonOf(failure.error));
    }
    // The last argument turns a syntax error into a discarded value instead of an exception.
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
        // A key not in upper case is no flaw and yields no notice, but it still leads to the
        // rewrite below.
        lowerCase = lowerCase || id != key;
        if (!isCanonicalId(id)) {
            flaws.push_back("not a display id: " + quoted(key));
        } else if (!brightness.is_number() || !std::isfinite(brightness.get<double>()) ||
                   brightness.get<double>() < 0 || brightness.get<double>() > 1) {
            flaws.push_back("not a brightness for " + id);
        } else if (!entries.emplace(id, brightness.get<double>()).second) {
            // Reached when two spellings of one id become equal in upper case; the first one met
            // keeps its value.
            flaws.push_back("a second entry for " + id);
        }
    }
    if (flaws.empty() && !lowerCase) {
        return entries;
    }
    // Tidied on disk only by its owner, after a copy of what it held is set aside.
    if (lockDescriptor_ >= 0) {
        // The copy comes first: if it fails, the write is skipped and the file stays as it was.
        // Either failure only warns, because the entries already read are good and are returned
        // all the same. If none survived, the write removes the file.
        try {
            const fs::path aside = state_file::setAside(file_, true);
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
        // A file that was not tidied shows the same flaws on every read, so `noticed_` remembers
        // their texts and each is reported once per object.
        if (noticed_.insert(flaw).second) {
            warnings_ << "lightwren: ignored part of the restore journal " << file_.string() << " (" << flaw
                      << ")\n";
            notices_.push_back("Ignored a damaged entry of the restore journal (" + flaw +
                               "); the other monitors' originals are kept.");
        }
    }
    return entries;
}

// A failed rename is only a warning, so `read` can still return an empty map.
void RestoreJournal::setAside(const std::string& reason) {
    try {
        const fs::path aside = state_file::setAside(file_, false);
        warnings_ << "lightwren: set the restore journal " << file_.string() << " aside as " << aside.string()
                  << " (" << reason << ")\n";
    } catch (const SystemFailure& failure) {
        warnings_ << "lightwren: ignored the restore journal " << file_.string() << " (" << reason
                  << "); it could not be set aside: " << reasonOf(failure.error) << '\n';
    }
}

void RestoreJournal::write(const Entries& entries) const {
    try {
        // An empty map is stored as no file at all, which `read` turns back into an empty map.
        if (entries.empty()) {
            state_file::remove(file_);
            return;
        }
        Json monitors = Json::object();
        for (const auto& [id, brightness] : entries) {
            monitors[id] = brightness;
        }
        state_file::replace(file_, json_text::serialize(Json{{"monitors", monitors}}) + "\n");
    } catch (const SystemFailure& failure) {
        throw Error("Could not save the restore journal " + file_.string() + ": " + reasonOf(failure.error));
    }
}

} // namespace lightwren
