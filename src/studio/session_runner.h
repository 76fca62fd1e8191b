#pragma once

#include "platform/error.h"
#include "probe/camera_choice.h"
#include "probe/light_reading.h"
#include "studio/async_call.h"
#include "studio/exposure_memory.h"
#include "studio/monitor_controller.h"
#include "studio/steady_light_pace.h"
#include "studio/studio_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lightwren {

struct SessionPlan {
    CameraChoice camera;
    double intervalSeconds = 0;
    // Infinite for a session that runs until stopped.
    double sessionSeconds = 0;
    // Monitors follow the readings, and get their originals back at the end.
    bool automatic = false;
    // Rest longer while the light is steady (SteadyLightPace).
    bool readLessOften = false;
    // Lamps flicker at twice this (Hz); 0 leaves the camera's exposure to any time.
    int mainsHz = 0;
};

// Why the last reading was skipped; the session waits it out and reads again at its interval.
struct ReadingTrouble {
    FailureKind kind = FailureKind::Other;
    // The probe's own text, for a details line.
    std::string details;
    bool operator==(const ReadingTrouble&) const = default;
};

// What the session hands to, and asks of, the model that keeps the readings and the banner.
struct SessionHooks {
    // A session does not go on while the banner shows something.
    std::function<bool()> hasMessage;
    std::function<void(const StudioMessage& message)> showMessage;
    std::function<void(const std::string& permission)> permissionRead;
    std::function<void(LightReading reading)> addReading;
    // The session has come to rest.
    std::function<void()> ended;
};

// The reading cycle: the permission prompt, one worker launch per interval until the deadline or a
// stop request, the monitors' pass after each reading and their restore at the end. A reading that
// fails is skipped (the monitors stay where they are) and the next one comes at its interval.
//
// Main thread only; the worker and the prompt run on its own pool.
class SessionRunner : public QObject {
    Q_OBJECT

public:
    SessionRunner(StudioServices services, MonitorController& monitors, SessionHooks hooks,
                  QObject* parent = nullptr);
    ~SessionRunner() override;

    bool running() const { return running_; }
    bool capturing() const { return capturing_; }
    bool stopping() const { return stopping_; }
    bool awaitingPermission() const { return awaitingPermission_; }
    std::optional<double> nextSample() const { return nextSample_; }
    // True while a session's task exists.
    bool hasTask() const { return session_ != nullptr; }
    // Since the last reading that failed, until one succeeds or the session ends.
    const std::optional<ReadingTrouble>& trouble() const { return trouble_; }

    // Sets `running` at once; the session takes its first step on a later turn.
    void start(const SessionPlan& plan);
    // Marks the session and cuts its rest short; it ends after the step under way.
    void requestStop();
    // While paused no reading is taken and the monitors stay where they are; the reading under way
    // finishes. Unpausing takes a reading at once, and the session reads at its chosen interval again.
    void setPaused(bool paused);
    bool paused() const { return paused_; }

Q_SIGNALS:
    void runningChanged();
    void capturingChanged();
    void stoppingChanged();
    void awaitingPermissionChanged();
    void nextSampleChanged();
    void troubleChanged();

private:
    // The running session's handle: the stop request marks it and cuts its rest short.
    struct Control {
        bool cancelled = false;
        // Ends the rest under way early, for a reading now.
        bool readNow = false;
        std::optional<Wakeup> rest;
        bool automatic = false;
        // The monitors' restore, when a stop started it early.
        std::shared_ptr<QCoro::Task<>> restore;
    };

    QCoro::Task<> run(SessionPlan plan, std::shared_ptr<Control> control);
    // False when the monitors give the session no purpose; the message says why.
    bool monitorsFollow();
    QCoro::Task<> end(std::shared_ptr<Control> control);
    // False when a stop request ended the rest early.
    QCoro::Task<bool> restUntil(double monotonicTime, std::shared_ptr<Control> control);

    void setRunning(bool value);
    void setCapturing(bool value);
    void setStopping(bool value);
    void setAwaitingPermission(bool value);
    void setNextSample(std::optional<double> value);
    void setTrouble(std::optional<ReadingTrouble> value);

    StudioServices services_;
    MonitorController& monitors_;
    SessionHooks hooks_;
    QThreadPool pool_;

    bool running_ = false;
    bool capturing_ = false;
    bool stopping_ = false;
    bool awaitingPermission_ = false;
    bool paused_ = false;
    std::optional<double> nextSample_;
    std::optional<ReadingTrouble> trouble_;
    SteadyLightPace pace_;
    // Each camera's last exposure, for its next worker's hint.
    ExposureMemory exposures_;
    std::shared_ptr<Control> session_;
};

} // namespace lightwren
