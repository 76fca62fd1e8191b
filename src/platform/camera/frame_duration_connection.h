#pragma once

#include "platform/camera/camera_service.h"

#include <mutex>

namespace lightwren::camera {

// A connection that only records the frame durations asked of it; the session that owns the output
// reads the minimum back and paces or drops frames itself.
class FrameDurationConnection final : public CaptureConnection {
public:
    FrameDurationConnection(bool minSupported, bool maxSupported)
        : minSupported_(minSupported), maxSupported_(maxSupported) {}

    bool isVideoMinFrameDurationSupported() const override { return minSupported_; }
    MediaTime videoMinFrameDuration() const override;
    void setVideoMinFrameDuration(MediaTime duration) override;
    bool isVideoMaxFrameDurationSupported() const override { return maxSupported_; }
    void setVideoMaxFrameDuration(MediaTime duration) override;

private:
    const bool minSupported_;
    const bool maxSupported_;
    mutable std::mutex mutex_;
    MediaTime min_;
    MediaTime max_;
};

} // namespace lightwren::camera
