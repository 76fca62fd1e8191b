/*
 * Converts between encoded luma and linear light, and picks exposure times from frame readings.
 * Scaling by exposure is done on linear values, so encoded means are decoded first and, for
 * `sceneLuma`, encoded again. The functions keep no state; exposure times and mains frequencies
 * used as divisors must be above zero.
 */
#include "luma/scene_light.h"

#include <algorithm>
#include <cmath>

namespace lightwren {
namespace {

constexpr double targetMean = 0.40;
constexpr double largestStep = 16.0;

} // namespace

double linearFromEncoded(double encoded) {
    const double v = std::clamp(encoded, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encodedFromLinear(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    if (v >= 1.0) {
        return 1.0; // exactly white, not a rounding short of it
    }
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double sceneLuma(double lumaMean, double exposureTime) {
    return encodedFromLinear(std::min(1.0, linearFromEncoded(lumaMean) * referenceExposure / exposureTime));
}

double sceneLevel(double lumaMean, double exposureTime) {
    return linearFromEncoded(lumaMean) * 10000.0 / exposureTime;
}

std::int32_t nextExposure(double mean, std::int32_t time, std::int32_t low, std::int32_t high) {
    const double linear = linearFromEncoded(mean);
    // A mean of 0.2 gives a factor of about 4.01, so a time of 100 becomes 401. A mean of 1.0
    // would give 0.13, which the clipped case raises to 0.5: 333 becomes 167.
    double factor = linear > 0 ? linearFromEncoded(targetMean) / linear : largestStep;
    if (mean >= clippedMean) {
        factor = std::max(factor, 0.5);
    }
    factor = std::min(factor, largestStep);
    const double wanted = std::round(static_cast<double>(time) * factor);
    return static_cast<std::int32_t>(std::clamp(wanted, static_cast<double>(low), static_cast<double>(high)));
}

double mainsHalfPeriod(int mainsHz) {
    return 10000.0 / (2.0 * mainsHz);
}

std::int32_t flickerFreeExposure(std::int32_t time, int mainsHz, std::int32_t low, std::int32_t high) {
    const double half = mainsHalfPeriod(mainsHz);
    if (time < std::lround(half)) {
        return time;
    }
    const auto at = [&](double periods) { return static_cast<std::int32_t>(std::lround(periods * half)); };
    // At 60 Hz, 333 is nearest to 4 periods and stays 333; with `high` at 300 it drops to 3
    // periods, 250.
    double periods = std::max(1.0, std::round(time / half));
    while (periods > 1 && at(periods) > high) {
        --periods;
    }
    const std::int32_t snapped = at(periods);
    return snapped >= low && snapped <= high ? snapped : time;
}

} // namespace lightwren
