#pragma once

#include "platform/camera/camera_service.h"

#include <memory>

namespace lightwren::camera {

class V4l2System;

// Webcams under /dev/video*, reached through `system` (the real kernel unless a test fakes it).
std::unique_ptr<CameraService> makeV4l2CameraService(std::shared_ptr<V4l2System> system);
std::unique_ptr<CameraService> makeV4l2CameraService();

} // namespace lightwren::camera
