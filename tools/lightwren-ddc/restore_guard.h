#pragma once

#include "display/restore_journal.h"

#include <chrono>
#include <ostream>
#include <sys/types.h>

namespace lightwren::ddc {

// Watches one application process and puts its monitors back when it dies without doing so itself.
//
// Standard input is a pipe the application writes "q" to when it stands the guard down (it restored
// its monitors itself). The application's children inherit that pipe's other end, so the pipe
// closes only once the application and everything it started are gone: no write of theirs can land
// after the restore. Idle, the guard sleeps in one poll() and wakes for nothing else.
class RestoreGuard {
public:
    // Restoring starts once the application died and its children are gone, or were ended after
    // this long.
    static constexpr std::chrono::milliseconds childrenGrace{500};
    // How long the journal's lock may stay with someone else (a start that beat us to it).
    static constexpr std::chrono::milliseconds claimPatience{2000};

    RestoreGuard(pid_t application, std::filesystem::path journal, std::ostream& out, std::ostream& err)
        : application_(application), journal_(std::move(journal)), out_(out), err_(err) {}

    // Returns the exit status: 0 when stood down or every monitor is back.
    int run();

private:
    bool waitForDeath();
    void waitForChildren();

    pid_t application_;
    std::filesystem::path journal_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace lightwren::ddc
