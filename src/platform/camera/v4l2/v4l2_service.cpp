/*
 * Stands in for the V4L2 backend with a service that lists no cameras and reports access as
 * granted. Callers can therefore query it normally, and making a session is the one call that
 * throws.
 */
#include "platform/camera/v4l2/v4l2_service.h"

namespace lightwren::camera {
namespace {

class PendingService final : public CameraService {
public:
    std::vector<std::shared_ptr<CameraDevice>> devices() override { return {}; }
    PermissionStatus authorizationStatus() override { return PermissionStatus::Authorized; }
    void requestAccess(std::function<void(bool)> handler) override { handler(true); }
    std::unique_ptr<CaptureSession> makeSession() override { throw CameraError("V4L2 capture is not built yet."); }
};

} // namespace

std::unique_ptr<CameraService> makeV4l2CameraService() {
    return std::make_unique<PendingService>();
}

} // namespace lightwren::camera
