#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lightwren {

// Mean luma (0..1, not clamped) of an interleaved BGRA frame, read on a grid of about 48 x 36 points.
// Absent when the sizes are not positive, rows are shorter than the pixels or the view is too short.
std::optional<double> meanLuma(std::span<const std::uint8_t> bytes, std::int64_t width, std::int64_t height,
                               std::int64_t rowBytes);

// Mean luma (0..1) of a one-byte-a-pixel luma plane; video range maps 16..235 to 0..1, clamped.
std::optional<double> meanLumaPlane(std::span<const std::uint8_t> bytes, std::int64_t width,
                                    std::int64_t height, std::int64_t rowBytes, bool videoRange);

} // namespace lightwren
