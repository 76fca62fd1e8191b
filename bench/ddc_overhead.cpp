// What lightwren-ddc adds over the ddcutil calls it makes, against the test suite's fake ddcutil.
// Prints a table; the budget is 5 ms per command.

#include "platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// main builds a temporary state directory, points the child processes at it through environment
// variables and passes five commands to measure, which times them one after another. Two commands
// call ddcutil directly and serve as baselines: the table subtracts their medians from those of
// the matching tool commands to get the overhead. The environment is set before any command runs,
// so the children can inherit it. The exit status is 0 only if both compared rows stay within this
// budget.
constexpr double budgetMs = 5.0;
constexpr const char* leftId = "2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53"; // desk fixture, DP-1, bus 7

struct Stats {
    double median = 0;
    double p90 = 0;
    double cpu = 0; // mean CPU time of the command and everything it started
};

// RUSAGE_CHILDREN covers only children that have ended and been waited for, with the descendants
// they waited for in turn. The total only grows, so callers subtract two readings taken around a
// command.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // For example, 2 s and 500000 us give 2000 + 500 = 2500 ms.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Sorts its own copy and picks by index, so the input must not be empty. With 200 runs the indexes
// are 100 and 180; with 5 runs they are 2 and 4, so p90 is then the slowest run. cpu stays 0 until
// measure fills it in.
Stats statsOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10], 0};
}

// Runs the commands in turn, round after round, so a busy machine slows them all alike.
std::vector<Stats> measure(int runs, const std::vector<std::function<void()>>& commands) {
    // This pass is not timed. It also gets the tool's first get, which records the maximum, out of
    // the way before the rounds that count.
    for (const auto& command : commands) {
        command(); // warm the page cache and the dynamic loader
    }
    std::vector<std::vector<double>> times(commands.size());
    std::vector<double> cpu(commands.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            // Both CPU readings lie outside the wall-clock interval, so their own cost is not
            // timed.
            const double cpuStart = childrenCpuMs();
            const auto start = std::chrono::steady_clock::now();
            commands[c]();
            times[c].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu[c] += childrenCpuMs() - cpuStart;
        }
    }
    std::vector<Stats> stats;
    for (std::size_t c = 0; c < commands.size(); ++c) {
        stats.push_back(statsOf(std::move(times[c])));
        stats.back().cpu = cpu[c] / runs;
    }
    return stats;
}

// Any nonzero exit status ends the whole benchmark, because the time of a failed command would
// distort the table. Standard error is merged into the output so that the message printed here
// includes it.
void run(const std::string& executable, const std::vector<std::string>& arguments) {
    lightwren::ChildRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.mergeStandardError = true;
    request.timeoutSeconds = 10;
    const auto result = lightwren::runChild(request);
    if (result.exitStatus != 0) {
        std::fprintf(stderr, "%s failed: %s\n", executable.c_str(), result.output.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument ends up as 5 runs, as does
    // anything below 5.
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/lightwren-ddc-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path state = pattern;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any command starts.
    std::ofstream(state / "bus-7") << "30 100\n";
    setenv("FAKE_DDCUTIL_STATE", state.c_str(), 1);
    setenv("LIGHTWREN_DDCUTIL", LIGHTWREN_FAKE_DDCUTIL, 1);
    setenv("LIGHTWREN_DRM_ROOT", LIGHTWREN_DESK_FIXTURE, 1);
    // Where the tool keeps the monitor's maximum, which the first get below records.
    setenv("XDG_RUNTIME_DIR", state.c_str(), 1);

    const std::string ddcutil = LIGHTWREN_FAKE_DDCUTIL;
    const std::string tool = LIGHTWREN_DDC_EXECUTABLE;
    const std::string id = std::string("-UUID=") + leftId;
    const auto getvcp = [&] { run(ddcutil, {"--bus", "7", "--terse", "getvcp", "10"}); };
    const auto setvcp = [&] { run(ddcutil, {"--bus", "7", "--noverify", "setvcp", "10", "50"}); };

    const auto stats = measure(runs, {
                                         getvcp,
                                         [&] {
                                             // Both calls are timed as one command, since the pair
                                             // is the baseline for the tool's combined set and
                                             // get.
                                             setvcp();
                                             getvcp();
                                         },
                                         [&] {
                                             run(tool, {"get", id, "-brightness"});
                                         },
                                         [&] {
                                             run(tool, {"set", "get", id, "-brightness=0.5"});
                                         },
                                         [&] { run(tool, {"detect"}); },
                                     });
    // These indexes follow the order of the list given to measure, so a command added or moved
    // there must be matched here.
    const Stats& ddcGet = stats[0];
    const Stats& ddcSet = stats[1];
    const Stats& toolGet = stats[2];
    const Stats& toolSet = stats[3];
    const Stats& detect = stats[4];
    std::filesystem::remove_all(state);

    std::printf("lightwren-ddc overhead over its ddcutil calls (%d runs each, fake ddcutil, ms)\n\n", runs);
    std::printf("%-34s %8s %8s %8s %10s %10s %7s\n", "command", "median", "p90", "cpu", "overhead",
                "cpu extra", "budget");
    // A row without a base is for reference only: it prints dashes and counts as within budget.
    // Otherwise the medians decide: 12.0 ms against a base of 8.5 ms is an overhead of 3.5 ms and
    // passes, as does exactly 5 ms. The extra CPU time is shown but not judged.
    const auto row = [](const char* name, Stats own, const Stats* base) {
        if (base == nullptr) {
            std::printf("%-34s %8.2f %8.2f %8.2f %10s %10s %7s\n", name, own.median, own.p90, own.cpu, "-",
                        "-", "-");
            return true;
        }
        const double overhead = own.median - base->median;
        const bool within = overhead <= budgetMs;
        std::printf("%-34s %8.2f %8.2f %8.2f %10.2f %10.2f %7s\n", name, own.median, own.p90, own.cpu,
                    overhead, own.cpu - base->cpu, within ? "ok" : "OVER");
        return within;
    };
    row("ddcutil getvcp", ddcGet, nullptr);
    row("ddcutil setvcp, getvcp", ddcSet, nullptr);
    bool within = row("lightwren-ddc get", toolGet, &ddcGet);
    // row stands on the left of && so that this line is printed even when the get row was over
    // budget.
    within = row("lightwren-ddc set get", toolSet, &ddcSet) && within;
    row("lightwren-ddc detect (no ddcutil)", detect, nullptr);
    std::printf("\nmedian and p90: wall time; cpu: mean CPU time of the command and its children.\n"
                "budget: %.0f ms of wall time per command over the ddcutil calls it makes\n",
                budgetMs);
    return within ? 0 : 1;
}
