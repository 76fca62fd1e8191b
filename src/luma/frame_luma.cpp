#include "luma/frame_luma.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

// Sums are added point by point in grid order: the result's last bits depend on that order, and
// every build must give the same reading for the same frame.

namespace lightwren {
namespace {

// height x rowBytes fits in the view; rowBytes is positive here.
bool viewHolds(std::size_t size, std::int64_t height, std::int64_t rowBytes) {
    return static_cast<std::uint64_t>(height) <=
           static_cast<std::uint64_t>(size) / static_cast<std::uint64_t>(rowBytes);
}

// Per-byte normalised plane values, computed once at compile time with the same IEEE operations.
constexpr std::array<double, 256> planeTable(bool videoRange) {
    std::array<double, 256> table{};
    for (int v = 0; v < 256; ++v) {
        double value = videoRange ? (static_cast<double>(v) - 16.0) / 219.0 : static_cast<double>(v) / 255.0;
        if (value < 0.0) {
            value = 0.0;
        } else if (value > 1.0) {
            value = 1.0;
        }
        table[static_cast<std::size_t>(v)] = value;
    }
    return table;
}

// weight x byte for every byte value: the same products the formula gives, without per-point
// conversions or multiplications.
constexpr std::array<double, 256> weightTable(double weight) {
    std::array<double, 256> table{};
    for (int v = 0; v < 256; ++v) {
        table[static_cast<std::size_t>(v)] = weight * static_cast<double>(v);
    }
    return table;
}

constexpr std::array<double, 256> redTerms = weightTable(0.2126);
constexpr std::array<double, 256> greenTerms = weightTable(0.7152);
constexpr std::array<double, 256> blueTerms = weightTable(0.0722);
constexpr std::array<double, 256> fullRangeTable = planeTable(false);
constexpr std::array<double, 256> videoRangeTable = planeTable(true);

} // namespace

std::optional<double> meanLuma(std::span<const std::uint8_t> bytes, std::int64_t width, std::int64_t height,
                               std::int64_t rowBytes) {
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    // rowBytes < 4 * width, without overflowing for huge widths.
    if (rowBytes / 4 < width) {
        return std::nullopt;
    }
    if (!viewHolds(bytes.size(), height, rowBytes)) {
        return std::nullopt;
    }
    const LumaGrid grid(width, height);
    const std::int64_t pixelStep = 4 * grid.xStep;
    const std::int64_t rowStride = grid.yStep * rowBytes;
    double sum = 0.0;
    for (std::int64_t y = 0; y < grid.rows; ++y) {
        const std::uint8_t* row = bytes.data() + y * rowStride;
        for (std::int64_t x = 0; x < grid.columns; ++x) {
            // One load a pixel instead of three.
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, row + x * pixelStep, sizeof pixel);
            if constexpr (std::endian::native == std::endian::big) {
                pixel = __builtin_bswap32(pixel);
            }
            // Red and green first, then blue.
            const double value =
                redTerms[(pixel >> 16) & 0xFF] + greenTerms[(pixel >> 8) & 0xFF] + blueTerms[pixel & 0xFF];
            sum += value;
        }
    }
    return (sum / grid.points()) / 255.0;
}

std::optional<double> meanLumaPlane(std::span<const std::uint8_t> bytes, std::int64_t width,
                                    std::int64_t height, std::int64_t rowBytes, bool videoRange) {
    if (width < 1 || height < 1 || rowBytes < width) {
        return std::nullopt;
    }
    if (!viewHolds(bytes.size(), height, rowBytes)) {
        return std::nullopt;
    }
    const auto& table = videoRange ? videoRangeTable : fullRangeTable;
    const LumaGrid grid(width, height);
    const std::int64_t rowStride = grid.yStep * rowBytes;
    double sum = 0.0;
    for (std::int64_t y = 0; y < grid.rows; ++y) {
        const std::uint8_t* row = bytes.data() + y * rowStride;
        for (std::int64_t x = 0; x < grid.columns; ++x) {
            sum += table[row[x * grid.xStep]];
        }
    }
    return sum / grid.points();
}

} // namespace lightwren
