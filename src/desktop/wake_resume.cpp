#include "desktop/wake_resume.h"

#include <algorithm>

namespace lightwren {

WakeResume::WakeResume(StudioModel* model, SleepNotices* notices, CameraReady cameraReady, int retryMs,
                       int giveUpMs, QObject* parent)
    : QObject(parent), model_(model), cameraReady_(std::move(cameraReady)),
      attempts_(std::max(1, giveUpMs / std::max(1, retryMs))) {
    retry_.setInterval(retryMs);
    connect(&retry_, &QTimer::timeout, this, &WakeResume::attempt);
    connect(notices, &SleepNotices::prepareForSleep, this, &WakeResume::onPrepareForSleep);
}

void WakeResume::onPrepareForSleep(bool starting) {
    asleep_ = starting;
    if (starting) {
        retry_.stop();
        // A session the user was already stopping is not one sleep stopped.
        if (model_ && model_->running() && !model_->stopping()) {
            pending_ = true;
            cameraId_ = model_->cameraID();
        }
        return;
    }
    if (pending_) {
        attemptsLeft_ = attempts_;
        attempt();
    }
}

void WakeResume::attempt() {
    if (!model_ || !pending_ || asleep_) {
        retry_.stop();
        return;
    }
    // The stopped session may still be putting the monitors back; that is not a new one.
    if (model_->running() && !model_->stopping() && !model_->restoringBrightness()) {
        // Someone started one meanwhile.
        pending_ = false;
        retry_.stop();
        return;
    }
    if (!model_->running() && cameraReady_(cameraId_)) {
        model_->refreshCameras();
        if (model_->cameraID() == cameraId_ && model_->canStart()) {
            pending_ = false;
            retry_.stop();
            model_->start();
            return;
        }
    }
    if (--attemptsLeft_ <= 0) {
        pending_ = false;
        retry_.stop();
        return;
    }
    if (!retry_.isActive()) {
        retry_.start();
    }
}

} // namespace lightwren
