#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

namespace lightwren {

// The original brightness of every monitor whose brightness has been changed and not yet put back,
// kept on disk so that it can be put back after the program died without doing so.
//
// The file holds {"monitors": {"<display id>": <fraction>}} and nothing else; it is gone when no
// monitor is owed a restore. Every change reaches the disk before it returns. A file that is not
// such a journal is renamed aside with ".corrupt" appended, with one line on the warning stream.
//
// One process at a time owns the journal (`claim`): restoring from it while its owner runs would
// undo the owner's work. Thread-safe within the process.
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

    // Takes ownership for as long as this object lives; false while another live process has it.
    // Throws ProbeError when the lock file cannot be made.
    bool claim();

    // What the file holds now. Never throws: an unreadable or foreign file counts as empty.
    Entries entries();
    // Records `brightness` as the monitor's original unless it has one already; returns the
    // original now on record. Throws ProbeError when that cannot be made durable.
    double keep(const std::string& id, double brightness);
    // Drops the monitor's entry, if any. Throws ProbeError when the change cannot be made durable.
    void forget(const std::string& id);

private:
    // Throws ProbeError when the file exists but cannot be read.
    Entries read();
    void write(const Entries& entries) const;
    void setAside(const std::string& reason);

    std::filesystem::path file_;
    std::ostream& warnings_;
    std::mutex mutex_;
    int lockDescriptor_ = -1;
};

} // namespace lightwren
