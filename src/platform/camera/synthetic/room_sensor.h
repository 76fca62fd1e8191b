#pragma once

#include <cstdint>

namespace lightwren::camera {

// A sensor looking at a room lit by `lux`: the linear signal is lux x exposure x gain, encoded like
// sRGB into the frame's grey level. Times are in 100 µs units; the gain's units are the camera's own,
// with the default as unity.
struct RoomSensor {
    bool timeControl = true; // an exposure time that can be read, and set in manual mode
    std::int32_t minimumTime = 3;
    std::int32_t maximumTime = 2047;
    std::int32_t time = 250;
    bool gainControl = true;
    std::int32_t minimumGain = 16;
    std::int32_t maximumGain = 255;
    std::int32_t defaultGain = 64;
    std::int32_t gain = 64;
    bool operator==(const RoomSensor&) const = default;
};

// The linear signal and the frame mean the sensor gives at its time and gain.
double roomSignal(const RoomSensor& sensor, double lux);
double roomFrameLuma(double signal);

// One frame of a camera's automatic exposure: half the way toward a mid grey, in stops, moving the
// exposure time first (no longer than `longestTime`) and then the gain.
void automaticExposureStep(RoomSensor& sensor, double signal, double longestTime);

} // namespace lightwren::camera
