#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lightwren {

// The points both measures read: x = 0, xStep, ... < width in rows y = 0, yStep, ... < height, about
// 48 x 36 of them, so the cost per frame does not grow with resolution.
struct LumaGrid {
    LumaGrid(std::int64_t width, std::int64_t height)
        : xStep(width < 48 ? 1 : width / 48), yStep(height < 36 ? 1 : height / 36),
          columns((width - 1) / xStep + 1), rows((height - 1) / yStep + 1) {}

    double points() const { return static_cast<double>(columns * rows); }

    std::int64_t xStep;
    std::int64_t yStep;
    std::int64_t columns;
    std::int64_t rows;
};

// Mean luma (0..1, not clamped) of an interleaved BGRA frame, read on a grid of about 48 x 36 points.
// Absent when the sizes are not positive, rows are shorter than the pixels or the view is too short.
std::optional<double> meanLuma(std::span<const std::uint8_t> bytes, std::int64_t width, std::int64_t height,
                               std::int64_t rowBytes);

// Mean luma (0..1) of a one-byte-a-pixel luma plane; video range maps 16..235 to 0..1, clamped.
std::optional<double> meanLumaPlane(std::span<const std::uint8_t> bytes, std::int64_t width,
                                    std::int64_t height, std::int64_t rowBytes, bool videoRange);

} // namespace lightwren
