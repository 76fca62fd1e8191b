#include "studio/session_runner.h"

#include <QCoroTask>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace lightwren {

namespace {

// A worker's report, or why there is none.
struct WorkerAnswer {
    std::optional<Json> report;
    ReadingTrouble trouble;
};

} // namespace

SessionRunner::SessionRunner(StudioServices services, MonitorController& monitors, SessionHooks hooks,
                             QObject* parent)
    : QObject(parent), services_(std::move(services)), monitors_(monitors), hooks_(std::move(hooks)),
      exposures_(services_.exposures) {
    if (!services_.clock) {
        services_.clock = systemClock();
    }
    pool_.setMaxThreadCount(4);
    pool_.setThreadPriority(QThread::LowPriority);
}

SessionRunner::~SessionRunner() {
    // Background calls post their results to this object; none may still be running when it goes.
    pool_.waitForDone();
}

void SessionRunner::start(const SessionPlan& plan) {
    setTrouble(std::nullopt);
    pace_.reset();
    setRunning(true);
    setStopping(false);
    session_ = std::make_shared<Control>();
    session_->automatic = plan.automatic;
    // Runs on by itself; session_ is its handle.
    auto detached = run(plan, session_);
}

void SessionRunner::requestStop() {
    if (!running_) {
        return;
    }
    setStopping(true);
    if (session_) {
        // Set before the rest is fired, so the resumed coroutine already finds the session
        // cancelled.
        session_->cancelled = true;
        if (session_->rest) {
            session_->rest->fire(false);
        }
        // The monitors need not wait for the capture under way: the worker's own stop ends it
        // meanwhile, and its reading is dropped.
        if (capturing_ && session_->automatic && !session_->restore) {
            // Kept in the Control so that end() awaits this same task and does not begin a second
            // restore. The check for an existing task makes a repeated stop request harmless.
            session_->restore = std::make_shared<QCoro::Task<>>(monitors_.restore());
        }
    }
}

void SessionRunner::setPaused(bool paused) {
    if (paused_ == paused) {
        return;
    }
    paused_ = paused;
    if (!paused) {
        // Whatever the light did meanwhile, the room is watched closely again.
        pace_.reset();
    }
    if (!paused && session_ && session_->rest) {
        session_->readNow = true;
        session_->rest->fire(true);
    }
}

QCoro::Task<> SessionRunner::run(SessionPlan plan, std::shared_ptr<Control> control) {
    // start() returns before the session takes its first step.
    co_await NextTurn(this);
    StudioClock& clock = *services_.clock;

    if (!hooks_.hasMessage() && services_.cameraPermission() == "notDetermined") {
        setAwaitingPermission(true);
        BackgroundCall<bool> prompt(pool_, this, [ask = services_.requestCameraAccess] {
            ask();
            return true;
        });
        co_await prompt;
        setAwaitingPermission(false);
    }
    const std::string permission = services_.cameraPermission();
    hooks_.permissionRead(permission);
    if (permission != "authorized") {
        if (!control->cancelled) {
            hooks_.showMessage({StudioMessage::Kind::CameraAccessOff, {}, {}});
        }
        co_await end(control);
        co_return;
    }
    if (control->cancelled || hooks_.hasMessage()) {
        co_await end(control);
        co_return;
    }

    const double deadline = clock.monotonic() + plan.sessionSeconds;
    while (!control->cancelled && clock.monotonic() < deadline) {
        if (paused_) {
            setNextSample(std::nullopt);
            // Until the unlock, a stop or the deadline.
            if (!co_await restUntil(deadline, control)) {
                break;
            }
            continue;
        }
        std::vector<std::string> arguments{"worker", "--camera-id", plan.camera.id};
        if (plan.mainsHz != 0) {
            arguments.push_back("--mains-hz");
            arguments.push_back(std::to_string(plan.mainsHz));
        }
        // The previous reading's exposure is where this camera's next one most likely lies.
        if (const auto hint = exposures_.exposure(plan.camera.id)) {
            arguments.push_back("--exposure-hint");
            arguments.push_back(std::to_string(std::lround(*hint)));
        }
        setCapturing(true);
        setNextSample(std::nullopt);
        const double captureStart = clock.monotonic();
        // A named awaitable: g++ 12 mishandles temporaries with captures inside co_await.
        BackgroundCall<WorkerAnswer> worker(
            pool_, this, [run = services_.runWorker, arguments, limit = services_.workerTimeoutSeconds] {
                try {
                    return WorkerAnswer{run(arguments, limit), {}};
                } catch (const Error& failure) {
                    return WorkerAnswer{std::nullopt, {failure.kind(), failure.what()}};
                }
            });
        auto answer = co_await worker;

        std::optional<LightReading> reading;
        ReadingTrouble trouble{FailureKind::Other, answer.error};
        if (answer.value && answer.value->report) {
            try {
                reading = services_.makeReading(*answer.value->report, clock.monotonic() - captureStart);
                // Dated by the session's clock, which also judges how fresh it is for calibration.
                reading->date = clock.now();
            } catch (const Error& failure) {
                trouble = {failure.kind(), failure.what()};
            } catch (const std::exception& failure) {
                trouble.details = failure.what();
            }
        } else if (answer.value) {
            trouble = answer.value->trouble;
        }
        if (!reading) {
            // Skipped: the monitors stay where they are, and the camera's last exposure is still the
            // best guess for the next try.
            if (!control->cancelled) {
                setTrouble(std::move(trouble));
            }
            // The next try comes at the chosen interval.
            pace_.reset();
        } else {
            exposures_.keep(plan.camera.id, reading->exposureTime);
        }
        if (reading && !control->cancelled) {
            setTrouble(std::nullopt);
            const double luma = reading->luma;
            if (plan.readLessOften) {
                pace_.reading(luma);
            }
            hooks_.addReading(std::move(*reading));
            if (plan.automatic) {
                monitors_.refreshDisplays();
                co_await monitors_.adjust(luma);
                if (!monitorsFollow()) {
                    break;
                }
            }
        }
        setCapturing(false);
        if (control->cancelled) {
            break;
        }
        const double next = std::min(captureStart + plan.intervalSeconds * pace_.factor(), deadline);
        setNextSample(clock.now() + (next - clock.monotonic()));
        if (!co_await restUntil(next, control)) {
            break;
        }
    }
    co_await end(control);
}

bool SessionRunner::monitorsFollow() {
    if (monitors_.displays().empty()) {
        hooks_.showMessage({StudioMessage::Kind::NoDisplays, {}, {}});
        return false;
    }
    if (!monitors_.anyUnderControl() && !monitors_.displayErrors().empty()) {
        hooks_.showMessage({StudioMessage::Kind::ControlFailed, {}, {}});
        return false;
    }
    return true;
}

QCoro::Task<bool> SessionRunner::restUntil(double monotonicTime, std::shared_ptr<Control> control) {
    while (!control->cancelled) {
        // Taking the flag down as it is read makes one unpausing count for one reading.
        if (std::exchange(control->readNow, false)) {
            co_return true;
        }
        // Worked out again after each wake-up, since the clock may wake early: the system clock
        // caps a wait at 24 hours, so a rest of 48 takes more than one round.
        const double remaining = monotonicTime - services_.clock->monotonic();
        if (!(remaining > 0)) {
            co_return true;
        }
        Wakeup wake(this);
        control->rest = wake;
        // The timer dies with its guard, so a rest cut short leaves no timer behind. A rest without
        // an end (paused, until stopped) has no timer at all.
        auto guard = std::make_unique<QObject>();
        if (std::isfinite(remaining)) {
            services_.clock->wakeAfter(remaining, guard.get(), [wake] { wake.fire(true); });
        }
        const bool rested = co_await wake;
        // Dropped so that a later stop or unpausing does not fire a rest that is over.
        control->rest.reset();
        if (!rested) {
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<> SessionRunner::end(std::shared_ptr<Control> control) {
    setCapturing(false);
    if (control->restore) {
        co_await *control->restore;
    } else if (control->automatic) {
        co_await monitors_.restore();
    }
    setAwaitingPermission(false);
    setRunning(false);
    setStopping(false);
    setNextSample(std::nullopt);
    setTrouble(std::nullopt);
    session_.reset();
    hooks_.ended();
}

// ---- state ----

void SessionRunner::setRunning(bool value) {
    if (running_ != value) {
        running_ = value;
        Q_EMIT runningChanged();
    }
}

void SessionRunner::setCapturing(bool value) {
    if (capturing_ != value) {
        capturing_ = value;
        Q_EMIT capturingChanged();
    }
}

void SessionRunner::setStopping(bool value) {
    // Passed on before the comparison, so the monitors get the value even when it is unchanged
    // here.
    monitors_.setStopping(value);
    if (stopping_ != value) {
        stopping_ = value;
        Q_EMIT stoppingChanged();
    }
}

void SessionRunner::setAwaitingPermission(bool value) {
    if (awaitingPermission_ != value) {
        awaitingPermission_ = value;
        Q_EMIT awaitingPermissionChanged();
    }
}

void SessionRunner::setTrouble(std::optional<ReadingTrouble> value) {
    // The same trouble again is said once.
    if (trouble_ != value) {
        trouble_ = std::move(value);
        Q_EMIT troubleChanged();
    }
}

void SessionRunner::setNextSample(std::optional<double> value) {
    if (nextSample_ != value) {
        nextSample_ = value;
        Q_EMIT nextSampleChanged();
    }
}

} // namespace lightwren
