#pragma once

#include <optional>
#include <set>

namespace lightwren {

// The times when a monitor's change is not the user's wish: while the user is idle, the screen
// locked or blanked, or the computer asleep, and shortly around each of these beginning or ending
// (a desktop's idle dim, its brightening back, a fade before suspend). Times are seconds on any one
// clock, given in order.
class LearningGate {
public:
    enum class Quiet { idle, lock, sleep };

    // How long around a beginning or an end nothing is learned.
    static constexpr double margin = 60.0;

    void begin(Quiet kind, double t);
    void end(Quiet kind, double t);

    // Whether a change made at some time from `since` to `now` can be the user's own.
    bool open(double since, double now) const;
    // The latest beginning or end, if any.
    std::optional<double> lastEdge() const { return lastEdge_; }

private:
    std::set<Quiet> active_;
    std::optional<double> lastEdge_;
};

} // namespace lightwren
