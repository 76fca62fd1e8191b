#include "desktop/presenters/preferences_presenter.h"

#include "desktop/presenters/page_text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace lightwren {

namespace {

// Where an unsound stored value is shown: inside the slider's bounds, a non-number at `fallback`.
double pinned(double value, double fallback) {
    if (std::isnan(value)) {
        return fallback;
    }
    return std::clamp(value, PreferencesPresenter::lowestBrightness, PreferencesPresenter::highestBrightness);
}

} // namespace

PreferencesPresenter::PreferencesPresenter(QObject* parent)
    : PreferencesPresenter(&PreferencesPresenter::connectedScreenNames, nullptr, parent) {
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::screenAdded, this, &PreferencesPresenter::refreshScreens);
        connect(application, &QGuiApplication::screenRemoved, this, &PreferencesPresenter::refreshScreens);
    }
}

PreferencesPresenter::PreferencesPresenter(std::function<QStringList()> screens,
                                           std::unique_ptr<LoginFollow> login, QObject* parent)
    : ModelPresenter(parent), screens_(std::move(screens)),
      login_(login ? std::move(login) : std::make_unique<LoginFollow>()) {
    refreshScreens();
}

double PreferencesPresenter::minimum() const {
    return model() ? model()->minimumBrightness() : 20.0;
}

double PreferencesPresenter::maximum() const {
    return model() ? model()->maximumBrightness() : 80.0;
}

bool PreferencesPresenter::rangeAdjustable() const {
    // Written so that a NaN fails it.
    return model() && lowestBrightness <= minimum() && minimum() <= maximum() &&
           maximum() <= highestBrightness;
}

double PreferencesPresenter::dimFrom() const {
    return rangeAdjustable() ? lowestBrightness : dimValue();
}

double PreferencesPresenter::dimTo() const {
    return rangeAdjustable() ? maximum() : dimValue();
}

double PreferencesPresenter::dimValue() const {
    return pinned(minimum(), lowestBrightness);
}

QString PreferencesPresenter::dimText() const {
    return truncatedPercentText(minimum());
}

double PreferencesPresenter::brightFrom() const {
    return rangeAdjustable() ? minimum() : brightValue();
}

double PreferencesPresenter::brightTo() const {
    return rangeAdjustable() ? highestBrightness : brightValue();
}

double PreferencesPresenter::brightValue() const {
    return pinned(maximum(), highestBrightness);
}

QString PreferencesPresenter::brightText() const {
    return truncatedPercentText(maximum());
}

bool PreferencesPresenter::sensorTestOnly() const {
    return model() && !model()->autoBrightness();
}

bool PreferencesPresenter::sensorTestEnabled() const {
    return model() && !model()->running();
}

QString PreferencesPresenter::permissionText() const {
    return model() && model()->cameraPermission() == QStringLiteral("authorized")
               ? QCoreApplication::translate("PreferencesPresenter", "Granted")
               : QCoreApplication::translate("PreferencesPresenter", "Not granted");
}

void PreferencesPresenter::setDim(double percent) {
    if (!rangeAdjustable() || std::isnan(percent)) {
        return;
    }
    const double value = std::clamp(percent, lowestBrightness, maximum());
    if (value != minimum()) {
        model()->setMinimumBrightness(value);
    }
}

void PreferencesPresenter::setBright(double percent) {
    if (!rangeAdjustable() || std::isnan(percent)) {
        return;
    }
    const double value = std::clamp(percent, minimum(), highestBrightness);
    if (value != maximum()) {
        model()->setMaximumBrightness(value);
    }
}

void PreferencesPresenter::setSensorTestOnly(bool on) {
    if (sensorTestEnabled()) {
        model()->setAutoBrightness(!on);
    }
}

void PreferencesPresenter::openCameraSettings() {
    if (model()) {
        model()->openCameraSettings();
    }
}

void PreferencesPresenter::setFollowAtLogin(bool on) {
    followAtLoginError_ = login_->set(on).value_or(QString());
    Q_EMIT followAtLoginChanged();
}

void PreferencesPresenter::refreshScreens() {
    QStringList names = screens_ ? screens_() : QStringList();
    if (names != screenNames_) {
        screenNames_ = std::move(names);
        Q_EMIT screenNamesChanged();
    }
}

QStringList PreferencesPresenter::connectedScreenNames() {
    QStringList names;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QString product = (screen->manufacturer() + u' ' + screen->model()).trimmed();
        names.append(product.isEmpty() ? screen->name() : product);
    }
    return names;
}

} // namespace lightwren
