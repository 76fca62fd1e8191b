/*
 * Remembers which quiet kinds are running and the latest edge; it opens only when none runs and
 * that edge lies more than a margin before the change.
 */
#include "curve/learning_gate.h"

#include <algorithm>

namespace lightwren {

void LearningGate::begin(Quiet kind, double t) {
    active_.insert(kind);
    lastEdge_ = lastEdge_ ? std::max(*lastEdge_, t) : t;
}

void LearningGate::end(Quiet kind, double t) {
    active_.erase(kind);
    lastEdge_ = lastEdge_ ? std::max(*lastEdge_, t) : t;
}

bool LearningGate::open(double since, double now) const {
    return active_.empty() && (!lastEdge_ || *lastEdge_ < std::min(since, now) - margin);
}

} // namespace lightwren
