// One worker's run on an emulated V4L2 webcam, in this process: the real executable only reaches
// /dev/video*, so the camera is the tests' emulated UVC device behind the same kernel seam. Runs the
// worker's own path (capture mode, warm-up, window, restore) and prints one table row: peak RSS and
// CPU time of the whole process, and the CPU share during the window. bench/v4l2_worker_cost.sh runs
// it once per process for each camera and mode. The "sensor" webcam sees a room through its own
// automatic exposure, as UVC webcams do, and takes three frames to show a new exposure; its modes
// are "worker" (measured as the camera exposes), "ranged" (the worker chooses the exposure from the
// camera's own) and "hinted" (from the previous reading's exposure).
// Usage: v4l2_worker_cost default|4k-mjpg|sensor worker|luma|ranged|hinted

#include "platform/camera/v4l2/v4l2_service.h"
#include "platform/clock.h"
#include "platform/process_metrics.h"
#include "probe/session_run.h"
#include "support/fake_v4l2.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace lightwren;
using camera::test::FakeNode;

// A 4K frame as the camera would send it, encoded in a child so the encoder's memory is not ours.
std::shared_ptr<const std::vector<std::uint8_t>> frameFromChild(int width, int height, std::uint8_t level) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return nullptr;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const auto jpeg = camera::test::greyJpeg(width, height, level);
        std::size_t written = 0;
        while (written < jpeg.size()) {
            const ssize_t count = ::write(pipeEnds[1], jpeg.data() + written, jpeg.size() - written);
            if (count <= 0) {
                ::_exit(1);
            }
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::uint8_t chunk[65536];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + count);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return bytes->empty() ? nullptr : bytes;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cameraName = argc > 1 ? argv[1] : "default";
    const std::string mode = argc > 2 ? argv[2] : "worker";
    FakeNode webcam = camera::test::uvcWebcam();
    webcam.scene = 0.42;
    if (cameraName == "4k-mjpg") {
        webcam.card = "4K Webcam";
        webcam.formats = {{V4L2_PIX_FMT_MJPEG, {{3840, 2160, {{1, 30}, {1, 15}}}}}};
        webcam.fourcc = V4L2_PIX_FMT_MJPEG;
        webcam.width = 3840;
        webcam.height = 2160;
        webcam.mjpegFrame = frameFromChild(3840, 2160, 107); // 0.42 of full range
        if (!webcam.mjpegFrame) {
            std::fprintf(stderr, "cannot encode the 4K frame\n");
            return 1;
        }
    } else if (cameraName == "sensor") {
        webcam = camera::test::sensorWebcam(200);
        webcam.sensor->latencyFrames = 3;
    } else if (cameraName != "default") {
        std::fprintf(stderr, "usage: v4l2_worker_cost default|4k-mjpg|sensor worker|luma|ranged|hinted\n");
        return 2;
    }
    auto fake = std::make_shared<camera::test::FakeV4l2System>();
    fake->addNode("/dev/video0", webcam);
    auto service = camera::makeV4l2CameraService(fake);

    Options options;
    options.command = "sample";
    if (mode == "worker" || mode == "ranged" || mode == "hinted") {
        // What `worker` turns into.
        options.captureMode = "efficient";
        options.seconds = 1.2;
        options.warmupSeconds = 1.0;
        options.rangeExposure = mode != "worker";
        if (mode == "hinted") {
            options.exposureHint = 420; // a neighbouring reading's time at this light
        }
    } else {
        options.captureMode = "luma";
        options.seconds = 5.0;
        options.warmupSeconds = 1.0;
    }
    const double start = clock::uptime();
    try {
        const Json report = runCameraSession(options, *service, [&] { return service->devices().at(0); });
        std::printf("%-8s %-7s %12.2f %12.3f %14.1f %8.3f %8d %8d %7.2f\n", cameraName.c_str(), mode.c_str(),
                    metrics::peakResidentMiB(), metrics::processCPUSeconds(),
                    report["processCPUPercentOfOneCore"].get<double>(), report["lumaMean"].get<double>(),
                    report["outputWidth"].get<int>(), report["outputHeight"].get<int>(),
                    clock::uptime() - start);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
