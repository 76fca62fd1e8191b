// What one restore journal write costs the model: each write is timed on its own and the table gives
// the median and the slow tail, since fsync cost depends on the disk and what else writes to it.
// Usage: restore_journal_cost [DIRECTORY] (default: a fresh directory in the current one, so the
// figure is for a real disk rather than a tmpfs /tmp).

#include "display/restore_journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 200;
const std::string first = "2DF0A1D7-A485-5CE7-B2D6-0F388A3E7A53";
const std::string second = "21C71DB3-97F9-5E17-85A3-DA3392A99271";

struct Row {
    const char* name;
    std::vector<double> micros;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const fs::path directory =
        argc > 1 ? fs::path(argv[1]) : fs::current_path() / ("journal-cost-" + std::to_string(::getpid()));
    std::ostringstream warnings;
    lightwren::RestoreJournal journal(directory / "restore-journal.json", warnings);

    // A session's life: the first monitor's original, the second's, then both restored.
    Row create{"first entry (creates the file)", {}};
    Row add{"second entry (replaces the file)", {}};
    Row remove{"one entry restored (replaces the file)", {}};
    Row last{"last entry restored (removes the file)", {}};
    for (int round = 0; round < rounds; ++round) {
        create.micros.push_back(timed([&] { journal.keep(first, 0.6); }));
        add.micros.push_back(timed([&] { journal.keep(second, 0.3); }));
        remove.micros.push_back(timed([&] { journal.forget(first); }));
        last.micros.push_back(timed([&] { journal.forget(second); }));
    }
    // Already on record: what every later change of the same monitor costs.
    journal.keep(first, 0.6);
    Row kept{"already on record (no write)", {}};
    for (int round = 0; round < rounds; ++round) {
        kept.micros.push_back(timed([&] { journal.keep(first, 0.4); }));
    }
    journal.forget(first);
    if (argc <= 1) {
        fs::remove_all(directory);
    }

    std::printf("restore journal in %s, %d writes each\n", directory.c_str(), rounds);
    std::printf("%-42s %12s %12s %12s\n", "operation", "median us", "p90 us", "max us");
    for (const Row* row : {&create, &add, &remove, &last, &kept}) {
        std::printf("%-42s %12.1f %12.1f %12.1f\n", row->name, percentile(row->micros, 0.5),
                    percentile(row->micros, 0.9), percentile(row->micros, 1.0));
    }
    if (!warnings.str().empty()) {
        std::fprintf(stderr, "%s", warnings.str().c_str());
        return 1;
    }
    return 0;
}
