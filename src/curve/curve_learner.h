#pragma once

#include "curve/curve_book.h"
#include "curve/learning_gate.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lightwren {

// Turns what is seen of the monitors and the room into learned curves and targets, for one camera.
// The application and `lightwren curve replay` drive it alike. Levels are percentages, times
// seconds on one clock, given in order.
class CurveLearner {
public:
    CurveLearner(CurveBook& book, std::string camera);

    const std::string& camera() const { return camera_; }
    // "Learn from my changes": when off, a hand level is followed until the monitor's next `level`
    // and nothing is kept.
    void setLearning(bool learning) { learning_ = learning; }

    // A monitor's level now, not a wish: the start of a session, a restart, a monitor back after
    // sleep. Forgets a hand level not yet learned.
    void level(const std::string& monitor, double level, double t);
    // The monitor was found at `level`, set by the user at some time from `since` to `t`. Learned
    // with the next reading's light if nothing quiet happens meanwhile. False for a level out of range.
    bool hand(const std::string& monitor, double level, double t, double since);
    bool hand(const std::string& monitor, double level, double t) { return hand(monitor, level, t, t); }
    // The user went idle or came back, the screen locked or unlocked, the computer slept or woke.
    void begin(LearningGate::Quiet kind, double t);
    void end(LearningGate::Quiet kind, double t);

    // A reading: learns the hand levels waiting for it, then gives each known monitor's target.
    std::map<std::string, double> reading(double luma, double t);
    // The same for one monitor; none while nothing can be said for it.
    std::optional<double> reading(const std::string& monitor, double luma, double t);

    // The monitor's curve as it is followed now.
    const BrightnessCurve& curve(const std::string& monitor);
    // Monitors met since this learner was made, in id order.
    std::vector<std::string> monitors() const;
    // The level learned last for the monitor in this run, if any.
    std::optional<double> learnedLevel(const std::string& monitor) const;
    // Drops everything learned for the monitor.
    void forget(const std::string& monitor);

    // Sentences for the user (a damaged file, a failed save) since the last call.
    std::vector<std::string> takeNotices();

private:
    struct PendingHand {
        double level = 0;
        double since = 0;
    };
    // What a monitor's curve was before a point learned at `t`, so a quiet time that begins just
    // after can take the point back.
    struct Undo {
        double t = 0;
        BrightnessCurve before;
    };
    struct Monitor {
        std::optional<double> level;
        std::optional<PendingHand> pending;
        std::vector<Undo> undo;
        // While not learning: the user's level followed until the next `level`.
        std::optional<BrightnessCurve> transient;
        std::optional<double> learned;
    };

    void save();

    CurveBook& book_;
    std::string camera_;
    bool learning_ = true;
    LearningGate gate_;
    std::map<std::string, Monitor> monitors_;
    std::vector<std::string> notices_;
    // A failing save is said once, not at every change.
    std::set<std::string> said_;
};

} // namespace lightwren
