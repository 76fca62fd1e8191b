#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lightwren {

// The original brightness of every monitor whose brightness has been changed and not yet put back,
// kept on disk so that it can be put back after the program died without doing so.
//
// The file holds {"monitors": {"<display id>": <fraction>}} and nothing else; it is gone when no
// monitor is owed a restore. Every change reaches the disk before it returns. A file that is not
// such a journal (or no regular file at all) is renamed aside with ".corrupt-<UTC time>" appended,
// with one line on the warning stream; an entry that is not one is dropped alone, and said so in
// `takeNotices`.
//
// One process at a time owns the journal (`claim`): restoring from it while its owner runs would
// undo the owner's work, so only the owner changes it. Thread-safe within the process.
class RestoreJournal {
public:
    using Entries = std::map<std::string, double>;

    explicit RestoreJournal(std::filesystem::path file, std::ostream& warnings);
    explicit RestoreJournal(std::filesystem::path file);
    ~RestoreJournal();
    RestoreJournal(const RestoreJournal&) = delete;
    RestoreJournal& operator=(const RestoreJournal&) = delete;

    // $XDG_STATE_HOME/lightwren/restore-journal.json, with ~/.local/state when that is unset.
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const { return file_; }

    // Takes ownership for as long as this object lives; false while another live process has it,
    // after waiting up to `patience` for it to let go (a restore in progress). Throws Error
    // when the lock file cannot be made.
    bool claim(std::chrono::milliseconds patience = std::chrono::milliseconds(0));
    bool owned();

    // What the file holds now. Never throws: an unreadable or foreign file counts as empty.
    Entries entries();
    // Records `brightness` as the monitor's original unless it has one already; returns the
    // original now on record. Claims the journal first. Throws Error when it is not ours or the
    // change cannot be made durable.
    double keep(const std::string& id, double brightness);
    // Drops the monitor's entry once the monitor was set to `setTo`, and only when that is the
    // original on record. Throws Error when the journal is not ours or the change cannot be made
    // durable.
    void forget(const std::string& id, double setTo);
    // Drops the entry whatever it holds; for tests and tools that have no monitor to set.
    void forget(const std::string& id);

    // `kept` runs whenever an original is added; `emptied` when the last one has gone. On this
    // object's own changes only, on the calling thread, with the journal locked.
    void watch(std::function<void()> kept, std::function<void()> emptied);

    // Sentences for the user about entries dropped since the last call.
    std::vector<std::string> takeNotices();

    static constexpr const char* heldElsewhere =
        "Another Lightwren, or a restore of its monitors, holds the restore journal";

private:
    // Throws Error when the file exists but cannot be read.
    Entries read();
    void write(const Entries& entries) const;
    void setAside(const std::string& reason);
    bool tryLock(bool makeFolder = true);
    void requireOwnership();
    void remove(const std::string& id);

    std::filesystem::path file_;
    std::ostream& warnings_;
    std::mutex mutex_;
    int lockDescriptor_ = -1;
    std::function<void()> kept_;
    std::function<void()> emptied_;
    std::vector<std::string> notices_;
    std::set<std::string> noticed_;
};

} // namespace lightwren
