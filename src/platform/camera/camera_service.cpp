/*
 * Picks the camera service the process uses and holds the fallbacks that backends inherit.
 * cameraService() looks at an atomic replacement pointer first, then at a service built once from
 * the environment. The base device setters throw CameraError, so a backend that reports a control
 * must override its setter too.
 */
#include "platform/camera/camera_service.h"

#include "platform/camera/synthetic/synthetic_service.h"
#include "platform/camera/v4l2/v4l2_service.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace lightwren::camera {

double MediaTime::seconds() const {
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Converted before dividing, since integer division would turn 1/30 into 0 instead of about
    // 0.033.
    return static_cast<double>(value) / static_cast<double>(timescale);
}

void CameraDevice::setManualExposure(std::int32_t) {
    throw CameraError(localizedName() + ": the camera has no manual exposure.");
}

void CameraDevice::setExposureTime(std::int32_t) {
    throw CameraError(localizedName() + ": the camera has no exposure time control.");
}

void CameraDevice::setGain(std::int32_t) {
    throw CameraError(localizedName() + ": the camera has no gain control.");
}

void CameraDevice::setPowerLineFrequency(std::int32_t) {
    throw CameraError(localizedName() + ": the camera has no power line frequency control.");
}

std::string fourCCText(FourCC code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so 0x42475241 yields "BGRA"; unprintable bytes pass through
        // unchanged.
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

// Builds the full device list and returns the first match, so a backend that can avoid opening
// other cameras has to override this.
std::shared_ptr<CameraDevice> CameraService::device(const std::string& id) {
    for (auto& candidate : devices()) {
        if (candidate->uniqueID() == id) {
            return candidate;
        }
    }
    return nullptr;
}

std::string permissionStatusName(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::NotDetermined:
        return "notDetermined";
    case PermissionStatus::Restricted:
        return "restricted";
    case PermissionStatus::Denied:
        return "denied";
    case PermissionStatus::Authorized:
        return "authorized";
    case PermissionStatus::Unknown:
        break;
    }
    return "unknown";
}

namespace {

std::atomic<CameraService*> replacement{nullptr};

std::unique_ptr<CameraService> makeProcessService() {
    const char* description = std::getenv("LIGHTWREN_CAMERAS");
    // A variable that is set but empty counts as unset and selects V4L2.
    if (description != nullptr && *description != '\0') {
        return std::make_unique<SyntheticCameraService>(loadSyntheticDescription(description));
    }
    return makeV4l2CameraService();
}

} // namespace

CameraService& cameraService() {
    // Checked before the static below, so a replacement installed early keeps the real backend
    // from being built.
    if (CameraService* service = replacement.load()) {
        return *service;
    }
    // Made on first use and never destroyed, so no thread meets a dead service while the process
    // exits. A description that fails to load throws here and is read again on the next call.
    static CameraService* const service = makeProcessService().release();
    return *service;
}

void replaceCameraService(CameraService* service) {
    // Ownership stays with the caller, and references already handed out still point to the
    // earlier service.
    replacement.store(service);
}

} // namespace lightwren::camera
