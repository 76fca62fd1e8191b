/*
 * Declares a camera service that answers from a fixed description and keeps a thread for each
 * access prompt awaiting its answer.
 */
#pragma once

#include "platform/camera/camera_service.h"
#include "platform/camera/synthetic/synthetic_description.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lightwren::camera {

class SyntheticDevice;

// The cameras of a description, with its permission and prompt answer.
class SyntheticCameraService final : public CameraService {
public:
    explicit SyntheticCameraService(SyntheticDescription description);
    ~SyntheticCameraService() override;

    std::vector<std::shared_ptr<CameraDevice>> devices() override;
    PermissionStatus authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> handler) override;
    std::unique_ptr<CaptureSession> makeSession() override;

private:
    // Declared before permission_, which is initialized from this member after the constructor's
    // parameter has been moved from. Being const, it is read by prompt threads alongside other
    // callers.
    const SyntheticDescription description_;
    std::vector<std::shared_ptr<CameraDevice>> devices_;
    std::mutex mutex_;
    std::condition_variable closing_;
    bool closed_ = false;
    PermissionStatus permission_;
    // Joined in the destructor, since these threads use the members above.
    std::vector<std::thread> prompts_;
};

} // namespace lightwren::camera
