/*
 * Quits at once when the model is gone or at rest, else asks it to stop and quits from its
 * callback.
 */
#include "desktop/quit_controller.h"

namespace lightwren {

QuitController::QuitController(StudioModel* model, std::function<void()> quitNow, QObject* parent)
    : QObject(parent), model_(model), quitNow_(std::move(quitNow)) {}

bool QuitController::requestQuit() {
    if (!model_ || (!model_->running() && model_->togglingDisplays().empty())) {
        quitNow_();
        return true;
    }
    pending_ = true;
    // Set before requestStop(), in case the model stops within that call.
    model_->setOnStopped([this] {
        pending_ = false;
        quitNow_();
    });
    model_->requestStop();
    return false;
}

} // namespace lightwren
