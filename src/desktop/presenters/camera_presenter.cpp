/*
 * Presents the model's camera list, the chosen camera's state and the texts for an empty list, and
 * carries choices back to the model. Indexes exist only on the presenter's side: cameraIndex()
 * looks up the stored id in the device list, and chooseCamera() turns an index back into an id.
 * Choosing and refreshing are possible only while no session runs. modelUpdated() keeps a copy of
 * the names so that it can tell when they change.
 */
#include "desktop/presenters/camera_presenter.h"

#include <QCoreApplication>

namespace lightwren {

bool CameraPresenter::hasDevices() const {
    return model() && !model()->devices().empty();
}

QString CameraPresenter::emptyTitle() const {
    if (model() && model()->cameraSourceProblem()) {
        return QCoreApplication::translate("CameraPresenter", "Camera description could not be read");
    }
    return QCoreApplication::translate("CameraPresenter", "No webcam found");
}

QString CameraPresenter::emptyText() const {
    if (model() && model()->cameraSourceProblem()) {
        return QCoreApplication::translate(
            "CameraPresenter",
            "LIGHTWREN_CAMERAS names a file of cameras that cannot be used, so there is no camera to "
            "read. Correct the file, then refresh.");
    }
    return QCoreApplication::translate("CameraPresenter", "Connect a webcam, then refresh to get started.");
}

QString CameraPresenter::emptyDetails() const {
    if (!model() || !model()->cameraSourceProblem()) {
        return {};
    }
    const CameraSourceProblem& problem = *model()->cameraSourceProblem();
    // With no source to name, the problem stands alone; otherwise the two are joined, so "a" and
    // "b" give "a: b".
    if (problem.source.isEmpty()) {
        return problem.problem;
    }
    return QCoreApplication::translate("CameraPresenter", "%1: %2").arg(problem.source, problem.problem);
}

int CameraPresenter::cameraIndex() const {
    if (!model()) {
        return -1;
    }
    const auto& devices = model()->devices();
    const std::string chosen = model()->cameraID().toStdString();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].id == chosen) {
            return static_cast<int>(i);
        }
    }
    // A stored id that is not in the list, such as that of an unplugged camera, gives -1, the same
    // as no model.
    return -1;
}

bool CameraPresenter::busy() const {
    if (!model()) {
        return false;
    }
    // Trouble in the running session counts as busy whatever the device's own flag says.
    if (sessionTroubled()) {
        return true;
    }
    const auto chosen = model()->camera();
    return chosen && chosen->busy;
}

bool CameraPresenter::sessionTroubled() const {
    return model() && model()->running() && model()->cameraTroubled();
}

QString CameraPresenter::statusText() const {
    // This must be tested first: a troubled session also makes busy() true, and the general text
    // would hide the model's notice.
    if (sessionTroubled()) {
        return model()->readingNotice();
    }
    return busy() ? QCoreApplication::translate("CameraPresenter", "In use by another app")
                  : QCoreApplication::translate("CameraPresenter", "Available");
}

QString CameraPresenter::statusDetails() const {
    return sessionTroubled() ? model()->readingNoticeDetails() : QString();
}

bool CameraPresenter::choosingEnabled() const {
    return model() && !model()->running();
}

QString CameraPresenter::exposureNote() const {
    if (!model()) {
        return {};
    }
    const auto chosen = model()->camera();
    // Without a manual exposure the worker cannot range, so the camera's own exposure evens rooms out.
    return chosen && chosen->exposureControl != "manual"
               ? QCoreApplication::translate(
                     "CameraPresenter",
                     "This camera sets its own exposure, so readings follow the room only roughly.")
               : QString();
}

void CameraPresenter::chooseCamera(int index) {
    // choosingEnabled() comes first because it also ensures there is a model to ask for devices.
    // With two devices, indexes 0 and 1 pass, while -1 and 2 are ignored.
    if (!choosingEnabled() || index < 0 || static_cast<std::size_t>(index) >= model()->devices().size()) {
        return;
    }
    model()->setCameraID(QString::fromStdString(model()->devices()[static_cast<std::size_t>(index)].id));
}

void CameraPresenter::refresh() {
    if (choosingEnabled()) {
        model()->refreshCameras();
    }
}

void CameraPresenter::modelUpdated() {
    // The list stays empty without a model, so detaching one clears the names.
    QStringList names;
    if (model()) {
        for (const auto& device : model()->devices()) {
            names.append(QString::fromStdString(device.name));
        }
    }
    // Names are compared in order, so a renamed, added or moved camera counts as a change, while
    // an update that leaves them alone emits nothing.
    if (names != cameraNames_) {
        // The copy is replaced before the signal so that receivers read the new names.
        cameraNames_ = std::move(names);
        Q_EMIT cameraNamesChanged();
    }
}

} // namespace lightwren
