#include "platform/process_metrics.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace lightwren::metrics {
namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

double cpuSeconds(int who) {
    rusage usage{};
    if (getrusage(who, &usage) != 0) {
        return 0.0;
    }
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1'000'000.0;
}

} // namespace

double processCPUSeconds() {
    return cpuSeconds(RUSAGE_SELF);
}

double childrenCPUSeconds() {
    return cpuSeconds(RUSAGE_CHILDREN);
}

double peakResidentMiB() {
    // VmHWM belongs to this program's own memory: ru_maxrss would carry over the peak of the parent
    // that forked us, across exec, so a small worker started by the application reported its size.
    if (std::FILE* file = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, file) != nullptr) {
            found = std::sscanf(line, "VmHWM: %llu kB", &kib) == 1;
        }
        std::fclose(file);
        if (found) {
            return static_cast<double>(kib) * 1024.0 / mebibyte;
        }
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0.0;
    }
    // Linux reports ru_maxrss in KiB.
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / mebibyte;
}

std::optional<double> currentResidentMiB() {
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    const int fields = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (fields != 2 || pageSize <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(residentPages) * static_cast<double>(pageSize) / mebibyte;
}

double cpuPercentOfOneCore(double cpuStart, double cpuEnd, double elapsedSeconds) {
    return (cpuEnd - cpuStart) * 100.0 / elapsedSeconds;
}

} // namespace lightwren::metrics
