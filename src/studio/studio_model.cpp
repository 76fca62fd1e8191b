/*
 * Holds the settings, camera choice, readings and banner message that the window binds to, and
 * forwards the session's and the monitors' signals as its own. Setters change the member, pass the
 * value on where the monitors need it, emit, and then save; a failed save becomes a banner
 * message. A start hands the session a snapshot of the settings, and readings come back through
 * the hooks. A stop is complete only when the session has ended and no monitor is still being
 * switched, so two places can run the stop action.
 */
#include "studio/studio_model.h"

#include "curve/curve_book.h"
#include "platform/camera/camera_service.h"
#include "platform/utf8_text.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lightwren {

namespace {

constexpr const char* organizationName = "lightwren";
constexpr const char* applicationName = "lightwren";
constexpr const char* displaySmokeStoreName = "local.tamsel.lightwren.display-smoke";

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A list of strings as the store gives it back. An INI store hands a one-element list back as a
// plain string, so that counts as a list of one.
std::optional<std::set<std::string>> storedStringSet(const QVariant& value) {
    std::set<std::string> result;
    switch (value.typeId()) {
    case QMetaType::QStringList:
        for (const auto& item : value.toStringList()) {
            result.insert(item.toStdString());
        }
        return result;
    case QMetaType::QString:
        result.insert(value.toString().toStdString());
        return result;
    case QMetaType::QVariantList:
        for (const auto& item : value.toList()) {
            // One item that is not a string rejects the whole list, rather than keeping a part of
            // it.
            if (item.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            result.insert(item.toString().toStdString());
        }
        return result;
    // A key that was never stored arrives here as an invalid QVariant; the constructor then leaves
    // the monitors' own set of disabled displays alone.
    default:
        return std::nullopt;
    }
}

StudioServices completed(StudioServices services) {
    if (!services.clock) {
        services.clock = systemClock();
    }
    // A camera source that cannot be used has no permission to tell, and must not end the window.
    if (services.cameraPermission) {
        // The lambda takes over the original function before it replaces it, so the wrapper calls
        // that function and not itself.
        services.cameraPermission = [read = std::move(services.cameraPermission)]() -> std::string {
            try {
                return read();
            } catch (const std::exception&) {
                return "unknown";
            }
        };
    }
    return services;
}

// The cameras as the service lists them, or why it cannot.
std::vector<CameraChoice> listCameras(const StudioServices& services,
                                      std::optional<CameraSourceProblem>& problem) {
    // Cleared first so that a listing that succeeds also removes the problem left by an earlier
    // one.
    problem.reset();
    try {
        return services.cameras();
    } catch (const camera::CameraSourceError& error) {
        problem = CameraSourceProblem{text(validUtf8(error.source())), text(validUtf8(error.problem()))};
    } catch (const std::exception& error) {
        problem = CameraSourceProblem{QString(), text(validUtf8(error.what()))};
    }
    return {};
}

MonitorServices monitorServices(const StudioServices& services) {
    return {services.connectedDisplays, services.brightness, services.clock, services.journal,
            services.curves};
}

} // namespace

// Members initialise in the order the header declares them. The services are completed first
// because the monitors are given the clock from them, and kept_ needs preferences_ in place. The
// session comes last, as it takes the monitors and hooks that reach into the other members.
StudioModel::StudioModel(StudioServices services, std::shared_ptr<QSettings> preferences,
                         std::shared_ptr<QSettings> standardPreferences, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))), preferences_(std::move(preferences)),
      standardPreferences_(std::move(standardPreferences)), kept_(preferences_),
      monitors_(monitorServices(services_)), session_(services_, monitors_, sessionHooks()) {
    // Stored values go straight into the members: the setters would emit and write each value back
    // to the store it came from.
    interval_ = kept_.interval();
    sessionMinutes_ = kept_.sessionMinutes();
    readLessOften_ = kept_.readLessOften();
    mainsFrequency_ = kept_.mainsFrequency();
    minimumBrightness_ = kept_.minimumBrightness();
    maximumBrightness_ = kept_.maximumBrightness();
    // No camera is chosen yet, so this range carries the default calibration; refreshCameras()
    // below brings in the chosen camera's own.
    monitors_.setRange(brightnessRange());
    learnFromChanges_ = kept_.learnFromChanges();
    monitors_.setLearning(learnFromChanges_);
    // Done before storeDisabledDisplays is connected, so loading the set does not save it again.
    if (auto stored = storedStringSet(preferences_->value(QStringLiteral("disabledDisplays")))) {
        monitors_.setDisabledDisplays(std::move(*stored));
    }

    connect(&session_, &SessionRunner::runningChanged, this, &StudioModel::runningChanged);
    connect(&session_, &SessionRunner::capturingChanged, this, &StudioModel::capturingChanged);
    connect(&session_, &SessionRunner::stoppingChanged, this, &StudioModel::stoppingChanged);
    connect(&session_, &SessionRunner::awaitingPermissionChanged, this,
            &StudioModel::awaitingPermissionChanged);
    connect(&session_, &SessionRunner::nextSampleChanged, this, &StudioModel::nextSampleChanged);
    connect(&session_, &SessionRunner::troubleChanged, this, &StudioModel::readingTroubleChanged);
    connect(&monitors_, &MonitorController::displaysChanged, this, &StudioModel::displaysChanged);
    connect(&monitors_, &MonitorController::disabledDisplaysChanged, this,
            &StudioModel::disabledDisplaysChanged);
    connect(&monitors_, &MonitorController::disabledDisplaysChanged, this,
            &StudioModel::storeDisabledDisplays);
    connect(&monitors_, &MonitorController::togglingDisplaysChanged, this,
            &StudioModel::togglingDisplaysChanged);
    connect(&monitors_, &MonitorController::brightnessLevelsChanged, this,
            &StudioModel::brightnessLevelsChanged);
    connect(&monitors_, &MonitorController::displayErrorsChanged, this, &StudioModel::displayErrorsChanged);
    connect(&monitors_, &MonitorController::controlStatusChanged, this, &StudioModel::controlStatusChanged);
    connect(&monitors_, &MonitorController::restoringChanged, this, &StudioModel::restoringBrightnessChanged);
    connect(&monitors_, &MonitorController::message, this,
            [this](const StudioMessage& text) { setMessage(text); });
    connect(&monitors_, &MonitorController::switchedOff, this, &StudioModel::switchedOff);
    connect(&monitors_, &MonitorController::curvesChanged, this, &StudioModel::curvesChanged);
    // No property names curvesChanged as its notify signal, so the loop below would miss it.
    connect(this, &StudioModel::curvesChanged, this, &StudioModel::stateChanged);
    connect(&monitors_, &MonitorController::restoreFailureResolved, this, [this] {
        // Only the restore failure is withdrawn; a different message that has replaced it in the
        // meantime stays.
        if (message_ && message_->kind == StudioMessage::Kind::RestoreFailed) {
            setMessage(std::nullopt);
        }
    });

    // Every property's change may change a derived value.
    const QMetaObject* meta = metaObject();
    const QMetaMethod derived = QMetaMethod::fromSignal(&StudioModel::stateChanged);
    // Starting at propertyOffset() leaves out the properties inherited from QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaMethod signal = meta->property(i).notifySignal();
        // Derived properties notify with stateChanged itself; connecting that signal to itself
        // would recurse without end.
        if (signal.isValid() && signal != derived) {
            connect(this, signal, this, derived);
        }
    }

    calibrationExpiry_.setSingleShot(true);
    // A coarse timer may fire up to 5% early, when the views would read the derived values again
    // and still find the reading fresh enough.
    calibrationExpiry_.setTimerType(Qt::PreciseTimer);
    // A reading grows too old without any property changing, so the timer has to announce it.
    connect(&calibrationExpiry_, &QTimer::timeout, this, &StudioModel::stateChanged);
    connect(this, &StudioModel::readingsChanged, this, &StudioModel::scheduleCalibrationExpiry);
    connect(this, &StudioModel::intervalChanged, this, &StudioModel::scheduleCalibrationExpiry);

    cameraPermission_ = text(services_.cameraPermission());
    refreshCameras();
    refreshDisplays();
    // Comes last: choosing a camera in refreshCameras() clears the banner and would wipe a message
    // raised by the recovery.
    monitors_.recoverFromJournal();
}

StudioModel::~StudioModel() = default;

SessionHooks StudioModel::sessionHooks() {
    return {
        .hasMessage = [this] { return message_.has_value(); },
        .showMessage = [this](const StudioMessage& value) { setMessage(value); },
        .permissionRead = [this](const std::string& permission) { setCameraPermission(text(permission)); },
        .addReading = [this](LightReading reading) { appendReading(std::move(reading)); },
        .ended =
            [this] {
                // With a monitor still being switched, the stop action has to wait; switchedOff()
                // runs it once the last switch is through.
                if (togglingDisplays().empty()) {
                    runOnStopped();
                }
            },
    };
}

// Has to be handed to the monitors again whenever one of its three parts changes, as the setters
// for the calibration and both limits do.
BrightnessRange StudioModel::brightnessRange() const {
    return {calibration_, minimumBrightness_, maximumBrightness_};
}

std::shared_ptr<QSettings> StudioModel::standardStore() {
    return std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromLatin1(organizationName),
                                       QString::fromLatin1(applicationName));
}

std::shared_ptr<QSettings> StudioModel::preferencesFor(const QStringList& arguments) {
    if (!arguments.contains(QStringLiteral("--display-smoke"))) {
        return standardStore();
    }
    auto store = std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QString::fromLatin1(organizationName),
                                             QString::fromLatin1(displaySmokeStoreName));
    // Emptied and synced at once, so values from an earlier check are gone from the disk too
    // before anyone reads the store.
    store->clear();
    store->sync();
    // Nothing learned by an earlier check may steer this one.
    std::error_code ignored;
    // The error_code overload does not throw, and a file that is not there is no error. Call this
    // before the curves are loaded, or old ones may already be in memory.
    std::filesystem::remove(curvesFor(arguments), ignored);
    return store;
}

std::shared_ptr<RestoreJournal> StudioModel::journalFor(const QStringList& arguments) {
    if (!arguments.contains(QStringLiteral("--display-smoke"))) {
        return std::make_shared<RestoreJournal>(RestoreJournal::standardFile());
    }
    // Opened only to learn where its file lies; the journal goes into the same directory. Unlike
    // the store and the curves, the journal is not removed by preferencesFor(), so entries left by
    // an interrupted check can still be recovered.
    const QSettings store(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(organizationName),
                          QString::fromLatin1(displaySmokeStoreName));
    const QFileInfo settings(store.fileName());
    return std::make_shared<RestoreJournal>((settings.dir().filesystemAbsolutePath() /
                                             (std::string(displaySmokeStoreName) + ".restore-journal.json")));
}

std::filesystem::path StudioModel::curvesFor(const QStringList& arguments) {
    if (!arguments.contains(QStringLiteral("--display-smoke"))) {
        return CurveBook::standardFile();
    }
    // Again opened just for its path. preferencesFor() deletes the file named here, so the
    // self-check must never be given the user's path.
    const QSettings store(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(organizationName),
                          QString::fromLatin1(displaySmokeStoreName));
    return QFileInfo(store.fileName()).dir().filesystemAbsolutePath() /
           (std::string(displaySmokeStoreName) + ".brightness-curves.json");
}

// ---- state ----

void StudioModel::setPage(const QString& page) {
    // An equal value ends here, as in the other setters, so a two-way binding cannot loop and
    // stateChanged is not raised for nothing.
    if (page_ != page) {
        page_ = page;
        Q_EMIT pageChanged();
    }
}

void StudioModel::setCameraID(const QString& cameraID) {
    if (cameraID_ == cameraID) {
        return;
    }
    cameraID_ = cameraID;
    monitors_.setCamera(cameraID_.toStdString());
    // Listeners called directly from this signal still see the previous camera's readings and
    // calibration, which are replaced just below.
    Q_EMIT cameraIDChanged();
    setReadings({});
    // Each camera sees the room its own way: its own calibration, or none.
    setCalibration(kept_.calibration(cameraID_));
    // Must stay ahead of checkSaved(), or it would clear the message about a failed save.
    setMessage(std::nullopt);
    // A fallback picked by refreshCameras() is stored too, and so replaces the camera remembered
    // before.
    preferences_->setValue(QStringLiteral("cameraID"), cameraID_);
    // Writes now instead of at some later moment, so that status() below can tell whether this
    // change reached the file.
    preferences_->sync();
    checkSaved(preferences_->status() == QSettings::NoError, *preferences_);
}

void StudioModel::setLearnFromChanges(bool on) {
    if (learnFromChanges_ != on) {
        learnFromChanges_ = on;
        monitors_.setLearning(on);
        Q_EMIT learnFromChangesChanged();
        checkSaved(kept_.setLearnFromChanges(on), *preferences_);
    }
}

void StudioModel::forgetLearned(const QString& id) {
    monitors_.forgetLearned(id.toStdString());
}

void StudioModel::setInterval(int seconds) {
    // A running session is not told: start() hands it the interval. The change does move the
    // calibration expiry, through intervalChanged.
    if (interval_ != seconds) {
        interval_ = seconds;
        Q_EMIT intervalChanged();
        checkSaved(kept_.setInterval(seconds), *preferences_);
    }
}

void StudioModel::setSessionMinutes(int minutes) {
    if (sessionMinutes_ != minutes) {
        sessionMinutes_ = minutes;
        Q_EMIT sessionMinutesChanged();
        checkSaved(kept_.setSessionMinutes(minutes), *preferences_);
    }
}

void StudioModel::setReadLessOften(bool on) {
    if (readLessOften_ != on) {
        readLessOften_ = on;
        Q_EMIT readLessOftenChanged();
        checkSaved(kept_.setReadLessOften(on), *preferences_);
    }
}

void StudioModel::setMainsFrequency(int hz) {
    // Other values are dropped without a signal: 55 leaves a stored 50 as it is.
    if ((hz == 50 || hz == 60) && mainsFrequency_ != hz) {
        mainsFrequency_ = hz;
        Q_EMIT mainsFrequencyChanged();
        checkSaved(kept_.setMainsFrequency(hz), *preferences_);
    }
}

void StudioModel::setMinimumBrightness(double percent) {
    if (minimumBrightness_ != percent) {
        minimumBrightness_ = percent;
        // The monitors get the new limit before the signal, so a listener does not find them
        // working with the old range.
        monitors_.setRange(brightnessRange());
        Q_EMIT minimumBrightnessChanged();
        // The store takes both limits as a pair, so the unchanged maximum is written along with
        // the minimum.
        checkSaved(kept_.setBrightnessRange(minimumBrightness_, maximumBrightness_), *preferences_);
    }
}

void StudioModel::setMaximumBrightness(double percent) {
    if (maximumBrightness_ != percent) {
        maximumBrightness_ = percent;
        monitors_.setRange(brightnessRange());
        Q_EMIT maximumBrightnessChanged();
        checkSaved(kept_.setBrightnessRange(minimumBrightness_, maximumBrightness_), *preferences_);
    }
}

void StudioModel::checkSaved(bool saved, const QSettings& store) {
    // The new value stays in effect in memory even when it was not saved. The store is passed in
    // because either of two files may be the one that failed.
    if (!saved) {
        setMessage(StudioMessage{StudioMessage::Kind::PreferencesUnsaved, {store.fileName()}, {}});
    }
}

void StudioModel::setTestAppearance(const QString& appearance) {
    // The comparison is case-sensitive, so "Dark" counts as no choice, just like any unknown word.
    const QString value = appearance == QStringLiteral("light") || appearance == QStringLiteral("dark")
                              ? appearance
                              : QString();
    if (testAppearance_ != value) {
        testAppearance_ = value;
        Q_EMIT testAppearanceChanged();
    }
}

void StudioModel::setAutoBrightness(bool on) {
    // Unlike the other switches this one is neither saved nor loaded, so it is on again at every
    // launch.
    if (autoBrightness_ != on) {
        autoBrightness_ = on;
        Q_EMIT autoBrightnessChanged();
    }
}

bool StudioModel::showMenuBar() const {
    // Read from the store on each call, with no member to keep in step. A missing key gives an
    // invalid QVariant, which ends up as false.
    const QVariant value = standardPreferences_->value(QStringLiteral("showMenuBar"));
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // An INI store gives booleans back as text.
    return value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("true");
}

void StudioModel::setShowMenuBar(bool shown) {
    // A missing key already reads as false, so hiding a menu bar that was never shown writes
    // nothing.
    if (showMenuBar() == shown) {
        return;
    }
    standardPreferences_->setValue(QStringLiteral("showMenuBar"), shown);
    standardPreferences_->sync();
    Q_EMIT showMenuBarChanged();
    checkSaved(standardPreferences_->status() == QSettings::NoError, *standardPreferences_);
}

void StudioModel::setMessage(std::optional<StudioMessage> value) {
    // There is room for one message: a new one replaces the old, and nullopt clears it. Repeating
    // an equal message, with the same kind, subjects, details and count, emits nothing.
    if (message_ != value) {
        message_ = std::move(value);
        Q_EMIT messageChanged();
    }
}

void StudioModel::setCameraPermission(const QString& value) {
    if (cameraPermission_ != value) {
        cameraPermission_ = value;
        Q_EMIT cameraPermissionChanged();
    }
}

void StudioModel::setCalibration(const LightCalibration& value) {
    if (!(calibration_ == value)) {
        calibration_ = value;
        // The calibration is part of the range, so the monitors need the range again although
        // neither limit moved.
        monitors_.setRange(brightnessRange());
        Q_EMIT calibrationChanged();
    }
}

void StudioModel::setSavedNotice(const QString& value) {
    if (savedNotice_ != value) {
        savedNotice_ = value;
        Q_EMIT savedNoticeChanged();
    }
}

void StudioModel::setReadings(std::vector<LightReading> value) {
    if (readings_ != value) {
        readings_ = std::move(value);
        Q_EMIT readingsChanged();
    }
}

void StudioModel::storeDisabledDisplays() {
    // std::set keeps them in ascending order already.
    preferences_->setValue(QStringLiteral("disabledDisplays"), disabledDisplaysValue());
    preferences_->sync();
    checkSaved(preferences_->status() == QSettings::NoError, *preferences_);
}

// ---- cameras ----

void StudioModel::refreshCameras() {
    // Picking another camera clears the readings and the calibration, which must not happen under
    // a running session.
    if (running()) {
        return;
    }
    std::optional<CameraSourceProblem> problem;
    std::vector<CameraChoice> cameras = listCameras(services_, problem);
    if (cameraSourceProblem_ != problem) {
        cameraSourceProblem_ = std::move(problem);
        Q_EMIT cameraSourceProblemChanged();
    }
    for (auto& camera : cameras) {
        // Cleaned before the comparison below, because devices_ holds cleaned names; a name with
        // invalid bytes would otherwise look like a change on every refresh. The id stays as the
        // service gave it.
        camera.name = validUtf8(camera.name);
    }
    if (devices_ != cameras) {
        devices_ = std::move(cameras);
        Q_EMIT devicesChanged();
    }
    const QVariant stored = preferences_->value(QStringLiteral("cameraID"));
    // The stored choice wins over the current one. With "cam2" stored, a list of cam1 and cam2
    // picks cam2, a list of cam1 and cam3 falls back to cam1, and an empty list leaves no camera
    // chosen.
    const QString preferred = stored.typeId() == QMetaType::QString ? stored.toString() : cameraID_;
    QString chosen;
    const auto match = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const CameraChoice& choice) { return text(choice.id) == preferred; });
    if (match != devices_.end()) {
        chosen = preferred;
    } else if (!devices_.empty()) {
        chosen = text(devices_.front().id);
    }
    setCameraID(chosen);
    // Read on every refresh, even when the camera stayed the same, since access can be granted or
    // withdrawn in between.
    setCameraPermission(text(services_.cameraPermission()));
}

void StudioModel::openCameraSettings() {
    if (services_.openCameraSettings) {
        services_.openCameraSettings();
    }
}

// ---- session ----

void StudioModel::start() {
    // Refreshed first, so that canStart() is asked with the current list of monitors in place.
    refreshDisplays();
    if (!canStart()) {
        return;
    }
    const auto chosen = camera();
    if (!chosen) {
        return;
    }
    // No minutes: the session runs until it is stopped.
    const double seconds =
        sessionMinutes_ > 0 ? sessionMinutes_ * 60.0 : std::numeric_limits<double>::infinity();
    // The session gets the values as they are now: 15 minutes become 900 seconds, and 0 or less
    // becomes infinity. Later changes to these settings count from the next start.
    session_.start(
        {*chosen, static_cast<double>(interval_), seconds, autoBrightness_, readLessOften_, mainsFrequency_});
    setMessage(std::nullopt);
    setSavedNotice(QString());
    // Follows the clearing of the banner, so that a message raised while the monitors begin is not
    // wiped.
    monitors_.beginSession();
}

void StudioModel::requestStop() {
    session_.requestStop();
}

void StudioModel::appendReading(LightReading reading) {
    readings_.push_back(std::move(reading));
    // Drops the oldest readings beyond the limit: at 361 the first one goes. With a steady
    // interval of 5 seconds, 360 readings cover 30 minutes.
    if (readings_.size() > maximumReadings) {
        readings_.erase(readings_.begin(),
                        readings_.begin() + static_cast<std::ptrdiff_t>(readings_.size() - maximumReadings));
    }
    Q_EMIT readingsChanged();
}

void StudioModel::runOnStopped() {
    // Empty unless someone waits for a stop. The action stays set after it has run, so it runs
    // again after a later stop.
    if (onStopped_) {
        // A copy: the action may replace itself.
        auto action = onStopped_;
        action();
    }
}

// ---- displays ----

void StudioModel::refreshDisplays() {
    monitors_.refreshDisplays();
}

void StudioModel::displaysChangedOutside() {
    // The list is brought up to date before the retry, so a monitor that has just come back can be
    // found.
    refreshDisplays();
    monitors_.retryRestores();
}

void StudioModel::switchDisplay(const QString& id, bool enabled) {
    // Dropping a QCoro task does not cancel it: the switch runs on by itself, and views follow it
    // through togglingDisplays and disabledDisplays.
    auto detached = setDisplayEnabled(id.toStdString(), enabled);
}

void StudioModel::switchedOff(bool noneEnabled) {
    // The session has nothing left to drive once the last enabled monitor is off.
    if (running() && noneEnabled) {
        requestStop();
    }
    // Asked anew after the stop request. If the session is still winding down, its ended hook runs
    // the action later; if it ended while this monitor was being switched, the hook held back and
    // the action runs here.
    if (!running() && togglingDisplays().empty()) {
        runOnStopped();
    }
}

} // namespace lightwren
