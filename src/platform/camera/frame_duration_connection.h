#pragma once

#include "platform/camera/camera_service.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lightwren::camera {

// How much sooner than a one-second spacing a frame may come and still count: half a camera frame,
// at most a tenth of a second (webcam timing wanders by milliseconds; more would let samples bunch).
// The camera pacing deliveries and the consumer spacing samples must agree on it, or jitter drops
// every other frame of a camera running at one frame a second.
inline double spacingSlack(double framePeriod) {
    return std::isfinite(framePeriod) && framePeriod > 0 ? std::min(framePeriod / 2, 0.1) : 0;
}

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
