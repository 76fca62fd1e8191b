/*
 * Repeats a short capture cycle at a fixed interval and merges the results into one report. Each
 * cycle's samples are shifted onto the burst's own time line, while frames, memory readings and
 * durations are gathered beside them. The last cycle's report then serves as the base, whose
 * totals are overwritten with those of the whole burst. CPU use is the difference between readings
 * at both ends, so the idle time between cycles counts in the averages.
 */
#include "probe/burst_run.h"

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/process_metrics.h"
#include "platform/signal_watch.h"

#include <algorithm>

namespace lightwren {
namespace {

constexpr double pauseAfterCycleSeconds = 1.0;
// No new cycle starts when less than this remains of the requested length.
constexpr double lastCycleMarginSeconds = 5.0;

// A missing member and one that is not a number both give the fallback.
double numberOr(const Json& object, const char* name, double fallback) {
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

} // namespace

Json burstLimits(double intervalSeconds) {
    return Json::array({
        "Burst berulang tiap " + json_text::shortestDecimal(intervalSeconds) +
            " detik; kamera aktif sebentar lalu session dilepas. Indikator menyala berkala.",
        "CPU burst memasukkan startup/shutdown kamera; frame hanya dihitung pada jendela sampel, tanpa "
        "warm-up.",
        "Warm-up 1 detik belum divalidasi ulang untuk perubahan cahaya. Respons bisa tertunda sampai siklus "
        "berikutnya.",
    });
}

Json runBurst(const Options& options, BurstSteps steps) {
    // Callers may supply their own clock and sleep. They belong together: the deadlines passed to
    // sleepUntil are computed from now().
    const auto now = steps.uptime ? steps.uptime : std::function<double()>(clock::uptime);
    const auto sleepUntil =
        steps.sleepUntil ? steps.sleepUntil : std::function<void(double)>(signal_watch::sleepUntil);

    // Runs before the first clock and CPU readings, so its cost stays out of the measurements.
    steps.prepare();

    const double burstStart = now();
    const double ownCPUStart = metrics::processCPUSeconds();
    // Covers only children already waited for, so a worker's time shows up once it has been
    // reaped.
    const double childCPUStart = metrics::childrenCPUSeconds();

    Json samples = Json::array();
    Json idleRSS = Json::array();
    Json workerPeakRSS = Json::array();
    Json workerLifetimeCPU = Json::array();
    std::int64_t receivedFrames = 0;
    int cycles = 0;
    double cycleSeconds = 0;
    Json last;
    for (;;) {
        const double cycleStart = now();
        Json report = steps.measureCycle();
        if (steps.workerCycles) {
            if (const auto rss = report.find("processPeakRSSMiB"); rss != report.end() && rss->is_number()) {
                workerPeakRSS.push_back(*rss);
            }
            if (const auto cpu = report.find("lifetimeCPUSeconds"); cpu != report.end() && cpu->is_number()) {
                workerLifetimeCPU.push_back(*cpu);
            }
        }
        const double cycleEnd = now();
        const auto restored = report.find("cameraConfigurationRestored");
        // A missing member counts as not restored. The whole burst ends here rather than starting
        // another cycle on a camera left altered.
        if (restored == report.end() || *restored != true) {
            throw Error("Konfigurasi kamera tidak berhasil dipulihkan.");
        }

        // A cycle starting 20 s into the burst with 1.5 s of setup puts its sample at 0.25 s to
        // 21.75 s.
        const double offset = (cycleStart - burstStart) + numberOr(report, "setupSeconds", 0);
        if (const auto cycleSamples = report.find("samples");
            cycleSamples != report.end() && cycleSamples->is_array()) {
            // Copies each sample, because the cycle's report stays intact to become the base of
            // the final one.
            for (Json sample : *cycleSamples) {
                if (sample.is_object()) {
                    sample["seconds"] = offset + numberOr(sample, "seconds", 0);
                    samples.push_back(std::move(sample));
                }
            }
        }
        receivedFrames += static_cast<std::int64_t>(numberOr(report, "receivedFrames", 0));
        ++cycles;

        // The pause comes before the memory reading so that it shows the idle state between
        // cycles.
        sleepUntil(now() + pauseAfterCycleSeconds);
        if (const auto resident = metrics::currentResidentMiB()) {
            idleRSS.push_back(*resident);
        }
        // Start times are counted from burstStart, so delays do not add up: with a 20 s interval
        // the third cycle is due at 40 s. After a cycle that overran, the deadline has passed and
        // the next one follows at once.
        sleepUntil(std::min(burstStart + options.seconds, burstStart + options.intervalSeconds * cycles));
        cycleSeconds += cycleEnd - cycleStart;
        last = std::move(report);
        // With 60 s requested and a 28 s interval, cycles start at 0 and 28 s; at 56 s fewer than
        // 5 s remain, so none follows.
        if (!(now() - burstStart < options.seconds - lastCycleMarginSeconds)) {
            break;
        }
    }
    // Waits out the rest, 4 s in that example, so that elapsed covers the requested length.
    sleepUntil(burstStart + options.seconds);
    const double burstEnd = now();
    const double elapsed = burstEnd - burstStart;
    const double ownCPU = metrics::processCPUSeconds() - ownCPUStart;
    const double childCPU = metrics::childrenCPUSeconds() - childCPUStart;

    double lumaSum = 0;
    for (const auto& sample : samples) {
        lumaSum += numberOr(sample, "luma", 0);
    }

    // Members not overwritten below keep the values of the last cycle.
    Json report = std::move(last);
    report["captureMode"] = options.captureMode;
    report["intervalSeconds"] = options.intervalSeconds;
    report["measurementStartedUptime"] = burstStart;
    report["measurementEndedUptime"] = burstEnd;
    report["timestamp"] = json_text::iso8601Now();
    report["requestedSeconds"] = options.seconds;
    report["elapsedSeconds"] = elapsed;
    // Zero because the sample times already include each cycle's setup.
    report["setupSeconds"] = 0;
    report["processCPUPercentOfOneCore"] = ownCPU * 100.0 / elapsed;
    if (steps.workerCycles) {
        report["parentCPUSeconds"] = ownCPU;
        report["childCPUSeconds"] = childCPU;
        // 3 s here and 9 s in workers over 60 s make 20 percent.
        report["combinedCPUPercentOfOneCore"] = (ownCPU + childCPU) * 100.0 / elapsed;
        report["workerPeakRSSMiB"] = std::move(workerPeakRSS);
        report["workerLifetimeCPUSeconds"] = std::move(workerLifetimeCPU);
    }
    report["processPeakRSSMiB"] = metrics::peakResidentMiB();
    report["idleRSSMiB"] = std::move(idleRSS);
    report["captureCycles"] = cycles;
    report["captureCycleSeconds"] = cycleSeconds;
    report["metricsIncludeCameraStartup"] = true;
    // Must come before the next line, which moves the samples away and would leave no count to
    // divide by.
    report["lumaMean"] = lumaSum / static_cast<double>(samples.size());
    report["samples"] = std::move(samples);
    report["receivedFrames"] = receivedFrames;
    Json limits = burstLimits(options.intervalSeconds);
    // The report still holds the last cycle's notes here; they are appended after the burst's own
    // before the member is replaced.
    if (const auto cycleLimits = report.find("limits");
        cycleLimits != report.end() && cycleLimits->is_array()) {
        for (const auto& note : *cycleLimits) {
            limits.push_back(note);
        }
    }
    report["limits"] = std::move(limits);
    return report;
}

} // namespace lightwren
