/*
 * Moves the monitors toward a level that suits the room and puts them back afterwards. Each
 * reading starts a pass that waits for the one before it, so passes never overlap; a pass records
 * a monitor's own level as its baseline before it first changes it, then sends limited steps.
 * Stopping, switching one monitor off and exiting all restore from that baseline table and take
 * the entries out of it. The state belongs to the main thread and can change at every co_await, so
 * it is looked up again afterwards; only the brightness calls run on other threads.
 */
#include "studio/studio_model.h"

#include <QCoroTask>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <future>

namespace lightwren {

namespace {

// Below this a luma is too dark to scale a monitor by.
constexpr double darkLuma = 0.02;
// Largest step of one pass, both ways.
constexpr double largestStep = 0.2;
// Smaller changes are not sent.
constexpr double smallestStep = 0.02;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

bool isFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

bool isFraction(double value) {
    return value >= 0 && value <= 1;
}

// A monitor with a coarse scale answers a request with its nearest step; asking for about the same
// again while it still sits on that step would only rewrite it.
bool repeatsAnsweredRequest(const MonitorBaseline& baseline, double next, double current) {
    // Asked for 0.55, a monitor may answer 0.50; a next request of 0.56 is then skipped while it
    // still reads 0.50, but one of 0.60 is sent.
    return baseline.lastRequest && std::abs(next - baseline.lastRequest->asked) < smallestStep &&
           current == baseline.lastRequest->answered;
}

} // namespace

QCoro::Task<> StudioModel::adjustMonitors(double luma) {
    // The current tail is handed to the new pass before the new pass replaces it, which forms a
    // queue in the order of the calls.
    auto pass = std::make_shared<QCoro::Task<>>(runAdjustmentPass(monitorAdjustment_, luma));
    monitorAdjustment_ = pass;
    co_await *pass;
}

QCoro::Task<> StudioModel::adjustmentsFinished() {
    // The local shared pointer keeps the awaited task alive even if a newer pass replaces the
    // member meanwhile. Passes queued after this point are not waited for.
    if (auto pass = monitorAdjustment_) {
        co_await *pass;
    }
}

QCoro::Task<> StudioModel::runAdjustmentPass(std::shared_ptr<QCoro::Task<>> previous, double luma) {
    if (previous) {
        co_await *previous;
        // A finished frame still holds its parameters, so without this reset each pass would keep
        // its predecessor alive and the chain would grow with every reading.
        previous.reset();
    }
    // Checked after the wait, so passes still queued when a stop is requested end without touching
    // a monitor.
    if (stopping_) {
        co_return;
    }
    co_await performMonitorAdjustment(luma);
}

QCoro::Task<CallOutcome<double>> StudioModel::callBrightness(DisplayChoice display,
                                                             std::optional<double> set) {
    // With no value in set the call reads the level, otherwise it sets it. The bridge and the
    // display are copied into the work, so the pool thread does not reach into the model's
    // members.
    BackgroundCall<double> call(
        pool_, this, [bridge = services_.brightness, display, set] { return bridge(display, set); });
    co_return co_await call;
}

QCoro::Task<> StudioModel::performMonitorAdjustment(double luma) {
    // A copy, because displays_ may be replaced while the loop is suspended in a brightness call.
    const auto list = displays_;
    for (const auto& display : list) {
        if (stopping_) {
            break;
        }
        const std::string& id = display.id;
        if (disabledDisplays_.contains(id) || togglingDisplays_.contains(id)) {
            continue;
        }
        if (!monitorBaselines_.contains(id)) {
            const auto read = co_await callBrightness(display, std::nullopt);
            if (!read.value) {
                setDisplayError(id, read.error);
                continue;
            }
            // Taken before anything is sent: this is the level that every restore goes back to. If
            // the read fails, the monitor is skipped, and a later pass tries again.
            monitorBaselines_[id] = MonitorBaseline{display, *read.value, std::nullopt, std::nullopt};
            setBrightnessLevel(id, *read.value);
        } else if (!brightnessLevels_.contains(id)) {
            // Back after an unplug at whatever level it came back with: every step counts from that.
            const auto read = co_await callBrightness(display, std::nullopt);
            if (!read.value) {
                setDisplayError(id, read.error);
                continue;
            }
            setBrightnessLevel(id, *read.value);
        }
        MonitorBaseline baseline = monitorBaselines_[id];
        // The luma is paired with the baseline once and then kept. A start in a dark room leaves
        // it empty until the first reading above darkLuma.
        if (!baseline.luma && luma > darkLuma) {
            baseline.luma = luma;
            monitorBaselines_[id] = baseline;
        }
        const auto known = brightnessLevels_.find(id);
        const double current = known != brightnessLevels_.end() ? known->second : baseline.brightness;

        std::optional<double> target;
        // A usable calibration decides alone; the proportional rule below serves only when it
        // gives no target.
        if (const auto percent = calibration_.target(luma, minimumBrightness_, maximumBrightness_)) {
            target = *percent / 100;
        } else if (baseline.luma &&
                   isFinite({luma, *baseline.luma, baseline.brightness, current, minimumBrightness_,
                             maximumBrightness_}) &&
                   *baseline.luma > darkLuma && isFraction(luma) && isFraction(baseline.brightness) &&
                   isFraction(current) && minimumBrightness_ >= 5 && maximumBrightness_ <= 100 &&
                   minimumBrightness_ <= maximumBrightness_) {
            // A monitor found at 0.6 when the luma was 0.4 gets 0.3 at luma 0.2, before the user's
            // range limits it.
            const double proportional = baseline.brightness * luma / *baseline.luma;
            target = std::min(std::max(proportional, minimumBrightness_ / 100), maximumBrightness_ / 100);
        }
        if (!target) {
            removeDisplayError(id);
            continue;
        }
        // From 0.3 toward 0.8 the passes ask for 0.5, 0.7 and 0.8, if the monitor answers exactly,
        // so a sudden change of light does not jump the screen.
        const double next = std::min(std::max(*target, current - largestStep), current + largestStep);
        // stopping_ and the disabled set are tested again because the reads above may have
        // suspended the pass while the user acted.
        if (std::abs(next - current) < smallestStep || repeatsAnsweredRequest(baseline, next, current) ||
            stopping_ || disabledDisplays_.contains(id)) {
            removeDisplayError(id);
            continue;
        }
        const auto set = co_await callBrightness(display, next);
        if (!set.value) {
            setDisplayError(id, set.error);
            continue;
        }
        // find instead of operator[], so an entry removed during the call is not created anew with
        // an empty baseline.
        if (const auto controlled = monitorBaselines_.find(id); controlled != monitorBaselines_.end()) {
            controlled->second.lastRequest = LevelRequest{next, *set.value};
        }
        setBrightnessLevel(id, *set.value);
        removeDisplayError(id);
    }

    if (!displayErrors_.empty()) {
        setControlStatus(QString::number(displayErrors_.size()) +
                         QStringLiteral(" display(s) need attention"));
    } else {
        // Counts only monitors that are enabled and have a known level.
        const auto following =
            std::count_if(displays_.begin(), displays_.end(), [&](const DisplayChoice& display) {
                return !disabledDisplays_.contains(display.id) && brightnessLevels_.contains(display.id);
            });
        setControlStatus(QStringLiteral("Following ") + QString::number(following) +
                         QStringLiteral(" displays"));
    }
}

QCoro::Task<> StudioModel::restoreMonitors() {
    // An unfinished pass could otherwise dim a monitor again after its restore.
    co_await adjustmentsFinished();
    if (monitorBaselines_.empty()) {
        co_return;
    }
    setRestoringBrightness(true);
    refreshDisplays();
    std::set<std::string> connected;
    for (const auto& display : displays_) {
        connected.insert(display.id);
    }
    QStringList failures;
    std::vector<std::string> ids;
    // The ids are copied first because the loop below takes entries out of the map and suspends
    // between them.
    for (const auto& entry : monitorBaselines_) {
        ids.push_back(entry.first);
    }
    for (const auto& id : ids) {
        // Out of the table as its restore starts, so a switch-off meanwhile cannot restore it again.
        auto node = monitorBaselines_.extract(id);
        // Empty when a switch-off that was already under way has taken this monitor's baseline.
        if (!node) {
            continue;
        }
        const MonitorBaseline baseline = std::move(node.mapped());
        if (!connected.contains(id)) {
            failures.append(text(baseline.display.name) + QStringLiteral(" disconnected"));
            continue;
        }
        const auto restored = co_await callBrightness(baseline.display, baseline.brightness);
        if (restored.value) {
            setBrightnessLevel(id, *restored.value);
        } else {
            setDisplayError(id, restored.error);
            failures.append(text(baseline.display.name));
        }
    }
    setControlStatus(failures.isEmpty() ? QStringLiteral("Stopped · brightness restored")
                                        : QStringLiteral("Restore needs attention"));
    if (!failures.isEmpty()) {
        setMessage(QStringLiteral("Could not restore: ") + failures.join(QStringLiteral(", ")) +
                   QStringLiteral("."));
    }
    monitorBaselines_.clear();
    setRestoringBrightness(false);
}

QCoro::Task<> StudioModel::setDisplayEnabled(std::string id, bool enabled) {
    const bool connected = std::any_of(displays_.begin(), displays_.end(),
                                       [&](const DisplayChoice& display) { return display.id == id; });
    // One switch at a time per monitor, and none during a full restore, so two restores do not
    // compete for the same baseline.
    if (togglingDisplays_.contains(id) || restoringBrightness_ || !connected) {
        co_return;
    }
    auto disabled = disabledDisplays_;
    if (enabled) {
        disabled.erase(id);
    } else {
        disabled.insert(id);
    }
    // The choice is set and stored before the first wait, so a pass in progress sees it at its
    // next check and leaves this monitor alone.
    setDisabledDisplays(std::move(disabled));
    storeDisabledDisplays();
    if (enabled) {
        co_return;
    }

    auto toggling = togglingDisplays_;
    toggling.insert(id);
    setTogglingDisplays(std::move(toggling));
    // A request already sent must finish first, or its answer could arrive after the restore and
    // undo it.
    co_await adjustmentsFinished();
    // No entry means that no pass has recorded this monitor, so there is nothing to put back.
    if (auto node = monitorBaselines_.extract(id)) {
        const auto restored = co_await callBrightness(node.mapped().display, node.mapped().brightness);
        if (restored.value) {
            setBrightnessLevel(id, *restored.value);
            removeDisplayError(id);
        } else {
            setDisplayError(id, "Control is off, but restoring brightness failed: " + restored.error);
        }
    }
    // Copied afresh, because other monitors may have begun or ended their own switch during the
    // waits; writing back the earlier copy would lose that.
    toggling = togglingDisplays_;
    toggling.erase(id);
    setTogglingDisplays(std::move(toggling));

    const bool noneEnabled =
        std::all_of(displays_.begin(), displays_.end(),
                    [&](const DisplayChoice& display) { return disabledDisplays_.contains(display.id); });
    if (running_ && noneEnabled) {
        requestStop();
    }
    // With several switches pending, only the last one to finish gets here with an empty set.
    if (!running_ && togglingDisplays_.empty()) {
        runOnStopped();
    }
}

// Blocks the calling thread instead of using the coroutines, whose resumptions need a running
// event loop.
void StudioModel::restoreMonitorsBeforeExit() {
    if (monitorBaselines_.empty()) {
        return;
    }
    std::set<std::string> connected;
    for (const auto& display : services_.connectedDisplays()) {
        connected.insert(display.id);
    }
    // One call per monitor at once, each bounded by the bridge's own time limit.
    std::vector<std::future<void>> restores;
    for (const auto& [id, baseline] : monitorBaselines_) {
        if (!connected.contains(id)) {
            continue;
        }
        restores.push_back(std::async(std::launch::async, [bridge = services_.brightness, baseline] {
            // Caught inside the task because wait() does not rethrow: an exception left in the
            // future would vanish without a warning.
            try {
                bridge(baseline.display, baseline.brightness);
            } catch (const std::exception& error) {
                qWarning("Could not restore %s: %s", baseline.display.name.c_str(), error.what());
            }
        }));
    }
    // Each task owns a copy of its baseline, so the table can be emptied before the calls finish,
    // and a second call finds nothing to restore.
    monitorBaselines_.clear();
    for (auto& restore : restores) {
        restore.wait();
    }
}

void StudioModel::switchDisplay(const QString& id, bool enabled) {
    // Dropping the task does not cancel it; the coroutine runs on with its own copy of the id.
    auto detached = setDisplayEnabled(id.toStdString(), enabled);
}

} // namespace lightwren
