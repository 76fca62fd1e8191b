#pragma once

#include "curve/light_calibration.h"
#include "display/display_choice.h"
#include "probe/camera_choice.h"
#include "probe/light_reading.h"
#include "studio/monitor_controller.h"
#include "studio/preference_store.h"
#include "studio/session_runner.h"
#include "studio/studio_message.h"
#include "studio/studio_services.h"

#include <QCoroTask>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lightwren {

// Why no camera could be listed at all: the source the cameras are described in (a file; empty when
// it is not known) and what is wrong with it, in the system's words.
struct CameraSourceProblem {
    QString source;
    QString problem;

    bool operator==(const CameraSourceProblem&) const = default;
};

// The application's one observable model: state, preferences, calibration and export, and the
// face of the session (SessionRunner) and monitor control (MonitorController), whose state it
// shows under its own properties. Main thread only.
//
// Properties with a C++ type QML cannot bind (lists, maps, optionals) have a std-typed C++ accessor
// and a QVariant form for QML under the property's name.
class StudioModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QVariantList devices READ devicesValue NOTIFY devicesChanged)
    Q_PROPERTY(QVariant cameraSourceProblem READ cameraSourceProblemValue NOTIFY cameraSourceProblemChanged)
    Q_PROPERTY(QString cameraID READ cameraID WRITE setCameraID NOTIFY cameraIDChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int sessionMinutes READ sessionMinutes WRITE setSessionMinutes NOTIFY sessionMinutesChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool capturing READ capturing NOTIFY capturingChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(bool awaitingPermission READ awaitingPermission NOTIFY awaitingPermissionChanged)
    Q_PROPERTY(QVariantList readings READ readingsValue NOTIFY readingsChanged)
    Q_PROPERTY(QVariant nextSample READ nextSampleValue NOTIFY nextSampleChanged)
    Q_PROPERTY(QVariant message READ messageValue NOTIFY messageChanged)
    Q_PROPERTY(QString cameraPermission READ cameraPermission NOTIFY cameraPermissionChanged)
    Q_PROPERTY(QVariantMap calibration READ calibrationValue NOTIFY calibrationChanged)
    Q_PROPERTY(double minimumBrightness READ minimumBrightness WRITE setMinimumBrightness NOTIFY
                   minimumBrightnessChanged)
    Q_PROPERTY(double maximumBrightness READ maximumBrightness WRITE setMaximumBrightness NOTIFY
                   maximumBrightnessChanged)
    Q_PROPERTY(QString savedNotice READ savedNotice NOTIFY savedNoticeChanged)
    Q_PROPERTY(
        QString testAppearance READ testAppearance WRITE setTestAppearance NOTIFY testAppearanceChanged)
    Q_PROPERTY(QVariantList displays READ displaysValue NOTIFY displaysChanged)
    Q_PROPERTY(QStringList disabledDisplays READ disabledDisplaysValue NOTIFY disabledDisplaysChanged)
    Q_PROPERTY(QStringList togglingDisplays READ togglingDisplaysValue NOTIFY togglingDisplaysChanged)
    Q_PROPERTY(bool autoBrightness READ autoBrightness WRITE setAutoBrightness NOTIFY autoBrightnessChanged)
    Q_PROPERTY(QVariantMap brightnessLevels READ brightnessLevelsValue NOTIFY brightnessLevelsChanged)
    Q_PROPERTY(QVariantMap displayErrors READ displayErrorsValue NOTIFY displayErrorsChanged)
    Q_PROPERTY(QVariantMap controlStatus READ controlStatusValue NOTIFY controlStatusChanged)
    Q_PROPERTY(bool restoringBrightness READ restoringBrightness NOTIFY restoringBrightnessChanged)
    Q_PROPERTY(bool showMenuBar READ showMenuBar WRITE setShowMenuBar NOTIFY showMenuBarChanged)
    Q_PROPERTY(
        bool learnFromChanges READ learnFromChanges WRITE setLearnFromChanges NOTIFY learnFromChangesChanged)
    Q_PROPERTY(bool readLessOften READ readLessOften WRITE setReadLessOften NOTIFY readLessOftenChanged)
    Q_PROPERTY(int mainsFrequency READ mainsFrequency WRITE setMainsFrequency NOTIFY mainsFrequencyChanged)
    Q_PROPERTY(QString readingNotice READ readingNotice NOTIFY readingTroubleChanged)
    Q_PROPERTY(QString readingNoticeDetails READ readingNoticeDetails NOTIFY readingTroubleChanged)
    // Derived values: recomputed on every read, announced by stateChanged.
    Q_PROPERTY(QVariant latest READ latestValue NOTIFY stateChanged)
    Q_PROPERTY(QVariant camera READ cameraValue NOTIFY stateChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString sessionActionLabel READ sessionActionLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canCalibrate READ canCalibrate NOTIFY stateChanged)
    Q_PROPERTY(QVariant previewBrightness READ previewBrightnessValue NOTIFY stateChanged)

public:
    static constexpr std::size_t maximumReadings = 360;
    static constexpr double workerLimitSeconds = 25;

    // `preferences` holds "cameraID" and "disabledDisplays"; `standardPreferences` holds
    // "showMenuBar". Both may be the same store.
    StudioModel(StudioServices services, std::shared_ptr<QSettings> preferences,
                std::shared_ptr<QSettings> standardPreferences, QObject* parent = nullptr);
    ~StudioModel() override;

    // The standard store, or with "--display-smoke" among the arguments the self-check's own store,
    // emptied first.
    static std::shared_ptr<QSettings> standardStore();
    static std::shared_ptr<QSettings> preferencesFor(const QStringList& arguments);
    // The user's restore journal, or with "--display-smoke" among the arguments the self-check's
    // own, beside its store.
    static std::shared_ptr<RestoreJournal> journalFor(const QStringList& arguments);
    // The learned curves' file: the user's, or the display self-check's own beside its store.
    static std::filesystem::path curvesFor(const QStringList& arguments);

    // State.
    QString page() const { return page_; }
    void setPage(const QString& page);
    const std::vector<CameraChoice>& devices() const { return devices_; }
    // Set while the cameras cannot be listed at all; `devices` is empty then.
    const std::optional<CameraSourceProblem>& cameraSourceProblem() const { return cameraSourceProblem_; }
    QString cameraID() const { return cameraID_; }
    void setCameraID(const QString& cameraID);
    int interval() const { return interval_; }
    void setInterval(int seconds);
    int sessionMinutes() const { return sessionMinutes_; }
    void setSessionMinutes(int minutes);
    // Rest up to four times the interval while the light holds still; takes effect at the next start.
    bool readLessOften() const { return readLessOften_; }
    void setReadLessOften(bool on);
    // 50 or 60 Hz: readings expose for whole half periods of the lamps' flicker.
    int mainsFrequency() const { return mainsFrequency_; }
    void setMainsFrequency(int hz);
    bool running() const { return session_.running(); }
    bool capturing() const { return session_.capturing(); }
    bool stopping() const { return session_.stopping(); }
    bool awaitingPermission() const { return session_.awaitingPermission(); }
    const std::vector<LightReading>& readings() const { return readings_; }
    std::optional<double> nextSample() const { return session_.nextSample(); }
    const std::optional<StudioMessage>& message() const { return message_; }
    QString cameraPermission() const { return cameraPermission_; }
    const LightCalibration& calibration() const { return calibration_; }
    double minimumBrightness() const { return minimumBrightness_; }
    void setMinimumBrightness(double percent);
    double maximumBrightness() const { return maximumBrightness_; }
    void setMaximumBrightness(double percent);
    QString savedNotice() const { return savedNotice_; }
    QString testAppearance() const { return testAppearance_; }
    void setTestAppearance(const QString& appearance); // "", "light" or "dark"
    const std::vector<DisplayChoice>& displays() const { return monitors_.displays(); }
    const std::set<std::string>& disabledDisplays() const { return monitors_.disabledDisplays(); }
    const std::set<std::string>& togglingDisplays() const { return monitors_.togglingDisplays(); }
    bool autoBrightness() const { return autoBrightness_; }
    void setAutoBrightness(bool on);
    const std::map<std::string, double>& brightnessLevels() const { return monitors_.brightnessLevels(); }
    const std::map<std::string, std::string>& displayErrors() const { return monitors_.displayErrors(); }
    ControlStatus controlStatus() const { return monitors_.controlStatus(); }
    bool restoringBrightness() const { return monitors_.restoring(); }
    bool showMenuBar() const;
    void setShowMenuBar(bool shown);
    // Asks the system each time, so a tool installed or removed meanwhile is noticed.
    bool brightnessToolInstalled() const { return services_.brightnessToolInstalled(); }
    const std::map<std::string, MonitorBaseline>& monitorBaselines() const { return monitors_.baselines(); }
    // Monitors the user set by hand during this session, the level they set and whether it was learned.
    const std::map<std::string, HandLevel>& handLevels() const { return monitors_.handLevels(); }
    // "Learn from my changes"; kept in the preferences.
    bool learnFromChanges() const { return learnFromChanges_; }
    void setLearnFromChanges(bool on);
    // The curve a monitor follows with the chosen camera, and what seeds it.
    const BrightnessCurve& curveOf(const std::string& id) { return monitors_.curveOf(id); }
    CurveSeed curveSeed() const { return monitors_.curveSeed(); }
    // A locked or blanked screen pauses the readings; monitors stay where they are. Nothing is
    // learned then, nor while the user is idle or the computer asleep.
    void setScreenLocked(bool locked) {
        monitors_.setQuiet(LearningGate::Quiet::lock, locked);
        session_.setPaused(locked);
    }
    void setUserIdle(bool idle) { monitors_.setQuiet(LearningGate::Quiet::idle, idle); }
    void setAsleep(bool asleep) { monitors_.setQuiet(LearningGate::Quiet::sleep, asleep); }
    bool screenLocked() const { return session_.paused(); }

    // Why the session's last reading was skipped, in the window's words; empty while readings work.
    const std::optional<ReadingTrouble>& readingTrouble() const { return session_.trouble(); }
    QString readingNotice() const;
    // The probe's own text behind the notice; empty when the notice says it all.
    QString readingNoticeDetails() const;
    // The notice is about the camera itself (busy, unplugged, covered), for the camera card.
    bool cameraTroubled() const;

    // Runs once everything has come to rest after a stop; the quit handling sets it.
    void setOnStopped(std::function<void()> action) { onStopped_ = std::move(action); }

    // Derived values.
    std::optional<LightReading> latest() const;
    std::optional<CameraChoice> camera() const;
    bool canStart() const;
    QString status() const;
    QString statusSymbol() const;
    QString sessionActionLabel() const;
    bool canCalibrate() const;
    std::optional<double> previewBrightness() const;

    // Operations.
    Q_INVOKABLE void refreshCameras();
    Q_INVOKABLE void openCameraSettings();
    Q_INVOKABLE void start();
    Q_INVOKABLE void requestStop();
    Q_INVOKABLE void markCalibration(bool bright);
    Q_INVOKABLE void exportReadings();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void refreshDisplays();
    // The connected monitors changed: re-reads them and gives back any original still owed.
    void displaysChangedOutside();
    // For views, which cannot await: starts setDisplayEnabled and returns.
    Q_INVOKABLE void switchDisplay(const QString& id, bool enabled);
    // Drops what the monitor has learned; it starts again from where it is.
    Q_INVOKABLE void forgetLearned(const QString& id);

    QCoro::Task<> adjustMonitors(double luma) { return monitors_.adjust(luma); }
    QCoro::Task<> restoreMonitors() { return monitors_.restore(); }
    QCoro::Task<> setDisplayEnabled(std::string id, bool enabled) {
        return monitors_.setEnabled(std::move(id), enabled);
    }
    // True while a session's task exists.
    bool hasSessionTask() const { return session_.hasTask(); }
    // Resolves once every adjustment pass asked for so far has finished.
    QCoro::Task<> adjustmentsFinished() { return monitors_.idle(); }

    // QML forms.
    QVariantList devicesValue() const;
    QVariant cameraSourceProblemValue() const;
    QVariantList readingsValue() const;
    QVariant nextSampleValue() const;
    QVariant messageValue() const;
    QVariantMap calibrationValue() const;
    QVariantList displaysValue() const;
    QStringList disabledDisplaysValue() const;
    QStringList togglingDisplaysValue() const;
    QVariantMap brightnessLevelsValue() const;
    QVariantMap displayErrorsValue() const;
    QVariantMap controlStatusValue() const;
    QVariant latestValue() const;
    QVariant cameraValue() const;
    QVariant previewBrightnessValue() const;

Q_SIGNALS:
    void pageChanged();
    void devicesChanged();
    void cameraSourceProblemChanged();
    void cameraIDChanged();
    void intervalChanged();
    void sessionMinutesChanged();
    void runningChanged();
    void capturingChanged();
    void stoppingChanged();
    void awaitingPermissionChanged();
    void readingsChanged();
    void nextSampleChanged();
    void messageChanged();
    void cameraPermissionChanged();
    void calibrationChanged();
    void minimumBrightnessChanged();
    void maximumBrightnessChanged();
    void savedNoticeChanged();
    void testAppearanceChanged();
    void displaysChanged();
    void disabledDisplaysChanged();
    void togglingDisplaysChanged();
    void autoBrightnessChanged();
    void brightnessLevelsChanged();
    void displayErrorsChanged();
    void controlStatusChanged();
    void restoringBrightnessChanged();
    void showMenuBarChanged();
    void learnFromChangesChanged();
    // A hand level was seen, or a curve learned, forgotten or reseeded.
    void curvesChanged();
    void readingTroubleChanged();
    void readLessOftenChanged();
    void mainsFrequencyChanged();
    // Any of the above: the derived values may have changed.
    void stateChanged();

private:
    SessionHooks sessionHooks();
    BrightnessRange brightnessRange() const;
    void appendReading(LightReading reading);
    // After a switch-off: the last enabled monitor gone stops the session; a stop waits for it.
    void switchedOff(bool noneEnabled);
    void runOnStopped();

    void setMessage(std::optional<StudioMessage> value);
    void setCameraPermission(const QString& value);
    void setCalibration(const LightCalibration& value);
    void setSavedNotice(const QString& value);
    void setReadings(std::vector<LightReading> value);
    void storeDisabledDisplays();
    void scheduleCalibrationExpiry();
    // Says so when a preference did not reach the disk.
    void checkSaved(bool saved, const QSettings& store);

    StudioServices services_;
    std::shared_ptr<QSettings> preferences_;
    std::shared_ptr<QSettings> standardPreferences_;
    // The settings kept between starts, in `preferences_`.
    PreferenceStore kept_;
    // Announces the moment the latest reading becomes too old to be marked for calibration.
    QTimer calibrationExpiry_;

    QString page_ = QStringLiteral("overview");
    std::vector<CameraChoice> devices_;
    std::optional<CameraSourceProblem> cameraSourceProblem_;
    QString cameraID_;
    int interval_ = 5;
    int sessionMinutes_ = 15;
    bool readLessOften_ = true;
    int mainsFrequency_ = 50;
    std::vector<LightReading> readings_;
    std::optional<StudioMessage> message_;
    QString cameraPermission_;
    LightCalibration calibration_;
    double minimumBrightness_ = 20.0;
    double maximumBrightness_ = 80.0;
    QString savedNotice_;
    QString testAppearance_;
    bool autoBrightness_ = true;
    bool learnFromChanges_ = true;
    std::function<void()> onStopped_;

    // In this order so the session, which drives the monitors, goes first.
    MonitorController monitors_;
    SessionRunner session_;
};

} // namespace lightwren
