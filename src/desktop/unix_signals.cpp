/*
 * Carries signals from an async handler to the Qt event loop through a non-blocking pipe. The
 * constructor opens the pipe, publishes its write end and only then installs the handlers; a
 * QSocketNotifier on the read end calls drain(), which emits received() once per byte.
 */
#include "desktop/unix_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lightwren {

namespace {

// A handler receives no context pointer, so the descriptor sits at file level, in a type a signal
// handler may read.
volatile sig_atomic_t writeEnd = -1;

void onSignal(int signal) {
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; dropping this byte loses nothing that matters.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> signals, QObject* parent)
    : QObject(parent), signals_(signals) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Cannot watch for termination signals: %s", std::strerror(errno));
        return;
    }
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalNotifier::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals_) {
        sigaction(signal, &action, nullptr);
    }
}

UnixSignalNotifier::~UnixSignalNotifier() {
    // Handlers go back to the default before the descriptors close, so none of them can write to a
    // closed or reused number.
    for (const int signal : signals_) {
        std::signal(signal, SIG_DFL);
    }
    if (writeEnd == pipe_[1]) {
        writeEnd = -1;
    }
    for (const int fd : pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void UnixSignalNotifier::drain() {
    unsigned char bytes[64];
    for (;;) {
        // The read end is non-blocking, so an empty pipe returns -1 and ends the loop instead of
        // stalling the event loop.
        const auto count = ::read(pipe_[0], bytes, sizeof bytes);
        if (count <= 0) {
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT received(bytes[i]);
        }
    }
}

} // namespace lightwren
