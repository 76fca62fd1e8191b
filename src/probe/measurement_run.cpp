#include "probe/measurement_run.h"

#include "luma/probe_error.h"
#include "platform/clock.h"
#include "platform/process_metrics.h"
#include "probe/camera_catalogue.h"
#include "probe/report_writer.h"

namespace lightwren {
namespace {

Json runBaseline(const Options& options) {
    const double runStart = clock::uptime();
    const double cpuStart = metrics::processCPUSeconds();
    const double windowStart = clock::uptime();
    clock::sleepFor(options.seconds);
    const double windowEnd = clock::uptime();
    const double cpuEnd = metrics::processCPUSeconds();
    const double peak = metrics::peakResidentMiB();

    Json report = Json::object();
    report["status"] = "ok";
    report["mode"] = options.command;
    report["captureMode"] = options.captureMode;
    report["timestamp"] = json_text::iso8601Now();
    report["requestedSeconds"] = options.seconds;
    report["elapsedSeconds"] = windowEnd - windowStart;
    report["setupSeconds"] = windowStart - runStart;
    report["processCPUPercentOfOneCore"] =
        metrics::cpuPercentOfOneCore(cpuStart, cpuEnd, windowEnd - windowStart);
    report["processPeakRSSMiB"] = peak;
    report["receivedFrames"] = 0;
    report["samples"] = Json::array();
    report["limits"] = singleSessionLimits();
    if (options.lockExposure) {
        report["exposureRestored"] = true;
    }
    return report;
}

} // namespace

Json run(const Options& options) {
    if (options.command == "authorize") {
        return authorizeReport(options);
    }
    if (options.command == "inspect") {
        return inspectReport();
    }
    if (options.command == "baseline") {
        return runBaseline(options);
    }
    throw ProbeError("Perintah " + options.command + " belum tersedia di build ini.");
}

} // namespace lightwren
