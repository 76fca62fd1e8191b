/*
 * Turns room light into the grey level of a frame and steers a sensor's time and gain from it:
 * roomSignal gives a linear value, roomFrameLuma encodes it, and automaticExposureStep uses that
 * signal to change the sensor for a later frame.
 */
#include "platform/camera/synthetic/room_sensor.h"

#include "luma/scene_light.h"

#include <algorithm>
#include <cmath>

namespace lightwren::camera {
namespace {

// Per lux and 100 µs at unity gain: 500 lux at 1/30 s reads a luma of about 0.48.
constexpr double sensitivity = 1.18e-6;
constexpr double automaticTarget = 0.47;

} // namespace

double roomSignal(const RoomSensor& sensor, double lux) {
    return lux * sensor.time * sensor.gain / std::max(1, sensor.defaultGain) * sensitivity;
}

double roomFrameLuma(double signal) {
    return encodedFromLinear(std::min(1.0, signal));
}

void automaticExposureStep(RoomSensor& sensor, double signal, double longestTime) {
    if (std::abs(roomFrameLuma(signal) - automaticTarget) < 0.02) {
        return;
    }
    // A clipped signal hides how bright the room is, so the step just aims at half; time 250 then
    // falls to floor(250 x 0.707) = 176.
    const double ratio = signal >= 1.0 ? 0.5 : linearFromEncoded(automaticTarget) / std::max(signal, 1e-6);
    const double step = std::sqrt(ratio);
    const double longest =
        std::floor(std::clamp<double>(longestTime, sensor.minimumTime, sensor.maximumTime));
    if (step > 1) {
        if (sensor.time < longest) {
            // Rounding up moves even a short time: 3 x 1.05 becomes 4, where truncation would stay
            // at 3.
            sensor.time = static_cast<std::int32_t>(std::min(longest, std::ceil(sensor.time * step)));
        } else {
            sensor.gain = static_cast<std::int32_t>(
                std::min<double>(sensor.maximumGain, std::ceil(sensor.gain * step)));
        }
    } else if (sensor.gain > sensor.defaultGain) {
        sensor.gain =
            static_cast<std::int32_t>(std::max<double>(sensor.defaultGain, std::floor(sensor.gain * step)));
    } else {
        sensor.time =
            static_cast<std::int32_t>(std::max<double>(sensor.minimumTime, std::floor(sensor.time * step)));
    }
}

} // namespace lightwren::camera
