// The Linux brightness back end: the brightness tool's command line over DDC/CI through libddcutil.

#include "ddc_command.h"

#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LIGHTWREN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIGHTWREN_LEAK_CHECK 1
#endif
#endif
#ifdef LIGHTWREN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

// libddcutil 1.4 loses some of what it allocates while it looks at the buses; that and what it and
// glib free only in their exit handlers are theirs. The list of them would break our one-line errors.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libddcutil.so\nleak:libglib-2.0.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {

// Where our own diagnostics go once the library is done: the command's error stream.
int diagnostics = STDERR_FILENO;

// libddcutil 1.4 may leave a thread of its own reading sysfs; its exit handlers free what that thread
// reads, which now and then crashes the program after its work is done. Everything of ours is
// written by now.
[[noreturn]] void endWithoutExitHandlers(int status) {
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef LIGHTWREN_LEAK_CHECK
    // The exit check that _Exit skips, with every thread stopped, so the library's own cannot race it.
    ::dup2(diagnostics, STDERR_FILENO);
    if (__lsan_do_recoverable_leak_check() != 0 && status == 0) {
        status = 23; // LeakSanitizer's own exit status
    }
#endif
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "serve") {
        lightwren::ddc::DdcCommand command(std::cout, std::cerr);
        const int status = command.run(arguments);
        std::cout.flush();
        endWithoutExitHandlers(status);
    }
    // libddcutil talks on both standard streams (as it starts, for each failure, as it ends): the
    // command's own lines go where those streams went, the library's nowhere.
    std::cout.flush();
    const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0 ||
        ::dup2(nowhere, STDERR_FILENO) < 0) {
        std::cerr << "lightwren-ddc: cannot set its output streams up\n";
        return 1;
    }
    ::close(nowhere);
    diagnostics = err;
    __gnu_cxx::stdio_filebuf<char> outBuffer(out, std::ios::out);
    __gnu_cxx::stdio_filebuf<char> errBuffer(err, std::ios::out);
    std::ostream answers(&outBuffer);
    std::ostream reasons(&errBuffer);
    reasons << std::unitbuf;
    lightwren::ddc::DdcCommand command(answers, reasons);
    const int status = command.run(arguments);
    answers.flush();
    endWithoutExitHandlers(answers ? status : 1);
}
