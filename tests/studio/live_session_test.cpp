// Sessions against the real parts: the worker child on a synthetic camera, DRM discovery from a
// fixture tree, and lightwren-ddc driving monitors on emulated buses.

#include "display/brightness_helper.h"
#include "display/display_fixture.h"
#include "display/restore_journal.h"
#include "probe/worker_launcher.h"
#include "studio/studio_model.h"
#include "studio_fakes.h"
#include "support/live_desk.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <QSettings>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lightwren::test {
namespace {

// What the journal of these sessions holds now.
RestoreJournal::Entries journalEntries() {
    // Opens the journal anew on each call. The standard file depends on the XDG_STATE_HOME that
    // the fixture sets, so call this only while a LiveSession exists.
    return RestoreJournal(RestoreJournal::standardFile()).entries();
}

class LiveSession : public testing::Test, protected LiveDesk {
protected:
    LiveSession() { useInThisProcess(); }

    std::unique_ptr<StudioModel> makeModel(StudioServices services) {
        return liveModel(dir, std::move(services));
    }
    static StudioServices services() { return liveServices(); }
};

TEST_F(LiveSession, MonitorsFollowTheRoomAndGetTheirBrightnessBack) {
    monitors.add(7, 60, 100); // Left, DP-1
    monitors.add(4, 30, 100); // Right, HDMI-A-1
    auto model = makeModel(services());
    ASSERT_EQ(model->cameraID(), "desk-0001");
    ASSERT_EQ(model->displays().size(), 2u);
    ASSERT_TRUE(model->canStart());
    model->setInterval(1);
    model->setSessionMinutes(1);

    // The room darkens after the first reading; stop after the fourth.
    const std::vector<double> scenes{0.5, 0.1, 0.1, 0.1};
    QObject::connect(model.get(), &StudioModel::readingsChanged, [&] {
        const auto taken = model->readings().size();
        if (taken < scenes.size()) {
            setScene(scenes[taken]);
        } else {
            model->requestStop();
        }
    });
    std::map<std::string, std::vector<double>> followed;
    QObject::connect(model.get(), &StudioModel::brightnessLevelsChanged, [&] {
        if (model->stopping() || model->restoringBrightness()) {
            return;
        }
        for (const auto& [id, level] : model->brightnessLevels()) {
            auto& levels = followed[id];
            if (levels.empty() || levels.back() != level) {
                levels.push_back(level);
            }
        }
    });

    model->start();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 90000));
    EXPECT_FALSE(model->message()) << shownMessage(*model)->toStdString();
    ASSERT_EQ(model->readings().size(), 4u);
    EXPECT_NEAR(model->readings()[0].luma, 0.5, 0.02);
    EXPECT_NEAR(model->readings()[3].luma, 0.1, 0.02);
    EXPECT_GT(model->readings()[0].peakMemory, 0);

    // Left went 60 -> 40 -> 20 and Right 30 -> 20: never more than 20 points at a time.
    EXPECT_EQ(followed[deskLeftId], (std::vector<double>{0.6, 0.4, 0.2}));
    EXPECT_EQ(followed[deskRightId], (std::vector<double>{0.3, 0.2}));
    for (const auto& [id, levels] : followed) {
        for (std::size_t i = 1; i < levels.size(); ++i) {
            EXPECT_LE(std::abs(levels[i] - levels[i - 1]), 0.2 + 1e-9) << id;
        }
    }
    // Back where they were.
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
    EXPECT_EQ(model->controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_TRUE(model->displayErrors().empty());
}

// A webcam that is also the video-call camera: a call (the camera in use by another program, as the
// worker finds it) starts after the first reading and ends a while later.
Json camerasWithACall() {
    Json cameras = LiveDesk::twoCameras();
    cameras["cameras"][0]["busyFile"] = "call";
    return cameras;
}

class LiveCall : public testing::Test, protected LiveDesk {
protected:
    LiveCall() : LiveDesk(camerasWithACall()) { useInThisProcess(); }
};

TEST_F(LiveCall, ACallMidSessionLeavesTheMonitorsAndTheReadingsResumeWhenItEnds) {
    monitors.add(7, 60, 100); // Left, DP-1
    monitors.add(4, 30, 100); // Right, HDMI-A-1
    auto model = liveModel(dir, liveServices());
    model->setInterval(1);
    model->setSessionMinutes(0);
    model->setReadLessOften(false);
    // The call starts after the first reading, and the room darkens meanwhile.
    QObject::connect(model.get(), &StudioModel::readingsChanged, [&] {
        if (model->readings().size() == 1) {
            dir.write("call", "");
            setScene(0.1);
        }
    });
    model->start();
    ASSERT_TRUE(eventually(
        [&] { return model->readingNotice() == "Your webcam is in use by another app — waiting"; }, 60000));
    const auto during = std::pair(monitors.state(7).first, monitors.state(4).first);
    // Readings go on being tried, and skipped, while the call lasts.
    int skipped = 0;
    QObject::connect(model.get(), &StudioModel::capturingChanged, [&] {
        if (!model->capturing() && model->readingTrouble()) {
            ++skipped;
        }
    });
    ASSERT_TRUE(eventually([&] { return skipped >= 2; }, 60000));
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->readings().size(), 1u);
    EXPECT_EQ(std::pair(monitors.state(7).first, monitors.state(4).first), during) << "moved during the call";

    // The call ends: the next reading sees the darker room and the monitors follow it.
    std::filesystem::remove(dir.file("call"));
    ASSERT_TRUE(eventually([&] { return model->readings().size() >= 2; }, 60000));
    EXPECT_EQ(model->readingNotice(), "");
    ASSERT_TRUE(eventually([&] { return monitors.state(7).first < during.first; }, 60000));
    model->requestStop();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 60000));
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
}

// A monitor just out of standby answers every ddcutil call after 2 s: its writes land, so nothing
// may read as failed, and the stop still gives it its original back.
TEST_F(LiveSession, AMonitorSlowFromStandbyFollowsAndIsRestoredWithoutAnError) {
    monitors.add(7, 60, 100); // Left, DP-1
    monitors.misbehave(7, "standby");
    monitors.add(4, 30, 100); // Right, HDMI-A-1
    auto model = makeModel(services());
    ASSERT_EQ(model->displays().size(), 2u);
    model->setInterval(1);
    model->setSessionMinutes(0);

    // The room darkens after the first reading.
    QObject::connect(model.get(), &StudioModel::readingsChanged, [&] {
        if (model->readings().size() == 1) {
            setScene(0.1);
        }
    });
    std::vector<std::string> errors;
    QObject::connect(model.get(), &StudioModel::displayErrorsChanged, [&] {
        for (const auto& [id, error] : model->displayErrors()) {
            errors.push_back(id + ": " + error);
        }
    });

    model->start();
    ASSERT_TRUE(eventually(
        [&] {
            const auto levels = model->brightnessLevels();
            const auto left = levels.find(deskLeftId);
            return left != levels.end() && left->second == 0.4;
        },
        60000));
    EXPECT_EQ(monitors.state(7).first, 40);
    const auto stopStart = std::chrono::steady_clock::now();
    model->requestStop();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 60000));
    std::cout << "stop with a monitor at 2 s a call: "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count()
              << " s\n";

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(model->message()) << shownMessage(*model)->toStdString();
    EXPECT_EQ(model->controlStatus(), ControlStatus{ControlStatus::Kind::Restored});
    EXPECT_EQ(monitors.state(7).first, 60);
    EXPECT_EQ(monitors.state(4).first, 30);
    EXPECT_TRUE(journalEntries().empty());
}

TEST_F(LiveSession, AHungWorkerIsCutAtItsLimit) {
    const auto script =
        writeScript(dir, "hung-worker", "echo $$ > '" + dir.file("pid").string() + "'\nsleep 30\n");
    StudioServices hung = services();
    hung.runWorker = [script](const std::vector<std::string>& arguments, double limit) {
        return runWorkerExecutable(script.string(), arguments, limit);
    };
    hung.workerTimeoutSeconds = 0.5;
    auto model = makeModel(std::move(hung));
    model->setAutoBrightness(false);
    model->start();
    // The reading is skipped and the session goes on to try again.
    ASSERT_TRUE(eventually([&] { return model->readingTrouble().has_value(); }, 20000));
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->readingNoticeDetails(), "Worker tidak selesai dalam 0.5 detik.");
    model->requestStop();
    ASSERT_TRUE(eventually([&] { return !model->running(); }, 20000));
    EXPECT_TRUE(model->readings().empty());
    const pid_t pid = std::stoi(dir.read("pid"));
    EXPECT_NE(kill(pid, 0), 0); // terminated and reaped, not left behind
}

TEST_F(LiveSession, NothingAWorkerPrintsCanBreakTheModel) {
    struct Case {
        const char* name;
        std::string body;    // what the stand-in worker does
        std::string message; // the notice's details, when they are fixed
    };
    const std::vector<Case> cases{
        {"nothing", "exit 0", ""},
        {"an array", "echo '[1, 2]'", "Pekerja tidak menghasilkan laporan JSON."},
        {"an empty object", "echo '{}'", "Proses pekerja gagal."},
        {"an error without text", "echo '{\"status\": \"error\"}'; exit 1", "Proses pekerja gagal."},
        {"a foreign error", "echo '{\"status\": \"error\", \"error\": \"Kamera hilang.\"}'; exit 1",
         "Kamera hilang."},
        {"binary noise", "head -c 4096 /dev/urandom", ""},
        {"deep nesting", "head -c 1000000 /dev/zero | tr '\\0' '['", ""},
        {"a flood", "head -c 40000000 /dev/zero | tr '\\0' ' '; echo '{}'", ""},
        {"an overflowing number",
         "echo '{\"status\": \"ok\", \"lumaMean\": 1e999, \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         ""},
        {"members of the wrong type",
         "echo '{\"status\": \"ok\", \"lumaMean\": \"0.5\", \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         ""},
        {"an implausible measurement",
         "echo '{\"status\": \"ok\", \"lumaMean\": -0.5, \"lifetimeCPUSeconds\": 0.1, "
         "\"processPeakRSSMiB\": 3, \"cameraConfigurationRestored\": true}'",
         "The camera returned an incomplete measurement."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = writeScript(dir, "worker", c.body + "\n");
        StudioServices stand = services();
        stand.runWorker = [script](const std::vector<std::string>& arguments, double limit) {
            return runWorkerExecutable(script.string(), arguments, limit);
        };
        stand.workerTimeoutSeconds = 10;
        auto model = makeModel(std::move(stand));
        model->setAutoBrightness(false);
        model->start();
        ASSERT_TRUE(eventually([&] { return model->readingTrouble().has_value(); }, 20000));
        EXPECT_FALSE(model->message());
        EXPECT_EQ(model->readingNotice(), "The last reading did not work — trying again");
        EXPECT_FALSE(model->readingNoticeDetails().isEmpty());
        if (!c.message.empty()) {
            EXPECT_EQ(model->readingNoticeDetails().toStdString(), c.message);
        }
        model->requestStop();
        ASSERT_TRUE(eventually([&] { return !model->running(); }, 20000));
        EXPECT_TRUE(model->readings().empty());
    }
}

// Starts a program with this process's environment; its pid.
pid_t spawn(std::vector<std::string> arguments) {
    // The pointers lead into the strings of arguments, which is taken by value and so stays alive
    // and writable until posix_spawn has returned. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path. It reports failure
    // through its return value, where 0 means success.
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Ends a program with the signal; whether the signal is what ended it.
bool endWith(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    // waitpid also reaps the child. One that had already exited by itself reports an exit status
    // instead of a signal, so the result is false even though kill() found it.
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// A session in a process of its own, killed with SIGKILL once both monitors have moved: nothing of it
// gets to restore them. Then each way back must put both to their originals and empty the journal.
TEST_F(LiveSession, MonitorsGetTheirBrightnessBackAfterTheSessionIsKilled) {
    const std::vector<std::string> ways{"a new start of the application", "a new model",
                                        "lightwren-ddc restore"};
    for (const auto& way : ways) {
        SCOPED_TRACE(way);
        monitors.add(7, 60, 100); // Left, DP-1
        monitors.add(4, 30, 100); // Right, HDMI-A-1
        setScene(0.5);

        const pid_t session =
            spawn({LIGHTWREN_SESSION_CHILD, dir.file("scene.txt").string(), LIGHTWREN_EXECUTABLE});
        const bool moved =
            eventually([&] { return monitors.state(7).first != 60 && monitors.state(4).first != 30; }, 60000);
        ASSERT_TRUE(endWith(session, SIGKILL));
        ASSERT_TRUE(moved) << "the session never moved both monitors";

        // A brightness call or a reading the session had under way finishes; then nothing moves any more
        // (the helper of the model this test ran before stays, idle).
        BrightnessHelper* ours = BrightnessHelper::shared();
        ASSERT_TRUE(allEnded(std::chrono::milliseconds(30000), ours != nullptr ? ours->pid() : 0));
        EXPECT_NE(monitors.state(7).first, 60);
        EXPECT_NE(monitors.state(4).first, 30);
        EXPECT_EQ(journalEntries(), (RestoreJournal::Entries{{deskLeftId, 0.6}, {deskRightId, 0.3}}));

        if (way == "a new start of the application") {
            const pid_t application = spawn({LIGHTWREN_EXECUTABLE});
            EXPECT_TRUE(eventually([&] { return journalEntries().empty(); }, 60000));
            EXPECT_TRUE(endWith(application, SIGKILL)) << "the application ended by itself";
        } else if (way == "a new model") {
            auto model = makeModel(services());
            ASSERT_TRUE(finishes(model->adjustmentsFinished(), 20000));
            ASSERT_TRUE(model->message());
            EXPECT_EQ(*shownMessage(*model),
                      "Restored the brightness of 2 monitors after an unexpected stop.");
        } else {
            const auto result = runProgram(LIGHTWREN_DDC_EXECUTABLE, {"restore"});
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
        }
        EXPECT_EQ(monitors.state(7).first, 60);
        EXPECT_EQ(monitors.state(4).first, 30);
        EXPECT_TRUE(journalEntries().empty());
    }
}

} // namespace
} // namespace lightwren::test
