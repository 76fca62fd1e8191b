#pragma once

#include "curve/light_calibration.h"

#include <QSettings>
#include <QString>
#include <array>
#include <memory>

namespace lightwren {

// The settings a user expects to find again tomorrow, in the standard store. Every value is checked
// as it is read: the file is the user's to edit, and anything that is not one of our own values
// reads as its default.
class PreferenceStore {
public:
    static constexpr int defaultInterval = 5;
    // The intervals offered, in seconds: up to 10 minutes for a session that runs all day.
    static constexpr std::array<int, 7> offeredIntervals{5, 15, 30, 60, 120, 300, 600};
    static constexpr int defaultSessionMinutes = 15;
    static constexpr double defaultMinimumBrightness = 20.0;
    static constexpr double defaultMaximumBrightness = 80.0;

    explicit PreferenceStore(std::shared_ptr<QSettings> store);

    // The offered choices only: 5, 15, 30 or 60 seconds.
    int interval() const;
    // 0 (until stopped), 5, 15, 30 or 60.
    int sessionMinutes() const;
    // Read as a pair: one that is not 5 <= minimum <= maximum <= 100 gives both defaults.
    double minimumBrightness() const;
    double maximumBrightness() const;
    // The calibration marked with this camera; each point that is not a luma is left out.
    LightCalibration calibration(const QString& cameraId) const;
    bool followAtLogin() const;
    // "Learn from my changes": on unless turned off.
    bool learnFromChanges() const;
    // On unless the user turned it off.
    bool readLessOften() const;
    // 50 or 60 (Hz); until chosen, what the locale's region has.
    int mainsFrequency() const;

    // Each writes at once. False when the store could not be written (a read-only file or folder):
    // the value then lasts only until the application ends.
    bool setInterval(int seconds);
    bool setSessionMinutes(int minutes);
    bool setBrightnessRange(double minimum, double maximum);
    bool setCalibration(const QString& cameraId, const LightCalibration& calibration);
    bool setFollowAtLogin(bool on);
    bool setLearnFromChanges(bool on);
    bool setReadLessOften(bool on);
    bool setMainsFrequency(int hz);

    // Where the settings live, for telling the user which file could not be written.
    QString fileName() const { return store_->fileName(); }
    QSettings& settings() { return *store_; }

private:
    std::pair<double, double> brightnessRange() const;
    bool written();

    std::shared_ptr<QSettings> store_;
};

// The mains frequency of the locale's region: 60 Hz in most of the Americas, Korea, Taiwan, the
// Philippines and Saudi Arabia, 50 Hz elsewhere.
int regionalMainsFrequency();

// The text shown when a preference could not be saved.
QString unsavedPreferenceMessage(const QString& fileName);

} // namespace lightwren
