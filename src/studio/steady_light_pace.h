#pragma once

#include <optional>
#include <vector>

namespace lightwren {

// How much longer than the chosen interval a session rests while the room's light holds still, so
// the camera (and its light) comes on less often: after three readings within 5 % of each other the
// rest doubles, up to four times the interval; the first change of more than 10 % brings it back.
class SteadyLightPace {
public:
    static constexpr int maximumFactor = 4;

    // The chosen interval is multiplied by this.
    int factor() const { return factor_; }
    void reading(double luma);
    // Back to the chosen interval: a failed reading, an unlock, a wake.
    void reset();

private:
    int factor_ = 1;
    std::vector<double> steady_;
    std::optional<double> last_;
};

} // namespace lightwren
