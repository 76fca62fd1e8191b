#pragma once

#include "desktop/sleep_guard.h"
#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace lightwren {

// A session that sleep stopped starts again after wake, with the same settings, once the camera is
// back. Connect it to the notices before anything that stops the session for sleep, so it sees the
// session as it was.
class WakeResume : public QObject {
    Q_OBJECT

public:
    // Whether the session's camera is there again. Asked of the system, not of the model: the
    // model's own refresh would give up a camera that is still waking up and pick another.
    using CameraReady = std::function<bool(const QString& cameraId)>;

    // After wake `cameraReady` is asked every `retryMs`, for at most `giveUpMs`.
    WakeResume(StudioModel* model, SleepNotices* notices, CameraReady cameraReady, int retryMs = 2000,
               int giveUpMs = 60000, QObject* parent = nullptr);

    // True from a sleep that stopped a session until it has started again or the wait gave up.
    bool pending() const { return pending_; }

private:
    void onPrepareForSleep(bool starting);
    void attempt();

    QPointer<StudioModel> model_;
    CameraReady cameraReady_;
    QString cameraId_;
    QTimer retry_;
    int attemptsLeft_ = 0;
    int attempts_ = 0;
    bool pending_ = false;
    bool asleep_ = false;
};

} // namespace lightwren
