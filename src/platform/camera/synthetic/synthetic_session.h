#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/frame_buffer.h"
#include "platform/camera/synthetic/grey_frame.h"
#include "platform/camera/synthetic/synthetic_device.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lightwren {
class SerialQueue;
}

namespace lightwren::camera {

class SyntheticVideoOutput;
class SyntheticPhotoOutput;

// A capture session over one synthetic camera: a frame thread paced by the device's and the
// connection's minimum frame durations, and a photo thread answering photo requests.
class SyntheticSession final : public CaptureSession {
public:
    SyntheticSession();
    ~SyntheticSession() override;

    std::shared_ptr<DeviceInput> makeInput(const std::shared_ptr<CameraDevice>& device) override;
    bool canAddInput(const DeviceInput& input) const override;
    void addInput(const std::shared_ptr<DeviceInput>& input) override;
    bool canSetSessionPreset(SessionPreset preset) const override;
    void setSessionPreset(SessionPreset preset) override;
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

    // For the photo output: answers one request on the photo thread.
    void capturePhoto(FourCC pixelFormat, PhotoDelegate* delegate);

private:
    void frameLoop();
    void deliverFrame();
    std::optional<double> sceneLuma() const;
    std::shared_ptr<PixelBuffer> greyImage(FourCC format, int width, int height, double luma, bool pooled);

    mutable std::mutex mutex_;
    std::shared_ptr<SyntheticDevice> device_;
    std::shared_ptr<SyntheticVideoOutput> video_;
    std::shared_ptr<SyntheticPhotoOutput> photo_;
    SessionPreset preset_ = SessionPreset::Low;
    bool running_ = false;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread frames_;
    std::unique_ptr<SerialQueue> photoQueue_;
    std::shared_ptr<GreyFramePool> greyPool_;
    std::shared_ptr<FramePool> pool_; // where shared memory is not to be had
    std::shared_ptr<std::atomic<int>> inFlight_;
};

} // namespace lightwren::camera
