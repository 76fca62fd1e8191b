/*
 * Guards the recorded durations with a mutex so that one thread can set the minimum while another
 * reads it.
 */
#include "platform/camera/frame_duration_connection.h"

namespace lightwren::camera {

MediaTime FrameDurationConnection::videoMinFrameDuration() const {
    std::lock_guard lock(mutex_);
    return min_;
}

void FrameDurationConnection::setVideoMinFrameDuration(MediaTime duration) {
    // The flag is const, so it is read without the lock; a refusal leaves min_ as it was.
    if (!minSupported_) {
        throw CameraError("The connection does not support a minimum frame duration.");
    }
    std::lock_guard lock(mutex_);
    min_ = duration;
}

void FrameDurationConnection::setVideoMaxFrameDuration(MediaTime duration) {
    if (!maxSupported_) {
        throw CameraError("The connection does not support a maximum frame duration.");
    }
    std::lock_guard lock(mutex_);
    max_ = duration;
}

} // namespace lightwren::camera
