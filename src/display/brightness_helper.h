#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lightwren {

// The one `lightwren-ddc serve` this process talks to monitors through, started at the first request
// and started again at once whenever it dies. Given the restore journal, it is also this process's
// restore guard: it outlives us (its own session) and, when we die, puts back what the journal owes.
// Thread-safe; requests for different monitors may wait at the same time.
class BrightnessHelper {
public:
    struct Answer {
        std::optional<double> brightness;
        std::string error;
        std::string cause; // "asleep", "busy", "ddcOff", "noPermission", "noI2cDev", "other"
    };

    BrightnessHelper(std::string executable, std::filesystem::path journal);
    // Lets the helper go: it restores what the journal still owes should this process end within a
    // second (the process's own helper is never destroyed, so its pipe closes with the process).
    ~BrightnessHelper();
    BrightnessHelper(const BrightnessHelper&) = delete;
    BrightnessHelper& operator=(const BrightnessHelper&) = delete;

    // Reads (no target) or sets one monitor. A helper that dies meanwhile is started again and asked
    // once more. Throws Error when no answer comes within `limit` or the helper cannot be started.
    Answer request(const std::string& display, std::optional<double> target, std::chrono::milliseconds limit);
    // Starts the helper unless it runs (so it guards before the first change).
    void ensureRunning();
    // The helper's pid while it runs, else 0.
    int pid();

    // The process's helper, started from the brightness tool; nothing when the tool is not installed.
    static BrightnessHelper* shared();
    // The journal the shared helper guards; set before its first use.
    static void guardJournal(std::filesystem::path journal);

private:
    // An asker waiting on its own stack, woken alone when its answer comes.
    struct Waiter {
        unsigned generation; // of the helper the request went to
        std::optional<Answer> answer;
        std::condition_variable answered;
    };

    void startLocked();
    void readAnswers(int fd, unsigned generation);

    std::string executable_;
    std::filesystem::path journal_;
    std::mutex mutex_;
    int requests_ = -1;
    int pid_ = 0;
    unsigned generation_ = 0;
    long nextId_ = 1;
    bool closing_ = false;
    std::map<long, Waiter*> waiting_; // by request id
    std::map<unsigned, std::thread> readers_;
};

} // namespace lightwren
