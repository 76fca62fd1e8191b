/*
 * Runs a worker process to its end and turns what it printed into either a JSON object or a thrown
 * Error. The entry points funnel into runWorkerExecutable: runWorker supplies a null stop handle,
 * and runStoppableWorker supplies the path of the running program. No state is kept between calls.
 */
#include "probe/worker_launcher.h"

#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/own_executable.h"

#include <cstdio>

namespace lightwren {
namespace {

// Workers measure in the background; they must never compete with the desktop for the CPU.
constexpr int workerNiceIncrement = 10;

} // namespace

Json runWorker(const std::vector<std::string>& arguments, double timeoutSeconds) {
    return runStoppableWorker(arguments, timeoutSeconds, nullptr);
}

Json runStoppableWorker(const std::vector<std::string>& arguments, double timeoutSeconds,
                        std::shared_ptr<ChildStop> stop) {
    const auto executable = ownExecutablePath();
    if (!executable) {
        throw Error("Lokasi executable pekerja tidak tersedia.");
    }
    return runWorkerExecutable(*executable, arguments, timeoutSeconds, std::move(stop));
}

Json runWorkerExecutable(const std::string& executable, const std::vector<std::string>& arguments,
                         double timeoutSeconds, std::shared_ptr<ChildStop> stop) {
    ChildRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.niceIncrement = workerNiceIncrement;
    request.timeoutSeconds = timeoutSeconds;
    request.stop = std::move(stop);
    const ChildResult result = runChild(request);
    // Ended on purpose: whatever it printed first does not count either.
    if (result.stopped) {
        // Tested ahead of the timeout, so a run with both flags set is reported as stopped.
        throw Error("Pekerja dihentikan.");
    }
    // Whatever a cut-off worker managed to print is not its measurement.
    if (result.timedOut) {
        char seconds[32];
        // %g drops trailing zeros: 30.0 gives "30" and 2.5 gives "2.5".
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
        throw Error(std::string("Worker tidak selesai dalam ") + seconds + " detik.");
    }

    Json report;
    try {
        report = Json::parse(result.output);
    } catch (const Json::parse_error& error) {
        // Parsing comes before the exit status is looked at, so a worker that died without
        // printing anything ends here, with the parser's text.
        throw Error(error.what());
    }
    if (!report.is_object()) {
        throw Error("Pekerja tidak menghasilkan laporan JSON.");
    }
    const auto status = report.find("status");
    // Both signs must agree: "ok" with exit status 1, or exit status 0 without "ok", falls through
    // to the errors below.
    if (result.exitStatus == 0 && status != report.end() && *status == "ok") {
        return report;
    }
    const auto error = report.find("error");
    if (error != report.end() && error->is_string()) {
        const auto kind = report.find("errorKind");
        // A missing or non-string kind becomes Other, so the worker's own text still reaches the
        // caller.
        throw Error(error->get<std::string>(), kind != report.end() && kind->is_string()
                                                   ? failureKindFromName(kind->get<std::string>())
                                                   : FailureKind::Other);
    }
    throw Error("Proses pekerja gagal.");
}

} // namespace lightwren
