#include "studio/steady_light_pace.h"

#include <algorithm>
#include <cmath>

namespace lightwren {
namespace {

constexpr std::size_t steadyReadings = 3;
constexpr double steadyShare = 0.05;
constexpr double changeShare = 0.10;
// Near black every small wobble is a large share; this much is no change at all.
constexpr double lumaFloor = 0.05;

} // namespace

void SteadyLightPace::reading(double luma) {
    if (last_ && std::abs(luma - *last_) > changeShare * std::max({*last_, luma, lumaFloor})) {
        reset();
    }
    last_ = luma;
    steady_.push_back(luma);
    if (steady_.size() > steadyReadings) {
        steady_.erase(steady_.begin());
    }
    if (steady_.size() < steadyReadings) {
        return;
    }
    const auto [low, high] = std::minmax_element(steady_.begin(), steady_.end());
    if (*high - *low <= steadyShare * std::max(*high, lumaFloor)) {
        factor_ = std::min(maximumFactor, factor_ * 2);
        // Three more steady readings at the longer rest before it grows again.
        steady_.clear();
    }
}

void SteadyLightPace::reset() {
    factor_ = 1;
    steady_.clear();
    last_.reset();
}

} // namespace lightwren
