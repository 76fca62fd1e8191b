/*
 * Reads the user's preferences from a QSettings store and writes them back. Getters fetch the raw
 * value on each call and keep no copy; a `stored…` helper turns it into a typed value or nothing,
 * and nothing becomes a default, or an absent point for a calibration. Setters store what they are
 * given without checking it, so an unacceptable value is caught when it is next read. Whatever
 * they store is flushed through `written()`, whose result tells the caller whether it reached the
 * file.
 */
#include "studio/preference_store.h"

#include "studio/studio_message.h"

#include <QLocale>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace lightwren {

namespace {

// These strings are the names in the saved file: change one and values already stored under the
// old name read as their defaults.
const QString intervalKey = QStringLiteral("interval");
const QString sessionMinutesKey = QStringLiteral("sessionMinutes");
const QString minimumKey = QStringLiteral("minimumBrightness");
const QString maximumKey = QStringLiteral("maximumBrightness");
const QString followKey = QStringLiteral("followAtLogin");
const QString learnKey = QStringLiteral("learnFromChanges");
const QString readLessOftenKey = QStringLiteral("readLessOften");
const QString mainsKey = QStringLiteral("mainsFrequency");

constexpr std::array<int, 5> offeredMinutes{0, 5, 15, 30, 60};

// Numbers come back from an INI file as text and from the same process's cache as numbers; either
// is fine, anything else (lists, booleans, garbage) is not a number.
std::optional<double> storedNumber(const QVariant& value) {
    // A key that was never stored gives an invalid variant, which also lands in `default`, so
    // missing and malformed values are handled alike.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The match is exact, with no rounding to the nearest choice: for the minutes, "15" gives 15,
// while "15.5" or "20" gives the fallback.
template <std::size_t N>
int storedChoice(const QVariant& value, const std::array<int, N>& offered, int fallback) {
    const auto number = storedNumber(value);
    if (!number) {
        return fallback;
    }
    const auto found = std::find(offered.begin(), offered.end(), *number);
    return found == offered.end() ? fallback : *found;
}

std::optional<double> storedLuma(const QVariant& value) {
    const auto number = storedNumber(value);
    if (number && *number >= 0 && *number <= 1) {
        return number;
    }
    return std::nullopt;
}

// Camera ids carry characters ('/', ':') that the store reads as structure.
QString calibrationGroup(const QString& cameraId) {
    // An id such as "/dev/video0" becomes "calibration/%2Fdev%2Fvideo0", one level instead of
    // three. The encoded form is plain ASCII, so Latin-1 loses nothing. Reading and writing must
    // both use this function to meet at the same key.
    return QStringLiteral("calibration/") + QString::fromLatin1(QUrl::toPercentEncoding(cameraId));
}

} // namespace

PreferenceStore::PreferenceStore(std::shared_ptr<QSettings> store) : store_(std::move(store)) {}

int PreferenceStore::interval() const {
    return storedChoice(store_->value(intervalKey), offeredIntervals, defaultInterval);
}

int PreferenceStore::sessionMinutes() const {
    return storedChoice(store_->value(sessionMinutesKey), offeredMinutes, defaultSessionMinutes);
}

std::pair<double, double> PreferenceStore::brightnessRange() const {
    const auto minimum = storedNumber(store_->value(minimumKey));
    const auto maximum = storedNumber(store_->value(maximumKey));
    // The two are judged together, so a good half is not kept: a minimum of 30 with no maximum
    // gives 20 and 80, not 30 and 80. Equal ends, such as 40 and 40, are accepted.
    if (minimum && maximum && 5 <= *minimum && *minimum <= *maximum && *maximum <= 100) {
        return {*minimum, *maximum};
    }
    return {defaultMinimumBrightness, defaultMaximumBrightness};
}

double PreferenceStore::minimumBrightness() const {
    return brightnessRange().first;
}

double PreferenceStore::maximumBrightness() const {
    return brightnessRange().second;
}

LightCalibration PreferenceStore::calibration(const QString& cameraId) const {
    if (cameraId.isEmpty()) {
        return {};
    }
    const QString group = calibrationGroup(cameraId);
    // Unlike the brightness pair, each point stands alone: a dim of 0.1 beside a bright of 2 keeps
    // the dim and leaves the bright empty.
    return {storedLuma(store_->value(group + QStringLiteral("/dim"))),
            storedLuma(store_->value(group + QStringLiteral("/bright")))};
}

namespace {

// An INI store gives a boolean back as text.
std::optional<bool> storedBoolean(const QVariant& value) {
    // A value set earlier in this process can still be a real boolean. Text must match exactly, so
    // "True", "1" or "yes" counts as unset and the getter's own default applies.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("true")) {
        return true;
    }
    if (value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("false")) {
        return false;
    }
    return std::nullopt;
}

} // namespace

bool PreferenceStore::followAtLogin() const {
    return storedBoolean(store_->value(followKey)).value_or(false);
}

bool PreferenceStore::learnFromChanges() const {
    return storedBoolean(store_->value(learnKey)).value_or(true);
}

bool PreferenceStore::setLearnFromChanges(bool on) {
    store_->setValue(learnKey, on);
    return written();
}

bool PreferenceStore::readLessOften() const {
    return storedBoolean(store_->value(readLessOftenKey)).value_or(true);
}

int PreferenceStore::mainsFrequency() const {
    const auto stored = storedNumber(store_->value(mainsKey));
    // A stored 55 is treated like no choice at all. The region is looked up on each such read and
    // not saved, so it follows the locale until a frequency is set.
    return stored && (*stored == 50 || *stored == 60) ? static_cast<int>(*stored) : regionalMainsFrequency();
}

bool PreferenceStore::setMainsFrequency(int hz) {
    store_->setValue(mainsKey, hz);
    return written();
}

int regionalMainsFrequency() {
    using T = QLocale::Territory;
    static const std::array sixtyHertz{
        T::UnitedStates,
        T::Canada,
        T::Mexico,
        T::Brazil,
        T::Colombia,
        T::Venezuela,
        T::Ecuador,
        T::Peru,
        T::CostaRica,
        T::ElSalvador,
        T::Guatemala,
        T::Honduras,
        T::Nicaragua,
        T::Panama,
        T::Cuba,
        T::DominicanRepublic,
        T::PuertoRico,
        T::Haiti,
        T::Bahamas,
        T::Belize,
        T::Bermuda,
        T::TrinidadAndTobago,
        T::Guam,
        T::Suriname,
        T::SouthKorea,
        T::Taiwan,
        T::Philippines,
        T::SaudiArabia,
        T::Liberia,
        T::AmericanSamoa,
        T::MarshallIslands,
        T::Micronesia,
        T::Palau,
        T::UnitedStatesVirginIslands,
    };
    // A default-constructed QLocale is the application's default locale. A territory missing from
    // the list, including an unspecified one, gets 50.
    const T here = QLocale().territory();
    return std::find(sixtyHertz.begin(), sixtyHertz.end(), here) != sixtyHertz.end() ? 60 : 50;
}

bool PreferenceStore::setReadLessOften(bool on) {
    store_->setValue(readLessOftenKey, on);
    return written();
}

bool PreferenceStore::setInterval(int seconds) {
    store_->setValue(intervalKey, seconds);
    return written();
}

bool PreferenceStore::setSessionMinutes(int minutes) {
    store_->setValue(sessionMinutesKey, minutes);
    return written();
}

bool PreferenceStore::setBrightnessRange(double minimum, double maximum) {
    // Both ends are set before the single sync. A reversed pair such as 70 and 60 is stored as
    // given, but reads back as 20 and 80.
    store_->setValue(minimumKey, minimum);
    store_->setValue(maximumKey, maximum);
    return written();
}

bool PreferenceStore::setCalibration(const QString& cameraId, const LightCalibration& calibration) {
    // With no camera to file the points under there is nothing to save, which counts as success.
    if (cameraId.isEmpty()) {
        return true;
    }
    const QString group = calibrationGroup(cameraId);
    const auto put = [&](const QString& key, const std::optional<double>& point) {
        if (point) {
            store_->setValue(group + key, *point);
        } else {
            // Removing an absent point keeps an older one from surviving: saving only a dim over
            // an earlier pair would otherwise read back as the new dim with the old bright.
            store_->remove(group + key);
        }
    };
    put(QStringLiteral("/dim"), calibration.dim);
    put(QStringLiteral("/bright"), calibration.bright);
    return written();
}

bool PreferenceStore::setFollowAtLogin(bool on) {
    store_->setValue(followKey, on);
    return written();
}

bool PreferenceStore::written() {
    // `setValue` only changes memory at first; the sync attempts the write, so the status must be
    // read after it to cover this change.
    store_->sync();
    return store_->status() == QSettings::NoError;
}

QString unsavedPreferenceMessage(const QString& fileName) {
    return messageText({StudioMessage::Kind::PreferencesUnsaved, {fileName}, {}});
}

} // namespace lightwren
