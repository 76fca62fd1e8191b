#pragma once

#include "platform/camera/camera_service.h"
#include "platform/serial_queue.h"
#include "probe/sample.h"

#include <functional>
#include <limits>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace lightwren {

// Receives one run's video frames and photos and turns them into luma samples about a second apart.
// Every field changes only on queue(): frames arrive there, photos move their work there, and the
// run's operations below are synchronous blocks on it.
class Collector : public camera::VideoFrameDelegate, public camera::PhotoDelegate {
public:
    using Uptime = std::function<double()>;

    struct Result {
        std::vector<Sample> samples;
        int receivedFrames = 0;
    };

    // The newest measured frame while frames are watched; number counts them.
    struct Frame {
        int number = 0;
        double luma = 0;
        double captured = 0; // uptime seconds: the camera's stamp, else when the frame arrived
    };

    struct Output {
        int width = 0;
        int height = 0;
        std::string pixelFormat;
    };

    // `uptime` is the clock of sample times (system uptime unless a test passes its own).
    explicit Collector(Uptime uptime = {});
    ~Collector() override;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    SerialQueue& queue() { return queue_; }

    void didOutputFrame(const std::shared_ptr<camera::PixelBuffer>& buffer) override;
    // Signals photoReady once the photo's work has finished on the queue, in every case.
    void didFinishProcessingPhoto(const std::shared_ptr<camera::PixelBuffer>& buffer,
                                  const std::optional<std::string>& error) override;

    // Opens the measurement window: samples, start time, spacing and frame count start over;
    // the output size and format keep what the warm-up left.
    void reset();
    // The same, with the newest watched frame as the window's first sample: a frame already known
    // to show the exposure the window measures at.
    void resetFromLatestFrame();
    // The camera's frame period, so the spacing allows the same slack as the camera's own pacing.
    void setFramePeriod(double seconds);
    void clearPhotoError();
    std::optional<std::string> photoError();
    Result result();
    Output output();
    // Waits for one photo callback; false when none came within the time. A stop request ends the
    // wait with signal_watch::StopRequested.
    bool waitForPhoto(double seconds);

    // Measures one frame and appends its sample; on queue() only.
    void collectLuma(camera::PixelBuffer& buffer, double elapsed);

    // While watched, every frame is measured, so a change of exposure can be seen as it arrives.
    void watchFrames(bool watch);
    Frame latestFrame();

private:
    double now() const;
    void startWindow(); // on queue() only
    std::optional<double> measureFrame(camera::PixelBuffer& buffer);

    Uptime uptime_;
    std::vector<Sample> samples_;
    double started_ = 0;
    double lastSample_ = -std::numeric_limits<double>::infinity();
    double spacing_ = 1.0;
    int receivedFrames_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    std::string outputPixelFormat_ = "unknown";
    std::counting_semaphore<> photoReady_{0};
    std::optional<std::string> photoError_;
    bool watching_ = false;
    Frame latestFrame_;
    // Last, so it stops (finishing queued blocks) while the fields above still exist.
    SerialQueue queue_{"lightwren.samples"};
};

} // namespace lightwren
