/*
 * Runs one sampling session as a coroutine on the model. start() clears what the last session
 * left, freezes the settings into a plan and launches runSession(), which settles the camera
 * permission and then repeats capture, reading, monitor adjustment and rest until the deadline, a
 * failure or a stop. requestStop() does not end the session itself: it marks the shared
 * SessionControl and wakes a pending rest, and the loop notices at its next check. Each normal way
 * out leads through endSession(), which restores the monitors of an automatic session before it
 * clears the running state.
 */
#include "studio/studio_model.h"

#include <QCoroTask>
#include <algorithm>
#include <memory>

namespace lightwren {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

const QString cameraAccessOff = QStringLiteral(
    "Camera access is off. Add your user to the video group, then log in again.");
const QString noDisplays =
    QStringLiteral("No external displays connected. Connect a monitor and start again.");
const QString controlFailed =
    QStringLiteral("Monitor control could not start. Check the display errors above "
                   "and DDC/CI access (see lightwren-ddc detect).");

} // namespace

void StudioModel::start() {
    refreshDisplays();
    if (!canStart()) {
        return;
    }
    const auto chosen = camera();
    if (!chosen) {
        return;
    }
    setRunning(true);
    setStopping(false);
    setMessage(std::nullopt);
    setSavedNotice(QString());
    // The plan is a snapshot, so later changes to the interval, length or automatic mode do not
    // reach a running session. Minutes become seconds here: 30 gives 1800.
    const SessionPlan plan{*chosen, static_cast<double>(interval_), sessionMinutes_ * 60.0, autoBrightness_};
    monitorBaselines_.clear();
    levelsThisSession_.clear();
    setDisplayErrors({});
    // A new control for each session, so a cancelled flag set for an earlier one cannot stop this
    // one.
    session_ = std::make_shared<SessionControl>();
    // Runs on by itself; session_ is its handle.
    auto detached = runSession(plan, session_);
}

void StudioModel::requestStop() {
    if (!running_) {
        return;
    }
    setStopping(true);
    if (session_) {
        session_->cancelled = true;
        // rest is set only while restUntil() waits. Firing false ends that wait at once; a capture
        // under way runs on, and its result is then dropped.
        if (session_->rest) {
            session_->rest->fire(false);
        }
    }
}

QCoro::Task<> StudioModel::runSession(SessionPlan plan, std::shared_ptr<SessionControl> control) {
    // start() returns before the session takes its first step.
    co_await NextTurn(this);
    StudioClock& clock = *services_.clock;

    // start() cleared the message, so one found here was set since then. It skips the prompt and
    // ends the session below.
    if (!message_ && services_.cameraPermission() == "notDetermined") {
        setAwaitingPermission(true);
        BackgroundCall<bool> prompt(pool_, this, [ask = services_.requestCameraAccess] {
            ask();
            return true;
        });
        co_await prompt;
        setAwaitingPermission(false);
    }
    setCameraPermission(text(services_.cameraPermission()));
    if (cameraPermission_ != QStringLiteral("authorized")) {
        if (!control->cancelled) {
            setMessage(cameraAccessOff);
        }
        co_await endSession(plan.automatic);
        co_return;
    }
    if (control->cancelled || message_) {
        co_await endSession(plan.automatic);
        co_return;
    }

    // Counted from here, so time spent on the permission prompt is not taken from the session.
    // Monotonic time keeps changes of the system clock out of it.
    const double deadline = clock.monotonic() + plan.sessionSeconds;
    const std::vector<std::string> arguments{"worker", "--camera-id", plan.camera.id};
    while (!control->cancelled && clock.monotonic() < deadline) {
        setCapturing(true);
        setNextSample(std::nullopt);
        const double captureStart = clock.monotonic();
        // A named awaitable: g++ 12 mishandles temporaries with captures inside co_await.
        BackgroundCall<Json> worker(
            pool_, this, [run = services_.runWorker, arguments, limit = services_.workerTimeoutSeconds] {
                return run(arguments, limit);
            });
        auto report = co_await worker;

        std::optional<LightReading> reading;
        std::string error = report.error;
        if (report.value) {
            try {
                reading = services_.makeReading(*report.value, clock.monotonic() - captureStart);
                // Dated by the session's clock, which also judges how fresh it is for calibration.
                reading->date = clock.now();
            } catch (const std::exception& failure) {
                error = failure.what();
            }
        }
        // One failed capture ends the session; nothing is retried. After a stop the error is not
        // shown.
        if (!reading) {
            if (!control->cancelled) {
                setMessage(QString::fromUtf8(error.c_str()));
            }
            break;
        }
        if (!control->cancelled) {
            // Copied first, because the reading is moved away on the next line.
            const double luma = reading->luma;
            appendReading(std::move(*reading));
            if (plan.automatic) {
                refreshDisplays();
                co_await adjustMonitors(luma);
                if (displays_.empty()) {
                    setMessage(noDisplays);
                    break;
                }
                // One display with both a level from this session and a current level is enough to
                // go on, even if another reports an error.
                const bool anyUnderControl =
                    std::any_of(displays_.begin(), displays_.end(), [&](const DisplayChoice& display) {
                        return levelsThisSession_.contains(display.id) &&
                               brightnessLevels_.contains(display.id);
                    });
                if (!anyUnderControl && !displayErrors_.empty()) {
                    setMessage(controlFailed);
                    break;
                }
            }
        }
        setCapturing(false);
        if (control->cancelled) {
            break;
        }
        // Measured from the start of the capture: with an interval of 60 s, a capture of 4 s
        // leaves a rest of 56 s. The cap makes the last rest end at the deadline.
        const double next = std::min(captureStart + plan.intervalSeconds, deadline);
        setNextSample(clock.now() + (next - clock.monotonic()));
        if (!co_await restUntil(next, control)) {
            break;
        }
    }
    co_await endSession(plan.automatic);
}

// Returns true once the time is reached and false after a stop. The remaining time is worked out
// again after each wake, so a timer that fires early only leads to another wait.
QCoro::Task<bool> StudioModel::restUntil(double monotonicTime, std::shared_ptr<SessionControl> control) {
    while (!control->cancelled) {
        const double remaining = monotonicTime - services_.clock->monotonic();
        if (!(remaining > 0)) {
            co_return true;
        }
        Wakeup wake(this);
        control->rest = wake;
        // The timer dies with its guard, so a rest cut short leaves no timer behind.
        auto guard = std::make_unique<QObject>();
        services_.clock->wakeAfter(remaining, guard.get(), [wake] { wake.fire(true); });
        const bool rested = co_await wake;
        control->rest.reset();
        if (!rested) {
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<> StudioModel::endSession(bool automatic) {
    setCapturing(false);
    if (automatic) {
        // Awaited before setRunning(false), so the model counts as running until the monitors are
        // restored.
        co_await restoreMonitors();
    }
    setAwaitingPermission(false);
    setRunning(false);
    setStopping(false);
    setNextSample(std::nullopt);
    session_.reset();
    if (togglingDisplays_.empty()) {
        runOnStopped();
    }
}

void StudioModel::appendReading(LightReading reading) {
    readings_.push_back(std::move(reading));
    // Drops the oldest readings, so the list keeps its order and never outgrows the limit.
    if (readings_.size() > maximumReadings) {
        readings_.erase(readings_.begin(),
                        readings_.begin() + static_cast<std::ptrdiff_t>(readings_.size() - maximumReadings));
    }
    Q_EMIT readingsChanged();
}

void StudioModel::runOnStopped() {
    if (onStopped_) {
        // A copy: the action may replace itself.
        auto action = onStopped_;
        action();
    }
}

} // namespace lightwren
