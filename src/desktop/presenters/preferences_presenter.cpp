/*
 * Translates between the model's settings and the preference controls. Values are read from the
 * model at each call, and setters check or clamp a request before handing it on. The two
 * brightness sliders bound each other: the dim one ends at the current maximum and the bright one
 * starts at the current minimum, so they cannot cross. Kept here are only the login helper with
 * its last error and what refreshDesktop last found out about the tray and the camera settings.
 */
#include "desktop/presenters/preferences_presenter.h"

#include "desktop/desktop_services.h"
#include "desktop/presenters/page_text.h"
#include "desktop/tray_menu.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace lightwren {

namespace {

// Where an unsound stored value is shown: inside the slider's bounds, a non-number at `fallback`.
double pinned(double value, double fallback) {
    // std::clamp works by comparisons, which NaN always fails, so it would hand the NaN straight
    // back.
    if (std::isnan(value)) {
        return fallback;
    }
    return std::clamp(value, PreferencesPresenter::lowestBrightness, PreferencesPresenter::highestBrightness);
}

} // namespace

PreferencesPresenter::PreferencesPresenter(QObject* parent) : PreferencesPresenter(nullptr, parent) {}

// A null helper is replaced by a default one, because setFollowAtLogin uses login_ without
// checking it.
PreferencesPresenter::PreferencesPresenter(std::unique_ptr<LoginFollow> login, QObject* parent)
    : ModelPresenter(parent), login_(login ? std::move(login) : std::make_unique<LoginFollow>()) {
    // Fills in the tray and settings answers before the first property is read.
    refreshDesktop();
}

double PreferencesPresenter::minimum() const {
    return model() ? model()->minimumBrightness() : 20.0;
}

double PreferencesPresenter::maximum() const {
    return model() ? model()->maximumBrightness() : 80.0;
}

// The gate for both sliders and their setters: true only with a model whose stored values satisfy
// lowest <= minimum <= maximum <= highest. A stored minimum of 70 with a maximum of 40 locks both
// sliders.
bool PreferencesPresenter::rangeAdjustable() const {
    // Written so that a NaN fails it.
    return model() && lowestBrightness <= minimum() && minimum() <= maximum() &&
           maximum() <= highestBrightness;
}

// With an unsound range, both ends equal the shown value, so the slider has no room to move.
double PreferencesPresenter::dimFrom() const {
    return rangeAdjustable() ? lowestBrightness : dimValue();
}

double PreferencesPresenter::dimTo() const {
    return rangeAdjustable() ? maximum() : dimValue();
}

double PreferencesPresenter::dimValue() const {
    return pinned(minimum(), lowestBrightness);
}

// Shows the stored minimum, not the pinned one: a NaN reads as the missing-value text while the
// slider stands at its lowest bound.
QString PreferencesPresenter::dimText() const {
    return truncatedPercentText(minimum());
}

double PreferencesPresenter::brightFrom() const {
    return rangeAdjustable() ? minimum() : brightValue();
}

double PreferencesPresenter::brightTo() const {
    return rangeAdjustable() ? highestBrightness : brightValue();
}

// Falls back to the highest bound, where dimValue falls back to the lowest, so two NaNs leave the
// sliders at opposite ends.
double PreferencesPresenter::brightValue() const {
    return pinned(maximum(), highestBrightness);
}

QString PreferencesPresenter::brightText() const {
    return truncatedPercentText(maximum());
}

bool PreferencesPresenter::sensorTestOnly() const {
    return model() && !model()->autoBrightness();
}

// The mode is locked while a session runs; setSensorTestOnly checks this again before it writes.
bool PreferencesPresenter::sensorTestEnabled() const {
    return model() && !model()->running();
}

// Linux asks no permission: the system either lets this user open the webcam or it does not.
QString PreferencesPresenter::permissionText() const {
    if (!model()) {
        return {};
    }
    const QString permission = model()->cameraPermission();
    if (permission == QStringLiteral("authorized")) {
        return QCoreApplication::translate("PreferencesPresenter", "Open to this user");
    }
    // Both answers share one text; a string that is none of the three known ones falls through to
    // "Not known yet".
    if (permission == QStringLiteral("denied") || permission == QStringLiteral("restricted")) {
        return QCoreApplication::translate("PreferencesPresenter",
                                           "Refused: this user is not in the video group");
    }
    return QCoreApplication::translate("PreferencesPresenter", "Not known yet");
}

QString PreferencesPresenter::trayNote() const {
    // The setting is checked before the desktop, so a missing tray is mentioned only to a user who
    // asked for the icon.
    if (!model() || !model()->showMenuBar()) {
        return QCoreApplication::translate(
            "PreferencesPresenter",
            "Closing the window stops the session, gives the monitors their brightness back and quits.");
    }
    if (!trayAvailable_) {
        return QCoreApplication::translate(
            "PreferencesPresenter",
            "This desktop shows no system tray, so there is no icon: closing the window stops the "
            "session, gives the monitors their brightness back and quits.");
    }
    return QCoreApplication::translate(
        "PreferencesPresenter", "Closing the window keeps Lightwren and its session in the system tray.");
}

// True in exactly the case where trayNote tells of the missing tray.
bool PreferencesPresenter::trayNoteIsWarning() const {
    return model() && model()->showMenuBar() && !trayAvailable_;
}

QStringList PreferencesPresenter::monitorNames() const {
    QStringList names;
    if (!model()) {
        return names;
    }
    for (const auto& display : model()->displays()) {
        const QString name = QString::fromStdString(display.name);
        names.append(model()->disabledDisplays().contains(display.id)
                         ? QCoreApplication::translate("PreferencesPresenter", "%1 (manual)").arg(name)
                         : name);
    }
    return names;
}

// Passing rangeAdjustable proves that there is a model and that the clamp's bounds are in order.
// With a maximum of 60, a request for 75 is stored as 60.
void PreferencesPresenter::setDim(double percent) {
    if (!rangeAdjustable() || std::isnan(percent)) {
        return;
    }
    const double value = std::clamp(percent, lowestBrightness, maximum());
    // A slider reporting the value it already has causes no write to the model.
    if (value != minimum()) {
        model()->setMinimumBrightness(value);
    }
}

void PreferencesPresenter::setBright(double percent) {
    if (!rangeAdjustable() || std::isnan(percent)) {
        return;
    }
    // The lower bound is the current minimum: with 30 stored there, a request for 10 gives 30.
    const double value = std::clamp(percent, minimum(), highestBrightness);
    if (value != maximum()) {
        model()->setMaximumBrightness(value);
    }
}

void PreferencesPresenter::setSensorTestOnly(bool on) {
    if (sensorTestEnabled()) {
        // The switch is the opposite of the model's setting: on means automatic brightness off.
        model()->setAutoBrightness(!on);
    }
}

void PreferencesPresenter::openCameraSettings() {
    if (model()) {
        model()->openCameraSettings();
    }
}

void PreferencesPresenter::setFollowAtLogin(bool on) {
    // A result without a value means no error, so a success clears the message of an earlier
    // failure. The signal follows in either case, so views also read again after a failed change.
    followAtLoginError_ = login_->set(on).value_or(QString());
    Q_EMIT followAtLoginChanged();
}

void PreferencesPresenter::refreshDesktop() {
    // trayAvailable is a replaceable hook that may be unset, so it is tested before the call;
    // unset counts as no tray.
    const bool tray = TrayMenu::trayAvailable && TrayMenu::trayAvailable();
    const bool settings = cameraPrivacySettingsAvailable();
    if (tray != trayAvailable_ || settings != cameraSettingsAvailable_) {
        trayAvailable_ = tray;
        cameraSettingsAvailable_ = settings;
        Q_EMIT desktopChanged();
        // `changed` otherwise follows the model, yet trayNote and trayNoteIsWarning depend on
        // trayAvailable_ as well.
        Q_EMIT changed();
    }
}

bool PreferencesPresenter::learnFromChanges() const {
    // Learning reads as on when there is no model.
    return !model() || model()->learnFromChanges();
}

QVariantList PreferencesPresenter::learnedDisplays() const {
    QVariantList rows;
    if (!model()) {
        return rows;
    }
    for (const auto& display : model()->displays()) {
        const BrightnessCurve& curve = model()->curveOf(display.id);
        // Tells three cases apart: points set by hand, a curve that has no such points but is not
        // empty, and an empty curve. Only the first can be forgotten.
        const bool learned = !curve.points().empty();
        rows.append(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(display.id)},
            {QStringLiteral("name"), QString::fromStdString(display.name)},
            {QStringLiteral("learnedText"),
             learned ? QCoreApplication::translate("PreferencesPresenter", "Learned from your changes")
             : curve.empty() ? QCoreApplication::translate("PreferencesPresenter", "Nothing learned yet")
                             : QCoreApplication::translate("PreferencesPresenter",
                                                           "Follows the room from its first level")},
            // A first level alone is met again at the next reading: nothing there to forget.
            {QStringLiteral("canForget"), learned},
            {QStringLiteral("forgetTitle"),
             QCoreApplication::translate("PreferencesPresenter", "Forget what was learned for %1?")
                 .arg(QString::fromStdString(display.name))},
            {QStringLiteral("forgetDetails"),
             QCoreApplication::translate(
                 "PreferencesPresenter",
                 "The levels you set by hand on this monitor are forgotten, with every webcam. It then "
                 "follows the room again from the level it has now.")}});
    }
    return rows;
}

void PreferencesPresenter::setLearnFromChanges(bool on) {
    if (model()) {
        model()->setLearnFromChanges(on);
    }
}

void PreferencesPresenter::forgetLearned(const QString& id) {
    if (model()) {
        model()->forgetLearned(id);
    }
}

} // namespace lightwren
