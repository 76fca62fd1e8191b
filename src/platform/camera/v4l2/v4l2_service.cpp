#include "platform/camera/v4l2/v4l2_service.h"

#include "platform/camera/v4l2/v4l2_device.h"
#include "platform/camera/v4l2/v4l2_session.h"
#include "platform/camera/v4l2/v4l2_system.h"

#include <atomic>
#include <cerrno>
#include <set>

namespace lightwren::camera {
namespace {

class V4l2CameraService final : public CameraService {
public:
    explicit V4l2CameraService(std::shared_ptr<V4l2System> system) : system_(std::move(system)) {}

    // Listed afresh each time: webcams come and go.
    std::vector<std::shared_ptr<CameraDevice>> devices() override {
        const auto links = system_->byIdLinks();
        std::vector<std::shared_ptr<CameraDevice>> result;
        std::set<std::string> ids;
        for (const auto& path : system_->videoNodes()) {
            NodeAccess access = NodeAccess::Gone;
            auto info = probeV4l2Node(*system_, path, access);
            if (!info) {
                continue;
            }
            // The by-id name survives replugging into another port; the bus position is the fallback.
            std::string id = info->busInfo.empty() ? path : info->busInfo;
            for (const auto& [name, target] : links) {
                if (target == path) {
                    id = name;
                    break;
                }
            }
            // Cameras with several capture nodes on one bus get one id per node.
            const std::string base = id;
            for (int copy = 2; !ids.insert(id).second; ++copy) {
                id = base + "#" + std::to_string(copy);
            }
            info->id = std::move(id);
            result.push_back(std::make_shared<V4l2Device>(system_, std::move(*info)));
        }
        return result;
    }

    // A camera by its /dev/v4l/by-id name is found by opening its own node alone: a reading leaves
    // the other cameras (and their lights) untouched.
    std::shared_ptr<CameraDevice> device(const std::string& id) override {
        for (const auto& [name, target] : system_->byIdLinks()) {
            if (name != id) {
                continue;
            }
            NodeAccess access = NodeAccess::Gone;
            int descriptor = -1;
            auto info = probeV4l2Node(*system_, target, access, &descriptor);
            if (!info) {
                return nullptr;
            }
            opened_ = true;
            info->id = id;
            return std::make_shared<V4l2Device>(system_, std::move(*info), descriptor);
        }
        return CameraService::device(id);
    }

    // Linux asks nobody: access is whatever the device nodes' permissions allow.
    PermissionStatus authorizationStatus() override {
        // A node this process opened already says so without opening another camera.
        if (opened_) {
            return PermissionStatus::Authorized;
        }
        bool refused = false;
        for (const auto& path : system_->videoNodes()) {
            const int fd = system_->open(path);
            if (fd >= 0) {
                system_->close(fd);
                return PermissionStatus::Authorized;
            }
            refused = refused || fd == -EACCES || fd == -EPERM;
        }
        return refused ? PermissionStatus::Denied : PermissionStatus::Authorized;
    }

    void requestAccess(std::function<void(bool granted)> handler) override {
        handler(authorizationStatus() == PermissionStatus::Authorized);
    }

    std::unique_ptr<CaptureSession> makeSession() override { return std::make_unique<V4l2Session>(); }

private:
    std::shared_ptr<V4l2System> system_;
    std::atomic<bool> opened_{false};
};

} // namespace

std::unique_ptr<CameraService> makeV4l2CameraService(std::shared_ptr<V4l2System> system) {
    return std::make_unique<V4l2CameraService>(std::move(system));
}

std::unique_ptr<CameraService> makeV4l2CameraService() {
    return makeV4l2CameraService(kernelV4l2System());
}

} // namespace lightwren::camera
