#pragma once

#include "curve/curve_learner.h"
#include "curve/light_calibration.h"
#include "display/display_choice.h"
#include "display/restore_journal.h"
#include "studio/async_call.h"
#include "studio/studio_clock.h"
#include "studio/studio_message.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lightwren {

// A level asked of a monitor and the level it reported back for it.
struct LevelRequest {
    double asked = 0;
    double answered = 0;
    double from = 0;        // the level before it
    bool confirmed = false; // a read since has shown what the monitor took
};

// A monitor under control: its brightness when control began and the room luma belonging to it.
struct MonitorBaseline {
    DisplayChoice display;
    double brightness = 0;
    std::optional<double> luma;
    std::optional<LevelRequest> lastRequest;
    // A set landed on it, or an earlier run left it changed: only then is there anything to put back.
    bool changed = false;
    // Every set sent to it was refused: it still holds its original, so a restore would only fail again.
    bool refused = false;
};

// What monitor control asks of the world; tests put fakes here.
struct MonitorServices {
    std::function<std::vector<DisplayChoice>()> connectedDisplays;
    // Blocking: reads (no target) or sets a monitor's brightness; returns the level reported back.
    std::function<double(const DisplayChoice& display, std::optional<double> set)> brightness;
    std::shared_ptr<StudioClock> clock;
    // Where monitors' original brightness is kept across a crash; none keeps nothing.
    std::shared_ptr<RestoreJournal> journal;
    // Where the learned curves are kept; none keeps them in memory only.
    std::optional<std::filesystem::path> curves;
};

// A level the user set by hand in this session; `learned` unless it was not the user's own wish
// (idle, locked, asleep) or learning is off.
struct HandLevel {
    double level = 0; // fraction
    bool learned = false;

    bool operator==(const HandLevel&) const = default;
};

// Where monitor control stands, as a value: the window words it, so a translation cannot change
// what is decided on it.
struct ControlStatus {
    enum class Kind {
        Ready,                 // no session has driven the monitors yet
        Following,             // `count` monitors follow the room
        NeedAttention,         // `count` monitors failed their last read or set
        Restored,              // a stop gave every monitor its original back
        RestoreNeedsAttention, // a stop left some monitor at another brightness
    };

    Kind kind = Kind::Ready;
    int count = 0;

    // How the last stop went, which a new session's first pass replaces.
    bool aboutAStop() const { return kind == Kind::Restored || kind == Kind::RestoreNeedsAttention; }
    bool operator==(const ControlStatus&) const = default;
};

// The user's choices that turn a room's luma into a monitor's target.
struct BrightnessRange {
    LightCalibration calibration;
    double minimum = 20.0; // percent
    double maximum = 80.0; // percent
};

// Every monitor under control: the connected and disabled monitors, baselines, last requests,
// levels, errors, the adjustment passes, switching, restore and the restore journal.
//
// Main thread only. Monitor and journal calls run on its own pool; passes, restores and switches
// that touch a monitor wait for the pass before them, so a monitor sees one call at a time.
class MonitorController : public QObject {
    Q_OBJECT

public:
    explicit MonitorController(MonitorServices services, QObject* parent = nullptr);
    // Waits for its calls, then puts back every monitor still under control.
    ~MonitorController() override;

    const std::vector<DisplayChoice>& displays() const { return displays_; }
    const std::set<std::string>& disabledDisplays() const { return disabledDisplays_; }
    // Monitors being switched off, whose restore is under way.
    const std::set<std::string>& togglingDisplays() const { return togglingDisplays_; }
    const std::map<std::string, double>& brightnessLevels() const { return brightnessLevels_; }
    const std::map<std::string, std::string>& displayErrors() const { return displayErrors_; }
    ControlStatus controlStatus() const { return controlStatus_; }
    bool restoring() const { return restoring_; }
    const std::map<std::string, MonitorBaseline>& baselines() const { return baselines_; }
    // The level each monitor was last set to by hand in this session, for those that were.
    const std::map<std::string, HandLevel>& handLevels() const { return handLevels_; }
    // The curve a monitor follows with the current camera, and what seeds it.
    const BrightnessCurve& curveOf(const std::string& id);
    CurveSeed curveSeed() const { return book_.seed(camera_); }
    // Some connected monitor's level was learned in this session and its original is safe.
    bool anyUnderControl() const;

    void setRange(const BrightnessRange& range);
    // The camera whose readings drive the curves; its own curves are followed.
    void setCamera(const std::string& camera);
    // "Learn from my changes".
    void setLearning(bool learning);
    // The user went idle or came back, the screen locked or unlocked, the computer slept or woke.
    void setQuiet(LearningGate::Quiet kind, bool quiet);
    // Drops what the monitor has learned, with every camera.
    void forgetLearned(const std::string& id);
    void setDisabledDisplays(std::set<std::string> value);
    // While set, a pass asked for is skipped and a pass under way sends nothing more.
    void setStopping(bool stopping) { stopping_ = stopping; }
    // Re-reads the connected monitors; the gone ones lose their levels and errors.
    void refreshDisplays();
    // A new session: no baselines, no errors, no levels learned yet.
    void beginSession();
    // Claims the journal and puts back what a stopped run left changed. Call once; every pass,
    // restore and switch after it waits for it.
    void recoverFromJournal();
    // Tries again what is still owed: the journal's claim, and originals not yet given back (a
    // failed restore, a monitor on record that is connected again). Runs by itself every 30 s while
    // anything is owed; call it too when the connected monitors change.
    void retryRestores();

    // One adjustment pass for the room's luma, after every pass asked for before it.
    QCoro::Task<> adjust(double luma);
    // Gives every controlled monitor its original back once the passes are done.
    QCoro::Task<> restore();
    // Switching off restores the monitor and leaves it alone until switched on again.
    QCoro::Task<> setEnabled(std::string id, bool enabled);
    // Resolves once every pass asked for so far has finished.
    QCoro::Task<> idle();

Q_SIGNALS:
    void displaysChanged();
    void disabledDisplaysChanged();
    void togglingDisplaysChanged();
    void brightnessLevelsChanged();
    void displayErrorsChanged();
    void controlStatusChanged();
    void restoringChanged();
    // A hand level was seen, a curve learned or forgotten.
    void curvesChanged();
    // A text for the window's banner.
    void message(const lightwren::StudioMessage& message);
    // Originals that could not be given back earlier now have been.
    void restoreFailureResolved();
    // A switch-off has finished; `noneEnabled` when no connected monitor is left under control.
    void switchedOff(bool noneEnabled);

private:
    QCoro::Task<> runPass(std::shared_ptr<QCoro::Task<>> previous, double luma);
    QCoro::Task<> performPass(double luma);
    QCoro::Task<CallOutcome<double>> callBrightness(DisplayChoice display, std::optional<double> set);
    QCoro::Task<> recover();
    // True once this process owns the journal and has given back what it held; claims it when it can.
    QCoro::Task<bool> ensureOwner();
    // Gives back every original on record whose monitor is connected and not under control.
    QCoro::Task<> restoreOwed();
    QCoro::Task<> runRetry(std::shared_ptr<QCoro::Task<>> previous);
    void scheduleRetry();
    // This process may drive monitors: it owns the journal, or keeps none.
    bool ownsMonitors() const { return !services_.journal || recovered_; }
    // Puts one monitor back at the end of a session; the name to report when it could not be.
    QCoro::Task<std::optional<QString>> restoreOne(MonitorBaseline baseline, bool connected);
    // The original to take as a monitor's baseline: one on record from an earlier run wins over `read`.
    double originalOf(const std::string& id, double read) const;
    // Makes the baseline's brightness durable before the monitor is first changed; false (with the
    // monitor's error set) when it cannot be.
    QCoro::Task<bool> keepOriginal(MonitorBaseline baseline);
    // The monitor has its original back.
    // Drops the original once the monitor was set to `setTo`, and only when that is the original.
    QCoro::Task<> forgetOriginal(std::string id, double setTo);
    // Synchronous, for exits that skip the quit handling: puts every controlled monitor back.
    void restoreBeforeExit();

    void setDisplays(std::vector<DisplayChoice> value);
    void setTogglingDisplays(std::set<std::string> value);
    void setBrightnessLevels(std::map<std::string, double> value);
    void setDisplayErrors(std::map<std::string, std::string> value);
    void setBrightnessLevel(const std::string& id, double level);
    void setDisplayError(const std::string& id, const std::string& text);
    void removeDisplayError(const std::string& id);
    void setControlStatus(ControlStatus value);
    void setRestoring(bool value);
    void tellCurveNotices();

    MonitorServices services_;
    QThreadPool pool_;
    BrightnessRange range_;
    bool stopping_ = false;

    std::vector<DisplayChoice> displays_;
    std::set<std::string> disabledDisplays_;
    std::set<std::string> togglingDisplays_;
    std::map<std::string, double> brightnessLevels_;
    std::map<std::string, std::string> displayErrors_;
    ControlStatus controlStatus_;
    bool restoring_ = false;

    // The last pass (or the recovery) asked for; the next one waits for it.
    std::shared_ptr<QCoro::Task<>> pass_;
    std::map<std::string, MonitorBaseline> baselines_;
    // Originals on record in the journal, as this process knows them.
    std::map<std::string, double> journaled_;
    // Those left by an earlier run and not given back yet.
    std::map<std::string, double> inherited_;
    bool recovered_ = false;
    // Why monitors are left alone while the journal is not ours.
    std::string ownershipError_;
    // The journal cannot be had at all (its folder or lock cannot be made), not just held elsewhere.
    bool journalUnusable_ = false;
    QTimer retryTimer_;
    // Monitors whose level was learned in the current session; levels of earlier ones prove nothing.
    std::set<std::string> levelsThisSession_;
    // Monitors left alone in this session because their original could not be kept.
    std::set<std::string> unkept_;

    CurveBook book_;
    std::string camera_;
    bool learning_ = true;
    std::unique_ptr<CurveLearner> learner_;
    std::set<LearningGate::Quiet> quiet_;
    // When each monitor was last read in this session, on the monotonic clock: a change seen now was
    // made at some time since then.
    std::map<std::string, double> lastRead_;
    std::map<std::string, HandLevel> handLevels_;
    // While another process holds the journal: what each monitor would be asked, learning nothing.
    std::map<std::string, BrightnessCurve> unownedCurves_;
};

} // namespace lightwren
