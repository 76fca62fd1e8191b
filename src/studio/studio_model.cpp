#include "studio/studio_model.h"

#include "platform/utf8_text.h"
#include "studio/readings_export.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lightwren {

namespace {

constexpr const char* organizationName = "lightwren";
constexpr const char* applicationName = "lightwren";
constexpr const char* displaySmokeStoreName = "local.tamsel.lightwren.display-smoke";

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QDateTime dateTimeOf(double secondsSinceReferenceDate) {
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((secondsSinceReferenceDate + referenceDateOffset) * 1000.0)),
        Qt::UTC);
}

QVariantMap readingValue(const LightReading& reading) {
    return {{QStringLiteral("id"), text(reading.id)},
            {QStringLiteral("date"), dateTimeOf(reading.date)},
            {QStringLiteral("luma"), reading.luma},
            {QStringLiteral("cpu"), reading.cpu},
            {QStringLiteral("peakMemory"), reading.peakMemory},
            {QStringLiteral("format"), text(reading.format)},
            {QStringLiteral("width"), reading.width},
            {QStringLiteral("height"), reading.height}};
}

QVariantMap cameraChoiceValue(const CameraChoice& choice) {
    return {{QStringLiteral("id"), text(choice.id)},
            {QStringLiteral("name"), text(choice.name)},
            {QStringLiteral("exposureLock"), choice.exposureLock},
            {QStringLiteral("busy"), choice.busy}};
}

QStringList listOf(const std::set<std::string>& values) {
    QStringList list;
    for (const auto& value : values) {
        list.append(text(value));
    }
    return list;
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
            if (item.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            result.insert(item.toString().toStdString());
        }
        return result;
    default:
        return std::nullopt;
    }
}

} // namespace

StudioModel::StudioModel(StudioServices services, std::shared_ptr<QSettings> preferences,
                         std::shared_ptr<QSettings> standardPreferences, QObject* parent)
    : QObject(parent), services_(std::move(services)), preferences_(std::move(preferences)),
      standardPreferences_(std::move(standardPreferences)) {
    if (!services_.clock) {
        services_.clock = systemClock();
    }
    pool_.setMaxThreadCount(8);
    pool_.setThreadPriority(QThread::LowPriority);

    // Every property's change may change a derived value.
    const QMetaObject* meta = metaObject();
    const QMetaMethod derived = QMetaMethod::fromSignal(&StudioModel::stateChanged);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaMethod signal = meta->property(i).notifySignal();
        if (signal.isValid() && signal != derived) {
            connect(this, signal, this, derived);
        }
    }

    calibrationExpiry_.setSingleShot(true);
    calibrationExpiry_.setTimerType(Qt::PreciseTimer);
    connect(&calibrationExpiry_, &QTimer::timeout, this, &StudioModel::stateChanged);
    connect(this, &StudioModel::readingsChanged, this, &StudioModel::scheduleCalibrationExpiry);
    connect(this, &StudioModel::intervalChanged, this, &StudioModel::scheduleCalibrationExpiry);

    cameraPermission_ = text(services_.cameraPermission());
    if (auto stored = storedStringSet(preferences_->value(QStringLiteral("disabledDisplays")))) {
        disabledDisplays_ = std::move(*stored);
    }
    refreshCameras();
    refreshDisplays();
}

StudioModel::~StudioModel() {
    // Background calls post their results to this object; none may still be running when it goes.
    pool_.waitForDone();
    restoreMonitorsBeforeExit();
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
    store->clear();
    store->sync();
    return store;
}

// ---- state ----

void StudioModel::setPage(const QString& page) {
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
    Q_EMIT cameraIDChanged();
    setReadings({});
    setCalibration({});
    setMessage(std::nullopt);
    preferences_->setValue(QStringLiteral("cameraID"), cameraID_);
    preferences_->sync();
}

void StudioModel::setInterval(int seconds) {
    if (interval_ != seconds) {
        interval_ = seconds;
        Q_EMIT intervalChanged();
    }
}

void StudioModel::setSessionMinutes(int minutes) {
    if (sessionMinutes_ != minutes) {
        sessionMinutes_ = minutes;
        Q_EMIT sessionMinutesChanged();
    }
}

void StudioModel::setMinimumBrightness(double percent) {
    if (minimumBrightness_ != percent) {
        minimumBrightness_ = percent;
        Q_EMIT minimumBrightnessChanged();
    }
}

void StudioModel::setMaximumBrightness(double percent) {
    if (maximumBrightness_ != percent) {
        maximumBrightness_ = percent;
        Q_EMIT maximumBrightnessChanged();
    }
}

void StudioModel::setTestAppearance(const QString& appearance) {
    const QString value = appearance == QStringLiteral("light") || appearance == QStringLiteral("dark")
                              ? appearance
                              : QString();
    if (testAppearance_ != value) {
        testAppearance_ = value;
        Q_EMIT testAppearanceChanged();
    }
}

void StudioModel::setAutoBrightness(bool on) {
    if (autoBrightness_ != on) {
        autoBrightness_ = on;
        Q_EMIT autoBrightnessChanged();
    }
}

bool StudioModel::showMenuBar() const {
    const QVariant value = standardPreferences_->value(QStringLiteral("showMenuBar"));
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // An INI store gives booleans back as text.
    return value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("true");
}

void StudioModel::setShowMenuBar(bool shown) {
    if (showMenuBar() == shown) {
        return;
    }
    standardPreferences_->setValue(QStringLiteral("showMenuBar"), shown);
    standardPreferences_->sync();
    Q_EMIT showMenuBarChanged();
}

void StudioModel::setRunning(bool value) {
    if (running_ != value) {
        running_ = value;
        Q_EMIT runningChanged();
    }
}

void StudioModel::setCapturing(bool value) {
    if (capturing_ != value) {
        capturing_ = value;
        Q_EMIT capturingChanged();
    }
}

void StudioModel::setStopping(bool value) {
    if (stopping_ != value) {
        stopping_ = value;
        Q_EMIT stoppingChanged();
    }
}

void StudioModel::setAwaitingPermission(bool value) {
    if (awaitingPermission_ != value) {
        awaitingPermission_ = value;
        Q_EMIT awaitingPermissionChanged();
    }
}

void StudioModel::setNextSample(std::optional<double> value) {
    if (nextSample_ != value) {
        nextSample_ = value;
        Q_EMIT nextSampleChanged();
    }
}

void StudioModel::setMessage(std::optional<QString> value) {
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

void StudioModel::setDisplays(std::vector<DisplayChoice> value) {
    if (displays_ != value) {
        displays_ = std::move(value);
        Q_EMIT displaysChanged();
    }
}

void StudioModel::setDisabledDisplays(std::set<std::string> value) {
    if (disabledDisplays_ != value) {
        disabledDisplays_ = std::move(value);
        Q_EMIT disabledDisplaysChanged();
    }
}

void StudioModel::setTogglingDisplays(std::set<std::string> value) {
    if (togglingDisplays_ != value) {
        togglingDisplays_ = std::move(value);
        Q_EMIT togglingDisplaysChanged();
    }
}

void StudioModel::setBrightnessLevels(std::map<std::string, double> value) {
    if (brightnessLevels_ != value) {
        brightnessLevels_ = std::move(value);
        Q_EMIT brightnessLevelsChanged();
    }
}

void StudioModel::setDisplayErrors(std::map<std::string, std::string> value) {
    if (displayErrors_ != value) {
        displayErrors_ = std::move(value);
        Q_EMIT displayErrorsChanged();
    }
}

void StudioModel::setBrightnessLevel(const std::string& id, double level) {
    levelsThisSession_.insert(id);
    auto levels = brightnessLevels_;
    levels[id] = level;
    setBrightnessLevels(std::move(levels));
}

void StudioModel::setDisplayError(const std::string& id, const std::string& error) {
    auto errors = displayErrors_;
    errors[id] = error;
    setDisplayErrors(std::move(errors));
}

void StudioModel::removeDisplayError(const std::string& id) {
    if (displayErrors_.contains(id)) {
        auto errors = displayErrors_;
        errors.erase(id);
        setDisplayErrors(std::move(errors));
    }
}

void StudioModel::setControlStatus(const QString& value) {
    if (controlStatus_ != value) {
        controlStatus_ = value;
        Q_EMIT controlStatusChanged();
    }
}

void StudioModel::setRestoringBrightness(bool value) {
    if (restoringBrightness_ != value) {
        restoringBrightness_ = value;
        Q_EMIT restoringBrightnessChanged();
    }
}

void StudioModel::storeDisabledDisplays() {
    // std::set keeps them in ascending order already.
    preferences_->setValue(QStringLiteral("disabledDisplays"), listOf(disabledDisplays_));
    preferences_->sync();
}

// ---- cameras ----

void StudioModel::refreshCameras() {
    if (running_) {
        return;
    }
    std::vector<CameraChoice> cameras = services_.cameras();
    for (auto& camera : cameras) {
        camera.name = validUtf8(camera.name);
    }
    if (devices_ != cameras) {
        devices_ = std::move(cameras);
        Q_EMIT devicesChanged();
    }
    const QVariant stored = preferences_->value(QStringLiteral("cameraID"));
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
    setCameraPermission(text(services_.cameraPermission()));
}

void StudioModel::openCameraSettings() {
    if (services_.openCameraSettings) {
        services_.openCameraSettings();
    }
}

// ---- derived ----

std::optional<LightReading> StudioModel::latest() const {
    if (readings_.empty()) {
        return std::nullopt;
    }
    return readings_.back();
}

std::optional<CameraChoice> StudioModel::camera() const {
    for (const auto& choice : devices_) {
        if (text(choice.id) == cameraID_) {
            return choice;
        }
    }
    return std::nullopt;
}

bool StudioModel::canStart() const {
    if (running_ || !togglingDisplays_.empty() || restoringBrightness_) {
        return false;
    }
    const auto chosen = camera();
    if (!chosen || chosen->busy) {
        return false;
    }
    if (!autoBrightness_) {
        return true;
    }
    if (!services_.brightnessToolInstalled()) {
        return false;
    }
    return std::any_of(displays_.begin(), displays_.end(),
                       [&](const DisplayChoice& display) { return !disabledDisplays_.contains(display.id); });
}

QString StudioModel::status() const {
    if (restoringBrightness_) {
        return QStringLiteral("Restoring brightness");
    }
    if (stopping_) {
        return QStringLiteral("Finishing capture");
    }
    if (awaitingPermission_) {
        return QStringLiteral("Waiting for permission");
    }
    if (capturing_) {
        return QStringLiteral("Reading your room");
    }
    if (running_) {
        return QStringLiteral("Camera resting");
    }
    if (message_) {
        return QStringLiteral("Needs attention");
    }
    if (!readings_.empty()) {
        return QStringLiteral("Session paused");
    }
    return QStringLiteral("Ready when you are");
}

QString StudioModel::statusSymbol() const {
    if (message_) {
        return QStringLiteral("exclamationmark.circle");
    }
    if (!running_) {
        return QStringLiteral("pause.circle");
    }
    if (capturing_) {
        return QStringLiteral("camera.fill");
    }
    return QStringLiteral("leaf");
}

QString StudioModel::sessionActionLabel() const {
    if (stopping_) {
        return QStringLiteral("Stopping…");
    }
    if (running_) {
        return QStringLiteral("Stop");
    }
    if (autoBrightness_) {
        return QStringLiteral("Start Auto Brightness");
    }
    return QStringLiteral("Start Sensor Test");
}

// ---- calibration ----

bool StudioModel::canCalibrate() const {
    if (readings_.empty()) {
        return false;
    }
    return services_.clock->now() - readings_.back().date < interval_ + 15.0;
}

void StudioModel::scheduleCalibrationExpiry() {
    calibrationExpiry_.stop();
    if (readings_.empty()) {
        return;
    }
    const double remaining = readings_.back().date + interval_ + 15.0 - services_.clock->now();
    if (remaining > 0) {
        calibrationExpiry_.start(
            static_cast<int>(std::min(std::ceil(remaining * 1000.0), 24.0 * 3600 * 1000)));
    }
}

void StudioModel::markCalibration(bool bright) {
    if (!canCalibrate()) {
        return;
    }
    LightCalibration marked = calibration_;
    (bright ? marked.bright : marked.dim) = readings_.back().luma;
    setCalibration(marked);
}

std::optional<double> StudioModel::previewBrightness() const {
    if (readings_.empty()) {
        return std::nullopt;
    }
    return calibration_.target(readings_.back().luma, minimumBrightness_, maximumBrightness_);
}

// ---- export and clear ----

void StudioModel::exportReadings() {
    if (readings_.empty() || !services_.chooseExportLocation) {
        return;
    }
    const auto location = services_.chooseExportLocation(suggestedExportName(services_.clock->now()));
    if (!location || location->empty()) {
        return;
    }
    try {
        const auto chosen = camera();
        const std::string bytes = json_text::serialize(
            readingsExportDocument(chosen ? chosen->name : "Unknown", interval_, readings_));
        QSaveFile file(text(*location));
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        if (!file.commit()) {
            throw std::runtime_error(file.errorString().toStdString());
        }
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Could not export: ") + QString::fromUtf8(error.what()));
        return;
    }
    const QString fileName = QFileInfo(text(*location)).fileName();
    setSavedNotice(QStringLiteral("Saved %1 readings to %2.").arg(readings_.size()).arg(fileName));
}

void StudioModel::clear() {
    if (running_) {
        return;
    }
    setReadings({});
    setCalibration({});
    setMessage(std::nullopt);
    setSavedNotice(QString());
}

// ---- displays ----

void StudioModel::refreshDisplays() {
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

// ---- QML forms ----

QVariantList StudioModel::devicesValue() const {
    QVariantList list;
    for (const auto& choice : devices_) {
        list.append(cameraChoiceValue(choice));
    }
    return list;
}

QVariantList StudioModel::readingsValue() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(readings_.size()));
    for (const auto& reading : readings_) {
        list.append(readingValue(reading));
    }
    return list;
}

QVariant StudioModel::nextSampleValue() const {
    return nextSample_ ? QVariant(dateTimeOf(*nextSample_)) : QVariant();
}

QVariant StudioModel::messageValue() const {
    return message_ ? QVariant(*message_) : QVariant();
}

QVariantMap StudioModel::calibrationValue() const {
    return {{QStringLiteral("dim"), calibration_.dim ? QVariant(*calibration_.dim) : QVariant()},
            {QStringLiteral("bright"), calibration_.bright ? QVariant(*calibration_.bright) : QVariant()},
            {QStringLiteral("isValid"), calibration_.isValid()}};
}

QVariantList StudioModel::displaysValue() const {
    QVariantList list;
    for (const auto& display : displays_) {
        list.append(QVariantMap{{QStringLiteral("id"), text(display.id)},
                                {QStringLiteral("name"), text(display.name)}});
    }
    return list;
}

QStringList StudioModel::disabledDisplaysValue() const {
    return listOf(disabledDisplays_);
}

QStringList StudioModel::togglingDisplaysValue() const {
    return listOf(togglingDisplays_);
}

QVariantMap StudioModel::brightnessLevelsValue() const {
    QVariantMap map;
    for (const auto& [id, level] : brightnessLevels_) {
        map.insert(text(id), level);
    }
    return map;
}

QVariantMap StudioModel::displayErrorsValue() const {
    QVariantMap map;
    for (const auto& [id, error] : displayErrors_) {
        map.insert(text(id), text(error));
    }
    return map;
}

QVariant StudioModel::latestValue() const {
    return readings_.empty() ? QVariant() : QVariant(readingValue(readings_.back()));
}

QVariant StudioModel::cameraValue() const {
    const auto chosen = camera();
    return chosen ? QVariant(cameraChoiceValue(*chosen)) : QVariant();
}

QVariant StudioModel::previewBrightnessValue() const {
    const auto preview = previewBrightness();
    return preview ? QVariant(*preview) : QVariant();
}

} // namespace lightwren
