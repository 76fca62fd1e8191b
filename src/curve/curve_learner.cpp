/*
 * Learns hand changes in two steps: hand parks a level, and the next reading pairs it with the
 * light and, if the gate allows, puts the point into the book's curve. A quiet time that begins
 * soon afterwards takes the point back from a snapshot. With learning off, the point goes into a
 * copy of the curve that is not saved. Changes to the book are written at once, and a failed write
 * becomes a notice while the curves in memory stay in use.
 */
#include "curve/curve_learner.h"

#include "platform/error.h"

#include <algorithm>
#include <cmath>

namespace lightwren {

CurveLearner::CurveLearner(CurveBook& book, std::string camera) : book_(book), camera_(std::move(camera)) {}

void CurveLearner::level(const std::string& monitor, double level, double /*t*/) {
    auto& state = monitors_[monitor];
    state.level = level;
    state.pending.reset();
    state.transient.reset();
}

bool CurveLearner::hand(const std::string& monitor, double level, double t, double since) {
    // Checked before monitors_ is indexed, so a refused level does not make an unknown monitor
    // known.
    if (!std::isfinite(level) || level < 0 || level > 100) {
        return false;
    }
    auto& state = monitors_[monitor];
    state.level = level;
    // Several changes before one reading: the last is the wish, made at some time since the first.
    const double earliest = state.pending ? std::min(state.pending->since, since) : since;
    // Changes with since 100 and 130 leave 100, so a quiet time that ended between them still
    // blocks the later level.
    state.pending = PendingHand{level, std::min(earliest, t)};
    return true;
}

void CurveLearner::begin(LearningGate::Quiet kind, double t) {
    gate_.begin(kind, t);
    bool changed = false;
    for (auto& [id, state] : monitors_) {
        state.pending.reset();
        // Snapshots are in time order, so the first one inside the margin predates all the points
        // to be dropped. For a quiet time from 200 and points learned at 130, 150 and 190, the
        // snapshot of 150 is restored and only 130 stays.
        const auto first = std::find_if(state.undo.begin(), state.undo.end(),
                                        [&](const Undo& undo) { return undo.t >= t - LearningGate::margin; });
        if (first != state.undo.end()) {
            book_.curve(camera_, id) = first->before;
            state.undo.erase(first, state.undo.end());
            state.learned.reset();
            changed = true;
        }
    }
    if (changed) {
        save();
    }
}

void CurveLearner::end(LearningGate::Quiet kind, double t) {
    gate_.end(kind, t);
}

std::optional<double> CurveLearner::reading(const std::string& monitor, double luma, double t) {
    auto& state = monitors_[monitor];
    auto& curve = book_.curve(camera_, monitor);
    bool changed = false;
    if (state.level && curve.anchorAt(*state.level, luma)) {
        changed = true;
    }
    if (state.pending) {
        // Taken out before the gate is asked: a hand level gets one reading, whether it is learned
        // or refused.
        const PendingHand hand = *state.pending;
        state.pending.reset();
        if (gate_.open(hand.since, t) && std::isfinite(luma)) {
            const CurvePoint point{std::clamp(luma, BrightnessCurve::darkestLuma, 1.0), hand.level};
            if (learning_) {
                // The copy must be made before learn changes the curve.
                state.undo.push_back(Undo{t, curve});
                curve.learn(point);
                state.learned = hand.level;
                changed = true;
            } else {
                if (!state.transient) {
                    state.transient = curve;
                }
                state.transient->learn(point);
            }
        }
    }
    // A beginning looks back one margin, and times only grow, so snapshots two margins old are out
    // of reach.
    std::erase_if(state.undo, [&](const Undo& undo) { return undo.t < t - 2 * LearningGate::margin; });
    if (changed) {
        save();
    }
    const auto target = (state.transient ? *state.transient : curve).level(luma, book_.seed(camera_));
    // Without an answer from the curve the monitor's last known level is the target, which leaves
    // it as it is.
    return target ? target : state.level;
}

std::map<std::string, double> CurveLearner::reading(double luma, double t) {
    std::map<std::string, double> targets;
    for (const auto& id : monitors()) {
        if (const auto target = reading(id, luma, t)) {
            targets[id] = *target;
        }
    }
    return targets;
}

// Not const, because the book makes an empty curve for a monitor that has none. A reference to the
// transient curve ends with the next level or forget.
const BrightnessCurve& CurveLearner::curve(const std::string& monitor) {
    const auto state = monitors_.find(monitor);
    if (state != monitors_.end() && state->second.transient) {
        return *state->second.transient;
    }
    return book_.curve(camera_, monitor);
}

std::vector<std::string> CurveLearner::monitors() const {
    std::vector<std::string> ids;
    for (const auto& entry : monitors_) {
        ids.push_back(entry.first);
    }
    return ids;
}

std::optional<double> CurveLearner::learnedLevel(const std::string& monitor) const {
    const auto state = monitors_.find(monitor);
    return state == monitors_.end() ? std::nullopt : state->second.learned;
}

void CurveLearner::forget(const std::string& monitor) {
    book_.forget(monitor);
    if (const auto state = monitors_.find(monitor); state != monitors_.end()) {
        state->second.pending.reset();
        // A snapshot left here would bring the forgotten curve back at the next quiet beginning.
        state->second.undo.clear();
        state->second.transient.reset();
        state->second.learned.reset();
    }
    save();
}

void CurveLearner::save() {
    try {
        book_.save();
    } catch (const Error& error) {
        // Remembered by its text, so a failure with another reason is still told.
        if (said_.insert(error.what()).second) {
            notices_.push_back(error.what());
        }
    }
}

std::vector<std::string> CurveLearner::takeNotices() {
    auto notices = book_.takeNotices();
    for (auto& notice : std::exchange(notices_, {})) {
        notices.push_back(std::move(notice));
    }
    return notices;
}

} // namespace lightwren
