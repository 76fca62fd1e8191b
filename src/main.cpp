// Entry: the arguments alone decide whether this process is the desktop application or the probe.

#include "luma/options.h"
#include "luma/probe_error.h"
#include "platform/own_executable.h"
#include "probe/measurement_run.h"
#include "probe/report_writer.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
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

[[noreturn]] void runProbeJob(const lightwren::Options& options) {
    try {
        lightwren::finish(lightwren::run(options), options.output, 0);
    } catch (const std::exception& error) {
        lightwren::finish(lightwren::Json{{"status", "error"}, {"error", error.what()}}, options.output, 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    if (arguments.empty() || arguments.front() == "--ui-smoke" || arguments.front() == "--display-smoke") {
        return startApplication(argc, argv);
    }

    lightwren::Options options;
    try {
        options = lightwren::Options::parse(arguments);
    } catch (const lightwren::ProbeError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (options.output) {
        std::error_code ignored;
        const auto type = std::filesystem::symlink_status(*options.output, ignored).type();
        // An unreadable location is not "existing": the report writer then says why it cannot write.
        if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) {
            std::fprintf(stderr, "File laporan sudah ada; pilih nama baru agar tidak tertimpa.\n");
            return 1;
        }
    }

    // The job ends the process through finish(); the main thread only waits for it.
    std::thread job(runProbeJob, options);
    job.join();
    return 0;
}
