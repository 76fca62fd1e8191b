// The luma grid, the values of both layouts and every refusal.

#include "luma/frame_luma.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace lightwren {
namespace {

// Pixels together with the geometry the luma functions take. rowBytes is the distance from one
// row's start to the next, padding included, so bytes holds rowBytes * height bytes and row y
// starts at y * rowBytes.
struct Frame {
    std::int64_t width;
    std::int64_t height;
    std::int64_t rowBytes;
    std::vector<std::uint8_t> bytes;
};

// A frame of one colour with opaque alpha. The padding lengthens each row beyond its pixels: 100
// wide with 40 bytes of padding gives rows of 440 bytes, of which the last 40 stay 0.
Frame bgraFrame(std::int64_t width, std::int64_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                std::int64_t padding = 0) {
    Frame frame{width, height, 4 * width + padding, {}};
    frame.bytes.assign(static_cast<std::size_t>(frame.rowBytes * height), 0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            auto* pixel = &frame.bytes[static_cast<std::size_t>(y * frame.rowBytes + 4 * x)];
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = 255;
        }
    }
    return frame;
}

// The one-byte-per-pixel counterpart of bgraFrame: 100 wide with 28 bytes of padding gives rows of
// 128 bytes, the padding again left at 0.
Frame planeFrame(std::int64_t width, std::int64_t height, std::uint8_t value, std::int64_t padding = 0) {
    Frame frame{width, height, width + padding, {}};
    frame.bytes.assign(static_cast<std::size_t>(frame.rowBytes * height), 0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            frame.bytes[static_cast<std::size_t>(y * frame.rowBytes + x)] = value;
        }
    }
    return frame;
}

std::optional<double> bgra(const Frame& f) {
    return meanLuma(f.bytes, f.width, f.height, f.rowBytes);
}

std::optional<double> plane(const Frame& f, bool videoRange) {
    return meanLumaPlane(f.bytes, f.width, f.height, f.rowBytes, videoRange);
}

// Only the points of the expected grid are white and the first of them is black, so the mean is
// (n - 1) / n exactly when the function reads those n points and no others.
TEST(FrameLumaTest, ReadsExactlyTheGridPoints) {
    // The steps and the point count are written out by hand instead of computed, so a change in
    // the grid's rule shows up here.
    struct Case {
        std::int64_t width;
        std::int64_t height;
        std::int64_t columnStep;
        std::int64_t rowStep;
        int points;
    };
    // The steps are width / 48 and height / 36 rounded down, but at least 1. For 640x480 both are
    // 13: columns 0 to 637 make 50 and rows 0 to 468 make 37. At 95x71 the step is still 1, and
    // 96x72 is the first size here that skips pixels.
    const std::vector<Case> cases{
        {1, 1, 1, 1, 1},
        {47, 35, 1, 1, 47 * 35},
        {48, 36, 1, 1, 48 * 36},
        {95, 71, 1, 1, 95 * 71},
        {96, 72, 2, 2, 48 * 36},
        {97, 73, 2, 2, 49 * 37},
        {640, 480, 13, 13, 50 * 37},
        {1280, 720, 26, 20, 50 * 36},
        {1920, 1080, 40, 30, 1728},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The padding makes the row length differ from the pixel width, so a function that ignored
        // rowBytes would drift off the white points from the second row on.
        Frame luma = planeFrame(c.width, c.height, 0, 3);
        Frame colour = bgraFrame(c.width, c.height, 0, 0, 0, 8);
        for (std::int64_t y = 0; y < c.height; y += c.rowStep) {
            for (std::int64_t x = 0; x < c.width; x += c.columnStep) {
                // With the first point white as well, reading just a part of the grid would still
                // give 1. With it black, m of the points give (m - 1) / m, and a point off the
                // grid adds another black one. At 1x1 the mean is 0.
                const bool first = x == 0 && y == 0;
                luma.bytes[static_cast<std::size_t>(y * luma.rowBytes + x)] = first ? 0 : 255;
                // Blue, green and red are set alike, so a white point counts as 1 whatever the
                // weights are; those have their own test below.
                for (int channel = 0; channel < 3; ++channel) {
                    colour.bytes[static_cast<std::size_t>(y * colour.rowBytes + 4 * x + channel)] =
                        first ? 0 : 255;
                }
            }
        }
        // A double, since (n - 1) / n in integers would be 0.
        const double n = c.points;
        ASSERT_TRUE(plane(luma, false).has_value());
        EXPECT_NEAR(*plane(luma, false), (n - 1) / n, 1e-12);
        ASSERT_TRUE(bgra(colour).has_value());
        EXPECT_NEAR(*bgra(colour), (n - 1) / n, 1e-12);
    }
}

TEST(FrameLumaTest, SmallBgraFrameAveragesEveryPixel) {
    // 47 x 35: every one of the 1,645 pixels counts.
    Frame frame = bgraFrame(47, 35, 0, 0, 0);
    double expected = 0;
    for (std::int64_t y = 0; y < 35; ++y) {
        for (std::int64_t x = 0; x < 47; ++x) {
            // Green differs from pixel to pixel, so a skipped or repeated row or column shifts the
            // mean. The sum reaches 332 in the last corner and wraps to 76.
            const auto green = static_cast<std::uint8_t>((x * 5 + y * 3) % 256);
            frame.bytes[static_cast<std::size_t>(y * frame.rowBytes + 4 * x + 1)] = green;
            expected += 0.7152 * green;
        }
    }
    EXPECT_NEAR(*bgra(frame), expected / 1645 / 255, 1e-12);
}

TEST(FrameLumaTest, BgraWeightsAndExtremes) {
    struct Case {
        std::uint8_t b, g, r;
        double expected;
    };
    // A frame of one pure primary has that primary's weight as its mean. The three weights differ,
    // so swapped blue and red channels would be noticed.
    const std::vector<Case> cases{
        {0, 0, 0, 0.0},
        {0, 0, 255, 0.2126},
        {0, 255, 0, 0.7152},
        {255, 0, 0, 0.0722},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(*bgra(bgraFrame(64, 48, c.b, c.g, c.r)), c.expected, 1e-12);
    }
}

TEST(FrameLumaTest, WhiteIsJustBelowOneWithTheStatedOrderOfAdditions) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}, {1920, 1080}}) {
        // Compared exactly, not within a tolerance: rounding while the weighted channels are added
        // leaves white one step of a double below 1. Adding in another order can change that last
        // bit, and so fail here.
        EXPECT_EQ(*bgra(bgraFrame(w, h, 255, 255, 255)), 0.9999999999999999) << w << "x" << h;
    }
}

TEST(FrameLumaTest, PlaneRangesAndClamping) {
    struct Case {
        std::uint8_t value;
        bool videoRange;
        double expected;
    };
    // Video range maps 16 to 235 onto 0 to 1, so 125 gives (125 - 16) / 219, and values outside,
    // such as 15 or 236, are clamped. Full range divides by 255: 51 gives 0.2.
    const std::vector<Case> cases{
        {16, true, 0.0},  {235, true, 1.0},           {0, true, 0.0},  {15, true, 0.0},   {236, true, 1.0},
        {255, true, 1.0}, {125, true, 109.0 / 219.0}, {0, false, 0.0}, {255, false, 1.0}, {51, false, 0.2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(*plane(planeFrame(640, 480, c.value), c.videoRange), c.expected, 1e-12)
            << int(c.value) << (c.videoRange ? " video" : " full");
    }
}

TEST(FrameLumaTest, RowPaddingIsNeverRead) {
    Frame colour = bgraFrame(100, 50, 0, 0, 0, 40);
    Frame luma = planeFrame(100, 50, 0, 28);
    for (std::int64_t y = 0; y < 50; ++y) {
        // The pixels end at byte 400 (4 x 100) and the row at byte 440. With black pixels and
        // white padding, a single padding byte read would lift the mean above 0.
        for (std::int64_t p = 400; p < colour.rowBytes; ++p) {
            colour.bytes[static_cast<std::size_t>(y * colour.rowBytes + p)] = 255;
        }
        for (std::int64_t p = 100; p < luma.rowBytes; ++p) {
            luma.bytes[static_cast<std::size_t>(y * luma.rowBytes + p)] = 255;
        }
    }
    EXPECT_EQ(*bgra(colour), 0.0);
    EXPECT_EQ(*plane(luma, false), 0.0);
}

TEST(FrameLumaTest, UnreadableFramesGiveNoMeasurement) {
    const Frame colour = bgraFrame(64, 48, 9, 9, 9);
    const Frame luma = planeFrame(64, 48, 9);
    // One byte less than the last row needs. The spans only point into the frames above, which
    // must outlive them.
    const std::span<const std::uint8_t> shortColour(colour.bytes.data(), colour.bytes.size() - 1);
    const std::span<const std::uint8_t> shortLuma(luma.bytes.data(), luma.bytes.size() - 1);
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();

    EXPECT_FALSE(meanLuma(colour.bytes, 0, 48, 256));
    EXPECT_FALSE(meanLuma(colour.bytes, 64, 0, 256));
    EXPECT_FALSE(meanLuma(colour.bytes, -1, 48, 256));
    EXPECT_FALSE(meanLuma(colour.bytes, 64, 48, 255)); // rows shorter than 4 x width
    EXPECT_FALSE(meanLuma(colour.bytes, 64, 48, -256));
    EXPECT_FALSE(meanLuma(shortColour, 64, 48, 256));
    EXPECT_FALSE(meanLuma({}, 64, 48, 256));
    // With these sizes 4 x width, or rowBytes x height, does not fit in 64 bits. A wrapped product
    // could pass for a small one that the buffer satisfies, so the refusal has to come before such
    // a multiplication is relied on.
    EXPECT_FALSE(meanLuma(colour.bytes, huge, 1, huge));
    EXPECT_FALSE(meanLuma(colour.bytes, 1, huge, 4));
    EXPECT_FALSE(meanLuma(colour.bytes, 1, 2, huge));

    EXPECT_FALSE(meanLumaPlane(luma.bytes, 0, 48, 64, false));
    EXPECT_FALSE(meanLumaPlane(luma.bytes, 64, -5, 64, true));
    EXPECT_FALSE(meanLumaPlane(luma.bytes, 64, 48, 63, false));
    EXPECT_FALSE(meanLumaPlane(shortLuma, 64, 48, 64, false));
    // Here the product fits exactly, and the frame is refused because the buffer is far smaller.
    EXPECT_FALSE(meanLumaPlane(luma.bytes, 1, huge, 1, false));
    EXPECT_FALSE(meanLumaPlane(luma.bytes, huge, 1, huge, false));

    // The exact size is enough.
    EXPECT_TRUE(meanLuma(colour.bytes, 64, 48, 256));
    EXPECT_TRUE(meanLumaPlane(luma.bytes, 64, 48, 64, false));
}

} // namespace
} // namespace lightwren
