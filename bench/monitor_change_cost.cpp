// The application's side of monitor changes: what the bridge (`DisplayControl::brightness`) and its
// helper spend on CPU while a reading's read and write reach every monitor, side by side as the model
// asks them. Run by bench/ddc_transport.py on emulated buses it has described.
// Prints one line: "settled_s_median app_cpu_ms_per_change helper_cpu_ms_per_change
// transactions_per_monitor_and_change tasks_started_per_change", the last "-" unless it runs as the
// first process of a PID namespace of its own (`unshare --pid --fork`), where every process and
// thread started is counted.
// Usage: monitor_change_cost LIBRARY DESCRIPTION LIGHTWREN_DDC CHANGES

#include "display/brightness_helper.h"
#include "display/display_control.h"
#include "display/drm_connectors.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double ownCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// To the nanosecond: /proc's clock ticks (10 ms) are coarser than what a change costs.
double cpuSecondsOf(pid_t pid) {
    clockid_t clock{};
    timespec spent{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) {
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    }
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// The last pid handed out in our PID namespace: every process and thread started there since.
std::optional<long> lastPid() {
    if (::getpid() != 1) {
        return std::nullopt; // the machine's namespace: every other program's count too
    }
    std::ifstream last("/proc/sys/kernel/ns_last_pid");
    long pid = 0;
    if (!(last >> pid)) {
        return std::nullopt;
    }
    return pid;
}

// Every request the emulated monitors took, from their state files beside the description.
long transactions(const std::filesystem::path& description) {
    long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(description.parent_path())) {
        if (entry.path().extension() != ".state") {
            continue;
        }
        std::ifstream state(entry.path());
        for (std::string line; std::getline(state, line);) {
            if (line.starts_with("transactions=")) {
                total += std::stol(line.substr(13));
            }
        }
    }
    return total;
}

} // namespace

int measure(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        return measure(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "monitor_change_cost: %s\n", error.what());
        return 1;
    }
}

int measure(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: monitor_change_cost LIBRARY DESCRIPTION LIGHTWREN_DDC CHANGES\n");
        return 2;
    }
    const std::filesystem::path description = argv[2];
    // For the helper only: this process itself never touches a bus.
    ::setenv("LD_PRELOAD", argv[1], 1);
    ::setenv("LIGHTWREN_EMULATED_I2C", argv[2], 1);
    ::setenv("LIGHTWREN_DRM_ROOT", (description.parent_path() / "root/sys/class/drm").c_str(), 1);
    ::setenv("LIGHTWREN_BRIGHTNESS_TOOL", argv[3], 1);
    const int changes = std::atoi(argv[4]);

    std::vector<lightwren::DisplayChoice> displays;
    for (const auto& monitor : lightwren::connectedMonitors(lightwren::drmRoot())) {
        displays.push_back(monitor.display);
    }
    if (displays.empty() || changes < 1) {
        std::fprintf(stderr, "monitor_change_cost: no monitors under %s, or no changes asked\n",
                     lightwren::drmRoot().c_str());
        return 1;
    }
    // One thread a monitor for the whole run, as the model's pool keeps its threads: a pass wakes
    // them all and waits until each is done.
    std::barrier start(static_cast<std::ptrdiff_t>(displays.size() + 1));
    std::barrier done(static_cast<std::ptrdiff_t>(displays.size() + 1));
    std::optional<double> target; // nothing: a read alone, as at a session's start
    bool over = false;
    std::vector<std::thread> threads;
    for (const auto& display : displays) {
        threads.emplace_back([&, display] {
            for (;;) {
                start.arrive_and_wait();
                if (over) {
                    return;
                }
                // The read that looks for a level set by hand, then the write.
                lightwren::DisplayControl::brightness(display, std::nullopt);
                if (target) {
                    lightwren::DisplayControl::brightness(display, *target);
                }
                done.arrive_and_wait();
            }
        });
    }
    const auto pass = [&] {
        start.arrive_and_wait();
        done.arrive_and_wait();
    };
    // The helper starts and opens every monitor before the first change, as at a session's start.
    pass();
    lightwren::BrightnessHelper* helper = lightwren::BrightnessHelper::shared();
    const int helperPid = helper != nullptr ? helper->pid() : 0;
    const double appStart = ownCpuSeconds();
    const double helperStart = cpuSecondsOf(helperPid);
    const long transactionsStart = transactions(description);
    const std::optional<long> pidsStart = lastPid();
    std::vector<double> settled;
    for (int change = 0; change < changes; ++change) {
        target = change % 2 == 0 ? 0.3 : 0.6;
        const auto began = std::chrono::steady_clock::now();
        pass();
        settled.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    const double app = (ownCpuSeconds() - appStart) / changes;
    const std::optional<long> pidsEnd = lastPid();
    over = true;
    start.arrive_and_wait();
    for (auto& thread : threads) {
        thread.join();
    }
    const double helperCpu = (cpuSecondsOf(helperPid) - helperStart) / changes;
    const double perChange = static_cast<double>(transactions(description) - transactionsStart) /
                             (static_cast<double>(changes) * static_cast<double>(displays.size()));
    std::sort(settled.begin(), settled.end());
    const std::string tasks =
        pidsStart && pidsEnd ? std::to_string(static_cast<double>(*pidsEnd - *pidsStart) / changes) : "-";
    std::printf("%.3f %.3f %.3f %.2f %s\n", settled[settled.size() / 2], app * 1000, helperCpu * 1000,
                perChange, tasks.c_str());
    return 0;
}
