// The model's derived values, calibration, export and the QML forms of its properties.

#include "studio/readings_export.h"
#include "studio/studio_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lightwren {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Adds referenceDateOffset to reach the Unix epoch, then rounds to the nearest millisecond.
// Truncating would drop a millisecond whenever a double sits just below its value: a fraction of
// 0.2346 s becomes 235 ms, not 234. The result is in UTC, so local time is up to whoever shows it.
QDateTime dateTimeOf(double secondsSinceReferenceDate) {
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((secondsSinceReferenceDate + referenceDateOffset) * 1000.0)),
        Qt::UTC);
}

// The keys are the names QML looks up in the map. Renaming one compiles here but leaves such a
// lookup undefined, and latestValue() and readingsValue() both take their form from this function.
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

// A std::set iterates in sorted order without duplicates, so equal sets give equal lists whatever
// the order of insertion.
QStringList listOf(const std::set<std::string>& values) {
    QStringList list;
    for (const auto& value : values) {
        list.append(text(value));
    }
    return list;
}

} // namespace

// ---- derived ----

std::optional<LightReading> StudioModel::latest() const {
    if (readings_.empty()) {
        return std::nullopt;
    }
    return readings_.back();
}

std::optional<CameraChoice> StudioModel::camera() const {
    // Looked up afresh on each call and returned as a copy, so a selected camera that has left
    // devices_ gives nothing. Ids are compared as QString, the form cameraID_ is held in.
    for (const auto& choice : devices_) {
        if (text(choice.id) == cameraID_) {
            return choice;
        }
    }
    return std::nullopt;
}

bool StudioModel::canStart() const {
    if (running() || !togglingDisplays().empty() || restoringBrightness()) {
        return false;
    }
    const auto chosen = camera();
    if (!chosen || chosen->busy) {
        return false;
    }
    // A sensor test needs only a free camera; the tool and the monitors matter just for auto
    // brightness.
    if (!autoBrightness_) {
        return true;
    }
    if (!services_.brightnessToolInstalled()) {
        return false;
    }
    // any_of over no monitors is false, so an empty list refuses the start too. With two monitors,
    // one of them disabled, the answer is true; with both disabled it is false.
    return std::any_of(displays().begin(), displays().end(), [&](const DisplayChoice& display) {
        return !disabledDisplays().contains(display.id);
    });
}

QString StudioModel::status() const {
    // The first match wins, so the order is the priority. The narrower states come before
    // running(), otherwise a session that is stopping or capturing would read as "Camera resting".
    if (restoringBrightness()) {
        return QCoreApplication::translate("StudioModel", "Restoring brightness");
    }
    if (stopping()) {
        return QCoreApplication::translate("StudioModel", "Finishing capture");
    }
    if (awaitingPermission()) {
        return QCoreApplication::translate("StudioModel", "Waiting for permission");
    }
    if (capturing()) {
        return QCoreApplication::translate("StudioModel", "Reading your room");
    }
    // Trouble shows only between captures, since a capture in progress has already returned above.
    // statusSymbol() keeps the same rule with its !capturing() test.
    if (running() && readingTrouble()) {
        return readingNotice();
    }
    if (running()) {
        return QCoreApplication::translate("StudioModel", "Camera resting");
    }
    // Reached only while no session runs; a running one has returned by now.
    if (message_) {
        return QCoreApplication::translate("StudioModel", "Needs attention");
    }
    // The pill never invites a start the toggle would refuse; it says what stands in the way.
    if (!canStart()) {
        // These branches mirror the refusals in canStart(), less the running and restoring cases
        // that were answered above. A new condition there needs a branch here, or the text falls
        // through to "Session paused" or "Ready when you are".
        const auto chosen = camera();
        if (!chosen) {
            return QCoreApplication::translate("StudioModel", "No webcam to read");
        }
        if (chosen->busy) {
            return QCoreApplication::translate("StudioModel", "Webcam in use elsewhere");
        }
        if (!togglingDisplays().empty()) {
            return QCoreApplication::translate("StudioModel", "Switching a monitor");
        }
        if (autoBrightness_ && !services_.brightnessToolInstalled()) {
            return QCoreApplication::translate("StudioModel", "Monitor control not installed");
        }
        // Camera, toggling and tool are ruled out by now, so canStart() can only have refused for
        // want of an enabled monitor. Monitors that are connected but all disabled count as none.
        if (autoBrightness_) {
            return QCoreApplication::translate("StudioModel", "No monitor to follow");
        }
    }
    if (!readings_.empty()) {
        return QCoreApplication::translate("StudioModel", "Session paused");
    }
    return QCoreApplication::translate("StudioModel", "Ready when you are");
}

QString StudioModel::statusSymbol() const {
    // A message outranks the session here, while in status() it comes after every running state.
    if (message_) {
        return QStringLiteral("exclamationmark.circle");
    }
    if (running() && !capturing() && readingTrouble()) {
        return cameraTroubled() ? QStringLiteral("video.slash") : QStringLiteral("exclamationmark.circle");
    }
    if (!running()) {
        return QStringLiteral("pause.circle");
    }
    if (capturing()) {
        return QStringLiteral("camera.fill");
    }
    return QStringLiteral("leaf");
}

QString StudioModel::readingNotice() const {
    const auto& trouble = readingTrouble();
    if (!trouble) {
        return {};
    }
    switch (trouble->kind) {
    case FailureKind::CameraBusy:
        return QCoreApplication::translate("StudioModel", "Your webcam is in use by another app — waiting");
    case FailureKind::CameraGone:
        return QCoreApplication::translate("StudioModel", "Your webcam is not connected — waiting for it");
    case FailureKind::CameraCovered:
        return QCoreApplication::translate("StudioModel", "The camera sees nothing — is it covered?");
    // Leaves the switch for the general text below. With no default label, a compiler that checks
    // enum switches can point out a new kind that has no case.
    case FailureKind::Other:
        break;
    }
    return QCoreApplication::translate("StudioModel", "The last reading did not work — trying again");
}

QString StudioModel::readingNoticeDetails() const {
    const auto& trouble = readingTrouble();
    // A covered camera has a notice but no details, so an empty result does not mean there is no
    // trouble.
    if (!trouble || trouble->kind == FailureKind::CameraCovered) {
        return {};
    }
    return QString::fromStdString(trouble->details);
}

bool StudioModel::cameraTroubled() const {
    // Busy, gone and covered all count as the camera's own trouble; Other does not, and gets the
    // general warning symbol instead.
    const auto& trouble = readingTrouble();
    return trouble && trouble->kind != FailureKind::Other;
}

QString StudioModel::sessionActionLabel() const {
    // Asked before running(), so a session that is both running and stopping does not offer "Stop"
    // again.
    if (stopping()) {
        return QCoreApplication::translate("StudioModel", "Stopping…");
    }
    if (running()) {
        return QCoreApplication::translate("StudioModel", "Stop");
    }
    if (autoBrightness_) {
        return QCoreApplication::translate("StudioModel", "Start Auto Brightness");
    }
    return QCoreApplication::translate("StudioModel", "Start Sensor Test");
}

// ---- calibration ----

bool StudioModel::canCalibrate() const {
    if (readings_.empty()) {
        return false;
    }
    // The last reading stays usable for one interval plus 15 seconds, the end excluded. With an
    // interval of 60, a reading dated 1000 can be marked at 1074.9 but no longer at 1075.
    return services_.clock->now() - readings_.back().date < interval_ + 15.0;
}

void StudioModel::scheduleCalibrationExpiry() {
    // The old timer goes first, so one set for an earlier reading cannot fire, even when nothing
    // new is started. The deadline is the one canCalibrate() uses; keep the two sums alike. It is
    // worked out at the time of the call, so a new reading or interval needs another call.
    calibrationExpiry_.stop();
    if (readings_.empty()) {
        return;
    }
    const double remaining = readings_.back().date + interval_ + 15.0 - services_.clock->now();
    // Rounding up keeps the timer from being set short of the deadline, when canCalibrate() would
    // still say yes: 74.9996 s becomes 75000 ms. The cap of one day, 86,400,000 ms, keeps the cast
    // within int. A reading already past its time starts no timer.
    if (remaining > 0) {
        calibrationExpiry_.start(
            static_cast<int>(std::min(std::ceil(remaining * 1000.0), 24.0 * 3600 * 1000)));
    }
}

void StudioModel::markCalibration(bool bright) {
    if (!canCalibrate()) {
        return;
    }
    // Works on a copy so that only one end changes and the other keeps its earlier mark.
    LightCalibration marked = calibration_;
    (bright ? marked.bright : marked.dim) = readings_.back().luma;
    setCalibration(marked);
    // What is kept is calibration_, not the local copy, so setCalibration() has to come first. The
    // entry is filed under cameraID_, which gives each camera its own marks.
    checkSaved(kept_.setCalibration(cameraID_, calibration_), *preferences_);
}

std::optional<double> StudioModel::previewBrightness() const {
    if (readings_.empty()) {
        return std::nullopt;
    }
    // Uses the last reading however old it is; the age limit of canCalibrate() applies to marking
    // only.
    return calibration_.target(readings_.back().luma, minimumBrightness_, maximumBrightness_);
}

// ---- export and clear ----

void StudioModel::exportReadings() {
    // The location chooser may be unset, as systemServices() leaves it, and calling an empty
    // std::function would throw.
    if (readings_.empty() || !services_.chooseExportLocation) {
        return;
    }
    const auto location = services_.chooseExportLocation(suggestedExportName(services_.clock->now()));
    if (!location || location->empty()) {
        return;
    }
    // Holds the error text whichever way it comes, returned by writeExportFile() or thrown while
    // the document is built. Unset after the try block means the export succeeded.
    std::optional<std::string> failure;
    try {
        // The name comes from the camera selected now, not from the readings, and is "Unknown"
        // when that camera is no longer listed.
        const auto chosen = camera();
        failure = writeExportFile(*location, json_text::serialize(readingsExportDocument(
                                                 chosen ? chosen->name : "Unknown", interval_, readings_)));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        setMessage(StudioMessage{
            StudioMessage::Kind::ExportFailed, {text(*location)}, QString::fromUtf8(failure->c_str())});
        return;
    }
    // The failure of an earlier try is over; any other message still stands.
    if (message_ && message_->kind == StudioMessage::Kind::ExportFailed) {
        setMessage(std::nullopt);
    }
    // translate() fills in %n and picks the plural form first, and arg() puts in the name last, so
    // a file name containing "%n" stays as it is.
    const QString fileName = QFileInfo(text(*location)).fileName();
    const int saved = static_cast<int>(readings_.size());
    setSavedNotice(
        QCoreApplication::translate("StudioModel", "Saved %n reading(s) to %1.", "", saved).arg(fileName));
}

void StudioModel::clear() {
    // Refused during a session, so readings and calibration are not emptied under it.
    if (running()) {
        return;
    }
    setReadings({});
    setCalibration({});
    setMessage(std::nullopt);
    setSavedNotice(QString());
    // Runs after the reset, so the empty calibration replaces the kept one for this camera;
    // without it the old marks would stay in the preferences.
    checkSaved(kept_.setCalibration(cameraID_, calibration_), *preferences_);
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
    const auto next = nextSample();
    // An invalid QVariant reaches QML as undefined, which a binding can tell from a real date. The
    // other optional values below use the same form.
    return next ? QVariant(dateTimeOf(*next)) : QVariant();
}

QVariant StudioModel::cameraSourceProblemValue() const {
    if (!cameraSourceProblem_) {
        return {};
    }
    return QVariantMap{{QStringLiteral("source"), cameraSourceProblem_->source},
                       {QStringLiteral("problem"), cameraSourceProblem_->problem}};
}

QVariant StudioModel::messageValue() const {
    return message_ ? QVariant(messageText(*message_)) : QVariant();
}

QVariantMap StudioModel::calibrationValue() const {
    // An end not yet marked is an invalid QVariant rather than 0, because 0 is also a luma a dark
    // room could give.
    return {{QStringLiteral("dim"), calibration_.dim ? QVariant(*calibration_.dim) : QVariant()},
            {QStringLiteral("bright"), calibration_.bright ? QVariant(*calibration_.bright) : QVariant()},
            {QStringLiteral("isValid"), calibration_.isValid()}};
}

QVariantList StudioModel::displaysValue() const {
    QVariantList list;
    for (const auto& display : displays()) {
        list.append(QVariantMap{{QStringLiteral("id"), text(display.id)},
                                {QStringLiteral("name"), text(display.name)}});
    }
    return list;
}

QStringList StudioModel::disabledDisplaysValue() const {
    return listOf(disabledDisplays());
}

QStringList StudioModel::togglingDisplaysValue() const {
    return listOf(togglingDisplays());
}

QVariantMap StudioModel::brightnessLevelsValue() const {
    QVariantMap map;
    for (const auto& [id, level] : brightnessLevels()) {
        map.insert(text(id), level);
    }
    return map;
}

QVariantMap StudioModel::displayErrorsValue() const {
    QVariantMap map;
    for (const auto& [id, error] : displayErrors()) {
        map.insert(text(id), text(error));
    }
    return map;
}

QVariantMap StudioModel::controlStatusValue() const {
    const ControlStatus status = controlStatus();
    // Names, not the window's words, so nothing bound to them changes with the language.
    const char* kind = "ready";
    // A Ready status keeps the initial "ready", and the count goes along with every kind.
    switch (status.kind) {
    case ControlStatus::Kind::Ready:
        break;
    case ControlStatus::Kind::Following:
        kind = "following";
        break;
    case ControlStatus::Kind::NeedAttention:
        kind = "needAttention";
        break;
    case ControlStatus::Kind::Restored:
        kind = "restored";
        break;
    case ControlStatus::Kind::RestoreNeedsAttention:
        kind = "restoreNeedsAttention";
        break;
    }
    return {{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("count"), status.count}};
}

QVariant StudioModel::latestValue() const {
    // Reads the vector directly, which spares the copy of the reading that latest() would make.
    return readings_.empty() ? QVariant() : QVariant(readingValue(readings_.back()));
}

QVariant StudioModel::cameraValue() const {
    const auto chosen = camera();
    return chosen ? QVariant(cameraChoiceValue(*chosen)) : QVariant();
}

QVariant StudioModel::previewBrightnessValue() const {
    const auto preview = previewBrightness();
    // Tests the optional and not the number, so a preview of 0 is still passed on as a value.
    return preview ? QVariant(*preview) : QVariant();
}

} // namespace lightwren
