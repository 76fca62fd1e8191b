#include "studio/monitor_controller.h"

#include <QCoreApplication>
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

// Guards the proportional target: an infinite luma would pass a plain `> darkLuma` test and still
// spoil the division.
bool isFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

bool isFraction(double value) {
    return value >= 0 && value <= 1;
}

// More than this away from the level last known, the monitor was set by someone else.
constexpr double handTolerance = 0.02;

bool setByHand(double read, double known) {
    return std::abs(read - known) > handTolerance + 1e-9;
}

// A monitor with a coarse scale answers a request with its nearest step; asking for about the same
// again while it still sits on that step would only rewrite it.
bool repeatsAnsweredRequest(const MonitorBaseline& baseline, double next, double current) {
    // Say 0.52 was asked and 0.50 answered. A new 0.53 is 0.03 from the current level, enough to
    // send, but only 0.01 from the last request, so it is held back. The exact comparison works
    // because the answer and the known level are stored from the same value; a level read anew
    // that differs ends the match.
    return baseline.lastRequest && std::abs(next - baseline.lastRequest->asked) < smallestStep &&
           current == baseline.lastRequest->answered;
}

// The first read after a write shows what the monitor took: a coarse monitor's nearest step, which
// lies nearer the level asked than the one it left. Only a level elsewhere was set by hand.
bool showsStepTaken(const MonitorBaseline& baseline, double seen) {
    const auto& request = baseline.lastRequest;
    return request && !request->confirmed && std::abs(seen - request->asked) < std::abs(seen - request->from);
}

} // namespace

MonitorController::MonitorController(MonitorServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), book_(services_.curves) {
    book_.load();
    setCamera({});
    // Said once the window can show it.
    QTimer::singleShot(0, this, [this] { tellCurveNotices(); });
    pool_.setMaxThreadCount(8);
    pool_.setThreadPriority(QThread::LowPriority);
    retryTimer_.setInterval(std::chrono::seconds(30));
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &MonitorController::retryRestores);
    refreshDisplays();
}

MonitorController::~MonitorController() {
    // Background calls post their results to this object; none may still be running when it goes.
    pool_.waitForDone();
    restoreBeforeExit();
}

void MonitorController::recoverFromJournal() {
    if (services_.journal) {
        // Held as the running pass, so every pass, restore and switch waits for it.
        pass_ = std::make_shared<QCoro::Task<>>(recover());
    }
}

bool MonitorController::anyUnderControl() const {
    // levelsThisSession_ keeps the id of an unplugged monitor, while refreshDisplays() drops its
    // level. A monitor plugged in again therefore counts only once a pass has read it anew.
    return std::any_of(displays_.begin(), displays_.end(), [&](const DisplayChoice& display) {
        return levelsThisSession_.contains(display.id) && brightnessLevels_.contains(display.id) &&
               !unkept_.contains(display.id);
    });
}

void MonitorController::beginSession() {
    baselines_.clear();
    lastRead_.clear();
    handLevels_.clear();
    unownedCurves_.clear();
    levelsThisSession_.clear();
    unkept_.clear();
    setDisplayErrors({});
}

void MonitorController::refreshDisplays() {
    // Baselines are left alone on purpose: a monitor that comes back keeps its original, and its
    // missing level makes the next pass read it before stepping.
    setDisplays(services_.connectedDisplays());
    std::set<std::string> current;
    for (const auto& display : displays_) {
        current.insert(display.id);
    }
    auto levels = brightnessLevels_;
    std::erase_if(levels, [&](const auto& entry) { return !current.contains(entry.first); });
    setBrightnessLevels(std::move(levels));
    auto errors = displayErrors_;
    std::erase_if(errors, [&](const auto& entry) { return !current.contains(entry.first); });
    setDisplayErrors(std::move(errors));
}

// ---- state ----

void MonitorController::setDisplays(std::vector<DisplayChoice> value) {
    // Compared first, here and in the setters below, so that listeners hear of real changes only.
    // Callers can pass an unchanged value freely.
    if (displays_ != value) {
        displays_ = std::move(value);
        Q_EMIT displaysChanged();
    }
}

void MonitorController::setDisabledDisplays(std::set<std::string> value) {
    if (disabledDisplays_ != value) {
        disabledDisplays_ = std::move(value);
        Q_EMIT disabledDisplaysChanged();
    }
}

void MonitorController::setTogglingDisplays(std::set<std::string> value) {
    if (togglingDisplays_ != value) {
        togglingDisplays_ = std::move(value);
        Q_EMIT togglingDisplaysChanged();
    }
}

void MonitorController::setBrightnessLevels(std::map<std::string, double> value) {
    if (brightnessLevels_ != value) {
        brightnessLevels_ = std::move(value);
        Q_EMIT brightnessLevelsChanged();
    }
}

void MonitorController::setDisplayErrors(std::map<std::string, std::string> value) {
    if (displayErrors_ != value) {
        displayErrors_ = std::move(value);
        Q_EMIT displayErrorsChanged();
    }
}

void MonitorController::setBrightnessLevel(const std::string& id, double level) {
    // Noted even when the level is the same as before, in which case no signal is sent: what
    // counts is that it was read in this session.
    levelsThisSession_.insert(id);
    // Edited as a copy, because the setter compares old with new; a change made in place would
    // look like no change and send no signal.
    auto levels = brightnessLevels_;
    levels[id] = level;
    setBrightnessLevels(std::move(levels));
}

void MonitorController::setDisplayError(const std::string& id, const std::string& error) {
    auto errors = displayErrors_;
    errors[id] = error;
    setDisplayErrors(std::move(errors));
}

void MonitorController::removeDisplayError(const std::string& id) {
    if (displayErrors_.contains(id)) {
        auto errors = displayErrors_;
        errors.erase(id);
        setDisplayErrors(std::move(errors));
    }
}

void MonitorController::setControlStatus(ControlStatus value) {
    if (controlStatus_ != value) {
        controlStatus_ = value;
        Q_EMIT controlStatusChanged();
    }
}

void MonitorController::setRestoring(bool value) {
    if (restoring_ != value) {
        restoring_ = value;
        Q_EMIT restoringChanged();
    }
}

// ---- passes ----

QCoro::Task<> MonitorController::adjust(double luma) {
    // runPass() gets the previous task by value before `pass_` is replaced, which makes the passes
    // a queue. The local pointer keeps this task alive while it is awaited, even when a later call
    // puts its own into `pass_`.
    auto pass = std::make_shared<QCoro::Task<>>(runPass(pass_, luma));
    pass_ = pass;
    co_await *pass;
}

QCoro::Task<> MonitorController::idle() {
    // Waiting for the last task is enough, since each one waits for its predecessor first. A pass
    // asked for during the wait is not covered.
    if (auto pass = pass_) {
        co_await *pass;
    }
}

QCoro::Task<> MonitorController::runPass(std::shared_ptr<QCoro::Task<>> previous, double luma) {
    if (previous) {
        co_await *previous;
        // Let go as soon as it is done, rather than held for as long as this pass lives.
        previous.reset();
    }
    // Looked at after the wait, so a stop that came while this pass was queued still cancels it.
    if (stopping_) {
        co_return;
    }
    co_await performPass(luma);
}

QCoro::Task<CallOutcome<double>> MonitorController::callBrightness(DisplayChoice display,
                                                                   std::optional<double> set) {
    BackgroundCall<double> call(
        pool_, this, [bridge = services_.brightness, display, set] { return bridge(display, set); });
    co_return co_await call;
}

QCoro::Task<> MonitorController::performPass(double luma) {
    // Only the journal's owner changes monitors: another one's restore or session would undo it.
    const bool owner = co_await ensureOwner();
    const auto list = displays_;
    for (const auto& display : list) {
        if (stopping_) {
            break;
        }
        const std::string& id = display.id;
        if (disabledDisplays_.contains(id) || togglingDisplays_.contains(id)) {
            continue;
        }
        // Every pass looks at every monitor once, so a level set by hand is seen at the next reading.
        const auto read = co_await callBrightness(display, std::nullopt);
        if (!read.value) {
            setDisplayError(id, read.error);
            continue;
        }
        const double seen = *read.value;
        const double now = services_.clock->monotonic();
        const auto lastRead = lastRead_.find(id);
        const bool met = !baselines_.contains(id);
        if (met) {
            baselines_[id] = MonitorBaseline{display, originalOf(id, seen), std::nullopt, std::nullopt,
                                             journaled_.contains(id)};
        }
        if (!owner) {
            // Whatever it shows may be another instance's doing or a stopped run's: nothing is
            // learned from it, and it is only told what would be asked of it.
        } else if (met || lastRead == lastRead_.end() || !brightnessLevels_.contains(id)) {
            // Met in this session, or back after an unplug: where it is now is no wish of the user's.
            // One a stopped run left changed stands where the user had it: at its original.
            learner_->level(id, (inherited_.contains(id) ? baselines_[id].brightness : seen) * 100, now);
        } else if (setByHand(seen, brightnessLevels_.at(id)) && !showsStepTaken(baselines_[id], seen)) {
            const bool inRange = isFraction(seen) && learner_->hand(id, seen * 100, now, lastRead->second);
            if (inRange) {
                handLevels_[id] = HandLevel{seen, false};
            }
            baselines_[id].lastRequest.reset();
        }
        if (auto& request = baselines_[id].lastRequest; request && !request->confirmed) {
            request->answered = seen;
            request->confirmed = true;
        }
        if (owner) {
            lastRead_[id] = now;
        }
        setBrightnessLevel(id, seen);

        MonitorBaseline baseline = baselines_[id];
        if (!baseline.luma && luma > darkLuma) {
            baseline.luma = luma;
            baselines_[id] = baseline;
        }
        std::optional<double> percent;
        if (owner && isFinite({luma})) {
            percent = learner_->reading(id, luma, now);
        } else if (isFinite({luma})) {
            // What would be asked, on a copy for this session that keeps nothing of what it shows.
            auto copy = unownedCurves_.try_emplace(id, learner_->curve(id)).first;
            copy->second.anchorAt(seen * 100, luma);
            percent = copy->second.level(luma, book_.seed(camera_));
        }
        if (const auto hand = handLevels_.find(id); hand != handLevels_.end() && !hand->second.learned &&
                                                    learner_->learnedLevel(id) == hand->second.level * 100) {
            hand->second.learned = true;
        }
        tellCurveNotices();
        Q_EMIT curvesChanged();
        const double current = seen;
        if (!percent) {
            removeDisplayError(id);
            continue;
        }
        const double target = std::clamp(*percent / 100, 0.0, 1.0);
        const double next = std::min(std::max(target, current - largestStep), current + largestStep);
        // While the user is away the desktop may dim the screen: that is left to it.
        const bool worthSending = std::abs(next - current) >= smallestStep &&
                                  !repeatsAnsweredRequest(baseline, next, current) && quiet_.empty();
        if (worthSending && !owner) {
            if (journalUnusable_) {
                // For good: nothing can keep its original in this session.
                unkept_.insert(id);
            }
            setDisplayError(id, ownershipError_);
            continue;
        }
        if (worthSending && !co_await keepOriginal(baseline)) {
            continue;
        }
        if (!worthSending || stopping_ || disabledDisplays_.contains(id)) {
            removeDisplayError(id);
            continue;
        }
        const auto set = co_await callBrightness(display, next);
        if (!set.value) {
            if (const auto controlled = baselines_.find(id); controlled != baselines_.end()) {
                controlled->second.refused = !controlled->second.changed;
            }
            setDisplayError(id, set.error);
            continue;
        }
        if (const auto controlled = baselines_.find(id); controlled != baselines_.end()) {
            controlled->second.refused = false;
            controlled->second.lastRequest = LevelRequest{next, *set.value, current};
            controlled->second.changed = true;
        }
        setBrightnessLevel(id, *set.value);
        removeDisplayError(id);
    }

    if (!displayErrors_.empty()) {
        const int troubled = static_cast<int>(displayErrors_.size());
        setControlStatus({ControlStatus::Kind::NeedAttention, troubled});
    } else {
        const auto following =
            std::count_if(displays_.begin(), displays_.end(), [&](const DisplayChoice& display) {
                return !disabledDisplays_.contains(display.id) && brightnessLevels_.contains(display.id);
            });
        const int count = static_cast<int>(following);
        setControlStatus({ControlStatus::Kind::Following, count});
    }
}

// ---- learned curves ----

void MonitorController::setRange(const BrightnessRange& range) {
    range_ = range;
    const CurveSeed before = book_.seed(camera_);
    book_.setRange(range.minimum, range.maximum);
    book_.setCalibration(camera_, range.calibration);
    if (!(book_.seed(camera_) == before)) {
        Q_EMIT curvesChanged();
    }
}

void MonitorController::setCamera(const std::string& camera) {
    if (learner_ && camera == camera_) {
        return;
    }
    camera_ = camera;
    learner_ = std::make_unique<CurveLearner>(book_, camera_);
    learner_->setLearning(learning_);
    for (const auto kind : quiet_) {
        learner_->begin(kind, services_.clock->monotonic());
    }
    // A new camera sees the room its own way: every monitor starts from where it is.
    lastRead_.clear();
    setRange(range_);
    Q_EMIT curvesChanged();
}

void MonitorController::setLearning(bool learning) {
    learning_ = learning;
    learner_->setLearning(learning);
}

void MonitorController::setQuiet(LearningGate::Quiet kind, bool quiet) {
    if (quiet == quiet_.contains(kind)) {
        return;
    }
    const double now = services_.clock->monotonic();
    if (quiet) {
        quiet_.insert(kind);
        learner_->begin(kind, now);
        // What was taken for a hand level in the minute before is taken back.
        for (auto& [id, hand] : handLevels_) {
            hand.learned = hand.learned && learner_->learnedLevel(id).has_value();
        }
    } else {
        quiet_.erase(kind);
        learner_->end(kind, now);
    }
    tellCurveNotices();
    Q_EMIT curvesChanged();
}

void MonitorController::forgetLearned(const std::string& id) {
    learner_->forget(id);
    if (const auto hand = handLevels_.find(id); hand != handLevels_.end()) {
        hand->second.learned = false;
    }
    // Anchored again where it stands at the next reading.
    if (const auto level = brightnessLevels_.find(id); level != brightnessLevels_.end()) {
        learner_->level(id, level->second * 100, services_.clock->monotonic());
    }
    tellCurveNotices();
    Q_EMIT curvesChanged();
}

const BrightnessCurve& MonitorController::curveOf(const std::string& id) {
    return learner_->curve(id);
}

void MonitorController::tellCurveNotices() {
    for (const auto& notice : learner_->takeNotices()) {
        Q_EMIT message(StudioMessage{StudioMessage::Kind::CurvesNotice, {}, QString::fromStdString(notice)});
    }
}

QCoro::Task<> MonitorController::restore() {
    co_await idle();
    if (baselines_.empty()) {
        co_return;
    }
    setRestoring(true);
    refreshDisplays();
    std::set<std::string> connected;
    for (const auto& display : displays_) {
        connected.insert(display.id);
    }
    // Every monitor at once: a slow one must not hold the others back, nor a stop past its limits.
    std::vector<QCoro::Task<std::optional<QString>>> restores;
    // Out of the table as their restores start, so a switch-off meanwhile cannot restore one again.
    auto owed = std::exchange(baselines_, {});
    for (const auto& [id, baseline] : owed) {
        restores.push_back(restoreOne(baseline, connected.contains(id)));
    }
    QStringList failures;
    for (auto& restore : restores) {
        const auto failure = co_await restore;
        if (failure) {
            failures.append(*failure);
        }
    }
    setControlStatus(
        {failures.isEmpty() ? ControlStatus::Kind::Restored : ControlStatus::Kind::RestoreNeedsAttention});
    if (!failures.isEmpty()) {
        Q_EMIT message(StudioMessage{StudioMessage::Kind::RestoreFailed, failures, {}});
    }
    baselines_.clear();
    // Back at their originals: that is where they are, not what the user asked for.
    for (const auto& [id, baseline] : owed) {
        learner_->level(id, baseline.brightness * 100, services_.clock->monotonic());
    }
    handLevels_.clear();
    lastRead_.clear();
    Q_EMIT curvesChanged();
    setRestoring(false);
    scheduleRetry();
}

QCoro::Task<std::optional<QString>> MonitorController::restoreOne(MonitorBaseline baseline, bool connected) {
    const std::string id = baseline.display.id;
    if ((unkept_.contains(id) || !ownsMonitors()) && !baseline.changed) {
        // Never changed, since nothing is changed before its original is safe; and a set now
        // would overrule the journal's owner.
        co_return std::nullopt;
    }
    if (baseline.refused) {
        // Every set was refused: it still has its original, so there is nothing to restore.
        co_await forgetOriginal(id, baseline.brightness);
        co_return std::nullopt;
    }
    if (!connected) {
        co_return QCoreApplication::translate("MonitorController", "%1 disconnected")
            .arg(text(baseline.display.name));
    }
    const auto restored = co_await callBrightness(baseline.display, baseline.brightness);
    if (!restored.value) {
        setDisplayError(id, restored.error);
        co_return text(baseline.display.name);
    }
    setBrightnessLevel(id, *restored.value);
    co_await forgetOriginal(id, baseline.brightness);
    co_return std::nullopt;
}

QCoro::Task<> MonitorController::setEnabled(std::string id, bool enabled) {
    const bool connected = std::any_of(displays_.begin(), displays_.end(),
                                       [&](const DisplayChoice& display) { return display.id == id; });
    if (togglingDisplays_.contains(id) || restoring_ || !connected) {
        co_return;
    }
    auto disabled = disabledDisplays_;
    if (enabled) {
        disabled.erase(id);
    } else {
        disabled.insert(id);
    }
    setDisabledDisplays(std::move(disabled));
    if (enabled) {
        co_return;
    }

    auto toggling = togglingDisplays_;
    toggling.insert(id);
    setTogglingDisplays(std::move(toggling));
    co_await idle();
    // Under the user's hand from now on: nothing it does is a wish about the room.
    handLevels_.erase(id);
    lastRead_.erase(id);
    Q_EMIT curvesChanged();
    if (auto node = baselines_.extract(id); node && node.mapped().refused) {
        // Still at its original: nothing to send.
        co_await forgetOriginal(id, node.mapped().brightness);
        removeDisplayError(id);
    } else if (node) {
        const auto restored = co_await callBrightness(node.mapped().display, node.mapped().brightness);
        if (restored.value) {
            setBrightnessLevel(id, *restored.value);
            removeDisplayError(id);
            co_await forgetOriginal(id, node.mapped().brightness);
        } else {
            setDisplayError(id, "Control is off, but restoring brightness failed: " + restored.error);
        }
    }
    scheduleRetry();
    toggling = togglingDisplays_;
    toggling.erase(id);
    setTogglingDisplays(std::move(toggling));

    const bool noneEnabled =
        std::all_of(displays_.begin(), displays_.end(),
                    [&](const DisplayChoice& display) { return disabledDisplays_.contains(display.id); });
    Q_EMIT switchedOff(noneEnabled);
}

void MonitorController::restoreBeforeExit() {
    if (baselines_.empty()) {
        return;
    }
    std::set<std::string> connected;
    // Asked of the service directly, without the change signals refreshDisplays() could send from
    // an object being destroyed.
    for (const auto& display : services_.connectedDisplays()) {
        connected.insert(display.id);
    }
    // One call per monitor at once, each bounded by the bridge's own time limit.
    std::vector<std::future<void>> restores;
    for (const auto& entry : baselines_) {
        // The same order of cases as in restoreOne(), without coroutines because the destructor
        // has to block until the work is done.
        if ((unkept_.contains(entry.first) || !ownsMonitors()) && !entry.second.changed) {
            continue;
        }
        if (entry.second.refused) {
            // It still has its original; left on record, the next start would report an unexpected stop.
            try {
                if (services_.journal) {
                    services_.journal->forget(entry.first, entry.second.brightness);
                }
            } catch (const std::exception& error) {
                qWarning("%s", error.what());
            }
            continue;
        }
        // Left on record, so that a later run can give the original back.
        if (!connected.contains(entry.first)) {
            continue;
        }
        // Each thread owns copies of all it uses, which is why the table can be cleared below
        // while they still run.
        restores.push_back(
            std::async(std::launch::async, [bridge = services_.brightness, journal = services_.journal,
                                            baseline = entry.second] {
                try {
                    bridge(baseline.display, baseline.brightness);
                } catch (const std::exception& error) {
                    qWarning("Could not restore %s: %s", baseline.display.name.c_str(), error.what());
                    // Leaves before forget(), so the original of a monitor that could not be
                    // restored stays on record.
                    return;
                }
                try {
                    if (journal) {
                        journal->forget(baseline.display.id, baseline.brightness);
                    }
                } catch (const std::exception& error) {
                    // Restored all the same; the next start sets the same value again.
                    qWarning("%s", error.what());
                }
            }));
    }
    baselines_.clear();
    for (auto& restore : restores) {
        restore.wait();
    }
}

} // namespace lightwren
