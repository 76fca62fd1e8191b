// What a worker's camera work costs on the synthetic camera: one process opens the camera the way
// the efficient mode does (smallest format, 420f at that size, one frame a second), streams for a
// worker's 1 s warm-up and 1.2 s window, and prints its peak RSS and CPU time as a table.
// Usage: synthetic_capture_cost [description.json]

#include "platform/camera/camera_service.h"
#include "platform/clock.h"
#include "platform/process_metrics.h"
#include "platform/serial_queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace lightwren;
using namespace lightwren::camera;

// Streams from the first camera the service lists into a delegate that counts frames and reads one
// byte of each buffer it can lock. main notes memory and CPU time before it touches the camera
// service, configures and runs the session, then prints both sets of figures. The delegate's
// fields are atomic because frames arrive through a queue while main has its own thread of
// control. The exit status is 0 only if a byte was read from some frame.
class CountingDelegate final : public VideoFrameDelegate {
public:
    void didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) override {
        frames.fetch_add(1);
        // A frame counts even if its buffer is null or cannot be locked; the byte is read only
        // between a successful lock and its unlock.
        if (buffer && buffer->lock()) {
            firstByte = buffer->planeBaseAddress(0)[0];
            buffer->unlock();
        }
    }
    std::atomic<int> frames{0};
    // Starts at -1, which main takes to mean that no frame could be read.
    std::atomic<int> firstByte{-1};
};

} // namespace

int main(int argc, char** argv) {
    // A path on the command line wins over a value already in the environment, and that wins over
    // the built-in default.
    if (argc > 1) {
        setenv("LIGHTWREN_CAMERAS", argv[1], 1);
    } else if (std::getenv("LIGHTWREN_CAMERAS") == nullptr) {
        setenv("LIGHTWREN_CAMERAS", LIGHTWREN_BENCH_CAMERAS, 1);
    }
    // Peak RSS never falls, so the baseline has to be read before any camera work.
    const double baseRss = metrics::peakResidentMiB();
    const double cpuStart = metrics::processCPUSeconds();
    auto& service = cameraService();
    auto devices = service.devices();
    if (devices.empty()) {
        std::fprintf(stderr, "no camera in the description\n");
        return 1;
    }
    auto device = devices.front();
    DeviceFormat smallest = device->formats().front();
    for (const auto& format : device->formats()) {
        // Widening before the multiplication keeps large sizes from overflowing int. 640 by 480
        // gives 307200 and beats 1280 by 720 with 921600; on a tie the earlier format stays.
        if (static_cast<long long>(format.width) * format.height <
            static_cast<long long>(smallest.width) * smallest.height) {
            smallest = format;
        }
    }
    // The queue and the delegate are declared outside the session's block, so they outlive the
    // session that is given their addresses.
    SerialQueue queue("lightwren.samples");
    CountingDelegate delegate;
    {
        auto session = service.makeSession();
        session->addInput(session->makeInput(device));
        session->setSessionPreset(SessionPreset::Low);
        auto output = session->makeVideoOutput();
        session->addOutput(output);
        output->setAlwaysDiscardsLateVideoFrames(true);
        output->setVideoSettings({pixelFormat420f, smallest.width, smallest.height});
        output->setSampleBufferDelegate(&delegate, &queue);
        session->startRunning();
        device->lockForConfiguration();
        device->setActiveFormat(smallest);
        // The minimum and maximum get the same duration, the longest in the format's first range,
        // which asks for the slowest rate in that range.
        device->setActiveVideoMinFrameDuration(smallest.frameRateRanges.front().maxFrameDuration);
        device->setActiveVideoMaxFrameDuration(smallest.frameRateRanges.front().maxFrameDuration);
        device->unlockForConfiguration();
        clock::sleepFor(1.0);
        // The limit of one frame a second is applied to the connection only after the warm-up, so
        // it governs just the 1.2 s window.
        output->connection()->setVideoMinFrameDuration({1, 1});
        clock::sleepFor(1.2);
        session->stopRunning();
    }
    // Read after the session's block has closed, so the CPU time includes stopping and releasing
    // it.
    const double cpu = metrics::processCPUSeconds() - cpuStart;
    std::printf("%-34s %12s %12s %8s\n", "run", "peakRSSMiB", "cpuSeconds", "frames");
    std::printf("%-34s %12.3f %12s %8s\n", "process before the camera", baseRss, "-", "-");
    std::printf("%-34s %12.3f %12.6f %8d\n", "efficient capture, 2.2 s", metrics::peakResidentMiB(), cpu,
                delegate.frames.load());
    std::printf("budget: whole worker <= 4 MiB peak RSS, <= 0.020 s CPU per reading\n");
    return delegate.firstByte.load() < 0 ? 1 : 0;
}
