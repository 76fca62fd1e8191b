// What a reading costs the people around the webcam, on the emulated UVC webcam shared with another
// program (the tests' fake, its node standing as a file so two emulations see each other as two
// processes do). Prints two tables:
//   1. camera-on seconds per hour (the camera's light) at a 5 s and a 60 s interval, with the light
//      steady and with the light changing at every reading, without and with the longer rests of
//      steady light, for a reading that warms up and measures a whole window ("whole") and for one
//      that starts from the last reading's exposure at the rate it needs ("quick", what a worker
//      does now); the seconds per reading are measured on the worker's own path, the readings per
//      hour follow from the session's pacing;
//   2. the share of call starts that fail: a call started at a random time in the reading cycle, and
//      one started while a reading streams, once for a program that sets the camera up at once after
//      opening it (as ffmpeg does) and once for one that first looks at the formats (as browsers do),
//      with the reading watching for the call's open and without.
// Usage: shared_camera_cost [calls per row, default 12]

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "probe/session_run.h"
#include "studio/steady_light_pace.h"
#include "support/fake_v4l2.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace lightwren;
using camera::test::FakeNode;
using camera::test::FakeOtherProgram;
using camera::test::FakeV4l2System;

constexpr const char* node = "/dev/video0";

struct Bench {
    explicit Bench(bool watchOpens) {
        std::ofstream(dir.file("video0"));
        webcam = camera::test::sensorWebcam(300);
        webcam.sensor->latencyFrames = 3;
        webcam.sharedFile = dir.file("video0").string();
        webcam.opensWatchable = watchOpens;
        fake->addNode(node, webcam);
        err = std::tmpfile();
    }
    ~Bench() { std::fclose(err); }

    // One reading as the application's worker takes it; false when it was skipped.
    bool read(bool quick = true) {
        Options options;
        options.command = "sample";
        options.captureMode = "efficient";
        options.seconds = 1.2;
        options.warmupSeconds = 1.0;
        options.rangeExposure = true;
        options.quickWithHint = quick;
        options.exposureHint = hint;
        try {
            const Json report = runCameraSession(
                options, *service,
                [this] {
                    auto device = service->devices().at(0);
                    if (device->isInUseByAnotherApplication()) {
                        throw Error("busy", FailureKind::CameraBusy);
                    }
                    return device;
                },
                err);
            if (report.contains("exposureTime")) {
                hint = report["exposureTime"].get<double>();
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    test::TempDir dir;
    FakeNode webcam;
    std::shared_ptr<FakeV4l2System> fake = std::make_shared<FakeV4l2System>();
    std::unique_ptr<camera::CameraService> service = camera::makeV4l2CameraService(fake);
    std::FILE* err;
    std::optional<double> hint;
};

struct ReadingCost {
    double cameraOn = 0; // seconds streaming
    double held = 0;     // seconds the node was open, the restore included
    double wall = 0;     // seconds from the worker's start to its end
};

ReadingCost averageReading(bool changing, bool quick, int readings) {
    Bench bench(true);
    bench.read(quick); // the session's first reading starts from the camera's own exposure
    ReadingCost total;
    double lux = 300;
    for (int i = 0; i < readings; ++i) {
        if (changing) {
            lux = lux > 400 ? 150 : 900; // every reading several stops from the last
            bench.fake->setLux(node, lux);
        }
        const double on = bench.fake->streamedSeconds(node);
        const double held = bench.fake->heldOpenSeconds(node);
        const double start = clock::uptime();
        bench.read(quick);
        total.wall += clock::uptime() - start;
        total.cameraOn += bench.fake->streamedSeconds(node) - on;
        total.held += bench.fake->heldOpenSeconds(node) - held;
    }
    return {total.cameraOn / readings, total.held / readings, total.wall / readings};
}

// Readings in an hour of a session: each at its interval from the last one's start, or at once
// after a reading that took longer.
int readingsPerHour(double interval, double wall, bool changing, bool lessOften) {
    SteadyLightPace pace;
    int count = 0;
    double luma = 0.4;
    for (double t = 0; t < 3600; ++count) {
        if (changing) {
            luma = luma > 0.4 ? 0.3 : 0.6;
        }
        if (lessOften) {
            pace.reading(luma);
        }
        t += std::max(interval * pace.factor(), wall);
    }
    return count;
}

enum class CallKind { Immediate, LooksFirst };

// A call's set-up: 0 when it got the camera.
int startCall(FakeOtherProgram& call, CallKind kind) {
    if (kind == CallKind::LooksFirst) {
        call.lookAtFormats();
        clock::sleepFor(0.02); // the browser hands the capture to another thread
    }
    return call.startStreaming();
}

// Calls that fail out of `calls`, each started at a random moment of a 5-second reading cycle, or
// once the reading has started streaming.
int failedCalls(bool watchOpens, bool duringStream, CallKind kind, int calls, std::mt19937& random) {
    Bench bench(watchOpens);
    std::uniform_real_distribution<double> moment(0.0, 5.0);
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
        FakeOtherProgram call(bench.webcam);
        const int streamsBefore = bench.fake->streamStarts(node);
        const double cycleStart = clock::uptime();
        std::thread reading([&] { bench.read(); });
        if (duringStream) {
            while (bench.fake->streamStarts(node) == streamsBefore && clock::uptime() - cycleStart < 10) {
                clock::sleepFor(0.001);
            }
            clock::sleepFor(std::uniform_real_distribution<double>(0.0, 1.5)(random));
        } else {
            clock::sleepFor(moment(random));
        }
        failed += startCall(call, kind) != 0 ? 1 : 0;
        reading.join();
        call.stop();
        const double left = cycleStart + 5.0 - clock::uptime();
        if (!duringStream && left > 0) {
            clock::sleepFor(left);
        }
    }
    return failed;
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    struct Costs {
        const char* name;
        ReadingCost steady;
        ReadingCost changing;
    };
    const Costs costs[] = {{"whole", averageReading(false, false, 4), averageReading(true, false, 4)},
                           {"quick", averageReading(false, true, 4), averageReading(true, true, 4)}};
    for (const Costs& reading : costs) {
        std::printf(
            "camera on per %s reading: steady light %.2f s (node open %.2f s, worker %.2f s), changing "
            "light %.2f s (node open %.2f s, worker %.2f s)\n",
            reading.name, reading.steady.cameraOn, reading.steady.held, reading.steady.wall,
            reading.changing.cameraOn, reading.changing.held, reading.changing.wall);
    }
    std::printf("\n%-9s %-9s %-7s %11s %14s %13s %14s\n", "interval", "light", "reading", "readings/h",
                "camera-on s/h", "readings/h", "camera-on s/h");
    std::printf("%-9s %-9s %-7s %11s %14s %13s %14s\n", "", "", "", "(every)", "(every)", "(less often)",
                "(less often)");
    for (const double interval : {5.0, 60.0}) {
        for (const bool moving : {false, true}) {
            for (const Costs& reading : costs) {
                const ReadingCost& cost = moving ? reading.changing : reading.steady;
                const int every = readingsPerHour(interval, cost.wall, moving, false);
                const int lessOften = readingsPerHour(interval, cost.wall, moving, true);
                std::printf("%-9.0f %-9s %-7s %11d %14.0f %13d %14.0f\n", interval,
                            moving ? "changing" : "steady", reading.name, every, every * cost.cameraOn,
                            lessOften, lessOften * cost.cameraOn);
            }
        }
    }

    std::mt19937 random(31);
    std::printf("\n%-28s %-14s %18s %18s\n", "call started", "call set-up", "fail (no watch)",
                "fail (watching)");
    for (const bool during : {false, true}) {
        for (const CallKind kind : {CallKind::Immediate, CallKind::LooksFirst}) {
            const int without = failedCalls(false, during, kind, calls, random);
            const int with = failedCalls(true, during, kind, calls, random);
            std::printf("%-28s %-14s %15d/%-2d %15d/%-2d\n",
                        during ? "while a reading streams" : "at a random time",
                        kind == CallKind::Immediate ? "at once" : "looks first", without, calls, with, calls);
        }
    }
    return 0;
}
