/*
 * Keeps a video output's settings, delegate, queue and connection under one mutex. Callers change
 * them from their own threads, while the frame source takes a copy through target and works from
 * that without holding the lock.
 */
#include "platform/camera/video_output_state.h"

#include <algorithm>

namespace lightwren::camera {

void VideoOutputState::setVideoSettings(const VideoSettings& settings) {
    const auto offered = availableVideoPixelFormatTypes();
    if (std::find(offered.begin(), offered.end(), settings.pixelFormat) == offered.end()) {
        throw CameraError("The video output does not offer the pixel format " +
                          fourCCText(settings.pixelFormat) + ".");
    }
    // An unset dimension is allowed, but zero or less is not. Both checks come before the
    // assignment, so a rejected call leaves the earlier settings in place.
    if ((settings.width && *settings.width < 1) || (settings.height && *settings.height < 1)) {
        throw CameraError("The video output's requested size is not positive.");
    }
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void VideoOutputState::setSampleBufferDelegate(VideoFrameDelegate* delegate, SerialQueue* queue) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
    queue_ = queue;
}

// Null until connect has run. The output keeps ownership, and the connection is never replaced.
CaptureConnection* VideoOutputState::connection() {
    std::lock_guard lock(mutex_);
    return connection_.get();
}

void VideoOutputState::connect(bool minDurationSupported, bool maxDurationSupported) {
    std::lock_guard lock(mutex_);
    if (!connection_) {
        connection_ = std::make_unique<FrameDurationConnection>(minDurationSupported, maxDurationSupported);
    }
}

VideoOutputState::Target VideoOutputState::target() const {
    std::lock_guard lock(mutex_);
    Target result{delegate_, queue_, settings_, {}, discard_};
    if (connection_) {
        result.connectionMinimum = connection_->videoMinFrameDuration();
    }
    return result;
}

} // namespace lightwren::camera
