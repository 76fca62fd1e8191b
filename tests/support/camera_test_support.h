#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/synthetic/synthetic_description.h"
#include "platform/camera/synthetic/synthetic_service.h"
#include "platform/serial_queue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lightwren::camera::test {

// Mean luma of a whole frame, every pixel: the reference the camera layer's frames must meet.
std::optional<double> wholeFrameLuma(PixelBuffer& buffer);

// Records what a video output delivers, with the thread it arrived on.
class RecordingDelegate final : public VideoFrameDelegate {
public:
    struct Frame {
        std::shared_ptr<PixelBuffer> buffer; // null unless keepBuffers
        bool hadImage = false;
        std::optional<double> luma; // measured on arrival
        std::thread::id thread;
        double uptime = 0;
    };
    void didOutputFrame(const std::shared_ptr<PixelBuffer>& buffer) override;
    std::vector<Frame> frames() const;
    std::size_t count() const;
    // Waits until at least `count` frames arrived; false on timeout.
    bool waitFor(std::size_t count, double seconds) const;
    // Holding buffers keeps them from the camera's pool; off to test buffer reuse.
    bool keepBuffers = false;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Frame> frames_;
};

class RecordingPhotoDelegate final : public PhotoDelegate {
public:
    struct Photo {
        std::shared_ptr<PixelBuffer> buffer;
        std::optional<std::string> error;
        std::thread::id thread;
    };
    void didFinishProcessingPhoto(const std::shared_ptr<PixelBuffer>& buffer,
                                  const std::optional<std::string>& error) override;
    std::optional<Photo> waitForPhoto(double seconds);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Photo> photos_;
};

// A synthetic service over a description given as JSON text; relative scene paths from `base`.
std::unique_ptr<SyntheticCameraService> syntheticService(const std::string& json,
                                                         const std::string& base = "/");

// One camera with the given members merged into a 640x480 default.
std::string oneCamera(const std::string& extraMembers, const std::string& topMembers = "");

} // namespace lightwren::camera::test
