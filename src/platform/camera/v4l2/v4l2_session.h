#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/frame_buffer.h"
#include "platform/camera/v4l2/frame_converter.h"
#include "platform/camera/v4l2/v4l2_device.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lightwren {
class SerialQueue;
}

namespace lightwren::camera {

class V4l2VideoOutput;
class V4l2PhotoOutput;

// A capture session on one webcam: mmap streaming on its own thread, each frame converted from the
// camera's format to what the outputs asked for.
class V4l2Session final : public CaptureSession, private V4l2StreamControl {
public:
    V4l2Session();
    ~V4l2Session() override;

    std::shared_ptr<DeviceInput> makeInput(const std::shared_ptr<CameraDevice>& device) override;
    bool canAddInput(const DeviceInput& input) const override;
    void addInput(const std::shared_ptr<DeviceInput>& input) override;
    bool canSetSessionPreset(SessionPreset) const override { return true; }
    void setSessionPreset(SessionPreset) override {}
    std::shared_ptr<VideoOutput> makeVideoOutput() override;
    std::shared_ptr<PhotoOutput> makePhotoOutput() override;
    bool canAddOutput(const CaptureOutput& output) const override;
    void addOutput(const std::shared_ptr<CaptureOutput>& output) override;
    void beginConfiguration() override {}
    void commitConfiguration() override {}
    void startRunning() override;
    bool isRunning() const override;
    void stopRunning() override;
    std::optional<std::string> startError() const override;
    int skippedFrames() const override;
    bool yieldedToAnotherApplication() const override { return yielded_; }

    // For the photo output.
    void requestPhoto(FourCC pixelFormat, PhotoDelegate* delegate);

private:
    struct Mapped {
        void* address = nullptr;
        std::size_t length = 0;
    };
    // The delegate is not owned and must stay valid until its answer has been delivered.
    struct PhotoRequest {
        FourCC pixelFormat;
        PhotoDelegate* delegate;
    };

    void restartAround(const std::function<void()>& change) override;
    void startStreaming();
    void stopStreaming();
    void streamLoop(int fd);
    // From the stream thread: stream off, buffers freed, node closed, so another program's set-up
    // finds the camera free.
    void yieldToAnotherApplication(int fd);
    void freeBuffers(int fd);
    void handleFrame(const NativeFrame& frame, double captured);
    void answerPhoto(PhotoDelegate* delegate, std::shared_ptr<PixelBuffer> buffer,
                     std::optional<std::string> error);

    mutable std::mutex mutex_; // session state; never taken by the stream thread
    std::shared_ptr<V4l2Device> device_;
    std::shared_ptr<V4l2VideoOutput> video_;
    std::shared_ptr<V4l2PhotoOutput> photo_;
    // Stays true when the camera is lost, because the thread and buffers still need stopRunning.
    // isRunning combines it with lost_.
    bool running_ = false;
    std::optional<std::string> startError_;

    std::thread stream_;
    std::atomic<bool> stopStream_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> yielded_{false};
    int watch_ = -1; // opens of the node by anyone, while streaming
    std::atomic<int> skipped_{0};
    // Indexed by the driver's buffer index; filled before the thread starts and cleared after it
    // is joined.
    std::vector<Mapped> mapped_;
    NativeFrame native_;
    double framePeriod_ = 1.0 / 30.0;
    // Time of the last delivered video frame on the clock::uptime scale; dropped frames leave it
    // alone.
    double lastDelivered_ = -1e300;
    FrameConverter converter_;
    std::shared_ptr<FramePool> pool_;
    // Frames posted to the delegate's queue and not yet finished; shared with those tasks, which
    // may outlive the session.
    std::shared_ptr<std::atomic<int>> inFlight_;

    // Guards the request list and the creation of photoQueue_. Where both locks are needed, mutex_
    // is taken first.
    std::mutex photoMutex_;
    std::vector<PhotoRequest> photoRequests_;
    std::unique_ptr<SerialQueue> photoQueue_;
};

} // namespace lightwren::camera
