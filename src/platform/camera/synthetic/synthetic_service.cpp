/*
 * Serves cameras from a description and plays the part of the user who answers the access prompt.
 * The permission starts as described and changes at most once, when a prompt thread applies the
 * configured answer after its delay. The mutex guards the permission and the closing flag, which
 * callers share with the prompt threads.
 */
#include "platform/camera/synthetic/synthetic_service.h"

#include "platform/camera/synthetic/synthetic_device.h"
#include "platform/camera/synthetic/synthetic_session.h"

#include <chrono>

namespace lightwren::camera {

SyntheticCameraService::SyntheticCameraService(SyntheticDescription description)
    : description_(std::move(description)), permission_(description_.permission) {
    for (const auto& info : description_.cameras) {
        devices_.push_back(std::make_shared<SyntheticDevice>(info));
    }
}

SyntheticCameraService::~SyntheticCameraService() {
    {
        // Set under the mutex so that a prompt thread cannot miss it between testing the flag and
        // going to sleep. The joins below run unlocked, because a waking thread needs the mutex.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    closing_.notify_all();
    for (auto& prompt : prompts_) {
        prompt.join();
    }
}

std::vector<std::shared_ptr<CameraDevice>> SyntheticCameraService::devices() {
    return devices_;
}

PermissionStatus SyntheticCameraService::authorizationStatus() {
    std::lock_guard lock(mutex_);
    return permission_;
}

void SyntheticCameraService::requestAccess(std::function<void(bool granted)> handler) {
    std::unique_lock lock(mutex_);
    if (permission_ != PermissionStatus::NotDetermined) {
        const bool granted = permission_ == PermissionStatus::Authorized;
        // The handler runs on the caller's thread without the lock, so it can call
        // authorizationStatus without deadlock.
        lock.unlock();
        handler(granted);
        return;
    }
    if (description_.promptAnswer == PromptAnswer::None) {
        return; // the prompt stays open; the handler is never called
    }
    // The "user" answers on a thread of the service, after the configured delay.
    prompts_.emplace_back([this, handler = std::move(handler)] {
        std::unique_lock wait(mutex_);
        const auto delay = std::chrono::duration<double>(description_.promptDelaySeconds);
        // True means the service is closing: the request ends with its handler uncalled.
        if (closing_.wait_for(wait, delay, [this] { return closed_; })) {
            return;
        }
        // Several requests may be waiting at once; the first to wake decides and the others report
        // its result.
        if (permission_ == PermissionStatus::NotDetermined) {
            permission_ = description_.promptAnswer == PromptAnswer::Grant ? PermissionStatus::Authorized
                                                                           : PermissionStatus::Denied;
        }
        const bool granted = permission_ == PermissionStatus::Authorized;
        wait.unlock();
        handler(granted);
    });
}

std::unique_ptr<CaptureSession> SyntheticCameraService::makeSession() {
    return std::make_unique<SyntheticSession>();
}

} // namespace lightwren::camera
