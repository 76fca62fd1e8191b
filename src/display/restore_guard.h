#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace lightwren {

// The guard process (`lightwren-ddc guard`) that puts the monitors in the restore journal back when
// this process dies without doing so itself: killed, crashed, or gone with its display server.
//
// Started before the first monitor is changed, it watches this process and stays asleep until then;
// `standDown` (an orderly stop that restored the monitors) lets it go. Every child started while it
// runs holds the pipe to it, so it restores only once they are gone too. Thread-safe.
class RestoreGuardProcess {
public:
    RestoreGuardProcess(std::string executable, std::filesystem::path journal);
    // Stands the guard down.
    ~RestoreGuardProcess();
    RestoreGuardProcess(const RestoreGuardProcess&) = delete;
    RestoreGuardProcess& operator=(const RestoreGuardProcess&) = delete;

    // Starts the guard unless it runs. Throws Error when it cannot be started.
    void ensureRunning();
    void standDown();
    // The guard's pid while it is ours, else 0.
    int pid();

private:
    std::string executable_;
    std::filesystem::path journal_;
    std::mutex mutex_;
    int pipe_ = -1;
    int pid_ = 0;
};

} // namespace lightwren
