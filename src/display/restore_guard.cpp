/*
 * Starts and stops a detached helper process that is tied to this one by a pipe. `ensureRunning`
 * gives the helper the read end, keeps the write end in `pipe_` and hands it on to later children;
 * `standDown` undoes this, and the destructor calls it. A `pipe_` of zero or above marks a helper
 * not yet stood down, and `mutex_` guards it together with `pid_`.
 */
#include "display/restore_guard.h"

#include "platform/child_process.h"
#include "platform/error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace lightwren {

RestoreGuardProcess::RestoreGuardProcess(std::string executable, std::filesystem::path journal)
    : executable_(std::move(executable)), journal_(std::move(journal)) {}

RestoreGuardProcess::~RestoreGuardProcess() {
    standDown();
}

void RestoreGuardProcess::ensureRunning() {
    const std::lock_guard lock(mutex_);
    if (pipe_ >= 0) {
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw Error(std::string("Could not start the restore guard: ") + std::strerror(errno));
    }
    try {
        pid_ = startDetached(executable_,
                             {"guard", "--pid", std::to_string(::getpid()), "--journal", journal_.string()},
                             fds[0]);
    } catch (const std::system_error& error) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(std::string("Could not start the restore guard: ") + error.what());
    }
    ::close(fds[0]);
    pipe_ = fds[1];
    passToEveryChild(pipe_);
}

void RestoreGuardProcess::standDown() {
    const std::lock_guard lock(mutex_);
    if (pipe_ < 0) {
        return;
    }
    passToEveryChild(-1);
    // The byte must go before the close: end of file alone is also what the reader gets when this
    // process dies.
    writeWithoutSigpipe(pipe_, "q", 1);
    ::close(pipe_);
    pipe_ = -1;
    pid_ = 0;
}

int RestoreGuardProcess::pid() {
    const std::lock_guard lock(mutex_);
    return pid_;
}

} // namespace lightwren
