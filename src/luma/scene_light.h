#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lightwren {

// Frame luma is gamma-encoded; exposure scales the linear light. These turn a reading taken at a
// known exposure into what the camera would read at one fixed exposure, so readings follow the room.

// The sRGB transfer and its inverse, on 0..1 (values outside are clamped).
double linearFromEncoded(double encoded);
double encodedFromLinear(double linear);

// Exposure times are in 100 µs units, as V4L2 gives them; 333 is 1/30 s.
constexpr double referenceExposure = 333.0;

// The luma this camera would read at 1/30 s and its default gain.
double sceneLuma(double lumaMean, double exposureTime);
// Unclipped linear light, relative: lin(luma) x 10000 / T.
double sceneLevel(double lumaMean, double exposureTime);

// A frame mean the ranging accepts.
constexpr double rangingLow = 0.12;
constexpr double rangingHigh = 0.70;
constexpr int rangingTries = 4;
// A frame this bright is clipped: how much brighter the room is cannot be told from it.
constexpr double clippedMean = 0.98;

// The exposure that brings a frame of `mean`, taken at `time`, near mid grey, within [low, high].
// A clipped image says nothing of how far past white the light is, so it only halves the time; a
// black one says little either, so a step grows the time at most 16-fold.
std::int32_t nextExposure(double mean, std::int32_t time, std::int32_t low, std::int32_t high);

// Lamps on the mains flicker at twice its frequency; an exposure of a whole number of half periods
// (10 ms at 50 Hz, 8.33 ms at 60 Hz) sees their mean. A time of at least one half period becomes
// the nearest such time within [low, high]; a shorter one, or none fitting, stays.
std::int32_t flickerFreeExposure(std::int32_t time, int mainsHz, std::int32_t low, std::int32_t high);
// One half period in 100 µs units.
double mainsHalfPeriod(int mainsHz);

} // namespace lightwren
