// Entry: the arguments alone decide whether this process is the desktop application or the probe.

#include "curve/curve_command.h"
#include "platform/error.h"
#include "platform/own_executable.h"
#include "platform/signal_watch.h"
#include "platform/utf8_text.h"
#include "probe/measurement_run.h"
#include "probe/options.h"
#include "probe/report_writer.h"

#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* desktopLibraryName = "liblightwren-desktop.so";
constexpr const char* desktopEntrySymbol = "lightwrenDesktopMain";

// The desktop face lives in its own library so the probe and worker never map Qt.
int startApplication(int argc, char** argv) {
    const auto library = lightwren::besideOwnExecutable(desktopLibraryName);
    if (!library) {
        std::fprintf(stderr, "Cannot start the desktop application: the executable's location is unknown.\n");
        return 1;
    }
    void* handle = dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "Cannot start the desktop application: %s\n", dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, desktopEntrySymbol));
    if (entry == nullptr) {
        std::fprintf(stderr, "Cannot start the desktop application: %s\n", dlerror());
        return 1;
    }
    return entry(argc, argv);
}

constexpr const char* usageText =
    "Usage: lightwren [--background]\n"
    "       lightwren --help | --version\n"
    "       lightwren --ui-smoke DIR | --display-smoke DIR\n"
    "       lightwren inspect|baseline|sample|authorize|worker [OPTION...]\n"
    "       lightwren curve show [--monitor ID] | curve replay [--state FILE]\n"
    "\n"
    "Lets external monitors follow the light of the room, measured through the webcam.\n"
    "Without arguments the window opens.\n"
    "\n"
    "Options:\n"
    "  --background         start in the system tray, without opening the window\n"
    "                       (it opens all the same where no tray icon can be shown)\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Self-checks, for tests:\n"
    "  --ui-smoke DIR       check the window without a person; PNG renders and result.txt in DIR\n"
    "  --display-smoke DIR  check monitor control on the connected monitors; displays.json in DIR\n"
    "\n"
    "Capture probe (its messages are in Indonesian):\n"
    "  inspect, baseline, sample, authorize, worker\n"
    "      --camera NAME  --camera-id ID  --seconds 5..300  --interval SECONDS\n"
    "      --capture-mode reference|luma|efficient|held|burst|photo|worker-burst\n"
    "      --lock-exposure  --output FILE\n"
    "\n"
    "Learned brightness:\n"
    "  curve show [--monitor ID]     print what each monitor has learned, as JSON\n"
    "  curve replay [--state FILE]   run the learning on JSON lines from standard input\n"
    "\n"
    "Preferences are kept in ~/.config/lightwren/lightwren.ini. See lightwren(1).\n";

bool isDesktopOption(const std::string& argument) {
    return argument == "--ui-smoke" || argument == "--display-smoke" || argument == "--background";
}

int printed(std::FILE* stream) {
    return std::fflush(stream) == 0 && !std::ferror(stream) ? 0 : 1;
}

lightwren::Json errorReport(const std::string& message,
                            lightwren::FailureKind kind = lightwren::FailureKind::Other) {
    // Platform texts may quote raw bytes (paths, parser input); the report must stay writable.
    lightwren::Json report{{"status", "error"}, {"error", lightwren::validUtf8(message)}};
    // The application waits out these instead of ending its session.
    if (kind != lightwren::FailureKind::Other) {
        report["errorKind"] = lightwren::failureKindName(kind);
    }
    return report;
}

[[noreturn]] void runProbeJob(const lightwren::Options& options) {
    lightwren::Json report;
    int code = 0;
    try {
        report = lightwren::run(options);
    } catch (const lightwren::Error& error) {
        report = errorReport(error.what(), error.kind());
        code = 1;
    } catch (const std::exception& error) {
        report = errorReport(error.what());
        code = 1;
    }
    // A stopped run reports the stop, also when a child or a last step got to report first.
    if (const int signal = lightwren::signal_watch::stopSignal()) {
        report = errorReport(lightwren::signal_watch::stopMessage(signal));
        code = 1;
    }
    lightwren::finish(std::move(report), options.output, code);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    if (arguments.empty() || isDesktopOption(arguments.front())) {
        return startApplication(argc, argv);
    }
    // Answered before anything else is loaded, so they work where the desktop library cannot.
    if (arguments.front() == "--version") {
        std::printf("lightwren %s\n", LIGHTWREN_VERSION);
        return printed(stdout);
    }
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        std::fputs(usageText, stdout);
        return printed(stdout);
    }
    // A word is taken for a probe command, which answers in its own language; an option that is
    // none of ours is named, so a mistyped flag is not mistaken for a missing command.
    if (arguments.front().starts_with('-')) {
        std::fprintf(stderr, "lightwren: unknown option '%s'\nTry 'lightwren --help' for more information.\n",
                     lightwren::validUtf8(arguments.front()).c_str());
        return 1;
    }

    // The learned curves, without a camera or a monitor.
    if (arguments.front() == "curve") {
        return lightwren::runCurveCommand({arguments.begin() + 1, arguments.end()}, std::cin, std::cout,
                                          std::cerr);
    }

    lightwren::Options options;
    try {
        options = lightwren::Options::parse(arguments);
    } catch (const lightwren::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    try {
        if (options.output) {
            lightwren::refuseUnusableOutput(*options.output);
        }
        // Before the job's thread, so every thread leaves the stop signals to the watch.
        lightwren::signal_watch::start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    // The job ends the process through finish(); the main thread only waits for it.
    std::thread job(runProbeJob, options);
    job.join();
    return 0;
}
