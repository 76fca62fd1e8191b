// The launcher against small shell children that misbehave in each way a worker could.

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "probe/worker_launcher.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace lightwren {
namespace {

Json runScript(const std::string& script, double timeoutSeconds = 10) {
    return runWorkerExecutable("/bin/sh", {"-c", script}, timeoutSeconds);
}

std::string failureOf(const std::string& script, double timeoutSeconds = 10) {
    try {
        runScript(script, timeoutSeconds);
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(WorkerLauncherTest, ReturnsTheReportOfASuccessfulChild) {
    const Json report = runScript(R"(printf '{\n  "lumaMean": 0.5,\n  "status": "ok"\n}\n')");
    EXPECT_EQ(report, Json({{"lumaMean", 0.5}, {"status", "ok"}}));
}

TEST(WorkerLauncherTest, FailuresCarryTheProtocolsTexts) {
    struct Case {
        std::string script;
        std::string error;
    };
    const std::vector<Case> cases{
        {"printf '[1, 2]'", "Pekerja tidak menghasilkan laporan JSON."},
        {"printf '\"ok\"'", "Pekerja tidak menghasilkan laporan JSON."},
        {"printf '{}'", "Proses pekerja gagal."},
        {R"(printf '{"status": "error", "error": "Kamera gagal dimulai."}'; exit 1)",
         "Kamera gagal dimulai."},
        {R"(printf '{"status": "ok"}'; exit 1)", "Proses pekerja gagal."},
        {R"(printf '{"status": "error", "error": 7}'; exit 1)", "Proses pekerja gagal."},
        {R"(printf '{"status": "fine"}')", "Proses pekerja gagal."},
        // An error text wins even when the exit status claims success.
        {R"(printf '{"status": "error", "error": "Frame tidak cukup."}')", "Frame tidak cukup."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(c.script), c.error) << c.script;
    }
}

TEST(WorkerLauncherTest, OutputThatIsNotJsonFailsWithTheReadersText) {
    for (const std::string script :
         {"true", "printf 'garbage'", "printf '{\"status\": '", "head -c 3000 /dev/urandom"}) {
        const std::string error = failureOf(script);
        EXPECT_NE(error.find("parse error"), std::string::npos) << script << ": " << error;
    }
}

TEST(WorkerLauncherTest, AChildCutAtItsLimitIsReportedAsUnfinished) {
    // Silent, with a partial report, and one that answers the watchdog's signal with a report of its
    // own: none of them finished its measurement.
    for (const std::string script :
         {"sleep 30", R"(printf '{"status": '; sleep 30)",
          R"(trap 'printf "{\"status\": \"error\", \"error\": \"stopped\"}"; exit 1' TERM
                                        while :; do sleep 0.1; done)"}) {
        const double start = clock::uptime();
        const std::string error = failureOf(script, 0.5);
        const double elapsed = clock::uptime() - start;
        EXPECT_EQ(error, "Worker tidak selesai dalam 0.5 detik.") << script;
        EXPECT_GE(elapsed, 0.5);
        EXPECT_LT(elapsed, 5.0);
    }
}

TEST(WorkerLauncherTest, TheChildRunsAtLoweredPriority) {
    const int ours = getpriority(PRIO_PROCESS, 0);
    // The priority is lowered right after the launch, so look a moment later.
    const Json report = runScript(R"sh(sleep 0.3; printf '{"status": "ok", "nice": %s}' "$(nice)")sh");
    EXPECT_GT(report["nice"].get<int>(), ours);
}

TEST(WorkerLauncherTest, ALaunchFailureIsReported) {
    EXPECT_THROW(runWorkerExecutable("/nonexistent/lightwren", {"worker"}, 5), std::system_error);
}

TEST(WorkerLauncherTest, AStopEndsEvenAFrozenWorkerWithinItsGrace) {
    // Frozen: it ignores SIGTERM, and what it printed before the stop is no report.
    for (const std::string& script : {std::string("printf '{\"status\": \"ok\"}'; exec sleep 30"),
                                      std::string("trap '' TERM; printf '{\"status\": \"ok\"}'; sleep 30")}) {
        SCOPED_TRACE(script);
        auto stop = std::make_shared<ChildStop>();
        std::thread stopper([stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop->request();
        });
        const double start = clock::uptime();
        try {
            runWorkerExecutable("/bin/sh", {"-c", script}, 25, stop);
            ADD_FAILURE() << "a stopped worker gave a report";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Pekerja dihentikan.");
        }
        stopper.join();
        // Well inside the 25-second limit: the stop, not the watchdog, ended it.
        EXPECT_LT(clock::uptime() - start, 10.0);
    }
}

} // namespace
} // namespace lightwren
