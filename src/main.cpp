// Entry: the arguments alone decide whether this process is the desktop application or the probe.

#include "curve/curve_command.h"
#include "luma/options.h"
#include "luma/probe_error.h"
#include "platform/own_executable.h"
#include "platform/signal_watch.h"
#include "platform/utf8_text.h"
#include "probe/measurement_run.h"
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

lightwren::Json errorReport(const std::string& message) {
    // Platform texts may quote raw bytes (paths, parser input); the report must stay writable.
    return lightwren::Json{{"status", "error"}, {"error", lightwren::validUtf8(message)}};
}

[[noreturn]] void runProbeJob(const lightwren::Options& options) {
    lightwren::Json report;
    int code = 0;
    try {
        report = lightwren::run(options);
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
    if (arguments.empty() || arguments.front() == "--ui-smoke" || arguments.front() == "--display-smoke" ||
        arguments.front() == "--background") {
        return startApplication(argc, argv);
    }
    // Answered before anything else is loaded, so it works where the desktop library cannot.
    if (arguments.front() == "--version") {
        std::printf("lightwren %s\n", LIGHTWREN_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // The learned curves, without a camera or a monitor.
    if (arguments.front() == "curve") {
        return lightwren::runCurveCommand({arguments.begin() + 1, arguments.end()}, std::cin, std::cout,
                                          std::cerr);
    }

    lightwren::Options options;
    try {
        options = lightwren::Options::parse(arguments);
    } catch (const lightwren::ProbeError& error) {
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
