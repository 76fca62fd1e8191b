#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/frame_duration_connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace lightwren::camera {

// What a video output holds for its session, whatever the backend: the requested settings, where
// frames go, whether late frames are dropped, and the connection once the output has a camera.
// A backend adds only which pixel formats it offers.
class VideoOutputState : public VideoOutput {
public:
    void setAlwaysDiscardsLateVideoFrames(bool discard) override { discard_ = discard; }
    // Checked against availableVideoPixelFormatTypes().
    void setVideoSettings(const VideoSettings& settings) override;
    void setSampleBufferDelegate(VideoFrameDelegate* delegate, SerialQueue* queue) override;
    CaptureConnection* connection() override;

    // Gives the output its connection once it has a camera; a later call keeps the first one.
    void connect(bool minDurationSupported, bool maxDurationSupported);

    // One consistent reading for the frame source.
    struct Target {
        VideoFrameDelegate* delegate = nullptr;
        SerialQueue* queue = nullptr;
        VideoSettings settings;
        MediaTime connectionMinimum;
        bool discardLate = true;
    };
    Target target() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<FrameDurationConnection> connection_;
    VideoSettings settings_{pixelFormat420v, std::nullopt, std::nullopt};
    VideoFrameDelegate* delegate_ = nullptr;
    SerialQueue* queue_ = nullptr;
    std::atomic<bool> discard_{true};
};

} // namespace lightwren::camera
